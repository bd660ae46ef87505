// Creating, opening and closing projects (batches).

#include "controller/Globals.h"

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "controller/MainWindowHost.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/LogRecorder.h"
#include "core/PromptService.h"
#include "core/StepCall.h"
#include "core/StringConversions.h"
#include "layers/Layer.h"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kProjectFileName = "Project.pelimbra";
// Projects written before this version are refused.
constexpr double kOldestProjectVersion = 3.0;

bool existsQuietly(const BPath& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

bool isRegularFileQuietly(const BPath& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && !error;
}

bool createFolder(const BPath& folder) {
  try {
    return ensureDirectoryExists(folder);
  } catch (const std::exception&) {
    return false;
  }
}


}  // namespace

std::shared_ptr<GeographicCoordinateFrame> Globals::getCurrentCoordinateFrame() const {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  return batch ? batch->getCoordinateFrame() : nullptr;
}

bool Globals::createBatchFolder(BPath folder, BPath templateFile) {
  // Every path of the project is built from its folder and some are stored
  // relative to it: held absolute, a folder given relative to the working
  // folder is never joined to itself.
  folder = absolutePath(folder);
  if (!createFolder(folder)) {
    LOG_WARN("Can't create project Folder: " << quotedPathForLog(folder));
    showWarningBox("Error creating folder", QString("Can't create project folder %1.\nPlease ensure there are no "
                                                      "special characters in the path name.")
                                                  .arg(pathToQString(folder)));
    return false;
  }
  auto batch = std::make_shared<Batch>();
  if (!templateFile.empty() && !batch->options.loadYaml(templateFile))
    LOG_ERROR("Loading template: " << quotedPathForLog(templateFile));
  batch->projectFolder = folder;
  batches.push_back(batch);
  lastFolder = folder.parent_path();
  // A project whose files could not be written is no project: it is neither
  // listed, nor remembered, nor made current.
  std::string why;
  const bool written = batch->saveProjectFile(&why);
  if (!written || !batch->saveScene()) {
    batches.pop_back();
    const BPath file = written ? batch->getSceneFile() : folder / kProjectFileName;
    showWriteFailedBox("Error creating project", pathToQString(file), written ? std::string() : why,
                       "The new project was not opened.");
    return false;
  }
  // The log moves to the new project only once its files are written.
  batch->startLogFile();
  addOpenRecentItem(pathToQString(batch->getProjectFolder() / kProjectFileName));
  currentBatchIndex = static_cast<int>(batches.size()) - 1;
  emit batchesChanged();
  return true;
}

Batch* Globals::openBatchYmlFile(BPath projectFile) {
  if (!existsQuietly(projectFile)) {
    LOG_WARN("Can't open file: " << quotedPathForLog(projectFile));
    return nullptr;
  }
  // The project's log starts once it opened, with the lines of its opening.
  const LogRecorder opening;
  LOG_INFO("Opening " << quotedPathForLog(projectFile));
  auto batch = std::make_shared<Batch>();
  // A folder (or anything else that is not a file) holds no options.
  if (!isRegularFileQuietly(projectFile)) {
    LOG_ERROR("Opening " << quotedPathForLog(projectFile));
    return nullptr;
  }
  // Any file may be picked or dropped (the batch filter offers every YAML
  // file): only one that holds what a saved project holds is opened, so that
  // nothing is made beside another program's file.
  std::string notAProject;
  if (!Configuration::isProjectFile(projectFile, notAProject)) {
    LOG_ERROR("Opening " << quotedPathForLog(projectFile));
    LOG_ERROR("Not a project file: " << notAProject);
    showWarningBox("Not a project file",
                   QString("%1 is not a Pelimbra project file: %2.")
                       .arg(pathToQString(projectFile), QString::fromStdString(notAProject)));
    return nullptr;
  }
  if (!batch->options.loadYaml(projectFile)) {
    LOG_ERROR("Opening " << quotedPathForLog(projectFile));
    return nullptr;
  }
  const double version = batch->options.general.version;
  LOG_INFO("Batch version: " << version);
  if (version < kOldestProjectVersion) {
    showWarningBox(QString("Batch version %1").arg(version, 0, 'g'),
                     "Opening batches made prior Pelimbra-3.00 is currently not supported");
    return nullptr;
  }
  batch->projectFolder = absolutePath(projectFile).parent_path();
  // The log moves to the project only once it has opened: a project that
  // does not open leaves the current log where it was and its folder as it was.
  std::string unreadableScene;
  if (!batch->loadProjectData(&unreadableScene)) {
    if (!unreadableScene.empty()) showWarningBox("Scene can not be read", QString::fromStdString(unreadableScene));
    return nullptr;
  }
  batch->startLogFile(QDateTime::currentDateTime(), opening.lines());

  batches.push_back(batch);
  currentBatchIndex = static_cast<int>(batches.size()) - 1;
  emit batchesChanged();
  batch->showUnloadedLayers();

  MainWindowHost* window = attachedMainWindow();
  if (existsQuietly(batch->getProjectFolder() / "Live")) {
    if (window) window->createLiveView();
  } else if (batch->getNumPhotos() > 0) {
    if (batch->featuresFolderExists()) {
      const StepCall call;
      batch->runSfmSteps(false);
    }
    if ((window = attachedMainWindow())) window->setSideBarState(batch->getDenseStage());
  } else if (window) {
    window->setSideBarState(batch->getDenseStage());
    window->showCameraInfoView();
  }
  return batch.get();
}

bool Globals::openBatchFolder(BPath folder) { return openBatchYmlFile(folder / kProjectFileName) != nullptr; }

bool Globals::closeAll() {
  // Closing would destroy the batch that the running step works on, also
  // after its process has gone while its code has not returned.
  if (isBackgroundProcessRunning() || isStepCallRunning()) {
    LOG_WARN("Another background process is already running");
    return false;
  }

  for (const std::shared_ptr<Batch>& batch : batches) {
    if (!batch->isSceneModified()) continue;
    PromptQuestion question;
    question.icon = PromptQuestion::Icon::Question;
    question.title = "Save changes to batch?";
    question.text = "Save changes to batch " + pathToQString(batch->getProjectFolder());
    question.buttons = PromptButton::Yes | PromptButton::No | PromptButton::Cancel;
    const PromptButton answer = promptService().askQuestion(question);
    if (answer == PromptButton::No) continue;
    if (answer != PromptButton::Yes) return false;
    // A batch whose changes could not be written stays open with them.
    if (!batch->saveChanges()) return false;
  }
  for (const std::shared_ptr<Layer>& layer : layers)
    if (!layer->askSaveChanges()) return false;

  if (MainWindowHost* window = attachedMainWindow()) window->setSideBarState(0);
  batches.clear();
  // A layer that something else still holds must not stay drawn.
  for (const std::shared_ptr<Layer>& layer : layers)
    if (osg::Node* node = layer->getNode()) sceneGroup->removeChild(node);
  layers.clear();
  activeLineLayer.reset();
  clearGlobalOffset();
  setCurrentBatchAndCamera(-1, -1);
  if (currentLayerIndex != -1) {
    currentLayerIndex = -1;
    emit currentLayerChanged(-1);
  }
  emit batchesChanged();
  emit layersChanged();
  return true;
}
