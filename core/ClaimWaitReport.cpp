/*
 * Turns the claims a run waits on into log lines. Each claim file is looked at once, its owner is
 * classified through processClaimOwnerState, and a line is chosen by whether the owner runs on
 * this host, cannot be read, is on another host or is not named. reported_ keeps a key for each
 * line already logged, so repeated calls with unchanged claims stay silent.
 */
#include "core/ClaimWaitReport.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"

#include <ctime>
#include <optional>

// A missing time, a failed local-time conversion or an empty strftime result each give "an unknown
// time".
std::string claimTimeText(const std::optional<std::time_t>& modifiedTime) {
  if (!modifiedTime) return "an unknown time";
  const time_t seconds = *modifiedTime;
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return "an unknown time";
  // The format needs 19 characters plus the terminator, which fits in 32.
  char text[32] = {};
  if (std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local) == 0) return "an unknown time";
  return text;
}

std::string claimTimeText(const BPath& claimFile) {
  const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claimFile);
  return claimTimeText(look ? look->modifiedTime : std::nullopt);
}

void ClaimWaitReport::report(const std::vector<WaitedClaim>& waited) {
  // Compared with each owner's host below to skip the ended processes of this host.
  const std::string thisHost = thisProcessClaimOwner().host;
  for (const WaitedClaim& claim : waited) {
    // Holder and time from one look at the file: a claim deleted meanwhile
    // is gone, not a claim of another time or holder.
    const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claim.claimFile);
    if (!look) continue;
    const std::optional<ProcessClaimOwner>& owner = look->owner;
    // A claim that names no owner is given OtherHost only as its state; the branches below test
    // owner first, so such a claim reaches the line about an unnamed run.
    const ProcessClaimOwnerState state = owner ? processClaimOwnerState(*owner) : ProcessClaimOwnerState::OtherHost;
    const bool running = owner && state == ProcessClaimOwnerState::Running;
    // An ended process of this host no longer holds the work, so nothing is logged for it.
    if (owner && owner->host == thisHost && state == ProcessClaimOwnerState::Ended) continue;
    const std::string time = claimTimeText(look->modifiedTime);
    const std::string holder = owner ? owner->host + " " + std::to_string(owner->pid) + " " + owner->start : "";
    // The key joins file, holder and time with line feeds: the same claim with a new holder or a
    // new modification time is logged again, while an unchanged one is not.
    if (!reported_.insert(claim.claimFile.string() + "\n" + holder + "\n" + time).second) continue;
    if (running) {
      LOG_INFO(claim.work << ": held by process " << owner->pid << " of this host since " << time << " (claim file "
                          << quotedPathForLog(claim.claimFile) << "); waiting");
    } else if (owner && state == ProcessClaimOwnerState::Unknown) {
      LOG_WARN(claim.work << ": held by process " << owner->pid << " of this host, whose state can not be read, since "
                          << time << " (claim file " << quotedPathForLog(claim.claimFile)
                          << "); waiting. If that run has ended, deleting that file lets this run "
                          << claim.freedWork);
    } else if (owner) {
      LOG_WARN(claim.work << ": held by host " << owner->host << ", process " << owner->pid << ", since " << time
                          << " (claim file " << quotedPathForLog(claim.claimFile)
                          << "); waiting. If that run has ended, deleting that file lets this run "
                          << claim.freedWork);
    } else {
      LOG_WARN(claim.work << ": held by a run the claim file does not name, since " << time << " (claim file "
                          << quotedPathForLog(claim.claimFile)
                          << "); waiting. If that run has ended, deleting that file lets this run "
                          << claim.freedWork);
    }
  }
}
