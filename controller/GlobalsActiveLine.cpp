/*
 * Commands that work on the current layer along the active line layer, the LayerLines held in
 * activeLineLayer that each along-line command passes on as a raw pointer. Two methods set that
 * layer, or the ground reference layer, from the current layer. Each other command fetches the
 * current SelectableGeometry layer, skipping hidden ones, and asks for its parameters. It then
 * narrows them to float and calls the matching layer operation. It returns without effect when
 * there is no such layer or the prompt is cancelled.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "core/PromptService.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/SelectableGeometry.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LayerPointCloud.h"

#include <cmath>
#include <optional>

namespace {

// The rows the along-line forms begin with: the corridor's width and the
// smoothing radii across and along the line.
void addCorridorRows(PromptForm& form, double* width, double* radiusPerp, double* radiusAlong) {
  // The rows appear in this order, and each edits the double behind its pointer, so the caller's
  // locals must live until the form is answered.
  form.addDouble("Width", width);
  form.addDouble("Radius perpenidicular", radiusPerp);
  form.addDouble("Radius along", radiusAlong);
}

}  // namespace

void Globals::setActiveLineLayer(std::shared_ptr<LayerLines> lineLayer) { activeLineLayer = std::move(lineLayer); }

void Globals::setCurrentLayerAsActiveLineLayer() {
  // A current layer that is not a LayerLines casts to an empty pointer, which clears the active
  // line.
  setActiveLineLayer(std::dynamic_pointer_cast<LayerLines>(getCurrentLayer()));
}

void Globals::selectCurrentLayerAlongActiveLine() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  // An empty answer leaves the selection unchanged.
  if (const std::optional<double> width = askNumberInput("Select width", "Select width", 10))
    layer->selectAlongLine(activeLineLayer.get(), static_cast<float>(*width));
}

void Globals::smoothCurrentLayerAlongActiveLine() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  double width = 10;
  double radiusPerp = 1.2;
  double radiusAlong = 10;
  PromptForm form("Smooth current layer along active line");
  addCorridorRows(form, &width, &radiusPerp, &radiusAlong);
  // The form writes the edited values into the locals above; on a false answer nothing runs.
  if (!promptService().askForm(form)) return;
  layer->smoothAlongLine(activeLineLayer.get(), static_cast<float>(width), static_cast<float>(radiusPerp),
                         static_cast<float>(radiusAlong));
}

void Globals::smoothCurrentLayerAlongActiveLine2() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  double width = 10;
  double radiusPerp = 2.5;
  double radiusAlong = 15;
  double rows = 10;
  double step = 1.0;
  // This is an int because the form offers an int row; any nonzero value asks for labels.
  int addLabels = 1;
  PromptForm form("Smooth current layer along active line2");
  addCorridorRows(form, &width, &radiusPerp, &radiusAlong);
  form.addDouble("Rows", &rows);
  form.addDouble("Step", &step);
  form.addInt("Add labels", &addLabels);
  if (!promptService().askForm(form)) return;
  // The output cloud is made and given the source layer's coordinate system before the operation
  // fills it.
  const std::shared_ptr<LayerPointCloud> output = createPointCloudLayer("Smoothed road", true, true);
  output->takeCoordinateSystemOf({layer.get()});
  // Rows outside what an int holds (or not a number) count as none, which
  // the operation refuses.
  const double rowCount = std::trunc(rows);
  // For example, 10.7 rows truncate to 10 and -3.9 to -3, while 3e9 fails the upper bound and
  // gives 0.
  const int wholeRows = rowCount >= -2147483647.0 && rowCount <= 2147483647.0 ? static_cast<int>(rowCount) : 0;
  layer->smoothAlongLine2(activeLineLayer.get(), static_cast<float>(width), static_cast<float>(radiusPerp),
                          static_cast<float>(radiusAlong), wholeRows, static_cast<float>(step), output.get(),
                          addLabels != 0);
}

void Globals::reduceSelectionToMedianNoiseAlongActiveLine() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  double width = 10;
  double radiusPerp = 1.2;
  double radiusAlong = 10;
  double threshold = 0.5;
  PromptForm form("Reduce selection to median noise along active line");
  addCorridorRows(form, &width, &radiusPerp, &radiusAlong);
  form.addDouble("Threshold", &threshold);
  if (!promptService().askForm(form)) return;
  layer->reduceSelectionToMedianNoiseAlongLine(activeLineLayer.get(), static_cast<float>(width),
                                               static_cast<float>(radiusPerp), static_cast<float>(radiusAlong),
                                               static_cast<float>(threshold));
}

void Globals::setGroundReferenceLayer() {
  // As with the active line, a current layer of another kind passes an empty pointer.
  setGroundReferenceLayer(std::dynamic_pointer_cast<LayerSimpleGeometry>(getCurrentLayer()));
}
