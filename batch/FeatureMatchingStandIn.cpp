// Stand-in for the feature matching step until it lands: it keeps the
// step's entry checks (done, refusal, features needed) and otherwise fails
// with an ERROR.

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "core/Log.h"

bool Batch::doFeatureMatching() {
  if (matchingDone) return true;
  if (refuseWhileStepRuns()) return false;
  if (!featuresInMemory && !isFeatureMatchingDone()) {
    LOG_INFO("Need to do feature detection first");
    return false;
  }
  LOG_ERROR("Feature matching is not available in this build");
  return false;
}
