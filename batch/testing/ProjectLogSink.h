#pragma once
// The log sink of a headless run: appends every line ("LEVEL - message")
// to the current log file, flushed line by line so that a killed run leaves
// its log complete up to the kill, and optionally echoes it to standard
// output. Lines logged before the first file is set (the opening of the
// project, which starts its log only once it opened) become that file's
// first lines. Thread-safe. An after-line hook, when set, runs on the
// logging thread after each line is written (outside the sink's lock), with
// the line ("LEVEL - message", no line end).

#include "core/BPath.h"
#include "core/Log.h"

#include <fstream>
#include <functional>
#include <mutex>
#include <string>

class ProjectLogSink : public LogSink {
 public:
  explicit ProjectLogSink(bool echo) : echo_(echo) {}
  // Closes the current file and appends every later line to `path` (UTF-8).
  void setFile(const BPath& path);
  BPath file() const;
  void log(const QString& message, int level) override;
  // Set before the run starts; called with no lock held.
  void setAfterLine(std::function<void(const std::string& line)> hook) { afterLine_ = std::move(hook); }

 private:
  mutable std::mutex mutex_;
  std::ofstream out_;
  BPath path_;
  std::string beforeFirstFile_;
  bool echo_;
  std::function<void(const std::string& line)> afterLine_;
};
