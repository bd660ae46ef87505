#pragma once
// The frame every long processing step of a batch runs in: the step slot
// runs on the GUI thread, hands its work to one BackgroundProcess held by the
// controller, keeps the user interface alive until the process is deleted,
// and leaves its marker file only when the work ran to its end.
//
// runProcessingStep does, in this order:
//   1. isDone (optional): true means the result exists; return true at once,
//      nothing else changes (so this holds even while another step runs).
//   2. checkPreconditions (optional): false (it shows its own box or log
//      line) returns false.
//   3. Refusal: while the controller holds a background process, WARN
//      "Another background process is already running" and false.
//   4. clearSideBar: the side bar is set to state 0.
//   5. prepare (optional): step-specific work on the GUI thread.
//   6. A new BackgroundProcess is held by the controller, its finished(bool)
//      connected queued to the controller's deleteBackgroundProcess(bool).
//   7. start: one start operation with the step's title and maximum.
//   8. The controller's wait: events run until the process has been deleted;
//      the result is the step's success (false when cancelled or when a task
//      body threw).
//   9. Only on success: the marker (when named) is written as an empty file
//      (false, after an ERROR, when it cannot be), then followUp runs.
//  10. checkForQuitting (unless switched off): when the user asked to close
//      the main window during the step, the window closes from the event
//      loop once no step call runs (core/StepCall.h), never inside the
//      step's code.
//  11. sideBarAfter (optional): the side bar gets the state it returns for
//      the step's result.
//  12. The result of 8 (or 9) is returned.
//
// The whole frame counts as a step call (core/StepCall.h), whoever called
// it; the command that called the step holds its own StepCall and batch.
//
// GUI thread only. The records and objects the start operation hands to the
// tasks must outlive the step (batch members do).

#include "core/BPath.h"

#include <QString>

#include <functional>

class BackgroundProcess;

struct ProcessingStep {
  QString title;  // the progress bar's title ("Undistort Images (Step 1/2)")
  std::function<bool()> isDone;
  std::function<bool()> checkPreconditions;
  bool clearSideBar = false;
  std::function<void()> prepare;
  // Starts the work on the new process; its result is that of the start
  // operation (a refusal deletes the process and fails the step).
  std::function<bool(BackgroundProcess& process)> start;
  BPath marker;  // written on success; empty: none
  std::function<void()> followUp;
  bool checkForQuitting = true;
  std::function<int(bool succeeded)> sideBarAfter;
};

// Runs `step` in the frame above; true when its result already existed or
// its work ran to the end.
bool runProcessingStep(const ProcessingStep& step);

// True while a processing step's background process is held.
bool isBackgroundProcessRunning();

// The guard of GUI-thread commands that change the scene or a result layer,
// which would race with a step body working on the same objects: true, after
// WARN "Another background process is already running", while a step runs;
// the command then returns without changing anything.
bool refuseWhileStepRuns();
