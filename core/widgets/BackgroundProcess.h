#pragma once
// One processing step running on the controller's background pool, with a
// progress bar in the main window's status bar.
//
// The batch step creates the process on the GUI thread, hands it to the
// controller (AppController::holdBackgroundProcess), connects finished(bool)
// queued to the controller's deleteBackgroundProcess(bool), calls one start
// operation and waits (AppController::waitForBackgroundProcess).
//
// Start operations return false and change nothing while the process runs;
// otherwise they begin the process (bar, counters, progressValueChanged(0,
// maximum)), post the tasks in order and return at once. The records and the
// objects given to them must outlive the process.
//
//   startForEach       one task per record: fn(record)
//   startForEachIndex  one task per record: fn(record, index)
//   startMember        one task: (object->*member)(TaskProgress*)
//   startFunction      one task: fn(TaskProgress*, object)
//   startSequence      one task over all records: fn(TaskProgress*, record)
//
// A task that finds the process canceled skips its work but is still counted.
// The process finishes exactly once, on the thread that counts the last task
// (on the caller's thread for an empty record list): it logs
// "BackgroundProcess: Finishing", emits aboutToFinish(), clears running,
// emits finished(canceled) and logs "BackgroundProcess: Finishing - Done".
// For the per-record operations that is when every record has been counted;
// for startMember and startFunction when the body returns (increment() never
// ends a process).
//
// An exception escaping a body is caught, logged at ERROR and the task counted
// as finished; hasFailed() then reports it, so that the step's wait returns
// false. Deleting the process (on the GUI thread) blocks until every posted
// task has left the process's code, so the controller may delete it as soon
// as finished(bool) arrives.

#include "core/AppController.h"
#include "core/Log.h"
#include "core/TaskProgress.h"
#include "core/WorkerPool.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

class BackgroundProcess : public QObject, public TaskProgress {
  Q_OBJECT

 public:
  BackgroundProcess();
  ~BackgroundProcess() override;

  template <class Record, class Fn>
  bool startForEach(std::vector<Record>& records, Fn fn, const QString& title);
  template <class Record, class Fn>
  bool startForEachIndex(std::vector<Record>& records, Fn fn, const QString& title);
  template <class Object, class Member>
  bool startMember(Object* object, Member member, const QString& title, int maximum);
  template <class Object, class Fn>
  bool startFunction(Object& object, Fn fn, const QString& title, int maximum);
  template <class Record, class Fn>
  bool startSequence(std::vector<Record>& records, Fn fn, const QString& title);

  // Asks the tasks to stop (they poll isCanceled()); the bar's text gets
  // " - Canceling". GUI thread.
  void cancel();

  // True when a task body threw.
  bool hasFailed() const { return failed_; }

  // The status-bar progress bar, null when there is none.
  QProgressBar* progressBar() const { return bar_; }

  // TaskProgress
  void setMaximum(int maximum) override;
  void increment() override;
  void setProgress(int value) override;
  bool isCanceled() const override { return canceled_; }
  bool isRunning() const override { return running_; }

 signals:
  void progressValueChanged(int value, int maximum);
  void maximumChanged(int maximum);
  void aboutToFinish();
  void finished(bool canceled);

 public slots:
  // Removes the bar from the status bar and deletes it.
  void removeProgressBar();

 private:
  // Shows the bar and resets the counters; GUI thread.
  void begin(int maximum, const QString& title);
  // Starts the process or refuses; false while running or without controller.
  bool prepareStart(int maximum, const QString& title, WorkerPool*& pool);
  // Counts one finished task; the last one finishes the process.
  void stepFinished();
  void finish();

  template <class Body>
  void post(WorkerPool& pool, Body body);
  template <class Body>
  void runGuarded(Body&& body);
  void reportFailure(const char* what);

  // Tracks tasks between posting and leaving, so deletion can wait for them.
  void taskPosted();
  void taskLeft();

  std::mutex countMutex_;
  int count_ = 0;
  int tasksLeft_ = 0;  // per-record tasks not yet counted; guarded by countMutex_
  std::atomic<int> maximum_{0};
  std::atomic<bool> canceled_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> finishing_{false};

  std::mutex tasksMutex_;
  std::condition_variable tasksGone_;
  int tasksInside_ = 0;

  QPointer<QProgressBar> bar_;
  QPointer<QMainWindow> window_;
};

template <class Body>
void BackgroundProcess::runGuarded(Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    reportFailure(e.what());
  } catch (...) {
    reportFailure("unknown exception");
  }
}

template <class Body>
void BackgroundProcess::post(WorkerPool& pool, Body body) {
  taskPosted();
  pool.schedule([this, body]() mutable {
    body();
    taskLeft();  // the last access to the process
  });
}

template <class Record, class Fn>
bool BackgroundProcess::startForEach(std::vector<Record>& records, Fn fn, const QString& title) {
  WorkerPool* pool = nullptr;
  if (!prepareStart(static_cast<int>(records.size()), title, pool)) return false;
  if (records.empty()) {
    finish();
    return true;
  }
  for (Record& record : records) {
    post(*pool, [this, fn, &record]() mutable {
      if (!canceled_) runGuarded([&] { fn(record); });
      stepFinished();
    });
  }
  return true;
}

template <class Record, class Fn>
bool BackgroundProcess::startForEachIndex(std::vector<Record>& records, Fn fn, const QString& title) {
  WorkerPool* pool = nullptr;
  if (!prepareStart(static_cast<int>(records.size()), title, pool)) return false;
  if (records.empty()) {
    finish();
    return true;
  }
  for (size_t index = 0; index < records.size(); ++index) {
    Record& record = records[index];
    post(*pool, [this, fn, &record, index]() mutable {
      if (!canceled_) runGuarded([&] { fn(record, index); });
      stepFinished();
    });
  }
  return true;
}

template <class Object, class Member>
bool BackgroundProcess::startMember(Object* object, Member member, const QString& title, int maximum) {
  WorkerPool* pool = nullptr;
  if (!prepareStart(maximum, title, pool)) return false;
  post(*pool, [this, object, member] {
    if (!canceled_) runGuarded([&] { (object->*member)(static_cast<TaskProgress*>(this)); });
    if (running_) finish();
  });
  return true;
}

template <class Object, class Fn>
bool BackgroundProcess::startFunction(Object& object, Fn fn, const QString& title, int maximum) {
  WorkerPool* pool = nullptr;
  if (!prepareStart(maximum, title, pool)) return false;
  post(*pool, [this, &object, fn]() mutable {
    if (!canceled_) runGuarded([&] { fn(static_cast<TaskProgress*>(this), object); });
    if (running_) finish();
  });
  return true;
}

template <class Record, class Fn>
bool BackgroundProcess::startSequence(std::vector<Record>& records, Fn fn, const QString& title) {
  WorkerPool* pool = nullptr;
  if (!prepareStart(static_cast<int>(records.size()), title, pool)) return false;
  if (records.empty()) {
    finish();
    return true;
  }
  post(*pool, [this, fn, &records]() mutable {
    for (Record& record : records) {
      if (!canceled_) runGuarded([&] { fn(static_cast<TaskProgress*>(this), record); });
      stepFinished();
    }
  });
  return true;
}
