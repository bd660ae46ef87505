// Saving the batch's scene and refilling the layers that show it.

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/SfmRoundState.h"
#include "core/FileIdentity.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <filesystem>
#include <system_error>

bool Batch::saveScene(const BPath& path) {
  if (!scene) return false;
  if (path.has_parent_path() && !ensureDirectoryExists(path.parent_path())) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    LOG_ERROR("Can't create the folder " << quotedPathForLog(path.parent_path()) << " for the scene: "
                                          << (error ? error.message() : std::string("it is not a folder")));
    return false;
  }
  if (!scene->save(path)) return false;
  noteSceneFileSeen(path);
  // A scene file saved without a round state has none, unless the save
  // wrote again the very bytes a state names (the scene as a paused or
  // killed run left it, saved by Start Processing or the options dialog):
  // that state goes on with them.
  std::error_code error;
  if (path == getSceneFile() || std::filesystem::equivalent(path, getSceneFile(), error))
    removeSfmRoundStateOfOtherBytes(getSceneFile());
  return true;
}

bool Batch::saveScene() { return saveScene(getSceneFile()); }

void Batch::noteSceneFileSeen(const BPath& path) {
  const BPath sceneFile = getSceneFile();
  std::error_code error;
  if (path == sceneFile || std::filesystem::equivalent(path, sceneFile, error)) sceneFileSeen = fileIdentity(sceneFile);
}

bool Batch::sceneFileSavedByAnotherRun() const {
  const std::optional<FileIdentity> now = fileIdentity(getSceneFile());
  return now && now != sceneFileSeen;
}

bool Batch::isSceneFinishedAsSaved() const {
  if (!scene || !scene->isSfmDone() || scene->isModified() || !sceneFileSeen) return false;
  if (scene->cameras().empty() || scene->getNumEstimatedCameras() != scene->cameras().size()) return false;
  return fileIdentity(getSceneFile()) == sceneFileSeen;
}

void Batch::updateSfmLayer() {
  if (!scene) return;
  LOG_INFO("UpdateSfmLayer");
  PointCloudHost& host = pointCloudHost();
  if (!camerasLayer) {
    camerasLayer = std::make_shared<LayerCameras>(this, host.enableVertexBuffers(), true);
    camerasLayer->setName("CamerasLayer");
    host.addLayer(camerasLayer, true);
  }
  if (!sfmLayer && scene->getNumTiePoints() > 0) {
    sfmLayer = std::make_shared<LayerFeaturePoints>(scene, host.enableVertexBuffers(), true);
    sfmLayer->setName("SfmLayer");
    host.addLayer(sfmLayer, true);
  }
  camerasLayer->updateCameras();
  updateFeaturesDisplay();
}

void Batch::updateFeaturesDisplay() {
  if (!scene || !sfmLayer) return;
  LayerBatch* layerBatch = this;
  if (!layerBatch) return;
  const Eigen::Vector3d offset = scene->offset();
  sfmLayer->updateFeatures(*layerBatch, &offset, batchHost().tiePointDisplayType(), options.sfm.inlier_threshold);
}
