// The marker files of the ortho blocks and the release of the claims that
// runs of this host left behind when they died.

#include "products/CombineOrthos.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"

#include <optional>
#include <string>
#include <system_error>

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
    std::error_code removed;
    if (!fs::remove(claim, removed)) {
      if (removed) LOG_ERROR("Can not release the claim " << quotedPathForLog(claim) << ": " << removed.message());
      continue;
    }
    LOG_INFO("Releasing the claim of ended process " << owner->pid << " on " << quotedPathForLog(claim));
    ++released;
  }
  if (error) LOG_ERROR("Can not list the block claims in " << quotedPathForLog(markers) << ": " << error.message());
  return released;
}
