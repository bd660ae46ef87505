#pragma once
// Test helper: the base of log sinks that keep every line logged ("LEVEL -
// message") while they do more with some lines. A subclass's log() takes
// `mutex_` and appends with record(); its own state may share that lock.
//
//   class StopAtLine : public RecordingLogSink {
//     void log(const QString& message, int level) override {
//       std::lock_guard<std::mutex> lock(mutex_);
//       record(message, level);
//       ...
//     }
//   };

#include "core/Log.h"

#include <QStringList>

#include <mutex>

class RecordingLogSink : public LogSink {
 public:
  // Every line logged so far, in order.
  QStringList lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A list of its own: a shared one would be detached by the next line
    // logged from another thread, inside Qt code that ThreadSanitizer cannot
    // see, and reported as a race.
    QStringList copy;
    copy.reserve(lines_.size());
    for (const QString& line : lines_) copy.append(line);
    return copy;
  }

 protected:
  // Appends the line; the caller holds `mutex_`.
  void record(const QString& message, int level) { lines_.push_back(formatLogLine(message, level)); }
  void clearLines() { lines_.clear(); }

  mutable std::mutex mutex_;

 private:
  QStringList lines_;
};
