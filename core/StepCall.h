#pragma once
// A step's code running on the GUI thread: from the moment a button, a menu
// entry, a window or the controller calls into a batch (or a layer) until
// that call returns, including the events the step lets run while it waits
// for its background work or asks a question.
//
// A close of the main window, the program's quit and Close All destroy the
// batches and layers whose code such a call runs; the controller therefore
// carries them out only while no step call runs, and is told when the last
// one returns (AppController::stepCallsEnded). Whoever calls into a batch
// from a command holds the batch and a StepCall for the whole call:
//
//   const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
//   const StepCall call;
//   batch->doOrthos();
//
// Calls nest; each counts once. GUI thread only.
class StepCall {
 public:
  StepCall();
  ~StepCall();
  StepCall(const StepCall&) = delete;
  StepCall& operator=(const StepCall&) = delete;
};

// True while a StepCall exists.
bool isStepCallRunning();
