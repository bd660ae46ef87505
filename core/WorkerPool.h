#pragma once
// A fixed-size worker pool with a first-in-first-out task queue.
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

  // The number of worker threads.
  size_t size() const { return threads_.size(); }

  // Queues the task behind all earlier ones and returns at once.
  void schedule(Task task);

  // Blocks until the queue is empty and no task is running.
  void wait();

  // True when the calling thread is one of this pool's workers.
  bool isWorkerThread() const;

 private:
  void workerLoop();

  std::vector<std::thread> threads_;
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
