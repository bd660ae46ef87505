// The batch's commands on scene files: saving under a chosen name, reloading
// and reverting, merging a partial scene, importing cameras from a scene or
// an XML camera file, the mesh projections, and the camera exports.

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/ProcessingStep.h"
#include "core/AsciiCase.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "layers/LayerModelHost.h"
#include "layers/LayerProjectableMesh.h"
#include "layers/LayerSimpleGeometry.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <QDir>
#include <QStringList>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

namespace {

// The save and reload dialogs share this filter, so both offer the same scene extension.
const char* const kSceneFilter = "Scene file (*.MivuScene)";

// Exports need a scene and no step at work on it. The refusal goes to
// standard output, which the log takes in at INFO.
bool refuseExport(const std::shared_ptr<Scene>& scene) {
  // True means refused: it returns false only when a scene exists and no background process is
  // running; in every other case it prints the refusal.
  if (scene && !isBackgroundProcessRunning()) return false;
  std::cout << "Scene is not complete" << std::endl;
  return true;
}

QString pathText(const BPath& path) { return QString::fromStdString(path.string()); }

}  // namespace

// --- Saving, reloading, merging ----------------------------------------------------

bool Batch::saveSceneAsk() {
  SaveFileRequest request;
  request.caption = "Save Scene file";
  // The dialog starts at SceneTemp.MivuScene in the data folder; a cancelled dialog returns false
  // without saving.
  request.startPath = pathText(getDataFolder() / "SceneTemp.MivuScene");
  request.filters = QStringList{kSceneFilter};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  if (!answer) return false;
  return saveScene(BPath(answer->path.toStdString()));
}

bool Batch::reloadScene(const BPath& path) {
  if (!scene || refuseWhileStepRuns()) return false;
  // loaded stays false both when the file is missing and when it fails to load, so both cases log
  // the same error and return false.
  bool loaded = false;
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    LOG_INFO("reloading scene: " << quotedPathForLog(path));
    loaded = scene->load(path, getImagesFolder(), projectFolder);
    if (loaded) noteSceneFileSeen(path);
  }
  if (!loaded) {
    LOG_ERROR("Can not revert scene");
    return false;
  }
  // A reloaded scene is marked as finished by structure from motion and as modified, then the
  // views and the reprojection errors are refreshed.
  scene->setSfmDone(true);
  scene->setModified(true);
  updateSceneViews();
  batchHost().announceReprojectionErrorsChanged();
  return true;
}

bool Batch::revertSceneAsk() {
  PromptService::OpenFileRequest request;
  request.caption = "Reload Scene file";
  // The dialog starts at the original scene file, the scene as structure from motion first made
  // it.
  request.startPath = pathText(getOriginalSceneFile());
  request.filters = QStringList{kSceneFilter};
  const std::optional<QString> answer = promptService().askOpenFileName(request);
  if (!answer) return false;
  return reloadScene(BPath(answer->toStdString()));
}

bool Batch::addPartialScene(const BPath& path) {
  if (refuseWhileStepRuns()) return false;
  LOG_INFO("Loading result.MivuScene");
  // The partial scene loads into a separate Scene and is merged afterwards; without a current
  // scene it still returns true once loaded, but nothing is merged.
  Scene partial;
  if (!partial.load(path, getImagesFolder(), projectFolder)) return false;
  partial.setSfmDone(true);
  if (scene) {
    scene->mergePartialScene(partial);
    updateSfmLayer();
  }
  return true;
}

bool Batch::importCamerasFromScene(const BPath& path, bool& loaded) {
  if (!scene || refuseWhileStepRuns()) return false;
  if (!scene->load(path, getImagesFolder(), projectFolder)) return false;
  noteSceneFileSeen(path);
  scene->setSfmDone(true);
  // loaded is set only when the load succeeds; on any failure the caller's flag keeps its value.
  loaded = true;
  updateSceneViews();
  return true;
}

bool Batch::importCamerasFromXml(const BPath& path, const BPath& photoFolder) {
  if (!scene || refuseWhileStepRuns()) return false;
  if (!scene->importCamerasXml(path)) return false;
  // After the import the photo folder becomes the images folder and the project file is saved; the
  // image list is written only when the data folder exists or can be made.
  setImagesFolder(photoFolder);
  scene->setSfmDone(true);
  updateSceneViews();
  saveProjectFile();
  if (ensureDirectoryExists(getDataFolder())) scene->saveEstimatedImageList(getImageListFile());
  // A zero global offset is set only when the layer host has none yet, so an existing offset is
  // kept.
  if (!layerModelHost().hasGlobalOffset()) pointCloudHost().setGlobalOffset(Eigen::Vector3d::Zero());
  return true;
}

