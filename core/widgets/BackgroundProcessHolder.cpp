#include "core/widgets/BackgroundProcessHolder.h"

#include "core/Log.h"
#include "core/widgets/BackgroundProcess.h"

#include <QEventLoop>

BackgroundProcessHolder::~BackgroundProcessHolder() { delete process_; }

bool BackgroundProcessHolder::deleteProcess(bool canceled) {
  bool failed = false;
  if (process_) {
    LOG_INFO("Deleting background process");
    failed = process_->hasFailed();
    delete process_;
    process_ = nullptr;
  } else {
    LOG_WARN("No background process to delete!");
  }
  success_ = !canceled && !failed;
  emit processDeleted();
  return success_;
}

bool BackgroundProcessHolder::waitForProcess() {
  if (process_) {
    // Deletion arrives as a queued call on this (the GUI) thread, so it cannot
    // slip in between the check above and the loop.
    QEventLoop loop;
    connect(this, &BackgroundProcessHolder::processDeleted, &loop, &QEventLoop::quit);
    while (process_) loop.exec();
  }
  return success_;
}
