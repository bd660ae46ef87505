// The controller's layer list: the current layer, visibility, placeholders
// and the operations that add, create, remove and reorder layers.

#include "controller/Globals.h"

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "controller/MainWindowHost.h"
#include "core/Log.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/LayerUnloaded.h"
#include "layers/results/LayerCameraCloud.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LayerPointCloud.h"

#include <QMetaObject>

#include <algorithm>

namespace {

// True only for a non-negative index below count; the sign test comes before the cast, so a
// negative int never wraps into a huge size_t that would pass the bound test. For example, index
// -1 with count 3 gives false at the first test.
bool isLayerIndexOf(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

// Paths compared as the placeholders need: '/' and '\' alike, everything
// else exactly (letter case included).
bool isSameLayerFile(const std::string& a, const std::string& b) {
  // Strings of different lengths never match, so the loop can read b at a's positions without its
  // own bound check.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool separatorA = a[i] == '/' || a[i] == '\\';
    const bool separatorB = b[i] == '/' || b[i] == '\\';
    // A separator matches any separator, so "a/b" and "a\b" are the same file; every other pair
    // must be the same byte, so "A/b" and "a/b" differ.
    if (separatorA != separatorB || (!separatorA && a[i] != b[i])) return false;
  }
  return true;
}

// A layer without a scene node still stays in the list but adds nothing to the group; detachNode
// follows the same rule, so adding and removing stay symmetric.
void attachNode(osg::Group& group, const Layer& layer) {
  if (osg::Node* node = layer.getNode()) group.addChild(node);
}

void detachNode(osg::Group& group, const Layer& layer) {
  if (osg::Node* node = layer.getNode()) group.removeChild(node);
}

// A layer that left the list is no longer held for later use: not by a
// project (its result members), not as the active line.
void releaseFromHolders(Globals& globals, const Layer& layer) {
  // Batches are asked by address, so the caller must keep the layer alive until this returns; both
  // removeLayer overloads hold a shared_ptr to it while this runs.
  for (const std::shared_ptr<Batch>& batch : globals.batches) batch->releaseLayer(&layer);
  if (globals.activeLineLayer.get() == &layer) globals.activeLineLayer.reset();
}

}  // namespace

// --- Queries -------------------------------------------------------------------------

std::shared_ptr<Layer> Globals::getLayer(int index) const {
  // Out-of-range indices, including -1 for no current layer, give nullptr instead of failing.
  return isLayerIndexOf(index, layers.size()) ? layers[static_cast<size_t>(index)] : nullptr;
}

bool Globals::isValidLayer(int index) const { return isLayerIndexOf(index, layers.size()); }

// Keeps list order and skips layers of any other kind, so the result is empty when no line layer
// is listed.
std::vector<std::shared_ptr<LayerLines>> Globals::getLineLayers() const {
  std::vector<std::shared_ptr<LayerLines>> lineLayers;
  for (const std::shared_ptr<Layer>& layer : layers)
    if (auto lines = std::dynamic_pointer_cast<LayerLines>(layer)) lineLayers.push_back(lines);
  return lineLayers;
}

QString Globals::getCurrentLayerSelectionText() const {
  const std::shared_ptr<Layer> layer = getCurrentLayer();
  return layer ? layer->getSelectionText() : QString();
}

// Only LayerUnloaded placeholders are searched, so a loaded layer with the same file is never
// found here; the first matching placeholder wins, and -1 means none.
int Globals::getUnloadedLayerIndex(BPath path) const {
  const std::string wanted = path.string();
  for (size_t i = 0; i < layers.size(); ++i) {
    if (!dynamic_cast<const LayerUnloaded*>(layers[i].get())) continue;
    if (isSameLayerFile(layers[i]->getFilename().string(), wanted)) return static_cast<int>(i);
  }
  return -1;
}

// --- Adding and creating -------------------------------------------------------------

