#include "core/WorkerPool.h"

#include "core/Log.h"

#include <exception>

namespace {

// The pool whose worker runs on this thread, null on other threads.
thread_local const WorkerPool* currentWorkerPool = nullptr;

}  // namespace

WorkerPool::WorkerPool(size_t threadCount) {
  if (threadCount == 0) threadCount = 1;
  threads_.reserve(threadCount);
  for (size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  taskAvailable_.notify_all();
  // Workers leave their loop only once the queue is empty, so every task
  // scheduled before destruction still runs.
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::schedule(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  taskAvailable_.notify_one();
}

void WorkerPool::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && runningCount_ == 0; });
}

bool WorkerPool::isWorkerThread() const { return currentWorkerPool == this; }

void WorkerPool::workerLoop() {
  currentWorkerPool = this;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    taskAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and drained
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++runningCount_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      LOG_ERROR("WorkerPool: task failed: " << e.what());
    } catch (...) {
      LOG_ERROR("WorkerPool: task failed with an unknown exception");
    }
    // The task object (and whatever it holds) is released before the pool
    // reports idle, so a waiter may free what the task referred to.
    task = nullptr;
    lock.lock();
    --runningCount_;
    if (queue_.empty() && runningCount_ == 0) idle_.notify_all();
  }
}

size_t workerThreadCount(unsigned reportedHardwareThreads) {
  return reportedHardwareThreads == 0 ? 4 : reportedHardwareThreads;
}
