#pragma once
// Standard output and standard error into the log, line by line:
//
//   RedirectCoutToLogInfo out;   // std::cout lines become INFO lines
//   RedirectCerrToLogWarn err;   // std::cerr lines become WARN lines
//
// Constructing one installs it as the stream's buffer; destroying it logs a
// partial line still pending and gives the stream its previous buffer back.
// A line feed or a carriage return ends a line (so CR LF gives the line and
// then an empty one); a flush logs a pending partial line. A line is dropped
// when the log threshold is above the buffer's level.
//
// Any thread may write to the streams (worker tasks copy the output of
// external programs there): the pending line is kept under a lock of its
// own, because the standard streams do not lock a buffer that replaces
// theirs. One write of whole lines (as the command runner makes for an
// external program's output) is taken in under one lock, so its lines never
// mix with another thread's characters; lines that two threads build
// piecewise at once may still interleave.

#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>

// One standard stream into the log at one level. The buffer has no put area,
// so every character written reaches overflow() or xsputn().
class StreamToLogBuffer : public std::streambuf {
 public:
  StreamToLogBuffer(std::ostream& stream, int level);
  ~StreamToLogBuffer() override;
  StreamToLogBuffer(const StreamToLogBuffer&) = delete;
  StreamToLogBuffer& operator=(const StreamToLogBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  // Logs `line` (GUI and worker threads alike); called without the lock.
  void logLine(const std::string& line) const;

  std::ostream& stream_;
  std::streambuf* previous_;
  const int level_;
  std::mutex mutex_;
  std::string pending_;
};

class RedirectCoutToLogInfo : public StreamToLogBuffer {
 public:
  RedirectCoutToLogInfo();
};

class RedirectCerrToLogWarn : public StreamToLogBuffer {
 public:
  RedirectCerrToLogWarn();
};