void Globals::addLayer(std::shared_ptr<Layer> layer, bool makeCurrent) {
  if (!layer) return;
  // A placeholder for the same file is replaced in place and keeps its list position; otherwise
  // the layer is appended at the end.
  const int placeholder = getUnloadedLayerIndex(layer->getFilename());
  if (placeholder < 0) {
    layers.push_back(layer);
    attachNode(*sceneGroup, *layer);
    if (makeCurrent) {
      const int last = static_cast<int>(layers.size()) - 1;
      // currentLayerChanged fires only when the index really moves, e.g. not when the appended
      // layer's index already equals the current one.
      if (last != currentLayerIndex) {
        currentLayerIndex = last;
        emit currentLayerChanged(currentLayerIndex);
      }
    }
  } else {
    // A reference into the vector, so the assignment below replaces the placeholder's own entry;
    // the old node is detached first, while entry still points at the placeholder.
    std::shared_ptr<Layer>& entry = layers[static_cast<size_t>(placeholder)];
    detachNode(*sceneGroup, *entry);
    entry = layer;
    attachNode(*sceneGroup, *layer);
    // On this path the layer is never made current, whatever makeCurrent says; the current batch,
    // if any, is handed the layer through assignLayerSlot.
    if (const std::shared_ptr<Batch> batch = getCurrentBatch()) batch->assignLayerSlot(layer);
  }
  // Emitted on both paths, after the scene group already reflects the change.
  emit layersChanged();
}

void Globals::insertLayer(size_t index, std::shared_ptr<Layer> layer, bool makeCurrent) {
  if (!layer) return;
  // An index past the end goes through addLayer with makeCurrent true, so placeholder matching
  // applies there and not to in-range inserts; an index equal to the size inserts at the end here.
  if (index > layers.size()) {
    addLayer(std::move(layer), true);
    return;
  }
  layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(index), layer);
  attachNode(*sceneGroup, *layer);
  emit layersChanged();
  // setCurrentLayer runs after layersChanged, so listeners see the new list before the
  // current-layer signal.
  if (makeCurrent) setCurrentLayer(static_cast<int>(index));
}

std::shared_ptr<LayerPointCloud> Globals::createPointCloudLayer(const QString& name, bool editable, bool addToScene) {
  // The vertex-buffer setting is read once, when the layer is constructed.
  auto layer = std::make_shared<LayerPointCloud>(true, true, enableVertexBuffers.value(), editable);
  layer->setName(name);
  // With addToScene false the caller holds the only reference and must add the layer itself.
  if (addToScene) addLayer(layer, true);
  return layer;
}

std::shared_ptr<LayerCameraCloud> Globals::createCameraCloudLayer(const QString& name, bool editable,
                                                                  bool addToScene) {
  auto layer = std::make_shared<LayerCameraCloud>(enableVertexBuffers.value(), editable);
  layer->setName(name);
  if (addToScene) addLayer(layer, true);
  return layer;
}

std::shared_ptr<LayerCameras> Globals::createCamerasLayer(Batch* batch, const QString& name, bool editable,
                                                          bool addToScene) {
  auto layer = std::make_shared<LayerCameras>(batch, enableVertexBuffers.value(), editable);
  layer->setName(name);
  if (addToScene) addLayer(layer, true);
  return layer;
}

// Unlike the point-cloud, camera-cloud and cameras creators, this one and createFeaturePointsLayer
// always add the layer and make it current.
std::shared_ptr<LayerLines> Globals::createLinesLayer(const QString& name) {
  auto layer = std::make_shared<LayerLines>(enableVertexBuffers.value());
  layer->setName(name);
  addLayer(layer, true);
  return layer;
}

std::shared_ptr<LayerFeaturePoints> Globals::createFeaturePointsLayer(std::shared_ptr<Scene> scene,
                                                                      const QString& name) {
  auto layer = std::make_shared<LayerFeaturePoints>(scene, enableVertexBuffers.value(), true);
  layer->setName(name);
  addLayer(layer, true);
  return layer;
}

bool Globals::newLayer() {
  // Returns true in every case.
  createPointCloudLayer("New layer", true, true);
  return true;
}

void Globals::duplicateCurrentLayer() {
  // Only a LayerSimpleGeometry can be duplicated; for any other current layer, or none, nothing
  // happens.
  const std::shared_ptr<LayerSimpleGeometry> source = std::dynamic_pointer_cast<LayerSimpleGeometry>(getCurrentLayer());
  if (!source) return;
  // The copy is appended and made current before its contents are filled, so the add and
  // current-layer signals fire while it is still empty.
  const std::shared_ptr<LayerPointCloud> copy = createPointCloudLayer("New layer", true, true);
  copy->copyFrom(source.get());
  copy->takeCoordinateSystemOf({source.get()});
}

