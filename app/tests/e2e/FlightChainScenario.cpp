// The processing chain through the main window: the project opened through
// the controller, then every step from its slot in the window, each
// dialog's answer scripted as a user who accepts what it proposes, and each
// step's own test of being done noted; after the dense step the project is
// closed and opened again, and the chain goes on with it.
#include "app/tests/e2e/E2eDriver.h"

#include "app/MainWindow.h"
#include "batch/Batch.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/GridMeshRequests.h"
#include "batch/OrthosRequest.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "core/testing/ScriptedPromptService.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

#include <QGroupBox>
#include <QLabel>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

bool fileExists(const BPath& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error);
}

// One step as the user starts it: the window's slot, the answers its
// questions get, and how the batch shows that it is done.
struct WindowStep {
  std::string slot;
  std::function<void(MainWindow&)> start;
  std::function<bool(const Batch&)> done;
  std::function<void(ScriptedPromptService&)> answers = nullptr;
};

template <class Request>
void acceptAsProposed(ScriptedPromptService& prompts) {
  prompts.answerDialog<Request>([](Request&) { return true; });
}

const std::vector<WindowStep>& windowSteps() {
  static const std::vector<WindowStep> steps = {
      {"doFeatureDetection", [](MainWindow& w) { w.doFeatureDetection(); },
       [](const Batch& b) { return b.isFeatureDetectionDone(); }},
      {"doFeatureMatching", [](MainWindow& w) { w.doFeatureMatching(); },
       [](const Batch& b) { return b.isFeatureMatchingDone(); }},
      {"doStructureFromMotion", [](MainWindow& w) { w.doStructureFromMotion(); },
       [](const Batch& b) { return b.getScene() && b.getScene()->isSfmDone(); }},
      {"undistortImages", [](MainWindow& w) { w.undistortImages(); },
       [](const Batch& b) { return b.isUndistortionDone(); }},
      // The dense side bar's command: its dialog accepted as proposed (which
      // names the dense file with ".patch"), then the dense step.
      {"undistortImagesAndDoDensePointCloud", [](MainWindow& w) { w.undistortImagesAndDoDensePointCloud(); },
       [](const Batch& b) { return b.denseLayer && fileExists(b.getDensePointCloudFile()); },
       acceptAsProposed<DensePointCloudRequest>},
      {"doDenseToGrid", [](MainWindow& w) { w.doDenseToGrid(); },
       [](const Batch& b) { return b.mHeightGridLayer && fileExists(b.getGridPointCloudFile()); },
       acceptAsProposed<GridResampleRequest>},
      {"doGridToSmoothMesh", [](MainWindow& w) { w.doGridToSmoothMesh(); },
       [](const Batch& b) { return b.mFinalMeshLayer && fileExists(b.getFinalMeshFile()); },
       acceptAsProposed<MeshRequest>},
      // The ortho options as proposed (the project's), then "Processing
      // finished! Open ortho results folder?" declined.
      {"doOrthos", [](MainWindow& w) { w.doOrthos(); },
       [](const Batch& b) {
         return b.isCombineOrthosDone() && (!b.options.output.doMosaic || fileExists(b.getMosaicFile()));
       },
       [](ScriptedPromptService& prompts) {
         acceptAsProposed<OrthosRequest>(prompts);
         prompts.answerQuestion(PromptButton::No);
       }},
  };
  return steps;
}

// The project closed as by "Close All" and opened again through the
// controller: the dense cloud is found under the name the project file
// holds, the dense side bar shows it and offers the grid step.
bool closeAndReopen(E2eRun& run, const BPath& projectFile) {
  Globals* globals = getGlobals();
  run.window.closeAll();
  if (!globals->batches.empty()) {
    run.note("reopen after dense", "FAILED: the project did not close");
    return false;
  }
  const bool opened = globals->openFile(projectFile, false);
  const std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  if (!opened || !batch) {
    run.note("reopen after dense", "FAILED: the project did not open");
    return false;
  }
  const auto* label = run.window.findChild<QLabel*>(QStringLiteral("labelDensePointCloud"));
  const auto* grid = run.window.findChild<QGroupBox*>(QStringLiteral("groupBoxGrid"));
  run.note("reopened dense file", pathToString(batch->getDensePointCloudFile().filename()));
  run.note("reopened dense label", label ? label->text().toStdString() : "none");
  const bool ok = batch->densePointCloudFileExists() && run.window.sideBarState == 4 && label &&
                  label->text() != QStringLiteral("(D) [None]") && grid && grid->isEnabled();
  run.note("reopen after dense", ok ? "done" : "FAILED");
  return ok;
}

}  // namespace

bool runFlightChainScenario(E2eRun& run) {
  if (!run.scripted) {
    run.note("prompts", "not scripted");
    return false;
  }
  Globals* globals = getGlobals();
  if (!run.binFolder.empty()) globals->binPath = run.binFolder;
  const BPath projectFile = run.project / "Project.pelimbra";
  const bool opened = globals->openFile(projectFile, false);
  run.window.recenter();
  const std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  run.note("open", opened && batch && batch->projectFolder == run.project ? "done" : "FAILED");
  if (!opened || !batch) return false;

  bool ok = true;
  for (const WindowStep& step : windowSteps()) {
    if (step.answers) step.answers(*run.scripted);
    step.start(run.window);
    // After the reopening the steps work on the batch opened then.
    const std::shared_ptr<Batch> current = globals->getCurrentBatch();
    const bool done = current && step.done(*current);
    run.note("step " + step.slot, done ? "done" : "FAILED");
    if (!done || (step.slot == "undistortImagesAndDoDensePointCloud" && !closeAndReopen(run, projectFile))) {
      ok = false;
      break;
    }
  }
  // Whatever the steps left: the view shows it, the list and the grab tell it.
  run.window.recenter();
  if (!writeLayerList(run.output / "layers.txt")) ok = false;
  if (!saveWindowGrab(run.window, run.output / "window.png")) ok = false;
  return ok;
}
