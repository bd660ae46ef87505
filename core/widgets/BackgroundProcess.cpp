#include "core/widgets/BackgroundProcess.h"

#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

BackgroundProcess::BackgroundProcess() : QObject(nullptr) {}

BackgroundProcess::~BackgroundProcess() {
  // The controller deletes the process when the queued finished signal
  // arrives, which may be while the last tasks are still returning from an
  // emit or from finish(); wait for them to leave.
  std::unique_lock<std::mutex> lock(tasksMutex_);
  tasksGone_.wait(lock, [this] { return tasksInside_ == 0; });
}

bool BackgroundProcess::prepareStart(int maximum, const QString& title, WorkerPool*& pool) {
  if (running_) return false;
  AppController* controller = appController();
  if (!controller) {
    LOG_ERROR("BackgroundProcess: No controller to run the step on");
    return false;
  }
  pool = &controller->backgroundWorkerPool();
  begin(maximum, title);
  return true;
}

void BackgroundProcess::begin(int maximum, const QString& title) {
  AppController* controller = appController();
  window_ = controller ? controller->mainWindowWidget() : nullptr;
  if (window_) {
    bar_ = new QProgressBar(window_);
    bar_->setFormat(title.isEmpty() ? QStringLiteral("%v/%m") : QStringLiteral("%v/%m: ") + title);
    bar_->setMaximum(maximum);
    window_->statusBar()->addPermanentWidget(bar_, 0);
    connect(this, &BackgroundProcess::progressValueChanged, bar_.data(), &QProgressBar::setValue,
            Qt::QueuedConnection);
    connect(this, &BackgroundProcess::maximumChanged, bar_.data(), &QProgressBar::setMaximum, Qt::QueuedConnection);
  }
  connect(this, &BackgroundProcess::aboutToFinish, this, &BackgroundProcess::removeProgressBar,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  running_ = true;
  finishing_ = false;
  maximum_ = maximum;
  {
    std::lock_guard<std::mutex> lock(countMutex_);
    count_ = 0;
    tasksLeft_ = maximum;
  }
  emit progressValueChanged(0, maximum);
}

void BackgroundProcess::setMaximum(int maximum) {
  maximum_ = maximum;
  emit maximumChanged(maximum);
}

void BackgroundProcess::increment() {
  int value = 0;
  {
    std::lock_guard<std::mutex> lock(countMutex_);
    value = ++count_;
  }
  emit progressValueChanged(value, maximum_);
}

void BackgroundProcess::setProgress(int value) {
  {
    std::lock_guard<std::mutex> lock(countMutex_);
    count_ = value;
  }
  emit progressValueChanged(value, maximum_);
}

void BackgroundProcess::stepFinished() {
  int value = 0;
  int left = 0;
  {
    std::lock_guard<std::mutex> lock(countMutex_);
    value = ++count_;
    left = --tasksLeft_;
  }
  emit progressValueChanged(value, maximum_);
  // The end is decided by the tasks counted, not by the progress value, which
  // bodies may move with increment() or setProgress(): exactly one task sees
  // the last record counted.
  if (left == 0) finish();
}

void BackgroundProcess::finish() {
  if (finishing_.exchange(true)) return;
  LOG_INFO("BackgroundProcess: Finishing");
  emit aboutToFinish();
  running_ = false;
  emit finished(canceled_);
  // From here on the controller may delete the process on the GUI thread.
  LOG_INFO("BackgroundProcess: Finishing - Done");
}

void BackgroundProcess::cancel() {
  canceled_ = true;
  if (bar_) bar_->setFormat(bar_->format() + " - Canceling");
}

void BackgroundProcess::removeProgressBar() {
  if (!bar_) return;
  if (window_) window_->statusBar()->removeWidget(bar_);
  delete bar_.data();
  bar_ = nullptr;
}

void BackgroundProcess::reportFailure(const char* what) {
  failed_ = true;
  LOG_ERROR("BackgroundProcess: Task failed: " << what);
}

void BackgroundProcess::taskPosted() {
  std::lock_guard<std::mutex> lock(tasksMutex_);
  ++tasksInside_;
}

void BackgroundProcess::taskLeft() {
  // Notify under the lock: the destructor cannot return (and free the
  // condition variable) before this thread has released the mutex.
  std::lock_guard<std::mutex> lock(tasksMutex_);
  if (--tasksInside_ == 0) tasksGone_.notify_all();
}