// --- Removing ----------------------------------------------------------------------

bool Globals::removeLayer(int index) {
  if (!isLayerIndexOf(index, layers.size())) return false;
  const std::shared_ptr<Layer> removed = layers[static_cast<size_t>(index)];
  // Detached from the scene before the erase, while removed still holds the layer.
  detachNode(*sceneGroup, *removed);
  layers.erase(layers.begin() + index);
  releaseFromHolders(*this, *removed);
  // Only an index that fell off the end moves back: with 3 layers and index 2 current, removing
  // any layer leaves 2 and the index becomes 1; removing the only layer while index 0 is current
  // leaves -1.
  if (currentLayerIndex >= static_cast<int>(layers.size())) --currentLayerIndex;
  // Runs after the erase, so it sees an empty list when this was the last layer.
  resetEmptyScene();
  emit layersChanged();
  // Emitted even when the index did not change.
  emit currentLayerChanged(currentLayerIndex);
  return true;
}

// Found by address; a pointer to a layer that is not listed returns false and changes nothing.
bool Globals::removeLayer(Layer* layer) {
  if (!layer) return false;
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].get() == layer) return removeLayer(static_cast<int>(i));
  return false;
}

// indices is taken by value so it can be filtered, sorted and deduplicated here without touching
// the caller's vector.
bool Globals::removeLayers(std::vector<size_t> indices) {
  // Positions outside the list name no layer: they are passed over.
  indices.erase(std::remove_if(indices.begin(), indices.end(), [&](size_t i) { return i >= layers.size(); }),
                indices.end());
  std::sort(indices.begin(), indices.end());
  // Sorted, unique indices let the single pass below step through them together with i; e.g.
  // {4,1,1,9} with 5 layers becomes {1,4}.
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (size_t i : indices) detachNode(*sceneGroup, *layers[i]);
  std::vector<std::shared_ptr<Layer>> kept, removed;
  // Cannot underflow: indices now holds only distinct in-range positions.
  kept.reserve(layers.size() - indices.size());
  size_t next = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (next < indices.size() && indices[next] == i) {
      ++next;
      // The moved-from entries of layers stay null until layers is replaced below.
      removed.push_back(std::move(layers[i]));
      continue;
    }
    kept.push_back(std::move(layers[i]));
  }
  layers = std::move(kept);
  // Released only after the list is replaced, while removed still keeps each layer alive.
  for (const std::shared_ptr<Layer>& layer : removed) releaseFromHolders(*this, *layer);
  // Clamps to the new last index, or -1 when the list is empty; an index still in range is left as
  // it is.
  if (currentLayerIndex >= static_cast<int>(layers.size())) currentLayerIndex = static_cast<int>(layers.size()) - 1;
  resetEmptyScene();
  emit layersChanged();
  emit currentLayerChanged(currentLayerIndex);
  // Returns true and emits both signals even when no index named a layer.
  return true;
}

bool Globals::closeCurrentLayer() {
  const std::shared_ptr<Layer> layer = getCurrentLayer();
  if (!layer) return false;
  // A running step may be reading a project's result layer from its worker.
  if (findBatchOwningLayer(layer.get()) && refuseWhileStepRuns()) return false;
  // The user can cancel at the save question, and the layer then stays listed.
  if (!layer->askSaveChanges()) return false;
  return removeLayer(layer.get());
}

void Globals::resetEmptyScene() {
  // Only a session with no batches and no layers is reset: the global offset is cleared and the
  // current batch and camera go to -1.
  if (!batches.empty() || !layers.empty()) return;
  clearGlobalOffset();
  setCurrentBatchAndCamera(-1, -1);
  emit batchesChanged();
  if (MainWindowHost* window = attachedMainWindow()) window->recenter();
}

// --- Order and the current layer ------------------------------------------------------

