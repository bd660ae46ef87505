/*
 * The recorder puts a Sink in front of the sink that was registered before it. Each message is
 * formatted and stored under the mutex, then passed on outside the lock, so the next sink never
 * runs while the lock is held.
 */
#include "core/LogRecorder.h"

#include <mutex>
#include <utility>

class LogRecorder::Sink : public LogSink {
 public:
  explicit Sink(std::shared_ptr<LogSink> next) : next_(std::move(next)) {}
  void log(const QString& message, int level) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(formatLogLine(message, level));
    }
    if (next_) next_->log(message, level);
  }
  QStringList lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
  std::shared_ptr<LogSink> next_;
};

// previous_ is declared before sink_, so it is set first and the new Sink receives it as its next
// sink.
LogRecorder::LogRecorder() : previous_(logSink()), sink_(std::make_shared<Sink>(previous_)) { setLogSink(sink_); }

LogRecorder::~LogRecorder() { setLogSink(previous_); }

QStringList LogRecorder::lines() const { return sink_->lines(); }
