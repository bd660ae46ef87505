/*
 * Tie-point and dense-point filter commands: each finds its target, asks for one or more values
 * preset to a default, and hands them to the batch or layer, which does the removal or selection.
 * The two removals change the current batch and are skipped while a background process is held
 * (idleCurrentBatch). Every selection works on the current layer of its kind, hidden layers
 * included. A cancelled prompt changes nothing.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "batch/Batch.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "layers/results/LayerFeaturePoints.h"
#include "layers/results/LayerMvsPoints.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// The current batch when the scene may be changed: none while a background
// process is held (a step may be using the scene), and nothing is said.
std::shared_ptr<Batch> idleCurrentBatch(const Globals& globals) {
  // A held background process gives null here before the batch is looked up, so callers just
  // return without a message.
  if (globals.heldBackgroundProcess()) return nullptr;
  return globals.getCurrentBatch();
}

// The current dense layer, hidden too; otherwise null after INFO "Requires a
// Mvs layer to perform this action".
std::shared_ptr<LayerMvsPoints> currentMvsLayer(const Globals& globals) {
  // HiddenLayers::Included lets a hidden current dense layer be filtered too; only a missing one
  // gives the INFO.
  auto layer = currentLayerOfKind<LayerMvsPoints>(globals, HiddenLayers::Included);
  if (!layer) LOG_INFO("Requires a Mvs layer to perform this action");
  return layer;
}

// A whole-number input from 0 to 2147483647, as the integer input dialog
// gives it.
std::optional<int> askWholeNumber(const QString& title, const QString& label, int value) {
  // The entry arrives as a double and is clamped to the int range before rounding, so the cast
  // cannot overflow: 2.6 gives 3, -4 gives 0 and 1e12 gives 2147483647.
  const std::optional<double> entered = askNumberInput(title, label, value, 0, 0);
  if (!entered) return std::nullopt;
  return static_cast<int>(std::lround(std::clamp(*entered, 0.0, double(INT_MAX))));
}

// The dense selections by one threshold: on the current dense layer, the
// one-row form preset to `preset`, then `select` with the entry.
void askAndSelectDensePoints(const Globals& globals, const QString& title, const QString& label, double preset,
                             void (LayerMvsPoints::*select)(double)) {
  // currentMvsLayer has already logged when there is no dense layer.
  const std::shared_ptr<LayerMvsPoints> layer = currentMvsLayer(globals);
  if (!layer) return;
  double threshold = preset;
  // `select` is called through the member pointer on the layer, and only when the prompt is
  // accepted with a value.
  if (askDouble(title, label, &threshold)) ((*layer).*select)(threshold);
}

}  // namespace

// --- Tie points ------------------------------------------------------------------------------

void Globals::removeLowAngleFeatures() {
  // Null also covers having no current batch, and in both cases nothing is asked.
  const std::shared_ptr<Batch> batch = idleCurrentBatch(*this);
  if (!batch) return;
  if (const std::optional<double> angle = askNumberInput("Remove low angle features", "Angle (degrees)", 10))
    batch->removeLowAngleViews(*angle);
}

void Globals::removeViewsWithHighReprojectionError() {
  const std::shared_ptr<Batch> batch = idleCurrentBatch(*this);
  if (!batch) return;
  if (const std::optional<double> threshold =
          askNumberInput("Remove views with high reprojection error", "Threshold (pixels)", 10))
    batch->removeOutlierViews(*threshold);
}

void Globals::selectLowAngleFeatures() {
  // Without a feature layer nothing is logged, unlike the dense commands, which go through
  // currentMvsLayer.
  const auto layer = currentLayerOfKind<LayerFeaturePoints>(*this, HiddenLayers::Included);
  if (!layer) return;
  if (const std::optional<double> angle = askNumberInput("Select low angle features", "Angle (degrees)", 10))
    layer->selectLowAngleFeatures(*angle);
}

void Globals::selectFeaturesWithHighReprojectionError() {
  const auto layer = currentLayerOfKind<LayerFeaturePoints>(*this, HiddenLayers::Included);
  if (!layer) return;
  if (const std::optional<double> threshold =
          askNumberInput("Select features with high reprojection error", "Threshold (pixels)", 4))
    layer->selectFeaturesWithHighReprojectionError(*threshold);
}

void Globals::selectFeaturesWithLessThanNViews() {
  const auto layer = currentLayerOfKind<LayerFeaturePoints>(*this, HiddenLayers::Included);
  if (!layer) return;
  // askWholeNumber has already made n non-negative, so the cast to size_t cannot wrap: an entry of
  // -1 arrives as 0.
  if (const std::optional<int> n = askWholeNumber("Select features less than N views", "Less than N views:", 3))
    layer->selectFeaturesWithLessThanNViews(static_cast<size_t>(*n));
}

// --- Dense points ----------------------------------------------------------------------------

void Globals::selectPointsWithLessThanNViews() {
  const std::shared_ptr<LayerMvsPoints> layer = currentMvsLayer(*this);
  if (!layer) return;
  int n = 3;
  // askInt's value is logged and passed on as entered, without the clamp that askWholeNumber
  // applies.
  if (!askInt("Select points with less than N views", "Less than N views", &n)) return;
  LOG_INFO("nViews = " << n);
  layer->selectPointsWithLessThanNViews(n);
}

void Globals::selectPointsWithMoreThanNBadViews() {
  const std::shared_ptr<LayerMvsPoints> layer = currentMvsLayer(*this);
  if (!layer) return;
  // The preset is 0 bad views, unlike the 3 views of the selection above.
  int n = 0;
  if (askInt("Select points with more than N bad views", "More than N bad views", &n))
    layer->selectPointsWithMoreThanNBadViews(n);
}

void Globals::selectPointsWithGoodBadViewRatio() {
  // The ratio's preset is 1.0, while the four scale and correlation selections below preset 0.7.
  askAndSelectDensePoints(*this, "Select points with good-bad ratio", "Less than a good/bad ratio", 1.0,
                          &LayerMvsPoints::selectPointsWithGoodBadViewRatio);
}

void Globals::selectPointsWithLowCorrelation() {
  askAndSelectDensePoints(*this, "Select points low correlation", "Correlation threshold", 0.7,
                          &LayerMvsPoints::selectPointsWithLowCorrelation);
}

void Globals::selectPointsWithLowDScale() {
  askAndSelectDensePoints(*this, "Select points low D-scale", "D-scale threshold", 0.7,
                          &LayerMvsPoints::selectPointsWithLowDScale);
}

void Globals::selectPointsWithLowAScale() {
  askAndSelectDensePoints(*this, "Select points low A-scale", "A-scale threshold", 0.7,
                          &LayerMvsPoints::selectPointsWithLowAScale);
}

void Globals::selectPointsWithLowAvgScale() {
  askAndSelectDensePoints(*this, "Select points low Avg-scale", "Avg-scale threshold", 0.7,
                          &LayerMvsPoints::selectPointsWithLowAvgScale);
}

void Globals::select2CameraPointsInNonGaps() {
  const std::shared_ptr<LayerMvsPoints> layer = currentMvsLayer(*this);
  if (!layer) return;
  double radius = 2.0;
  // The radius is edited as a double and narrowed to float for the layer.
  if (askDouble("Select 2 camera points in non-gaps", "Neighbourhood radius", &radius))
    layer->select2CameraPointsInNonGaps(static_cast<float>(radius));
}

void Globals::selectWorstMvsPoints() {
  const std::shared_ptr<LayerMvsPoints> layer = currentMvsLayer(*this);
  if (!layer) return;
  double radius = 2.0;
  double ratioThreshold = 0.98;
  PromptForm form("Select worst mvs points");
  form.addDouble("neighbourRadius", &radius);
  form.addDouble("cosDiffRatioThreshold", &ratioThreshold);
  // Both form values are narrowed to float in the order the rows appear: radius first, then ratio
  // threshold.
  if (promptService().askForm(form))
    layer->selectWorstMvsPoints(static_cast<float>(radius), static_cast<float>(ratioThreshold));
}

void Globals::selectLowAngleMvsPoints() {
  // This looks up the layer directly instead of through currentMvsLayer, so a missing dense layer
  // is not logged.
  const auto layer = currentLayerOfKind<LayerMvsPoints>(*this, HiddenLayers::Included);
  if (!layer) return;
  double largestAngleDeg = 16;
  double smallestAngleDeg = 8;
  PromptForm form("Select low angle Mvs Points");
  form.addDouble("Largest Angle", &largestAngleDeg);
  form.addDouble("Smallest Angle", &smallestAngleDeg);
  // The two angles go to the layer as entered, largest first, in degrees.
  if (promptService().askForm(form)) layer->selectLowAngleMvsPoints(largestAngleDeg, smallestAngleDeg);
}
