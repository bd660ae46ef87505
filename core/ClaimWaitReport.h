#pragma once
// What a run says while it waits for work that other runs hold by a claim
// (core/ProcessClaim.h): the dense parts, the ortho blocks, the steps up to
// the saved scene. A claim of another machine is never released here (a run
// there may be alive), so a run that died there holds its work until a
// person deletes the claim file: the wait names the work, the holder and
// the file, once, and again when that changes, instead of waiting silently.
//
//   ClaimWaitReport report;
//   for (;;) {  // each look at the claims
//     ...
//     report.report({{"Ortho block 0000000_0000000", claimFile, "render the block"}});
//     sleep;
//   }

#include "core/BPath.h"

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One piece of work a run waits for.
struct WaitedClaim {
  std::string work;       // what the line names first: "Ortho block 0000000_0000000"
  BPath claimFile;        // the claim that holds it
  std::string freedWork;  // what deleting the claim lets this run do: "render the block"
};

class ClaimWaitReport {
 public:
  // Logs one line for each claim of `waited` that was not reported before
  // with the same holder (so nothing while what is waited for stays the
  // same), where <time> is the claim file's modification time (local,
  // "yyyy-MM-dd hh:mm:ss"; "an unknown time" when it cannot be read):
  //   a running process of this host (its end frees the claim):
  //     INFO "<work>: held by process <pid> of this host since <time>
  //           (claim file <quoted path>); waiting"
  //   another host, or a claim that names no owner (this host cannot tell
  //   whether that run still runs):
  //     WARN "<work>: held by host <host>, process <pid>, since <time>
  //           (claim file <quoted path>); waiting. If that run has ended,
  //           deleting that file lets this run <freedWork>"
  //     ("held by a run the claim file does not name" for the latter).
  //   a process of this host whose state cannot be read (counted as running):
  //     WARN "<work>: held by process <pid> of this host, whose state can
  //           not be read, since <time> (claim file <quoted path>); waiting.
  //           If that run has ended, deleting that file lets this run
  //           <freedWork>"
  // Holder and time come from one look at the file (lookAtProcessClaim). A
  // claim that is gone when it is looked at, is not a regular file, or names
  // an ended process of this host (which the caller takes over), is not
  // reported.
  void report(const std::vector<WaitedClaim>& waited);

 private:
  std::set<std::string> reported_;  // claim file and holder of each line logged
};

// The time a claim was made (its file's modification time, from
// lookAtProcessClaim), as ClaimWaitReport writes it.
std::string claimTimeText(const std::optional<std::time_t>& modifiedTime);
// The same from a look at `claimFile` now ("an unknown time" when there is
// no claim).
std::string claimTimeText(const BPath& claimFile);
