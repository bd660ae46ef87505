// The marker files of the ortho blocks, the release of the claims that runs
// of this host left behind when they died, and the wait for the blocks that
// other runs hold.

#include "products/CombineOrthos.h"

#include "core/ClaimWaitReport.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/TaskProgress.h"

#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kStarted = ".started";
const char* const kDone = ".done";

}  // namespace

BPath orthoBlockStartedMarker(const ProcessOrthoTileData& block) {
  return block.folder / "temp" / (block.name + kStarted);
}

BPath orthoBlockDoneMarker(const ProcessOrthoTileData& block) {
  return block.folder / "temp" / (block.name + kDone);
}

int releaseAbandonedOrthoBlockClaims(const BPath& blockFolder) {
  const BPath markers = blockFolder / "temp";
  std::error_code error;
  if (!fs::is_directory(markers, error)) return 0;
  removeEndedPrivateClaimFiles(markers);
  const ProcessClaimOwner self = thisProcessClaimOwner();
  int released = 0;
  for (fs::directory_iterator it(markers, error), end; !error && it != end; it.increment(error)) {
    const BPath claim = it->path();
    if (claim.extension() != kStarted) continue;
    BPath done = claim;
    done.replace_extension(kDone);
    std::error_code status;
    if (fs::exists(done, status) || status) continue;
    const std::optional<ProcessClaimOwner> owner = readProcessClaim(claim);
    if (!owner || owner->host != self.host || isProcessClaimOwnerRunning(*owner)) continue;
    // Other runs of this host may find it at this moment too: only one of
    // us removes it, and never the claim one of them made in its place.
    ProcessClaimOwner ended;
    if (releaseEndedProcessClaim(claim, &ended) != EndedClaimResult::Done) continue;
    LOG_INFO("Releasing the claim of ended process " << ended.pid << " on " << quotedPathForLog(claim));
    ++released;
  }
  if (error) LOG_ERROR("Can not list the block claims in " << quotedPathForLog(markers) << ": " << error.message());
  return released;
}

bool waitForOrthoBlocksToFinish(std::vector<ProcessOrthoTileData>& blocks, TaskProgress* progress,
                                std::chrono::milliseconds poll) {
  std::set<BPath> folders;
  for (const ProcessOrthoTileData& block : blocks) folders.insert(block.folder);
  const auto isDone = [](const ProcessOrthoTileData& block) {
    std::error_code error;
    return fs::exists(orthoBlockDoneMarker(block), error);
  };
  if (progress) progress->setMaximum(int(blocks.size()));
  // Said once and again when it changes, so that a block held by a run that
  // died on another host is named with its claim instead of waited for in
  // silence.
  ClaimWaitReport heldReport;
  int reportedDone = -1;
  for (;;) {
    // A run of this host that died while this one waited leaves its claims.
    for (const BPath& folder : folders) releaseAbandonedOrthoBlockClaims(folder);
    int done = 0;
    std::vector<WaitedClaim> held;
    for (ProcessOrthoTileData& block : blocks) {
      if (progress && progress->isCanceled()) return false;
      if (isDone(block)) {
        ++done;
        continue;
      }
      std::error_code error;
      // Held by a live run; what is not a regular file under the marker's
      // name holds nothing (processBlock refuses it).
      if ((fs::exists(orthoBlockStartedMarker(block), error) || error) &&
          !isForeignProcessClaim(orthoBlockStartedMarker(block))) {
        held.push_back({"Ortho block " + block.name, orthoBlockStartedMarker(block), "render the block"});
        continue;
      }
      processOrthoTile(progress, block);
      if (isDone(block)) {
        ++done;
        continue;
      }
      // Not done and not claimed: this run took it and failed (processBlock
      // withdraws its claim then), or refused a marker that is no claim;
      // waiting would not change that.
      if ((!fs::exists(orthoBlockStartedMarker(block), error) && !error) ||
          isForeignProcessClaim(orthoBlockStartedMarker(block)))
        return false;
    }
    if (progress) progress->setProgress(done);
    if (done == int(blocks.size())) return true;
    if (done != reportedDone) {
      LOG_INFO("Waiting for other runs. " << done << " done of " << blocks.size() << " ortho blocks");
      reportedDone = done;
    }
    heldReport.report(held);
    if (progress && progress->isCanceled()) return false;
    std::this_thread::sleep_for(poll);
  }
}
