/*
 * Menu commands of Globals that ask the user for parameters and then run a geometry filter on the
 * current layer. Each command first looks up a current layer of the kind it needs, and returns
 * quietly when there is none. It then fills a PromptForm or asks for single numbers through
 * promptService. When the user cancels, it returns without changing anything. Only an accepted
 * answer reaches the layer's own operation, with values narrowed to float where the layer takes
 * floats. Triangulations get the system temporary folder as the parent of their working folders.
 * The normals display builds a separate lines layer instead of changing the source.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/LineArrays.h"
#include "layers/SelectableGeometry.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LayerPointCloud.h"

#include <QDir>

#include <optional>
#include <vector>

namespace {

// The folder under which the external triangulation programs get their
// private working folders.
BPath systemTemporaryFolder() { return qStringToPath(QDir::tempPath()); }

// "Use median smoothing?" of the mesh smoothings: true for Yes only.
bool askUseMedianSmoothing() {
  PromptQuestion question;
  question.icon = PromptQuestion::Icon::Question;
  question.title = "Use median smoothing?";
  question.text = "Use median smoothing";
  question.buttons = PromptButton::Yes | PromptButton::No;
  // Any answer other than Yes, including closing the prompt, counts as No, and the smoothing then
  // runs without median.
  return promptService().askQuestion(question) == PromptButton::Yes;
}

// The current geometry layer (hidden too) when it has one normal per
// vertex; otherwise null, after WARN "Layer does not have normals" for a
// geometry layer that lacks them.
std::shared_ptr<LayerSimpleGeometry> currentLayerWithNormals(const Globals& globals) {
  std::shared_ptr<LayerSimpleGeometry> layer = currentLayerOfKind<LayerSimpleGeometry>(globals, HiddenLayers::Included);
  if (!layer) return nullptr;
  const osg::Vec3Array* vertices = layer->getVertices();
  const osg::Vec3Array* normals = layer->getNormals();
  // Normals must match vertices one to one because displayCurrentLayerNormals reads both arrays
  // with the same index. An empty vertex array is refused as well, with the same warning.
  if (!vertices || !normals || vertices->empty() || normals->size() != vertices->size()) {
    LOG_WARN("Layer does not have normals");
    return nullptr;
  }
  return layer;
}

}  // namespace

// --- Forms -------------------------------------------------------------------------------

void Globals::reduceSelectionToMeanNoise3D() {
  // The commands that work on the selection pass HiddenLayers::Skipped, while the whole-layer
  // commands further down pass HiddenLayers::Included.
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  int neighbours = 10;
  double distance = 0.75;
  PromptForm form("Reduce selection to mean noise");
  form.addInt("Number of neighbouring points", &neighbours);
  form.addDouble("Mean threshold distance", &distance);
  // The form writes into the locals through their pointers, so after acceptance they hold the
  // user's values; the defaults 10 and 0.75 are what the user sees first.
  if (!promptService().askForm(form)) return;
  layer->reduceSelectionToMeanPointsNoise3d(neighbours, static_cast<float>(distance));
}

void Globals::reduceSelectionToMeanNoiseRatio3D() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  int neighbours = 10;
  int neighbourIndex = 1;
  double ratio = 1.0;
  PromptForm form("Reduce selection to mean noise ratio");
  form.addInt("Number of neighbouring points (in varance)", &neighbours);
  form.addInt("N'th neighbour to test", &neighbourIndex);
  form.addDouble("Mean distance ration threshold", &ratio);
  if (!promptService().askForm(form)) return;
  // The ratio is narrowed to float, while both integers go to the layer as entered, with the
  // tested neighbour defaulting to 1.
  layer->reduceSelectionToMeanPointsNoiseRatio3d(neighbours, neighbourIndex, static_cast<float>(ratio));
}

void Globals::medianNoiseRemoval() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  double radius = 5.0;
  double threshold = 0.75;
  PromptForm form("Reduce selection to Median noise");
  form.addDouble("Median radius (x,y)", &radius);
  form.addDouble("Noise threshold(x,y)", &threshold);
  if (!promptService().askForm(form)) return;
  layer->medianNoiseRemoval(static_cast<float>(radius), static_cast<float>(threshold));
}

void Globals::triangulateSelectionPoisson() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  int depth = 9;
  PromptForm form("Poisson triangulation (from selection)");
  form.addInt("Depth (of voxel grid)", &depth);
  if (!promptService().askForm(form)) return;
  // The depth goes to the layer unchanged, with the system temporary folder as the parent of its
  // working folder.
  layer->triangulateSelectionPoisson(systemTemporaryFolder(), depth);
}

void Globals::currentLayerSplitLargeTriangles() {
  const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included);
  if (!layer) return;
  double maxEdge = 10.0;
  PromptForm form("Split large triangles");
  form.addDouble("Maximum edge size", &maxEdge);
  if (!promptService().askForm(form)) return;
  layer->splitLargeTriangles(maxEdge);
}

void Globals::smart3dSmoothing() {
  // Including hidden layers means a hidden current layer can still be smoothed.
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Included);
  if (!layer) return;
  int neighbours = 10;
  double threshold = 1.0;
  PromptForm form("Select number of neighbours");
  form.addInt("# Neighbours", &neighbours);
  form.addDouble("Threshold", &threshold);
  if (!promptService().askForm(form)) return;
  layer->smart3dSmoothing(neighbours, threshold, false, nullptr);
}

void Globals::smart3dSmoothing2() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Included);
  if (!layer) return;
  int neighbours = 10;
  double angleDeg = 45.0;
  PromptForm form("Select number of neighbours");
  form.addInt("# Neighbours", &neighbours);
  form.addDouble("Angle Threshold (degrees)", &angleDeg);
  // The combo starts at index 1, "True". Its chosen index is read back by label once the form is
  // accepted.
  form.addComboBox("Smooth normals", QStringList{"False", "True"}, 1);
  if (!promptService().askForm(form)) return;
  // With the two choices, only index 1 ("True") gives true.
  layer->smart3dSmoothing2(neighbours, angleDeg, form.getComboBoxIndex("Smooth normals") > 0, nullptr);
}

void Globals::displayCurrentLayerNormals() {
  // The check runs before the prompt, so a layer without normals logs its warning and asks
  // nothing. The overload checks again on its own.
  if (!currentLayerWithNormals(*this)) return;
  double length = 1.0;
  PromptForm form("Normal length");
  form.addDouble("length", &length);
  if (!promptService().askForm(form)) return;
  displayCurrentLayerNormals(length);
}

void Globals::smoothCurrentLayerNormals() {
  const std::shared_ptr<LayerSimpleGeometry> layer = currentLayerWithNormals(*this);
  if (!layer) return;
  int neighbours = 10;
  PromptForm form("Smooth normals");
  form.addInt("# Neighbours", &neighbours);
  if (!promptService().askForm(form)) return;
  layer->smoothNormals(neighbours);
}

void Globals::mergeCurrentLayerClosePoints() {
  const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included);
  if (!layer) return;
  double radius = 1.0;
  PromptForm form("Merge duplicate points");
  form.addDouble("Merge radius", &radius);
  if (!promptService().askForm(form)) return;
  layer->mergeClosePoints(radius, false);
}

void Globals::offsetCurrentLayerTextureCoordinates() {
  const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included);
  if (!layer) return;
  double du = 0;
  double dv = 0;
  PromptForm form("Offset texture coordinates");
  form.addDouble("x offset", &du);
  form.addDouble("y offset", &dv);
  if (!promptService().askForm(form)) return;
  // With the defaults of 0, accepting the form unchanged shifts the texture coordinates by
  // nothing.
  layer->offsetTexCoords(du, dv);
}

// --- Single numbers ----------------------------------------------------------------------

void Globals::gaussianSmoothSelection() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  // The default radius is 5. A cancelled prompt gives an empty optional, and the smoothing is
  // skipped.
  if (const std::optional<double> radius = askNumberInput("Guassian smoothing", "Smoothing radius", 5))
    layer->gaussianSmoothSelection(static_cast<float>(*radius));
}

void Globals::medianSmoothSelection() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  if (const std::optional<double> radius = askNumberInput("Median smoothing", "Smoothing radius", 5))
    layer->medianSmoothSelection(static_cast<float>(*radius));
}

void Globals::triangulateSelectionDelaunayXY() {
  const auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped);
  if (!layer) return;
  // The triangles come first; the radius only cleans their outline.
  layer->triangulateSelectionDelaunayXY(systemTemporaryFolder());
  const std::optional<double> radius = askNumberInput("Clean edge triangles", "Smallest edge triangle radius", 30);
  if (!radius) return;
  layer->selectNone();
  layer->cleanBoundaryTriangles(*radius);
}

void Globals::reduceCurrentLayerMeshNoise() {
  const auto layer = currentLayerOfKind<LayerPointCloud>(*this, HiddenLayers::Included);
  if (!layer) return;
  if (const std::optional<double> steepness = askNumberInput("Reduce mesh noise", "Maximum steepness of spike", 1))
    layer->reduceMeshNoise(static_cast<float>(*steepness));
}

void Globals::currentLayerQuickMeshSmooth() {
  const auto layer = currentLayerOfKind<LayerPointCloud>(*this, HiddenLayers::Included);
  if (!layer) return;
  const std::optional<double> radius = askNumberInput("Quick mesh smooth", "Maximum radius of smooth (meters)", 2);
  if (!radius) return;
  // The median question comes only after a radius is given; a cancelled radius asks nothing more.
  const bool useMedian = askUseMedianSmoothing();
  layer->quickMeshSmooth(static_cast<float>(*radius), useMedian);
}

void Globals::currentLayerMeshSmooth() {
  const auto layer = currentLayerOfKind<LayerPointCloud>(*this, HiddenLayers::Included);
  if (!layer) return;
  const std::optional<double> radius = askNumberInput("Mesh smooth", "Maximum radius of smooth (meters)", 3);
  if (!radius) return;
  const bool useMedian = askUseMedianSmoothing();
  layer->meshSmooth(static_cast<float>(*radius), useMedian);
}

void Globals::smoothGridCurrentLayer() {
  const auto layer = currentLayerOfKind<LayerPointCloud>(*this, HiddenLayers::Included);
  if (!layer) return;
  // The two numbers are asked in order, and a cancel at either one leaves the layer unchanged. The
  // defaults are a 2 m cell and a 6 m radius.
  const std::optional<double> cellSize = askNumberInput("Smooth Grid", "Grid cell size (meters)", 2);
  if (!cellSize) return;
  const std::optional<double> radius = askNumberInput("Smooth Grid", "Radius of grid smooth (meters)", 6);
  if (!radius) return;
  layer->smoothGridCurrentLayer(*cellSize, *radius);
}

// --- Slots with arguments ----------------------------------------------------------------

void Globals::displayCurrentLayerNormals(double length) {
  const std::shared_ptr<LayerSimpleGeometry> layer = currentLayerWithNormals(*this);
  if (!layer) return;
  const osg::Vec3Array& vertices = *layer->getVertices();
  const osg::Vec3Array& normals = *layer->getNormals();
  std::vector<LineArrays> lines;
  lines.reserve(normals.size());
  for (size_t i = 0; i < normals.size(); ++i) {
    osg::Vec3 direction = normals[i];
    // A zero normal stays zero and gives a line of zero length, which avoids normalising a zero
    // vector.
    if (direction.length() > 0) direction.normalize();
    LineArrays line;
    line.vertices->push_back(vertices[i]);
    // Each line runs from its vertex to a point length units along the unit normal. For example,
    // vertex (1,0,0) with normal (0,0,2) and length 0.5 ends at (1,0,0.5).
    line.vertices->push_back(vertices[i] + direction * static_cast<float>(length));
    lines.push_back(line);
  }
  // Every call creates a new layer named "normals", and the source layer is left as it was.
  const std::shared_ptr<LayerLines> normalsLayer = createLinesLayer("normals");
  normalsLayer->setLines(lines);
  // The line ends are in the source layer's coordinates, so the new layer takes the source's
  // coordinate system.
  normalsLayer->takeCoordinateSystemOf({layer.get()});
}

bool Globals::makeGridFromLayer(const LayerPointCloud* source, double cellSize) {
  if (!source) return false;
  // The empty grid layer is created and takes the source's coordinate system before the source
  // fills it; a failed creation returns false.
  const std::shared_ptr<LayerPointCloud> grid = createPointCloudLayer("Grid", true, true);
  if (!grid) return false;
  grid->takeCoordinateSystemOf({source});
  // The grid operation reads the source only; it is not const for its own
  // reasons.
  return const_cast<LayerPointCloud*>(source)->makeGridFromLayer(grid.get(), cellSize, nullptr);
}
