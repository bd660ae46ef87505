/*
 * Jiggles the current batch's feature points and camera positions by an amount the user enters,
 * and scales or translates the current layer, either after dialogs or directly with given values.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "batch/Batch.h"
#include "layers/LayerSimpleGeometry.h"

#include <optional>

namespace {

// The amount of a jiggle command, for the current batch while no background
// process runs: a step's body may be using the batch's scene, which the
// jiggles change without its lock. Nothing (and no dialog) otherwise.
std::optional<double> askJiggleAmount(const Globals& globals, const QString& title) {
  // No value, and no dialog, without a current batch or while a background process is held.
  if (!globals.getCurrentBatch() || globals.heldBackgroundProcess()) return std::nullopt;
  return askNumberInput(title, "Amount (meters)", 0.08);
}

}  // namespace

void Globals::jiggleFeaturePoints() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  // batch may be null here, but it is used only when an amount came back, which needs a current
  // batch.
  if (const std::optional<double> amount = askJiggleAmount(*this, "Jiggle feature points"))
    batch->jiggleFeaturePoints(*amount);
}

void Globals::jiggleCameraPositions() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  if (const std::optional<double> amount = askJiggleAmount(*this, "Jiggle camera positions"))
    batch->jiggleCameraPositions(*amount);
}

void Globals::jiggleFeatureAndCameraPositions() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  if (const std::optional<double> amount = askJiggleAmount(*this, "Jiggle feature and camera positions")) {
    batch->jiggleFeaturePoints(*amount);
    // Both jiggles use the same amount, feature points first.
    batch->jiggleCameraPositions(*amount);
  }
}

void Globals::currentLayerScale() {
  // Checked before asking, so no dialog opens when the current layer cannot be scaled.
  if (!currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included)) return;
  double factor = 1.0;
  // The dialog starts at 1.0; the overload below looks up the current layer again.
  if (askDouble("Scale the current layer", "Amount (ratio)", &factor)) currentLayerScale(factor);
}

void Globals::currentLayerScale(double factor) {
  // Does nothing when the current layer is not simple geometry.
  if (const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included)) layer->scale(factor);
}

void Globals::translateCurrentLayer() {
  const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included);
  if (!layer) return;
  const std::optional<double> x = askNumberInput("Translate X", "x", 0, -2147483647, 4);
  // Each axis is asked in turn; cancelling any of the three leaves the layer unmoved.
  if (!x) return;
  const std::optional<double> y = askNumberInput("Translate Y", "y", 0, -2147483647, 4);
  if (!y) return;
  const std::optional<double> z = askNumberInput("Translate Z", "z", 0, -2147483647, 4);
  if (!z) return;
  layer->translate(Eigen::Vector3d(*x, *y, *z));
}

void Globals::translateCurrentLayer(Eigen::Vector3d delta) {
  if (const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included))
    layer->translate(delta);
}

void Globals::translateCurrentLayerToOrigin() {
  if (const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included))
    layer->translateToOrigin();
}
