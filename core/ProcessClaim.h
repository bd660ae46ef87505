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
// whose process ended (taken over or released). Only what is known ends an
// owner (processClaimOwnerState): a process whose state cannot be read counts
// as running, so that its work and its scratch folder are never taken.
//
// Only a regular file holds a claim. Anything else under a claim's name (a
// symbolic link, even one to a claim or to nothing, a folder, a pipe) is
// refused by every call here with ERROR "Can not use the claim <quoted
// path>: not a regular file (<kind>); delete it to free the work": no run
// could read, take over or release it.
//
// Taking over and releasing the claim of an ended process. Of several runs
// that find the same claim of an ended process at the same moment, exactly
// one takes it over: each run opens the claim file and locks it (flock, held
// until the run closes it); under the lock it checks that the file it opened
// is still the one under the claim's name (same device and inode) and reads
// its owner there. Only a file still under its name that still names an ended
// process of this host is acted on, and only by the run holding its lock:
// take-over renames a complete claim of this process onto the name (the name
// never stands empty: others see the old claim or the new one, never none),
// release removes the name. Interleavings:
// - Two takers T1, T2 of one ended claim X: the lock orders them. T1 puts its
//   claim Y in place of X and closes X; T2, locking X after that, finds
//   another file under the name and looks again: Y names the running T1, so
//   T2 finds the claim held.
// - A run that creates the claim exclusively (createProcessClaim) while T1
//   takes over: the name exists throughout (X, then Y), so it finds it held.
// - A release R and a taker T of X: if R goes first the name is gone when T
//   looks, and T's exclusive creation decides between T and any other
//   creator; if T goes first, R finds Y in place of X and keeps it.
// - A taker or releaser that dies while it holds the lock: the system drops
//   the lock; the claim is as it was, or already replaced by a complete one.
// - A run that opened Y (after the take-over) reads a running owner and
//   keeps it.
// All takers of one claim run on the host the claim names (a claim of
// another host is never taken over or released here), so the lock only has
// to work between the processes of one host (a file system without locks
// gives Failed). Besides these two, only a claim's running owner removes
// it, and a person may delete one by hand.

#include "core/BPath.h"

#include <chrono>
#include <ctime>
#include <functional>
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

// Creates `claimFile` exclusively and writes this process into it. Failed
// when something other than a regular file stands under the name.
ProcessClaimResult createProcessClaim(const BPath& claimFile);

// Claims `claimFile` for this process: created exclusively when there is
// none (createProcessClaim); an existing claim that names an ended process
// of this host is taken over (takeOverEndedProcessClaim; `endedOwner`, when
// given, then gets the ended process, and is left alone otherwise). A claim
// that disappears while it is looked at is tried again, a bounded number of
// times (then Failed, with an ERROR). Taken: the claim names a running
// process (or one whose state cannot be read), another host, or cannot be
// read (a claim being written, a claim of an older program). Failed also
// when the name holds something other than a regular file. Of several runs
// that call this on one file at the same moment, exactly one gets Claimed.
ProcessClaimResult takeProcessClaim(const BPath& claimFile, ProcessClaimOwner* endedOwner = nullptr);

// takeProcessClaim, saying INFO "Taking over the claim of ended process
// <pid> on <quoted path>" when the claim of an ended process was taken over.
ProcessClaimResult takeProcessClaimTellingTakeOver(const BPath& claimFile);

// Whether `owner` is this very process (host, pid and start).
bool isThisProcess(const ProcessClaimOwner& owner);

// Deletes `claimFile` while it names this process; a claim deleted by hand
// and taken by another run meanwhile is not ours and stays. ERROR "Can not
// release the claim <quoted path>: <reason>" when it cannot be deleted.
void releaseOwnProcessClaim(const BPath& claimFile);

// What became of an existing claim of an ended process.
enum class EndedClaimResult {
  Done,    // taken over or released by this run
  Held,    // the claim names a running process, another host, or cannot be read: left as it is
  Gone,    // no claim file (any more)
  Failed,  // it could not be opened, locked, replaced or removed, or is not a regular file (ERROR
           // logged; it is as it was)
};

// When `claimFile` names an ended process of this host, replaces it by a
// claim of this process (see the interleavings above); `endedOwner`, when
// given, gets the ended process on Done. Failed with ERROR "Can not take over
// the claim <quoted path>: <reason>" (or "Can not open"/"Can not lock the
// claim"), the old claim left in place.
EndedClaimResult takeOverEndedProcessClaim(const BPath& claimFile, ProcessClaimOwner* endedOwner = nullptr);

