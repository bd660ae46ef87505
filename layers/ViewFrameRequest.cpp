/*
 * A process-wide atomic flag: a request sets it, and taking it reads and clears it together.
 */
#include "layers/ViewFrameRequest.h"

#include <atomic>

namespace {

std::atomic<bool> frameRequested{false};

}  // namespace

void requestViewFrame() { frameRequested.store(true, std::memory_order_release); }

bool takeViewFrameRequest() { return frameRequested.exchange(false, std::memory_order_acq_rel); }
