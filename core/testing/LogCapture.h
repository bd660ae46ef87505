#pragma once
// Test helper: captures every log line ("LEVEL - message") while in scope.
//
//   LogCapture log;
//   runSomething();
//   EXPECT_TRUE(log.contains("ERROR - Can not open \"x\""));

#include "core/Log.h"

#include <QStringList>

#include <memory>
#include <mutex>

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { setLogSink(sink_); }
  ~LogCapture() { setLogSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    // A list of its own: a shared one would be detached by the next line
    // logged from another thread, inside Qt code that ThreadSanitizer cannot
    // see, and reported as a race.
    QStringList copy;
    copy.reserve(sink_->lines.size());
    for (const QString& line : sink_->lines) copy.append(line);
    return copy;
  }
  // True when some line equals `line` exactly.
  bool contains(const QString& line) const { return lines().contains(line); }
  // True when some line contains `part`.
  bool containsPart(const QString& part) const {
    for (const QString& l : lines())
      if (l.contains(part)) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    sink_->lines.clear();
  }

 private:
  struct Sink : LogSink {
    void log(const QString& message, int level) override {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(formatLogLine(message, level));
    }
    mutable std::mutex mutex;
    QStringList lines;
  };
  std::shared_ptr<Sink> sink_;
};
