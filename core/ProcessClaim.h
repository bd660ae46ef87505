#pragma once
// A claim on a piece of shared work: a file that a runner creates before it
// starts the work (the dense part folders' "Started.txt", the ortho blocks'
// ".started" markers).
//
// The claim is made by exclusive creation (O_CREAT | O_EXCL), so of several
// runners (processes or machines sharing the project folder) that try one
// free piece at the same moment exactly one gets it. The file records who
// holds it, one "key value" line each, CR LF:
//   host <host name>
//   pid <process id>
//   start <boot id> <process start time in clock ticks since boot>
// Other machines only test that the file exists. A resumed run reads it to
// tell a claim whose process is still running on this host (kept) from one
// whose process ended (released).

#include "core/BPath.h"

#include <optional>
#include <string>

struct ProcessClaimOwner {
  std::string host;
  long long pid = 0;
  std::string start;  // "<boot id> <start ticks>": with the pid, names one process for good
};

enum class ProcessClaimResult {
  Claimed,  // the file was created and holds this process as its owner
  Taken,    // the file exists already: another runner holds the work
  Failed,   // the file could not be created or written (ERROR logged; nothing left behind)
};

// This process as a claim names it.
ProcessClaimOwner thisProcessClaimOwner();

// Creates `claimFile` exclusively and writes this process into it.
ProcessClaimResult createProcessClaim(const BPath& claimFile);

// The owner written in a claim file; nothing when the file cannot be read or
// does not name a host and a process (an empty file, a claim of an older
// program, a claim being written at this moment).
std::optional<ProcessClaimOwner> readProcessClaim(const BPath& claimFile);

// True when `owner` names a process of this host that is still running: the
// process id exists and started at the recorded time in the current boot
// (so a process id reused by another program does not count).
bool isProcessClaimOwnerRunning(const ProcessClaimOwner& owner);
