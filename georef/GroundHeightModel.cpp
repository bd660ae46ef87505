/*
 * Keeps the single installed ground height model behind a mutex; setting replaces it under the
 * lock, and reading returns a shared copy taken under the same lock.
 */
#include "georef/GroundHeightModel.h"

#include <mutex>

namespace {

struct ModelSlot {
  std::mutex mutex;
  std::shared_ptr<const GroundHeightModel> model;
};

// The function-local static is built on first use, so callers from any thread share one slot.
ModelSlot& slot() {
  static ModelSlot instance;
  return instance;
}

}  // namespace

void setGroundHeightModel(std::shared_ptr<const GroundHeightModel> model) {
  std::lock_guard<std::mutex> lock(slot().mutex);
  slot().model = std::move(model);
}

std::shared_ptr<const GroundHeightModel> groundHeightModel() {
  std::lock_guard<std::mutex> lock(slot().mutex);
  return slot().model;
}