// When `claimFile` names an ended process of this host, removes it, so that
// the work is free for whoever claims it next; `endedOwner`, when given, gets
// the ended process on Done. Failed with ERROR "Can not release the claim
// <quoted path>: <reason>" (or "Can not open"/"Can not lock the claim").
EndedClaimResult releaseEndedProcessClaim(const BPath& claimFile, ProcessClaimOwner* endedOwner = nullptr);

// The text a run writes in its claim: "host <h>", "pid <p>" and "start <s>"
// lines, each ended by CR LF.
std::string processClaimText(const ProcessClaimOwner& owner);

// The owner a claim's text names (processClaimText; lines ended by CR LF or
// LF, empty lines and unknown keys skipped); nothing when it does not name a
// host and a process id above 0 (an empty text, a claim of an older program,
// a claim being written at this moment).
std::optional<ProcessClaimOwner> parseProcessClaimText(const std::string& text);

// What one look at a claim file shows: the file is opened once (a link not
// followed), and its kind, owner and modification time are those of that
// open file, so that a claim deleted or replaced meanwhile never mixes the
// holder of one file with the time of another, or with none.
struct ProcessClaimLook {
  std::optional<ProcessClaimOwner> owner;  // nothing: the file names no owner, or can not be read
  std::optional<std::time_t> modifiedTime;  // nothing only when the file could not be looked at
};
// Nothing when no regular file stands under the name (none, or something else:
// see isForeignProcessClaim). A regular file that can not be opened (no read
// permission) is looked at by its name alone: no owner, its time. Quiet.
std::optional<ProcessClaimLook> lookAtProcessClaim(const BPath& claimFile);

// The owner written in a claim file (lookAtProcessClaim); nothing when the
// file cannot be read or does not name a host and a process (an empty file,
// a claim of an older program, a claim being written at this moment), or is
// not a regular file (nothing logged).
std::optional<ProcessClaimOwner> readProcessClaim(const BPath& claimFile);

// Called by lookAtProcessClaim between opening a claim file and looking at
// the open file, when set (tests delete or replace the file there).
std::function<void(const BPath&)>& processClaimOpenedHook();

// A claim is written in a private file beside it first,
// ".<claim file name>.claim<pid>_<n>", which becomes the claim (link or
// rename) and is removed at once; a run killed in between leaves it, empty
// when killed right after its creation. This removes those files directly in
// `folder` (not in its sub-folders) that ended runs left:
// - one that names its owner (written whole) when that owner is an ended
//   process of this host (processClaimOwnerState);
// - one that names none (killed before its text was written) when no
//   process of this host has the id in its name and it was last modified
//   kPrivateClaimFileGrace or longer ago: a run of another machine sharing
//   the folder, whose process id says nothing here, writes its file the
//   moment it has made it.
// Anything else stays, as do names of other forms and what is not a regular
// file. INFO "Removing <quoted path>: left by ended process <pid>" for each;
// returns the number removed. Never throws.
int removeEndedPrivateClaimFiles(const BPath& folder);
extern const std::chrono::seconds kPrivateClaimFileGrace;  // 10 minutes

// Whether `fileName` has the form of such a private file; its process id in
// `pid` when given.
bool isPrivateClaimFileName(const std::string& fileName, long long* pid = nullptr);

// True when something other than a regular file stands under the claim's
// name (see above); false for a regular file, nothing, or a name that cannot
// be looked at. refuseForeignProcessClaim also logs the ERROR given above.
bool isForeignProcessClaim(const BPath& claimFile);
bool refuseForeignProcessClaim(const BPath& claimFile);

enum class ProcessClaimOwnerState {
  Running,    // the process id exists and started at the recorded time in the current boot
  Ended,      // no process has the id, the claim was written in an earlier boot (looked at first,
              // so whatever has the id now does not matter), or the process that has the id started
              // at another time
  Unknown,    // the process id exists, but whether it is the claim's process cannot be read (the
              // claim recorded no start, the process table hides the entry of a process of this
              // boot, the boot is unknown)
  OtherHost,  // a process of another machine: nothing can be told here
};

// What is known of `owner`'s process on this host.
ProcessClaimOwnerState processClaimOwnerState(const ProcessClaimOwner& owner);

// True when `owner` names a process of this host that is still running, or
// whose state cannot be read (Running or Unknown above), so that a process
// id reused by another program does not count and a process that cannot be
// seen is never taken for ended. False for another host.
bool isProcessClaimOwnerRunning(const ProcessClaimOwner& owner);

// Where the process table is read: "/proc"; tests point it at a folder of
// their own ("<pid>/stat", "sys/kernel/random/boot_id").
BPath& processTableFolder();
