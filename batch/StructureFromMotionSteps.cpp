// The structure-from-motion step slots and the chain of the first three
// steps.

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/ProcessingStep.h"
#include "batch/SceneStepsClaim.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/PromptService.h"
#include "core/ReplacingFile.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/FeatureMatcher.h"
#include "scene/Scene.h"

#include <filesystem>

#include <unistd.h>

namespace {

constexpr int sideBarNone = 0;
constexpr int sideBarSfmCheck = 2;

// Runs `body` as the one task of a background process titled `title`, with
// the scene's photo count as maximum; true when it ran to its end. A run the
// user cancelled (also before the body started) says so, once: WARN "The
// structure from motion was cancelled with <placed> of <photos> photos
// placed; the next run goes on from them (Resume Sfm Dialog)".
bool runSfmBody(Batch& batch, const QString& title, void (Batch::*body)(TaskProgress*)) {
  bool cancelled = false;
  ProcessingStep step;
  step.title = title;
  step.checkForQuitting = false;
  step.start = [&](BackgroundProcess& process) {
    QObject::connect(&process, &BackgroundProcess::finished, [&cancelled](bool canceled) { cancelled = canceled; });
    return process.startMember(&batch, body, title, int(batch.scene->cameras().size()));
  };
  const bool ran = runProcessingStep(step);
  if (!ran && cancelled)
    LOG_WARN("The structure from motion was cancelled with " << batch.scene->getNumEstimatedCameras() << " of "
                                                             << batch.scene->cameras().size()
                                                             << " photos placed; the next run goes on from them "
                                                             << "(Resume Sfm Dialog)");
  return ran;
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
  // scene the file holds; only a missing original is written, under the
  // claim (finishCompleteScene). Otherwise one run on the project grows and saves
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
  if (finished) {
    succeeded = finishCompleteScene();
  } else if (!std::filesystem::exists(getOriginalSceneFile()) && !saveScene(getOriginalSceneFile())) {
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
  return !runStructureFromMotion || resumeStructureFromMotion();
}

bool Batch::resumeStructureFromMotion() {
  if (!scene->isSfmDone()) return doStructureFromMotion();
  return finishCompleteScene();
}

namespace {

// What runs on the project that ended while they held the claim on the
// steps up to the saved scene left in the data folder: the claim itself
// (when it names an ended process of this host), the private files of that
// claim (removeEndedPrivateClaimFiles) and the temporary files of their
// writers. Only where the folder can be written: a finished project
// in a folder that may not be written is only read.
//
// A temporary file whose writer does not run here may still be the scene
// that a run on another machine sharing the folder is saving (its process
// id says nothing here); that run holds the claim while it saves. So the
// files are removed only under the claim, taken without a wait: while
// another run holds it they stay, for a later opening to remove. Without
// such a file no claim is taken (nothing is written).
void removeWhatEndedRunsLeft(Batch& batch) {
  const BPath dataFolder = batch.getDataFolder(), claimFile = sceneStepsClaimFile(batch);
  if (::access(dataFolder.c_str(), W_OK) != 0) return;
  ProcessClaimOwner ended;
  if (entryExists(claimFile) && !isForeignProcessClaim(claimFile) &&
      releaseEndedProcessClaim(claimFile, &ended) == EndedClaimResult::Done)
    LOG_INFO("Removing the claim of ended process " << ended.pid << " on " << quotedPathForLog(claimFile));
  removeEndedPrivateClaimFiles(dataFolder);
  if (staleTemporaryFiles(dataFolder).empty()) return;
  SceneStepsClaim claim(batch);
  if (!claim.tryAcquire()) return;
  removeStaleTemporaryFiles(dataFolder);
}

}  // namespace

bool Batch::finishCompleteScene() {
  const BPath original = getOriginalSceneFile();
  // Without a saved scene there is nothing the original could be made from.
  if (entryExists(original) || !entryExists(getSceneFile())) {
    removeWhatEndedRunsLeft(*this);
    return true;
  }
  // The run that saved the complete scene was stopped before it wrote the
  // original (killed between the two saves, or the write failed): the
  // original is the scene as that run saved it, which the scene file holds.
  if (refuseWhileStepRuns()) return false;
  {
    SceneStepsClaim claim(*this);
    if (!claim.acquire("Sfm (Step 3/3)")) return false;
    removeStaleTemporaryFiles(getDataFolder());
    if (entryExists(original)) return true;  // written by the run this one waited for
    if (!sceneFileSavedByAnotherRun()) return writeOriginalSceneFromSceneFile();
  }
  // Another run saved the scene while this one waited for it: the step goes
  // on from that scene, as after any wait.
  return doStructureFromMotion();
}

bool Batch::writeOriginalSceneFromSceneFile() {
  const BPath original = getOriginalSceneFile(), sceneFile = getSceneFile();
  Scene saved;
  if (!saved.load(sceneFile, getImagesFolder(), projectFolder)) {
    LOG_ERROR(unreadableSceneMessage());
    return false;
  }
  if (!saved.isSfmDone()) {
    LOG_INFO("The scene " << quotedPathForLog(sceneFile) << " is not complete: no original scene is written");
    return true;
  }
  LOG_WARN("The original scene " << quotedPathForLog(original) << " is missing: writing it from the complete scene "
                                 << quotedPathForLog(sceneFile));
  if (!saved.save(original)) {
    LOG_ERROR("Can not write the scene " << quotedPathForLog(original) << ": structure from motion failed");
    return false;
  }
  return true;
}
