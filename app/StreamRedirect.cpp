/*
 * Cuts the characters written to a standard stream into lines and hands each finished line to the
 * log at the buffer's level. Single characters and blocks are split at a line feed or carriage
 * return under the mutex, and the finished lines are logged after the lock is released.
 */
#include "app/StreamRedirect.h"

#include "core/Log.h"

#include <QString>

#include <iostream>
#include <vector>

StreamToLogBuffer::StreamToLogBuffer(std::ostream& stream, int level)
    : stream_(stream), previous_(stream.rdbuf()), level_(level) {
  // From here on every write to the stream lands in this buffer; the previous buffer is kept only
  // so that the destructor can restore it.
  stream_.rdbuf(this);
}

StreamToLogBuffer::~StreamToLogBuffer() {
  std::string rest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap takes the partial line out under the lock and leaves pending_ empty.
    rest.swap(pending_);
  }
  if (!rest.empty()) logLine(rest);
  stream_.rdbuf(previous_);
}

StreamToLogBuffer::int_type StreamToLogBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
  const char character = traits_type::to_char_type(c);
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (character != '\n' && character != '\r') {
      pending_.push_back(character);
      return c;
    }
    line.swap(pending_);
  }
  // Logged outside the lock: the sink may take its own lock and post to
  // the GUI thread.
  logLine(line);
  return c;
}

std::streamsize StreamToLogBuffer::xsputn(const char* data, std::streamsize count) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::streamsize i = 0; i < count; ++i) {
      const char character = data[i];
      if (character != '\n' && character != '\r') {
        pending_.push_back(character);
        continue;
      }
      // Example: "a\nb" gives the line "a" and leaves "b" pending for a later write or flush.
      lines.emplace_back();
      lines.back().swap(pending_);
    }
  }
  for (const std::string& line : lines) logLine(line);
  // The whole count is reported as written, so the stream never sees a short write.
  return count;
}

int StreamToLogBuffer::sync() {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    line.swap(pending_);
  }
  if (!line.empty()) logLine(line);
  return 0;
}

void StreamToLogBuffer::logLine(const std::string& line) const {
  // The threshold is read as each line is logged, so a change while the buffer is installed
  // applies from the next line on.
  if (currentLogLevel > level_) return;
  logMessage(QString::fromStdString(line), level_);
}

RedirectCoutToLogInfo::RedirectCoutToLogInfo() : StreamToLogBuffer(std::cout, static_cast<int>(LogLevel::Info)) {}

RedirectCerrToLogWarn::RedirectCerrToLogWarn() : StreamToLogBuffer(std::cerr, static_cast<int>(LogLevel::Warn)) {}