// --- Meshes through the cameras -----------------------------------------------------

bool Batch::projectMeshOnToCameraViews(LayerSimpleGeometry* meshLayer) {
  if (!scene) return false;
  std::unique_ptr<LayerProjectableMesh> mesh;
  // Without a mesh layer a null mesh is passed on; the wrapper is owned here and lives only for
  // the call.
  if (meshLayer) mesh = std::make_unique<LayerProjectableMesh>(*meshLayer);
  return scene->projectMeshOnToCameraViews(mesh.get(), projectFolder, getImagesFolder());
}

bool Batch::projectPhotosToMesh(LayerSimpleGeometry* meshLayer) {
  if (!scene) return false;
  std::unique_ptr<LayerProjectableMesh> mesh;
  if (meshLayer) mesh = std::make_unique<LayerProjectableMesh>(*meshLayer);
  // Photos go onto the mesh from the undistorted folder, whereas the reverse projection above
  // reads the images folder.
  return scene->projectPhotosToMesh(mesh.get(), projectFolder, getUndistortedFolder());
}

// --- Exports ----------------------------------------------------------------------------

bool Batch::exportCameraPosesAsk() {
  if (refuseExport(scene)) return false;
  SaveFileRequest request;
  request.caption = "Export camera poses";
  request.startPath = pathText(projectFolder);
  // The filter list is split on ";;"; the extension of the chosen name later picks the format in
  // exportCameraPoses.
  request.filters = QString("CSV file (*.csv);;Text file (*.txt);;VRML (*.wrl);;XML file (*.xml);;Bundler file (*.out)")
                        .split(";;");
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  // True is returned even when the dialog is cancelled; the export's own result is not passed
  // back.
  if (answer) exportCameraPoses(BPath(answer->path.toStdString()));
  return true;
}

bool Batch::exportCameraPoses(const BPath& path) {
  if (refuseExport(scene)) return false;
  const std::string extension = path.extension().string();
  // The extension is compared ignoring case, so ".WRL" also gives VRML; ".csv", ".txt" and any
  // other extension go to exportCameraPosesWithDialog.
  if (equalsIgnoringCase(extension, ".wrl")) return scene->exportVrmlViewpoints(path);
  if (equalsIgnoringCase(extension, ".xml")) return scene->exportCamerasXml(path, Eigen::Vector3d::Zero());
  if (equalsIgnoringCase(extension, ".out")) return scene->exportBundlerFile(path, nullptr, false, true);
  return scene->exportCameraPosesWithDialog(path);
}

bool Batch::exportCameraIntrinsicsAsk() {
  if (refuseExport(scene)) return false;
  // The first group is the one exported: without it there is nothing to ask for.
  if (scene->intrinsicsGroups().empty()) {
    LOG_ERROR("No intrinsics group 0 to export");
    return false;
  }
  SaveFileRequest request;
  request.caption = "Export camera intrinsics";
  request.startPath = QDir::currentPath();
  request.filters = QStringList{"Cal file (*.cal)", "Text file (*.txt)"};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  // Only intrinsics group 0 is ever exported from this dialog.
  if (answer) exportCameraIntrinsics(0, BPath(answer->path.toStdString()));
  return true;
}

bool Batch::exportCameraIntrinsics(int group, const BPath& path) {
  if (refuseExport(scene)) return false;
  // A negative group is rejected before the cast to size_t, where it would otherwise wrap to a
  // huge index.
  if (group < 0 || size_t(group) >= scene->intrinsicsGroups().size()) {
    LOG_ERROR("No intrinsics group " << group << " to export");
    return false;
  }
  return scene->intrinsicsGroups()[size_t(group)].intrinsics.save(path);
}

bool Batch::exportBundlerFile(const BPath& path) {
  // This export and the image list below check only for a scene, not for a running background
  // process as refuseExport does.
  if (!scene) return false;
  return scene->exportBundlerFile(path, nullptr, false, true);
}

bool Batch::exportImageList(const BPath& path) {
  if (!scene) return false;
  return scene->saveEstimatedImageList(path);
}
