#pragma once
// While alive, keeps the line ("LEVEL - message") of every message logged,
// and still hands each message to the sink that was registered when it was
// made; that sink is registered again when it ends. Used to give a log file
// that starts late the lines that led to it. Lines of any thread are kept.

#include "core/Log.h"

#include <QStringList>

#include <memory>

class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  // The lines kept so far, in the order they were logged.
  QStringList lines() const;

 private:
  class Sink;
  std::shared_ptr<LogSink> previous_;
  std::shared_ptr<Sink> sink_;
};
