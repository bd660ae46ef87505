#include "batch/SceneStepsClaim.h"

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "core/ClaimWaitReport.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/TaskProgress.h"
#include "core/widgets/BackgroundProcess.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Looks at the claim every poll until this run has it (Claimed), the claim
// cannot be made (Failed) or the progress reports a cancel (Taken).
ProcessClaimResult waitForClaim(const BPath& file, TaskProgress* progress) {
  ClaimWaitReport report;
  for (;;) {
    if (progress && progress->isCanceled()) return ProcessClaimResult::Taken;
    const ProcessClaimResult result = takeProcessClaimTellingTakeOver(file);
    if (result != ProcessClaimResult::Taken) return result;
    report.report({{"The steps up to the saved scene (features, matching, structure from motion)", file, "do them"}});
    std::this_thread::sleep_for(sceneStepsClaimPoll());
  }
}

}  // namespace

BPath sceneStepsClaimFile(const Batch& batch) { return batch.getDataFolder() / "Scene.started"; }

std::chrono::milliseconds& sceneStepsClaimPoll() {
  static std::chrono::milliseconds poll{1000};
  return poll;
}

SceneStepsClaim::SceneStepsClaim(Batch& batch) : file_(sceneStepsClaimFile(batch)) {}

SceneStepsClaim::~SceneStepsClaim() {
  if (held_) releaseOwnProcessClaim(file_);
}

bool SceneStepsClaim::acquire(const QString& title) {
  const BPath& file = file_;
  if (!ensureDirectoryExists(file.parent_path())) {
    LOG_ERROR("Can not create the folder " << quotedPathForLog(file.parent_path()) << " for the claim");
    return false;
  }
  // What runs killed while they made this claim left beside it.
  removeEndedPrivateClaimFiles(file.parent_path());
  ProcessClaimResult result = takeProcessClaimTellingTakeOver(file);
  if (result == ProcessClaimResult::Taken) {
    // Held by another run: waited for in a background process, so that the
    // window stays alive and the wait can be cancelled.
    waited_ = true;
    BPath waitedFile = file;
    ProcessingStep step;
    step.title = title;
    step.start = [&](BackgroundProcess& process) {
      return process.startFunction(
          waitedFile, [&result](TaskProgress* progress, BPath& claim) { result = waitForClaim(claim, progress); },
          title, 1);
    };
    const bool ran = runProcessingStep(step);
    held_ = result == ProcessClaimResult::Claimed;
    return ran && held_;
  }
  held_ = result == ProcessClaimResult::Claimed;
  return held_;
}

bool SceneStepsClaim::tryAcquire() {
  held_ = takeProcessClaimTellingTakeOver(file_) == ProcessClaimResult::Claimed;
  return held_;
}
