/*
 * Runs a step through the frame the header lays out, in that order, and judges "a step runs" by
 * whether the controller holds a background process. The StepCall declared first spans the whole
 * call, early returns included. The process is held before its start and leaves through the queued
 * finished signal, or at once when the start fails, so the controller's wait and every later
 * refusal see the same held process.
 */
#include "batch/ProcessingStep.h"

#include "batch/BatchHost.h"
#include "core/AppController.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StepCall.h"
#include "core/widgets/BackgroundProcess.h"

// False when appController() returns null, so nothing is refused without a controller.
bool isBackgroundProcessRunning() {
  const AppController* controller = appController();
  return controller && controller->heldBackgroundProcess();
}

bool refuseWhileStepRuns() {
  if (!isBackgroundProcessRunning()) return false;
  LOG_WARN("Another background process is already running");
  return true;
}

bool runProcessingStep(const ProcessingStep& step) {
  // Declared before every check, so even the isDone return happens inside a step call.
  const StepCall call;
  if (step.isDone && step.isDone()) return true;
  if (step.checkPreconditions && !step.checkPreconditions()) return false;
  if (refuseWhileStepRuns()) return false;
  AppController* controller = appController();
  if (!controller) {
    LOG_ERROR("No controller to run \"" << step.title.toStdString() << "\"");
    return false;
  }

  BatchHost& host = batchHost();
  if (step.clearSideBar) host.setSideBarState(0);
  if (step.prepare) step.prepare();

  auto* process = new BackgroundProcess;
  // Held before start, so refuseWhileStepRuns already sees it when the tasks begin; the queued
  // connection deletes it later from the event loop that the wait below runs.
  controller->holdBackgroundProcess(process);
  QObject::connect(process, &BackgroundProcess::finished, controller, &AppController::deleteBackgroundProcess,
                   Qt::QueuedConnection);
  bool succeeded = false;
  // An empty start function counts as a failed start and takes the else branch.
  if (step.start && step.start(*process)) {
    succeeded = controller->waitForBackgroundProcess();
  } else {
    // A new process never refuses to start; should the start fail anyway, the
    // held process must go, or every later step would refuse.
    LOG_ERROR("Could not start \"" << step.title.toStdString() << "\"");
    controller->deleteBackgroundProcess(true);
  }

  // The watch is made before createEmptyFile, so writeFailureReason can explain that very write; a
  // failed wait never reaches the marker.
  if (const FileWriteFailureWatch watch; succeeded && !step.marker.empty() && !createEmptyFile(step.marker)) {
    LOG_ERROR("Can not write the marker file " << quotedPathForLog(step.marker)
                                               << writeFailureReason(watch, step.marker));
    succeeded = false;
  }
  if (succeeded && step.followUp) step.followUp();
  // These last two run on failure too, so every step that got this far leaves the side bar and a
  // pending close handled.
  if (step.checkForQuitting) host.checkForQuitting();
  if (step.sideBarAfter) host.setSideBarState(step.sideBarAfter(succeeded));
  return succeeded;
}