void Globals::moveCurrentLayerUp() {
  // Rejects the top layer (index 0) and no current layer (-1), so currentLayerIndex - 1 below is a
  // valid index.
  if (currentLayerIndex <= 0 || !isValidLayer(currentLayerIndex)) return;
  std::swap(layers[static_cast<size_t>(currentLayerIndex)], layers[static_cast<size_t>(currentLayerIndex - 1)]);
  --currentLayerIndex;
  // Here currentLayerChanged comes before layersChanged, the reverse of insertLayer.
  emit currentLayerChanged(currentLayerIndex);
  emit layersChanged();
}

void Globals::moveCurrentLayerDown() {
  // The second test rejects the bottom layer, e.g. index 2 of 3, since index 3 is not valid.
  if (!isValidLayer(currentLayerIndex) || !isValidLayer(currentLayerIndex + 1)) return;
  std::swap(layers[static_cast<size_t>(currentLayerIndex)], layers[static_cast<size_t>(currentLayerIndex + 1)]);
  ++currentLayerIndex;
  emit currentLayerChanged(currentLayerIndex);
  emit layersChanged();
}

void Globals::setCurrentLayer(int index) {
  // With no layers the index becomes -1 without any signal.
  if (layers.empty()) {
    currentLayerIndex = -1;
    return;
  }
  // An invalid index, e.g. -1 or 10 with 3 layers, selects the last layer (2) instead of being
  // ignored.
  if (!isValidLayer(index)) index = static_cast<int>(layers.size()) - 1;
  if (index == currentLayerIndex) return;
  currentLayerIndex = index;
  emit currentLayerChanged(index);
}

void Globals::setCurrentLayerAsLast() { setCurrentLayer(static_cast<int>(layers.size()) - 1); }

// --- Visibility and placeholders ---------------------------------------------------------

void Globals::layerSetVisible(int index, bool visible) {
  const std::shared_ptr<Layer> layer = getLayer(index);
  // A layer already in the wanted state emits nothing.
  if (!layer || layer->isVisible() == visible) return;
  layer->setVisible(visible);
  // Loaded after the current event: the caller (a click in the layer panel)
  // finishes with the list as it was.
  if (visible && dynamic_cast<LayerUnloaded*>(layer.get()))
    QMetaObject::invokeMethod(this, "loadLayer", Qt::QueuedConnection, Q_ARG(int, index));
  emit layerVisibleChanged(index);
}

void Globals::layerToggleVisible(int index) {
  if (const std::shared_ptr<Layer> layer = getLayer(index)) layerSetVisible(index, !layer->isVisible());
}

void Globals::hideAllLayers() {
  // A single layersChanged is emitted, no per-layer layerVisibleChanged, and hiding never starts a
  // placeholder load.
  for (const std::shared_ptr<Layer>& layer : layers) layer->setVisible(false);
  emit layersChanged();
}

void Globals::hideAllLayersExcept(Layer* shown) {
  for (const std::shared_ptr<Layer>& layer : layers)
    if (layer.get() != shown) layer->setVisible(false);
  // shown is made visible even if it is not listed; null hides every layer.
  if (shown) shown->setVisible(true);
  emit layersChanged();
}

void Globals::loadLayer(int index) {
  const std::shared_ptr<Layer> layer = getLayer(index);
  // Also covers an out-of-range index: getLayer gives nullptr, and dynamic_cast of null is null.
  if (!dynamic_cast<LayerUnloaded*>(layer.get())) {
    LOG_INFO("layer already loaded");
    return;
  }
  // If the loaded layer reaches addLayer with the same filename, it takes over this placeholder's
  // position in the list.
  openFile(layer->getFilename(), false, nullptr);
}

void Globals::loadCurrentLayer() { loadLayer(currentLayerIndex); }

// --- Display mode -----------------------------------------------------------------------

void Globals::setCurrentLayerMode(osg::PolygonMode::Mode mode) {
  // No current layer means nothing happens.
  if (const std::shared_ptr<Layer> layer = getCurrentLayer()) layer->setPolygonMode(mode);
}

void Globals::setCurrentLayerAsWireframe() { setCurrentLayerMode(osg::PolygonMode::LINE); }

void Globals::setCurrentLayerAsSolid() { setCurrentLayerMode(osg::PolygonMode::FILL); }

void Globals::setCurrentLayerAsPoints() { setCurrentLayerMode(osg::PolygonMode::POINT); }
