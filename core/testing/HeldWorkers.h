#pragma once
// Test helper: holds workers of a pool until release(), so that the tasks a
// step posts meet a busy pool. The queue is first in, first out: with as
// many held workers as the pool has threads, none of the step's tasks starts
// before release().
//
// The held tasks share their latch with the holder, and the holder's
// destructor releases them and waits for the pool, so nothing a held worker
// uses goes before the worker has left it, even when the step returned
// without releasing them. Destroy the holder before the pool.
//
//   HeldWorkers held(controller.backgroundWorkerPool(), 2);
//   controller.atNextWait = [&](BackgroundProcess& process) {
//     process.cancel();
//     held.release();
//   };

#include "core/WorkerPool.h"
#include "core/testing/Latch.h"

#include <memory>

class HeldWorkers {
 public:
  HeldWorkers(WorkerPool& pool, int count) : pool_(pool) {
    for (int i = 0; i < count; ++i) pool_.schedule([latch = latch_] { latch->wait(); });
  }
  ~HeldWorkers() {
    release();
    pool_.wait();
  }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;

  void release() { latch_->countDown(); }

 private:
  WorkerPool& pool_;
  std::shared_ptr<Latch> latch_ = std::make_shared<Latch>(1);
};
