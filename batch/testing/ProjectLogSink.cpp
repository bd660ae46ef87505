/*
 * Writes each formatted log line to the open file under one mutex and flushes it line by line.
 * setFile moves the lines buffered before any path was set into the new file. The after-line hook
 * runs after the lock is released, with the line minus its newline.
 */
#include "batch/testing/ProjectLogSink.h"

#include <iostream>

void ProjectLogSink::setFile(const BPath& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  out_.close();
  out_.clear();
  out_.open(path.string(), std::ios::binary | std::ios::app);
  path_ = path;
  if (out_.is_open() && !beforeFirstFile_.empty())
    out_.write(beforeFirstFile_.data(), std::streamsize(beforeFirstFile_.size())).flush();
  beforeFirstFile_.clear();
  beforeFirstFile_.shrink_to_fit();
}

BPath ProjectLogSink::file() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void ProjectLogSink::log(const QString& message, int level) {
  const std::string line = formatLogLine(message, level).toStdString() + "\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (out_.is_open())
      out_.write(line.data(), std::streamsize(line.size())).flush();
    else if (path_.empty())
      beforeFirstFile_ += line;
    if (echo_) std::cout << line << std::flush;
  }
  if (afterLine_) afterLine_(line.substr(0, line.size() - 1));
}
