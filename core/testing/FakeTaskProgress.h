#pragma once
// Test helper: a TaskProgress that counts and cancels on demand.
//
//   FakeTaskProgress progress;
//   progress.cancelAt = 3;              // isCanceled() turns true after 3 increments
//   EXPECT_FALSE(runStep(progress));
//   EXPECT_EQ(progress.count(), 3);
//
// Safe to use from several worker threads at once.

#include "core/TaskProgress.h"

#include <atomic>

class FakeTaskProgress final : public TaskProgress {
 public:
  // isCanceled() becomes true once count() reaches this value (never when < 0).
  int cancelAt = -1;

  void setMaximum(int maximum) override { maximum_ = maximum; }
  void increment() override { ++count_; }
  void setProgress(int value) override { count_ = value; }
  bool isCanceled() const override {
    ++looks_;
    return canceled_ || (cancelAt >= 0 && count_.load() >= cancelAt);
  }
  bool isRunning() const override { return true; }

  void cancel() { canceled_ = true; }
  int count() const { return count_; }
  int maximum() const { return maximum_; }
  // How often isCanceled() was asked: a wait that polls it shows its looks.
  int looks() const { return looks_; }

 private:
  std::atomic<int> count_{0};
  std::atomic<int> maximum_{0};
  std::atomic<bool> canceled_{false};
  mutable std::atomic<int> looks_{0};
};
