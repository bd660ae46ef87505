#pragma once
// The program-wide log entry point.
//
// Every subsystem logs through the LOG_* statements below. A statement first
// compares the threshold with its level; only when the level passes is the
// message streamed into a narrow string stream (default formatting, six
// significant digits) and handed to logMessage(). Messages carry no level
// prefix and no line end: the sink adds both ("WARN - msg").
//
// The sink (the main window's log view and log file) is registered with
// setLogSink(); without one, messages are dropped. Logging is safe from any
// thread, also while the sink is being replaced or removed.

#include <QString>

#include <memory>
#include <sstream>

enum class LogLevel : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Off = 6 };

// The threshold: a statement produces a message only when currentLogLevel <=
// its level. Info from program start; nothing changes it at run time.
extern int currentLogLevel;

// Receives every finished message; implemented by the application shell.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void log(const QString& message, int level) = 0;
};

// Installs the sink (null removes it). Calls already inside the old sink finish
// before the old sink is released.
void setLogSink(std::shared_ptr<LogSink> sink);

// The registered sink; null when there is none.
std::shared_ptr<LogSink> logSink();

// Hands one finished message to the sink; dropped when there is none.
void logMessage(const QString& message, int level);

// "TRACE" ... "NONE" for 0 ... 6, an empty string outside that range.
QString logLevelName(int level);

// "<level name> - <message>", the line a sink writes (without its line end).
QString formatLogLine(const QString& message, int level);

#define PELIMBRA_LOG(level, parts)                                              \
  do {                                                                          \
    if (currentLogLevel <= static_cast<int>(level)) {                           \
      std::ostringstream pelimbraLogStream_;                                    \
      pelimbraLogStream_ << parts;                                              \
      logMessage(QString::fromStdString(pelimbraLogStream_.str()), static_cast<int>(level)); \
    }                                                                           \
  } while (false)

#define LOG_TRACE(parts) PELIMBRA_LOG(LogLevel::Trace, parts)
#define LOG_DEBUG(parts) PELIMBRA_LOG(LogLevel::Debug, parts)
#define LOG_INFO(parts) PELIMBRA_LOG(LogLevel::Info, parts)
#define LOG_WARN(parts) PELIMBRA_LOG(LogLevel::Warn, parts)
#define LOG_ERROR(parts) PELIMBRA_LOG(LogLevel::Error, parts)
#define LOG_FATAL(parts) PELIMBRA_LOG(LogLevel::Fatal, parts)
