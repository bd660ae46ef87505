/*
 * Counts nested step calls in one file-wide counter; only the destructor that brings it to zero
 * notifies the controller, if there is one.
 */
#include "core/StepCall.h"

#include "core/AppController.h"

namespace {

int runningStepCalls = 0;

}  // namespace

StepCall::StepCall() { ++runningStepCalls; }

StepCall::~StepCall() {
  if (--runningStepCalls > 0) return;
  if (AppController* controller = appController()) controller->stepCallsEnded();
}

bool isStepCallRunning() { return runningStepCalls > 0; }
