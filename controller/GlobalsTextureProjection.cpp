/*
 * Commands that project textures between the current mesh layer and the batch's photos, trim the
 * active line layer, and show or hide labels. Both projection commands go through
 * projectionTargets. It returns a batch and a layer together, or neither, so a command only checks
 * the batch. Hidden layers count as the current geometry layer here.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "batch/Batch.h"
#include "camera/Bounds.h"
#include "core/Log.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/ViewFrameRequest.h"
#include "layers/results/LayerLines.h"

#include <osg/Camera>

namespace {

// The current batch and geometry layer of a texture projection, which
// changes the layer's texture or writes into the project; refused while a
// step runs. Null after the command's log line when either is missing.
std::pair<std::shared_ptr<Batch>, std::shared_ptr<LayerSimpleGeometry>> projectionTargets(const Globals& globals) {
  const std::shared_ptr<Batch> batch = batchForCommand(globals, WithoutBatch::NeedABatch);
  if (!batch) return {};
  const auto layer = currentLayerOfKind<LayerSimpleGeometry>(globals, HiddenLayers::Included);
  if (!layer) {
    LOG_INFO("projectTexturesToMesh Requires a mesh layer to be selected");
    return {};
  }
  // This check runs after the layer check, so a missing mesh is reported even when the scene may
  // not change.
  if (!mayChangeScene()) return {};
  return {batch, layer};
}

}  // namespace

void Globals::projectMeshOnToCameraViews() {
  const auto [batch, layer] = projectionTargets(*this);
  if (batch) batch->projectMeshOnToCameraViews(layer.get());
}

void Globals::projectPhotosToMesh() {
  const auto [batch, layer] = projectionTargets(*this);
  if (batch) batch->projectPhotosToMesh(layer.get());
}

void Globals::removeActiveLinePointsNotInCurrentLayer() {
  const auto layer = currentLayerOfKind<LayerSimpleGeometry>(*this, HiddenLayers::Included);
  if (!layer || !activeLineLayer) {
    LOG_WARN("Need an active line layer, and current layer");
    return;
  }
  // Keeps only the line points inside the current layer's 2D bounds.
  activeLineLayer->removeLinePointsNotInBounds(layer->getBounds2d());
}

void Globals::showLabelsUpdated(bool visible) {
  LOG_INFO("showLabelsUpdated: " << (visible ? 1 : 0));
  osg::ref_ptr<osg::Camera> camera;
  // Without a live main camera nothing changes and no frame is requested.
  if (!mainCamera.lock(camera)) return;
  constexpr osg::Node::NodeMask kLabelBit = 2;
  const osg::Node::NodeMask mask = camera->getCullMask();
  // Only this bit changes. For example, mask 5 becomes 7 when labels are shown and goes back to 5
  // when they are hidden.
  camera->setCullMask(visible ? (mask | kLabelBit) : (mask & ~kLabelBit));
  requestViewFrame();
}
