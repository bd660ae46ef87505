#pragma once
// A worker pool with a first-in-first-out task queue and a thread count that
// can be changed while it works.
//
// Construction starts the threads; schedule() appends a task and returns at
// once; idle workers take tasks in the order they were scheduled; wait()
// blocks until no task is queued and none is running; destruction first runs
// every queued task, then ends the threads.
//
// An exception that escapes a task is caught and logged at ERROR; the worker
// carries on with the next task. Callers that must learn of a failure catch
// inside their task.
//
// resize() changes the number of workers: tasks still queued, and later ones,
// run on the new count. Growing starts threads at once; shrinking lets the
// surplus workers finish the task they are running and then end, so for a
// moment more tasks than the new count may still be running.
//
// wait() must not be called from one of the pool's own workers (the waiting
// task itself counts as running); parallelForOnPool runs such calls inline.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  using Task = std::function<void()>;

  // Starts `threadCount` workers (at least 1).
  explicit WorkerPool(size_t threadCount);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The number of worker threads asked for (by construction or resize()).
  size_t size() const;

  // Sets the number of workers to `threadCount` (at least 1). Not from one of
  // the pool's own workers (retired workers are joined here).
  void resize(size_t threadCount);

  // Queues the task behind all earlier ones and returns at once.
  void schedule(Task task);

  // Blocks until the queue is empty and no task is running.
  void wait();

  // True when the calling thread is one of this pool's workers.
  bool isWorkerThread() const;

 private:
  void workerLoop();
  // Starts workers until `liveCount_` reaches `targetCount_`; mutex_ held.
  void startWorkers();
  // Joins the workers that have ended after a shrink; mutex_ not held.
  void joinRetiredWorkers();

  std::vector<std::thread> threads_;
  std::vector<std::thread::id> retiredIds_;  // ended workers not yet joined
  size_t targetCount_ = 0;                   // workers asked for
  size_t liveCount_ = 0;                     // workers not retiring
  mutable std::mutex mutex_;
  std::condition_variable taskAvailable_;
  std::condition_variable idle_;
  std::deque<Task> queue_;
  size_t runningCount_ = 0;
  bool stopping_ = false;
};

// The thread count of a pool sized to the machine: the reported hardware
// thread count, or 4 when the system reports 0 (count unknown).
size_t workerThreadCount(unsigned reportedHardwareThreads = std::thread::hardware_concurrency());
