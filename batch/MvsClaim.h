#pragma once
// The claim of one dense part folder: the file "Started.txt" that a machine
// creates before it runs the dense matcher on the folder.
//
// The claim is made by exclusive creation (O_CREAT | O_EXCL), so of several
// runners (processes or machines sharing the project folder) that try one
// free folder at the same moment exactly one gets it. The file records who
// holds it, one "key value" line each, CR LF:
//   host <host name>
//   pid <process id>
//   start <boot id> <process start time in clock ticks since boot>
// Other machines only test that the file exists. A resumed dense step reads
// it to tell a claim whose process is still running on this host (kept) from
// one whose process ended (released).

#include "core/BPath.h"

#include <optional>
#include <string>

struct MvsClaimOwner {
  std::string host;
  long long pid = 0;
  std::string start;  // "<boot id> <start ticks>": with the pid, names one process for good
};

enum class MvsClaimResult {
  Claimed,  // the file was created and holds this process as its owner
  Taken,    // the file exists already: another runner holds the folder
  Failed,   // the file could not be created or written (ERROR logged; nothing left behind)
};

// This process as a claim names it.
MvsClaimOwner thisProcessClaimOwner();

// Creates `claimFile` exclusively and writes this process into it.
MvsClaimResult claimMvsPartFolder(const BPath& claimFile);

// The owner written in a claim file; nothing when the file cannot be read or
// does not name a host and a process (an empty file, a claim of an older
// program, a claim being written at this moment).
std::optional<MvsClaimOwner> readMvsClaim(const BPath& claimFile);

// True when `owner` names a process of this host that is still running: the
// process id exists and started at the recorded time in the current boot
// (so a process id reused by another program does not count).
bool isMvsClaimOwnerRunning(const MvsClaimOwner& owner);
