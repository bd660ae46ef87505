// The structure-from-motion step slots and the chain of the first three
// steps.

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/ProcessingStep.h"
#include "batch/SceneStepsClaim.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/ReplacingFile.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/FeatureMatcher.h"
#include "scene/Scene.h"

#include <filesystem>

namespace {

constexpr int sideBarNone = 0;
constexpr int sideBarSfmCheck = 2;

// Runs `body` as the one task of a background process titled `title`, with
// the scene's photo count as maximum; true when it ran to its end.
bool runSfmBody(Batch& batch, const QString& title, void (Batch::*body)(TaskProgress*)) {
  ProcessingStep step;
  step.title = title;
  step.checkForQuitting = false;
  step.start = [&](BackgroundProcess& process) {
    return process.startMember(&batch, body, title, int(batch.scene->cameras().size()));
  };
  return runProcessingStep(step);
}

}  // namespace

bool Batch::doStructureFromMotion() {
  if (!featureMatcher || featureMatcher->getNumImages() == 0) {
    showWarningBox("No features", "You need to do features matching first");
    return false;
  }
  if (refuseWhileStepRuns()) return false;
  // A finished scene as saved is only shown: no claim, so that a finished
  // project in a folder that may not be written resumes, and no save of the
  // scene the file holds. Otherwise one run on the project grows and saves
  // the scene; another waits and goes on from the scene it saved
  // (prepareSceneForSfm).
  const bool finished = isSceneFinishedAsSaved();
  SceneStepsClaim claim(*this);
  if (!finished && !claim.acquire("Sfm (Step 3/3)")) return false;
  if (!finished) removeStaleTemporaryFiles(getDataFolder());
  BatchHost& host = batchHost();
  host.setSideBarState(sideBarNone);
  bool alreadyDone = finished;
  if (!finished) prepareSceneForSfm(alreadyDone);
  if (!alreadyDone) {
    scene->logIntrinsics();
    sfmRunFailed = false;
    // A run without an initial pair (or photos) grew nothing: it is a
    // failure, and nothing may be kept as the original reconstruction.
    if (!runSfmBody(*this, "Sfm (Step 3/3)", &Batch::runStructureFromMotion) || sfmRunFailed) {
      host.setSideBarState(sideBarSfmCheck);
      host.checkForQuitting();
      host.announceBatchesChanged();
      return false;
    }
  }
  updateSceneViews();
  setFirstGcpViewValue();
  bool succeeded = true;
  if (!std::filesystem::exists(getOriginalSceneFile()) && !saveScene(getOriginalSceneFile())) {
    LOG_ERROR("Can not write the scene " << quotedPathForLog(getOriginalSceneFile()) << ": structure from motion failed");
    succeeded = false;
  }
  if (succeeded) logSfmSummary();
  host.setSideBarState(sideBarSfmCheck);
  host.checkForQuitting();
  host.announceBatchesChanged();
  return succeeded;
}

bool Batch::doStructureFromMotionMinimal() {
  if (refuseWhileStepRuns()) return false;
  const bool finished = isSceneFinishedAsSaved();
  SceneStepsClaim claim(*this);
  if (!finished && !claim.acquire("Sfm (Step 3/3)")) return false;
  if (!finished) removeStaleTemporaryFiles(getDataFolder());
  BatchHost& host = batchHost();
  host.setSideBarState(sideBarNone);
  bool alreadyDone = finished;
  if (!finished) prepareSceneForSfm(alreadyDone);
  bool succeeded = true;
  if (!alreadyDone) {
    sfmRunFailed = false;
    succeeded = runSfmBody(*this, "Sfm (Step 3/3)", &Batch::runStructureFromMotionMinimal) && !sfmRunFailed;
  }
  if (succeeded) {
    updateSceneViews();
    logSfmSummary();
  }
  host.setSideBarState(sideBarSfmCheck);
  host.checkForQuitting();
  return succeeded;
}

bool Batch::doStructureFromMotion2() {
  if (refuseWhileStepRuns()) return false;
  ProcessingStep step;
  step.title = "Sfm2";
  step.clearSideBar = true;
  step.checkForQuitting = false;
  step.start = [this](BackgroundProcess& process) {
    return process.startFunction(*this, [](TaskProgress*, Batch&) {}, "Sfm2", int(scene->cameras().size()));
  };
  const bool succeeded = runProcessingStep(step);
  if (succeeded) updateSceneViews();
  BatchHost& host = batchHost();
  host.setSideBarState(sideBarSfmCheck);
  host.checkForQuitting();
  return succeeded;
}

bool Batch::runSfmSteps(bool runStructureFromMotion) {
  if (!doFeatureDetection()) return false;
  if (!doFeatureMatching()) return false;
  if (runStructureFromMotion && !scene->isSfmDone()) return doStructureFromMotion();
  return true;
}
