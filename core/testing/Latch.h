/*
 * The count is kept under `mutex_`; countDown() lowers it and, on reaching zero, wakes every
 * thread blocked in wait(), which returns at once once the count is zero.
 */
#pragma once
// Test helper: a one-shot countdown latch (std::latch arrives with C++20).
//
//   Latch started(1);
//   pool.schedule([&] { started.countDown(); ... });
//   started.wait();

#include <condition_variable>
#include <cstddef>
#include <mutex>

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void countDown() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A countDown() past zero leaves the count at zero and notifies no one again, so `Latch(1)`
    // counted down twice stays released.
    if (count_ > 0 && --count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }
  bool isReleased() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ == 0;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;
};
