#pragma once
// Test stand-in for the application controller: a background pool of a
// chosen size, the real process holder, an optional main window and settable
// current batch and layer. Registers itself while it lives.

#include "core/AppController.h"
#include "core/WorkerPool.h"
#include "core/widgets/BackgroundProcess.h"
#include "core/widgets/BackgroundProcessHolder.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <utility>

class FakeAppController : public AppController {
 public:
  explicit FakeAppController(size_t poolThreads = 4, QMainWindow* window = nullptr)
      : pool_(poolThreads), window_(window) {
    setAppController(this);
  }
  ~FakeAppController() override {
    pool_.wait();
    setAppController(nullptr);
  }

  WorkerPool& backgroundWorkerPool() override { return pool_; }
  BackgroundProcess* heldBackgroundProcess() const override { return holder_.process(); }
  void holdBackgroundProcess(BackgroundProcess* process) override { holder_.hold(process); }
  bool waitForBackgroundProcess() override {
    if (BackgroundProcess* process = holder_.process(); process && atNextWait) {
      const std::function<void(BackgroundProcess&)> call = std::move(atNextWait);
      atNextWait = nullptr;
      call(*process);
    }
    return holder_.waitForProcess();
  }
  QMainWindow* mainWindowWidget() const override { return window_; }
  std::shared_ptr<QObject> currentBatchObject() const override { return batch; }
  std::shared_ptr<QObject> currentLayerObject() const override { return layer; }

  bool deleteBackgroundProcess(bool canceled) override {
    ++deleteCalls;
    barAliveAtDelete = holder_.process() && holder_.process()->progressBar();
    return holder_.deleteProcess(canceled);
  }

  // What a batch step does: create, hold, connect, then start with `start`.
  template <class Start>
  BackgroundProcess* startStep(Start start) {
    auto* process = new BackgroundProcess;
    holdBackgroundProcess(process);
    QObject::connect(process, &BackgroundProcess::finished, this, &AppController::deleteBackgroundProcess,
                     Qt::QueuedConnection);
    startAccepted = start(*process);
    return process;
  }

  // Called once, on the GUI thread, when the next step begins to wait for
  // its process: the process is held and its tasks are queued, which is
  // where a user's Cancel comes. A cancel from a timer instead races the
  // step: its event may come before the process exists, or never when the
  // step returns without waiting.
  std::function<void(BackgroundProcess&)> atNextWait;

  std::shared_ptr<QObject> batch;
  std::shared_ptr<QObject> layer;
  int deleteCalls = 0;
  bool barAliveAtDelete = false;
  bool startAccepted = false;

 private:
  WorkerPool pool_;
  QMainWindow* window_;
  BackgroundProcessHolder holder_;
};
