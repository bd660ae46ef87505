#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "layers/Layer.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/SelectableGeometry.h"
#include "pointcloud/LayerPointCloud.h"

#include <memory>
#include <vector>

namespace {

// The layers a selection command acts on: every visible layer in list order
// while "Select on all visible layers" is on, else the current layer when it
// is visible. A copy, so that an operation that changes the list (through
// the controller) does not disturb the walk.
std::vector<std::shared_ptr<Layer>> selectionTargets(const Globals& globals) {
  std::vector<std::shared_ptr<Layer>> targets;
  if (globals.selectOnAllVisibleLayers.value()) {
    for (const std::shared_ptr<Layer>& layer : globals.layers)
      if (layer && layer->isVisible()) targets.push_back(layer);
  } else if (std::shared_ptr<Layer> layer = currentLayerOfKind<Layer>(globals, HiddenLayers::Skipped)) {
    targets.push_back(std::move(layer));
  }
  return targets;
}

}  // namespace

void Globals::selectAll() {
  for (const std::shared_ptr<Layer>& layer : selectionTargets(*this)) layer->selectAll();
}

void Globals::selectNone() {
  for (const std::shared_ptr<Layer>& layer : selectionTargets(*this)) layer->selectNone();
}

void Globals::invertSelection() {
  for (const std::shared_ptr<Layer>& layer : selectionTargets(*this)) layer->invertSelection();
}

void Globals::selectRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd viewProjectionMatrix,
                           Selection::SelectionMode mode) {
  for (const std::shared_ptr<Layer>& layer : selectionTargets(*this))
    layer->selectRegion(region2d, viewProjectionMatrix, mode);
}

void Globals::deleteSelection() {
  for (const std::shared_ptr<Layer>& layer : selectionTargets(*this)) layer->deleteSelection();
}

void Globals::selectLabeledPoints() {
  for (const std::shared_ptr<Layer>& layer : selectionTargets(*this))
    if (auto* selectable = dynamic_cast<SelectableGeometry*>(layer.get())) selectable->selectLabeledPoints();
}

void Globals::flattenSelection() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped)) layer->flattenSelection();
}

void Globals::growSelection() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped)) layer->growSelection();
}

void Globals::reduceSelectionToNoise() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped))
    layer->reduceSelectionToNoise(0.5f);
}

void Globals::reduceSelectionToBuildings() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped))
    layer->reduceSelectionToBuildings();
}

void Globals::smoothSelection() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped)) layer->smoothSelection(5.0f);
}

void Globals::addSingleTriangleFromSelection() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Skipped))
    layer->addSingleTriangleFromSelection();
}

void Globals::removeDuplicateVertices() {
  if (auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Skipped))
    layer->removeDuplicateVertices();
}

void Globals::currentLayerMeshToPoints() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Included)) layer->convertMeshToPoints();
}

void Globals::flipNormalsOfSelectedTrianges() {
  if (auto layer = currentLayerOfKind<SelectableGeometry>(*this, HiddenLayers::Included))
    layer->flipNormalsOfSelectedTrianges();
}

namespace {

size_t vertexCountOf(const Layer* layer) {
  const auto* geometry = dynamic_cast<const LayerSimpleGeometry*>(layer);
  const osg::Vec3Array* vertices = geometry ? geometry->getVertices() : nullptr;
  return vertices ? vertices->size() : 0;
}

// Moves or copies (`pass`) the selection of `source` into `target`; a target
// that received vertices holds the source's coordinates beside its own.
void passSelection(Layer& source, const std::shared_ptr<Layer>& target, void (Layer::*pass)(std::shared_ptr<Layer>)) {
  const size_t before = vertexCountOf(target.get());
  (source.*pass)(target);
  auto* receiver = dynamic_cast<LayerSimpleGeometry*>(target.get());
  if (receiver && vertexCountOf(receiver) > before)
    receiver->takeCoordinateSystemOf({receiver, dynamic_cast<const LayerSimpleGeometry*>(&source)});
}

// The selection of the current layer moved or copied (`pass`) into a new
// point layer "New layer" listed right after it, not made current.
void passSelectionToNewLayer(Globals& globals, void (Layer::*pass)(std::shared_ptr<Layer>)) {
  const std::shared_ptr<Layer> source = globals.getCurrentLayer();
  if (!source) return;
  // Listed before the move, so it stays (empty) when nothing moves.
  const std::shared_ptr<LayerPointCloud> target = globals.createPointCloudLayer("New layer", true, false);
  globals.insertLayer(static_cast<size_t>(globals.currentLayerIndex) + 1, target, false);
  passSelection(*source, target, pass);
}

// The current layer and the one after it in the list (the first after the
// last); both null with fewer than two layers.
std::pair<std::shared_ptr<Layer>, std::shared_ptr<Layer>> currentAndNextLayer(const Globals& globals) {
  if (globals.layers.size() < 2) return {};
  const std::shared_ptr<Layer> source = globals.getCurrentLayer();
  if (!source) return {};
  const size_t next = (static_cast<size_t>(globals.currentLayerIndex) + 1) % globals.layers.size();
  return {source, globals.layers[next]};
}

}  // namespace

void Globals::moveSelectionToNextLayer() {
  const auto [source, target] = currentAndNextLayer(*this);
  if (source && target) passSelection(*source, target, &Layer::moveSelectionTo);
}

void Globals::copySelectionToNextLayer() {
  const auto [source, target] = currentAndNextLayer(*this);
  if (source && target) passSelection(*source, target, &Layer::copySelectionTo);
}

void Globals::moveSelectionToNewLayer() { passSelectionToNewLayer(*this, &Layer::moveSelectionTo); }

void Globals::copySelectionToNewLayer() { passSelectionToNewLayer(*this, &Layer::copySelectionTo); }
