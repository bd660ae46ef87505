/*
 * Takes and waits on product claim files of core/ProcessClaim.h, with every wait going through one
 * poll loop that runs either where the caller is or as a one-task background process. acquire
 * makes the claim's folder, removes ended private claim files, then tries once; only a claim held
 * by another run starts a wait, which retries the take on each look until its result is something
 * else. The waiting helper only looks and never takes. All waits share one function-local poll
 * interval.
 */
#include "batch/ProductClaim.h"

#include "batch/ProcessingStep.h"
#include "core/ClaimWaitReport.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/TaskProgress.h"
#include "core/widgets/BackgroundProcess.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace {

// Looks every poll until `done` says the wait is over, reporting the holder
// of `file` meanwhile; false when the progress reports a cancel.
bool pollUntil(const BPath& file, const std::string& work, const std::string& freedWork, TaskProgress* progress,
               const std::function<bool()>& done) {
  ClaimWaitReport report;
  for (;;) {
    // Cancel is checked before each look, so a cancelled wait returns false even when the claim
    // has just been freed.
    if (progress && progress->isCanceled()) return false;
    if (done()) return true;
    report.report({{work, file, freedWork}});
    // Sleeps only after a failed look, so a claim found free costs no wait.
    std::this_thread::sleep_for(productClaimPoll());
  }
}

// Runs the wait of `body` in a background process titled `title` when on
// the GUI thread outside a step, else where it is.
bool runWait(const QString& title, const std::function<bool(TaskProgress*)>& body, TaskProgress* progress = nullptr) {
  const QCoreApplication* application = QCoreApplication::instance();
  const bool guiThread = application && QThread::currentThread() == application->thread();
  // Off the GUI thread, or inside a running step (whose refusal would fail a new one), the body
  // runs here with the caller's progress.
  if (!guiThread || isBackgroundProcessRunning()) return body(progress);
  bool result = false;
  // startFunction takes an int record; the task ignores it, and it lives until runProcessingStep
  // returns.
  int unused = 0;
  ProcessingStep step;
  step.title = title;
  step.checkForQuitting = false;
  step.start = [&](BackgroundProcess& process) {
    return process.startFunction(
        unused, [&result, &body](TaskProgress* progress, int&) { result = body(progress); }, title, 1);
  };
  // False when the step failed (refused, cancelled or unstarted) or the body returned false;
  // result is read only after the wait, once the task has set it.
  return runProcessingStep(step) && result;
}

}  // namespace

std::chrono::milliseconds& productClaimPoll() {
  static std::chrono::milliseconds poll{1000};
  return poll;
}

ProductClaim::ProductClaim(const BPath& claimFile, std::string work, std::string freedWork)
    : file_(claimFile), work_(std::move(work)), freedWork_(std::move(freedWork)) {}

ProductClaim::~ProductClaim() {
  if (held_) releaseOwnProcessClaim(file_);
}

bool ProductClaim::acquire(const QString& title) {
  // A second acquire on a held claim changes nothing and returns true.
  if (held_) return true;
  if (std::string why; !ensureDirectoryExists(file_.parent_path(), why)) {
    LOG_ERROR("Can not create " << quotedPathForLog(file_.parent_path()) << " for the claim " << quotedPathForLog(file_)
                                << ": " << why);
    return false;
  }
  // What runs killed while they made this claim left beside it.
  removeEndedPrivateClaimFiles(file_.parent_path());
  // Only Taken starts a wait; any other result is final here.
  ProcessClaimResult result = takeProcessClaimTellingTakeOver(file_);
  if (result == ProcessClaimResult::Taken) {
    waited_ = true;
    // runWait's result is ignored: after a cancel, result is still Taken, so held_ ends false
    // below.
    runWait(title, [this, &result](TaskProgress* progress) {
      return pollUntil(file_, work_, freedWork_, progress, [this, &result] {
        // Each look retries the take, so a wait that sees the claim freed leaves with the outcome
        // of that take.
        result = takeProcessClaimTellingTakeOver(file_);
        return result != ProcessClaimResult::Taken;
      });
    });
  }
  // Any result but Claimed leaves held_ false, so the destructor releases nothing.
  held_ = result == ProcessClaimResult::Claimed;
  return held_;
}

bool isClaimHeldByLiveRun(const BPath& claimFile) {
  const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claimFile);
  if (!look) return false;
  if (!look->owner) return true;  // being written, or of a run this host cannot tell
  const ProcessClaimOwnerState state = processClaimOwnerState(*look->owner);
  // A running owner or one whose state cannot be read both count as live; only Ended does not.
  return state != ProcessClaimOwnerState::Ended;
}

bool waitWhileClaimHeldByLiveRun(const BPath& claimFile, const QString& title, const std::string& work,
                                 const std::string& freedWork, TaskProgress* progress) {
  if (!isClaimHeldByLiveRun(claimFile)) return true;
  return runWait(
      title,
      [&](TaskProgress* waitProgress) {
        return pollUntil(claimFile, work, freedWork, waitProgress,
                         [&claimFile] { return !isClaimHeldByLiveRun(claimFile); });
      },
      progress);
}
