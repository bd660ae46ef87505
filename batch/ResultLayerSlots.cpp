// The batch's dense, grid and mesh layers: which loaded layer is which,
// loading them on demand, the tags of the layer list, and saving what a user
// may have edited.

#include "batch/Batch.h"

#include "batch/BatchHost.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "layers/LayerModelHost.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerControlPoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"

#include <algorithm>
#include <iterator>

bool Batch::openResultLayer(std::shared_ptr<LayerPointCloud>& member, const BPath& file) {
  if (member) return true;
  if (!pathExists(file)) return false;
  layerModelHost().openFile(file, false, nullptr);
  if (member) return true;
  // No placeholder stood for the file (its layer was closed, or this batch is
  // not the current one): the layer the controller listed last for the file
  // is the one just opened.
  const std::vector<std::shared_ptr<Layer>> listed = pointCloudHost().layers();
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    const std::shared_ptr<LayerPointCloud> cloud = std::dynamic_pointer_cast<LayerPointCloud>(*it);
    if (!cloud || !isSamePath(cloud->getFilename(), file)) continue;
    member = cloud;
    batchHost().announceLayersChanged();
    return true;
  }
  return false;
}

namespace {

// Loads the member from its file when it is empty, then shows it alone.
bool ensureLoaded(Batch& batch, std::shared_ptr<LayerPointCloud>& member, const BPath& file) {
  if (!batch.openResultLayer(member, file)) return false;
  batchHost().hideAllLayersExcept(member);
  return true;
}

}  // namespace

bool Batch::ensureMvsIsLoaded() { return ensureLoaded(*this, denseLayer, getDensePointCloudFile()); }
bool Batch::ensureGridIsLoaded() { return ensureLoaded(*this, mHeightGridLayer, getGridPointCloudFile()); }
bool Batch::ensureMeshIsLoaded() { return ensureLoaded(*this, mFinalMeshLayer, getFinalMeshFile()); }

// A layer made in the program has no file yet: the option then keeps its file.
void Batch::setDensePointCloud(const std::shared_ptr<LayerPointCloud>& layer) {
  denseLayer = layer;
  if (layer && !layer->getFilename().empty()) setDensePointCloudFile(layer->getFilename());
  batchHost().announceLayersChanged();
}

void Batch::setGridPointCloud(const std::shared_ptr<LayerPointCloud>& layer) {
  mHeightGridLayer = layer;
  if (layer && !layer->getFilename().empty()) setGridPointCloudFile(layer->getFilename());
  batchHost().announceLayersChanged();
}

void Batch::setFinalMesh(const std::shared_ptr<LayerPointCloud>& layer) {
  mFinalMeshLayer = layer;
  if (layer && !layer->getFilename().empty()) setFinalMeshFile(layer->getFilename());
  batchHost().announceLayersChanged();
}

void Batch::assignLayerSlot(std::shared_ptr<Layer> layer) {
  const std::shared_ptr<LayerPointCloud> cloud = std::dynamic_pointer_cast<LayerPointCloud>(layer);
  if (!cloud) return;
  const BPath& file = cloud->getFilename();
  if (isSamePath(file, getDensePointCloudFile()))
    denseLayer = cloud;
  else if (isSamePath(file, getGridPointCloudFile()))
    mHeightGridLayer = cloud;
  else if (isSamePath(file, getFinalMeshFile()))
    mFinalMeshLayer = cloud;
}

bool Batch::holdsResultLayer(const Layer* layer) const {
  if (!layer) return false;
  const Layer* const resultLayers[] = {gcpLayer.get(),         sfmLayer.get(),         camerasLayer.get(),
                                       denseLayer.get(),       srtmLayer.get(),        groundMatchLayer.get(),
                                       srtmHeightLayer.get(),  mHeightGridLayer.get(), mFinalMeshLayer.get(),
                                       groundReferenceLayer.get()};
  return std::find(std::begin(resultLayers), std::end(resultLayers), layer) != std::end(resultLayers);
}

bool Batch::releaseLayer(const Layer* layer) {
  if (!layer) return false;
  bool held = false;
  const auto release = [&](auto& member) {
    if (member.get() != layer) return;
    member.reset();
    held = true;
  };
  release(gcpLayer);
  release(sfmLayer);
  release(camerasLayer);
  release(denseLayer);
  release(srtmLayer);
  release(groundMatchLayer);
  release(srtmHeightLayer);
  release(mHeightGridLayer);
  release(mFinalMeshLayer);
  release(groundReferenceLayer);
  return held;
}

QString Batch::getLayerFileTag(const BPath& path) const {
  QString tag;
  if (isSamePath(path, getDensePointCloudFile())) tag += "D";
  if (isSamePath(path, getGridPointCloudFile())) tag += "G";
  if (isSamePath(path, getFinalMeshFile())) tag += "M";
  return tag;
}

bool Batch::saveChanges() {
  bool saved = true;
  if (scene) {
    if (!saveScene()) saved = false;
    if (denseLayer && !saveDensePointCloudLayer()) saved = false;
    if (groundControl) {
      if (!saveGcpFile()) saved = false;
      if (!saveGcpViews()) saved = false;
    }
  }
  if (!saveProjectFile()) saved = false;
  if (!saved) LOG_WARN("Not every change to the batch " << quotedPathForLog(projectFolder) << " could be saved");
  return saved;
}
