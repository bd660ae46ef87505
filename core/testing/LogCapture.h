#pragma once
// Test helper: captures every log line ("LEVEL - message") while in scope.
//
//   LogCapture log;
//   runSomething();
//   EXPECT_TRUE(log.contains("ERROR - Can not open \"x\""));

#include "core/Log.h"
#include "core/testing/RecordingLogSink.h"

#include <QStringList>

#include <memory>
#include <mutex>

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { setLogSink(sink_); }
  ~LogCapture() { setLogSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const { return sink_->lines(); }
  // True when some line equals `line` exactly.
  bool contains(const QString& line) const { return lines().contains(line); }
  // True when some line contains `part`.
  bool containsPart(const QString& part) const {
    for (const QString& l : lines())
      if (l.contains(part)) return true;
    return false;
  }
  void clear() { sink_->clear(); }

 private:
  struct Sink : RecordingLogSink {
    void log(const QString& message, int level) override {
      std::lock_guard<std::mutex> lock(mutex_);
      record(message, level);
    }
    void clear() {
      std::lock_guard<std::mutex> lock(mutex_);
      clearLines();
    }
  };
  std::shared_ptr<Sink> sink_;
};
