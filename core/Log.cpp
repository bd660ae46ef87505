#include "core/Log.h"

#include <array>

int currentLogLevel = static_cast<int>(LogLevel::Info);

namespace {

// The registered sink. std::atomic_load/store on the shared pointer lets a
// logging thread keep the sink alive for the duration of its call while
// another thread removes it.
std::shared_ptr<LogSink>& sinkSlot() {
  static std::shared_ptr<LogSink> sink;
  return sink;
}

}  // namespace

void setLogSink(std::shared_ptr<LogSink> sink) { std::atomic_store(&sinkSlot(), std::move(sink)); }

std::shared_ptr<LogSink> logSink() { return std::atomic_load(&sinkSlot()); }

void logMessage(const QString& message, int level) {
  const std::shared_ptr<LogSink> sink = std::atomic_load(&sinkSlot());
  if (sink) sink->log(message, level);
}

QString logLevelName(int level) {
  // A function-local static is initialised once even when several threads
  // log for the first time at once.
  static const std::array<QString, 7> names = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "NONE"};
  if (level < 0 || level >= static_cast<int>(names.size())) return QString();
  return names[static_cast<size_t>(level)];
}

QString formatLogLine(const QString& message, int level) { return logLevelName(level) + " - " + message; }
