#pragma once
// Test helper: a call that blocks (a wait for other runs) run on a thread of
// its own, so that the test can change what it waits for and then wait for
// its end.
//
//   ThreadedCall wait([&] { return waitForOrthoBlocksToFinish(blocks, &progress, poll); });
//   ...                            // the other run finishes
//   ASSERT_TRUE(waitUntil([&] { return wait.returned(); }));
//   EXPECT_TRUE(wait.result());

#include <atomic>
#include <functional>
#include <thread>

class ThreadedCall {
 public:
  explicit ThreadedCall(std::function<bool()> call)
      : thread_([this, call = std::move(call)] {
          result_ = call();
          returned_ = true;
        }) {}
  ~ThreadedCall() {
    if (thread_.joinable()) thread_.join();
  }
  ThreadedCall(const ThreadedCall&) = delete;
  ThreadedCall& operator=(const ThreadedCall&) = delete;

  bool returned() const { return returned_; }
  // Waits for the call to end; what it returned.
  bool result() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::atomic<bool> result_{false};
  std::atomic<bool> returned_{false};
  std::thread thread_;
};
