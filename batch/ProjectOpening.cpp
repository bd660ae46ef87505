// The batch's half of opening an existing project: its scene and control
// points, and one placeholder layer per saved point cloud or mesh.

#include "batch/Batch.h"

#include "batch/ProductRecords.h"
#include "batch/SfmRoundState.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/ReplacingFile.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

std::string Batch::unreadableSceneMessage() const {
  const BPath original = getOriginalSceneFile();
  Scene copy;
  const bool originalReads = entryExists(original) && copy.load(original, getImagesFolder(), projectFolder);
  return "The scene file " + quotedPathForLog(getSceneFile()) +
         " can not be read; it holds the photos and cameras of the project and is not made again. Put back a copy "
         "of it" +
         (originalReads ? " (" + quotedPathForLog(original) + " holds the scene as structure from motion first made it)"
                        : std::string()) +
         ", then open the project again";
}

bool Batch::loadProjectData(std::string* unreadableScene) {
  const BPath sceneFile = getSceneFile();
  // What a writer of the project file that was killed before its rename
  // left beside it (the file itself was read before).
  removeStaleTemporaryFilesOf(projectFolder / "Project.pelimbra");
  try {
    if (!std::filesystem::exists(sceneFile)) {
      PromptQuestion box;
      box.icon = PromptQuestion::Icon::Warning;
      box.title = "Scene not found";
      box.text = "Note that opening projects made prior Pelimbra-3.00 is not currently supported";
      box.buttons = static_cast<PromptButtons>(PromptButton::Ok);
      promptService().askQuestion(box);
      return false;
    }
    LOG_INFO("Using Pelimbra >= 3.0 scene");
    if (!scene) scene = std::make_shared<Scene>();
    if (!scene->load(sceneFile, getImagesFolder(), projectFolder)) {
      const std::string message = unreadableSceneMessage();
      LOG_ERROR(message);
      if (unreadableScene) *unreadableScene = message;
      return false;
    }
    noteSceneFileSeen(sceneFile);
    // A finished scene has no round state: one beside it was left by a run
    // killed after it put the finished scene in place.
    if (scene->isSfmDone()) removeSfmRoundStateOfOtherBytes(sceneFile);
    LOG_INFO("Using Pelimbra >= 3.0 scene: Success");
    pointCloudHost().setGlobalOffset(scene->offset());
    emit gpsChanged();
    LOG_INFO("Try to load GCP");
    if (loadGcpFiles()) {
      LOG_INFO("Loaded GCP");
      updateGcpLayer();
    }
    updateSceneViews();
    // A structure from motion or a dense run that was stopped (cancelled, or
    // its process killed): the project shows what it has and says how to go
    // on.
    reportUnfinishedStructureFromMotion();
    reportUnfinishedDenseRun();
    return true;
  } catch (const std::exception&) {
    LOG_ERROR("Loading " << quotedPathForLog(sceneFile));
    return false;
  }
}

bool Batch::isStructureFromMotionUnfinished() const {
  return scene && !scene->isSfmDone() && scene->getNumRegisteredCameras() > 0;
}

void Batch::reportUnfinishedStructureFromMotion() const {
  if (!isStructureFromMotionUnfinished()) return;
  LOG_WARN("Structure from motion has not finished: " << scene->getNumEstimatedCameras() << " of "
                                                      << scene->cameras().size() << " photos are placed (scene "
                                                      << quotedPathForLog(getSceneFile())
                                                      << "); Resume Sfm Dialog resumes it");
}

void Batch::showUnloadedLayers() {
  const BPath folder = getPointCloudsAndMeshesFolder();
  for (const BPath& name : listFilesRecursive(folder, false)) {
    // What a killed writer left under its temporary name is no result.
    if (isTemporaryFileName(name.filename().string())) continue;
    // Nor is the record of what a result was made from.
    if (isMadeFromFile(name)) continue;
    pointCloudHost().addLayer(std::make_shared<LayerUnloaded>(folder / name), false);
  }
}
