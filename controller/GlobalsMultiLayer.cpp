#include "controller/Globals.h"

#include "batch/ProcessingStep.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/SelectableGeometry.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The first visible geometry layer in list order takes in each later visible
// one through `take`; the layers it answered true for leave the list. The
// target holds the coordinates of those that gave it vertices beside its own
// (LayerSimpleGeometry::takeCoordinateSystemOf).
using TakeLayer = std::function<bool(LayerSimpleGeometry& target, const LayerSimpleGeometry& other)>;

void mergeVisibleGeometryLayers(Globals& globals, const TakeLayer& take) {
  // The merged layers leave the list and their projects (Globals::removeLayers):
  // not while a step may be reading a project's result layer.
  const bool resultLayerVisible =
      std::any_of(globals.layers.begin(), globals.layers.end(), [&](const std::shared_ptr<Layer>& layer) {
        return layer->isVisible() && globals.findBatchOwningLayer(layer.get());
      });
  if (resultLayerVisible && refuseWhileStepRuns()) return;
  std::shared_ptr<LayerSimpleGeometry> target;
  std::vector<size_t> taken;
  std::vector<const LayerSimpleGeometry*> sources;
  for (size_t i = 0; i < globals.layers.size(); ++i) {
    auto layer = std::dynamic_pointer_cast<LayerSimpleGeometry>(globals.layers[i]);
    if (!layer || !layer->isVisible()) continue;
    if (!target) {
      target = layer;
      sources.push_back(target.get());
      continue;
    }
    const osg::Vec3Array* vertices = target->getVertices();
    const size_t before = vertices ? vertices->size() : 0;
    if (!take(*target, *layer)) continue;
    taken.push_back(i);
    vertices = target->getVertices();
    if (vertices && vertices->size() > before) sources.push_back(layer.get());
  }
  // Before the taken layers leave the list (and may be released).
  if (sources.size() > 1) target->takeCoordinateSystemOf(sources);
  globals.removeLayers(taken);
}

// The visible selectable layers in list order, when there are exactly two;
// otherwise WARN "Requires 2 visible point layers" and none.
std::vector<std::shared_ptr<SelectableGeometry>> twoVisibleSelectableLayers(const Globals& globals) {
  std::vector<std::shared_ptr<SelectableGeometry>> found;
  for (const std::shared_ptr<Layer>& layer : globals.layers) {
    auto selectable = std::dynamic_pointer_cast<SelectableGeometry>(layer);
    if (selectable && selectable->isVisible()) found.push_back(std::move(selectable));
  }
  if (found.size() != 2) {
    LOG_WARN("Requires 2 visible point layers");
    found.clear();
  }
  return found;
}

}  // namespace

void Globals::mergeAllVisibleLayers() {
  mergeVisibleGeometryLayers(*this, [](LayerSimpleGeometry& target, const LayerSimpleGeometry& other) {
    return target.copyFrom(&other);
  });
}

void Globals::mergeGaps2DAllVisibleLayers() {
  mergeVisibleGeometryLayers(*this, [](LayerSimpleGeometry& target, const LayerSimpleGeometry& other) {
    return target.mergeGaps2D(&other, 2.0);
  });
}

void Globals::reduceNoiseByCombiningVisibleLayers() {
  const std::vector<std::shared_ptr<SelectableGeometry>> pair = twoVisibleSelectableLayers(*this);
  if (pair.empty()) return;
  double horizontalRadius = 6.0;
  double heightThreshold = 0.75;
  PromptForm form("Reduce noise by combining 2 visible layers");
  form.addDouble("Neighbourhood radius (Horizontal)", &horizontalRadius);
  form.addDouble("Height Threshold", &heightThreshold);
  if (promptService().askForm(form))
    pair[0]->reduceNoiseByCombiningVisibleLayers(pair[1].get(), horizontalRadius, heightThreshold);
}

void Globals::selectPointsThatMatchOtherVisibleLayer3d() {
  const std::vector<std::shared_ptr<SelectableGeometry>> pair = twoVisibleSelectableLayers(*this);
  if (pair.empty()) return;
  double radius = 1.0;
  PromptForm form("Select points that match other visible layer (3D)");
  form.addDouble("Neighbourhood radius", &radius);
  if (promptService().askForm(form)) pair[0]->selectPointsThatMatchOtherVisibleLayer3d(pair[1].get(), radius);
}

void Globals::calcVolumeBetweenToSurfaces() {
  // Every layer with a triangle set is a surface, shown or not.
  std::vector<std::shared_ptr<LayerSimpleGeometry>> surfaces;
  QStringList names;
  for (const std::shared_ptr<Layer>& layer : layers) {
    auto geometry = std::dynamic_pointer_cast<LayerSimpleGeometry>(layer);
    if (!geometry || !geometry->getPrimitiveSet(GL_TRIANGLES)) continue;
    names.append(geometry->getName());
    surfaces.push_back(std::move(geometry));
  }
  if (surfaces.size() < 2) {
    showWarningBox("No enough surfaces", "You need at least 2 surface layers to perform volume calculations");
    return;
  }

  double cellSize = 0.5;
  PromptForm form("Calculate volume between surfaces");
  form.addComboBox("Top surface", names, 0);
  form.addComboBox("Bottom surface", names, 0);
  form.addDouble("Grid resolution", &cellSize);
  if (!promptService().askForm(form)) return;
  const int top = form.getComboBoxIndex("Top surface");
  const int bottom = form.getComboBoxIndex("Bottom surface");
  if (top < 0 || bottom < 0 || top >= names.size() || bottom >= names.size()) return;

  // The rasters of the calculation go to a temporary folder of their own
  // (logged), so no file of the working folder is overwritten.
  double volume = 0;
  if (LayerSimpleGeometry::calcVolumeBetweenSurfaces(surfaces[size_t(top)].get(), surfaces[size_t(bottom)].get(),
                                                     cellSize, volume))
    LOG_INFO("Volume = " << volume << " (meters cubed)");
  else
    LOG_WARN("Can not calculate volume");
}
