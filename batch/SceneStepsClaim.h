#pragma once
// The claim on the steps up to the saved scene: feature detection, feature
// matching and structure from motion with its saves. Their results (the
// features, the matches and above all the scene, which differs from run to
// run) are read by every later step, so of several runs on one project
// (program windows, headless runners, machines sharing the project folder)
// one does this work and the others wait for it and then go on from what it
// wrote, as the dense parts and the ortho blocks are shared.
//
// The claim is the file data / "Scene.started" (sceneStepsClaimFile), made
// and read by core/ProcessClaim.h. Each of the three step slots holds it
// from after its refusal test to its return, so a step run alone (feature
// detection from the menu, the chain when a project opens) holds it only
// while it runs:
//
//   SceneStepsClaim claim(*this);
//   if (!claim.acquire("Sfm (Step 3/3)")) return false;
//   ...  // the step; the claim is released when `claim` goes
//
// After a wait, each step finds what the other run wrote as it finds the
// results of an earlier run: detection returns when matching is done, the
// matching reads the summary and the rows, and structure from motion reads
// the scene file that another run saved (Batch::prepareSceneForSfm).
// GUI thread.

#include "core/BPath.h"

#include <QString>

#include <chrono>

class Batch;

class SceneStepsClaim {
 public:
  explicit SceneStepsClaim(Batch& batch);
  // Releases the claim when this run holds it: the file is deleted while it
  // names this process (nothing is logged).
  ~SceneStepsClaim();
  SceneStepsClaim(const SceneStepsClaim&) = delete;
  SceneStepsClaim& operator=(const SceneStepsClaim&) = delete;

  // Takes the claim for the step titled `title`. A free claim is taken at
  // once, with nothing logged and no background process (the data folder is
  // made when missing). The private claim files that runs killed while they
  // made the claim left in the data folder are removed first
  // (removeEndedPrivateClaimFiles, INFO for each). A claim of an ended process of this host is taken
  // over (INFO "Taking over the claim of ended process <pid> on <quoted
  // file>"). A claim of a running process, of another host or naming nobody
  // is kept: a background process titled `title` waits for it (the window
  // stays usable, Cancel ends the wait), looking every sceneStepsClaimPoll()
  // and naming what it waits for as ClaimWaitReport does (work "The steps up
  // to the saved scene (features, matching, structure from motion)"; for
  // another host a WARN that deleting the claim file lets this run "do
  // them"); it takes the claim as soon as it is free. True when this run
  // holds the claim; false when the wait was cancelled, or the claim could
  // not be made (ERROR).
  bool acquire(const QString& title);

  // Takes the claim only when that needs no wait: a free claim, or one of
  // an ended process of this host (taken over as acquire() does). No
  // background process, nothing else logged; the data folder must exist.
  // True when this run holds the claim; false when another run holds it or
  // it could not be made.
  bool tryAcquire();

  // True when acquire() found the claim held and waited for it.
  bool waited() const { return waited_; }

 private:
  // The claim file, kept from the start: a close asked for while the step
  // ran is carried out before the step returns, so the batch may be gone
  // when the claim is released.
  BPath file_;
  bool held_ = false;
  bool waited_ = false;
};

// data / "Scene.started" of `batch`.
BPath sceneStepsClaimFile(const Batch& batch);

// How often a wait looks at the claim again: 1000 ms (a look is a file
// creation attempt; tests shorten it).
std::chrono::milliseconds& sceneStepsClaimPoll();
