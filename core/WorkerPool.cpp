#include "core/WorkerPool.h"

#include "core/Log.h"

#include <algorithm>
#include <exception>

namespace {

// The pool whose worker runs on this thread, null on other threads.
thread_local const WorkerPool* currentWorkerPool = nullptr;

}  // namespace

WorkerPool::WorkerPool(size_t threadCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  targetCount_ = threadCount == 0 ? 1 : threadCount;
  startWorkers();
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

size_t WorkerPool::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targetCount_;
}

void WorkerPool::resize(size_t threadCount) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    targetCount_ = threadCount == 0 ? 1 : threadCount;
    startWorkers();
  }
  // Idle surplus workers wake up and end; busy ones end after their task.
  taskAvailable_.notify_all();
  joinRetiredWorkers();
}

void WorkerPool::startWorkers() {
  for (; liveCount_ < targetCount_; ++liveCount_) threads_.emplace_back([this] { workerLoop(); });
}

void WorkerPool::joinRetiredWorkers() {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      const bool retired = std::find(retiredIds_.begin(), retiredIds_.end(), it->get_id()) != retiredIds_.end();
      if (retired) {
        ended.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    retiredIds_.clear();
  }
  // A retired worker has left its loop and only returns from it, so these
  // joins do not wait for tasks.
  for (std::thread& thread : ended) thread.join();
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
    taskAvailable_.wait(lock, [this] { return stopping_ || !queue_.empty() || liveCount_ > targetCount_; });
    if (liveCount_ > targetCount_) {  // surplus after a shrink
      --liveCount_;
      retiredIds_.push_back(std::this_thread::get_id());
      return;
    }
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
