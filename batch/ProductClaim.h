#pragma once
// The claim on writing one product that runs sharing a project folder
// (program windows, headless runners, machines) write in the same place:
// the grid and meshes, the ortho bits of a type, the mosaic. A product is written between a record
// saying "unfinished" and today's record (batch/ProductRecords.h); the step
// holds the claim from its look at the product's record until today's record
// is written, so that of several runs one writes the product while the
// others wait and then find it made from their inputs, and so that no run
// takes the "unfinished" record of a run still writing for that of a run
// that was stopped. The claim is a file of core/ProcessClaim.h.
//
//   ProductClaim claim(gridMeshClaimFile(batch), "The grid and mesh of ...", "make them");
//   if (!claim.acquire("Grid and mesh")) return false;
//   ...  // look at the records, write the product; released when `claim` goes
//
// GUI thread (a wait runs in a background process, so the window stays
// usable and Cancel ends it).

#include "core/BPath.h"

#include <QString>

#include <chrono>
#include <string>

class TaskProgress;

class ProductClaim {
 public:
  // `work` names the product in the wait's lines ("The grid and mesh of
  // <file>"); `freedWork` what deleting a claim of another host lets this
  // run do ("make them"), as ClaimWaitReport says it.
  ProductClaim(const BPath& claimFile, std::string work, std::string freedWork);
  // Releases the claim when this run holds it (deleted while it names this process).
  ~ProductClaim();
  ProductClaim(const ProductClaim&) = delete;
  ProductClaim& operator=(const ProductClaim&) = delete;

  // Takes the claim: a free one at once, quietly (its folder made when
  // missing; the private claim files that runs killed while they made a
  // claim left in that folder removed first, removeEndedPrivateClaimFiles,
  // INFO for each); one of an ended process of this host is taken over (INFO
  // "Taking over the claim of ended process <pid> on <file>"); while another
  // run holds it, a background process titled `title` looks again every
  // productClaimPoll(), naming the holder as ClaimWaitReport does. True when
  // this run holds it; false when the wait was cancelled or the claim could
  // not be made (ERROR).
  bool acquire(const QString& title);
  // True when acquire() found the claim held and waited for it: what that
  // run made is to be looked at again before this run makes it a second time.
  bool waited() const { return waited_; }

 private:
  BPath file_;
  std::string work_;
  std::string freedWork_;
  bool held_ = false;
  bool waited_ = false;
};

// Whether a run that may still be working holds `claimFile`: a claim that
// names a running process (this one included) or one whose state cannot be
// read, a process of another host, or nobody yet (a claim being written).
// False when there is no claim, or it names an ended process of this host.
// Quiet.
bool isClaimHeldByLiveRun(const BPath& claimFile);

// Until no live run holds `claimFile` (isClaimHeldByLiveRun), without
// taking it: looks every productClaimPoll(), naming the holder as
// ClaimWaitReport does. On the GUI thread with no step running the wait
// runs in a background process titled `title`; elsewhere (a step body) it
// waits where it is, polling `progress` (when given) for a cancel. Returns at once, true, when the claim is not held;
// false when the wait was cancelled.
bool waitWhileClaimHeldByLiveRun(const BPath& claimFile, const QString& title, const std::string& work,
                                 const std::string& freedWork, TaskProgress* progress = nullptr);

// How often a wait looks at the claim again: 1000 ms (tests shorten it).
std::chrono::milliseconds& productClaimPoll();
