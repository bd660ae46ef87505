#include "core/CommandRunner.h"

#include "core/Log.h"
#include "core/LogPath.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <csignal>
#include <cstdlib>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>

extern char** environ;

namespace {

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Every descriptor we open carries close-on-exec, so a program started by
// another thread at the same moment inherits none of them (an inherited
// pipe end would keep our reader waiting for an end that never comes).
bool openRedirection(const BPath& path, bool forWriting, Descriptor& fd) {
  const int flags = forWriting ? (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
  fd.reset(::open(path.c_str(), flags, 0666));
  if (fd.get() >= 0) return true;
  const int error = errno;
  LOG_ERROR("Can not open " << quotedPathForLog(path) << (forWriting ? " for writing: " : " for reading: ")
                            << errorText(error));
  return false;
}

// The file the program is started from: `program` itself when it holds a
// '/', else the first executable file of that name in the folders of PATH
// (an empty entry meaning the current folder), as a shell looks it up.
// Empty, with errno set, when there is none.
std::string executableFile(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/bin:/usr/bin";
  int error = ENOENT;
  for (std::size_t begin = 0;;) {
    const std::size_t end = folders.find(':', begin);
    std::string folder = folders.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    struct stat status {};
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  errno = error;
  return std::string();
}

// Puts `fd` at `target` in the child, open across the exec.
bool moveTo(int fd, int target) {
  if (fd < 0) return true;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  while (::dup2(fd, target) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Starts the program at `file` with `argv` and the standard streams moved
// to `input`, `output` and `error` (each -1: ours). The program ends with
// this process: on Linux it is sent SIGKILL when the thread that started it
// ends, which, since the runners wait for the program, is when this process
// ends, however it ends (a kill included). The parent-death signal is set in
// the child between fork and exec; a parent that died before that is seen
// by the child's parent no longer being this process, and the child then
// ends without running the program. Returns the child's process id, or -1
// with errno set when it could not be started (the exec's own error
// reported back through a pipe).
pid_t startProgram(const std::string& file, char* const argv[], int input, int output, int error) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // The child of a threaded process: only calls that are safe there.
    int failure = 0;
#if defined(__linux__)
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failure = errno;
#endif
    if (failure == 0 && ::getppid() != parent) ::_exit(127);
    if (failure == 0 && !(moveTo(input, STDIN_FILENO) && moveTo(output, STDOUT_FILENO) && moveTo(error, STDERR_FILENO)))
      failure = errno;
    if (failure == 0) {
      ::execve(file.c_str(), argv, environ);
      failure = errno;
    }
    while (::write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    errno = forkError;
    return -1;
  }
  // The pipe closes at the exec (close-on-exec) and holds the error when
  // there was none.
  int failure = 0;
  ssize_t count = 0;
  do {
    count = ::read(report[0], &failure, sizeof failure);
  } while (count < 0 && errno == EINTR);
  ::close(report[0]);
  if (count == ssize_t(sizeof failure)) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = failure;
    return -1;
  }
  return child;
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Pieces from programs run at the same time must not interleave inside one
// write.
std::mutex& outputMutex() {
  static std::mutex mutex;
  return mutex;
}

// Lines are passed on whole, the line end included: the log makes one line
// of every line end and of every flush, so a piece of a line would become a
// line of its own. A last line without its end is passed on when the program
// has closed the stream. Only a line beyond kLongestKeptLine (no program of
// ours writes one) is passed on in parts, so that memory stays bounded.
constexpr std::size_t kLongestKeptLine = std::size_t(1) << 20;

// The standard output: copied to std::cout one whole line per write.
void writeOutputLine(const char* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(outputMutex());
  std::cout.write(data, static_cast<std::streamsize>(size));
  std::cout.flush();
}

// The standard error: each line logged at WARN, its line end (LF or CR LF)
// left out. The reason a program gives for failing arrives here.
void logErrorLine(const char* data, std::size_t size) {
  if (size > 0 && data[size - 1] == '\n') --size;
  if (size > 0 && data[size - 1] == '\r') --size;
  LOG_WARN(std::string(data, size));
}

// One of the program's output streams, read through a pipe and cut into lines
// however the pipe delivers them.
class PipeLines {
 public:
  PipeLines(int fd, void (*passOn)(const char*, std::size_t)) : input_(fd), passOn_(passOn) {}
  int fd() const { return input_.get(); }
  bool isOpen() const { return input_.get() >= 0; }

  // Takes what the pipe holds now; at the end of the stream passes on the
  // last line and closes the pipe.
  void read() {
    char chunk[4096];
    const ssize_t count = ::read(input_.get(), chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count <= 0) {
      if (!pending_.empty()) passOn_(pending_.data(), pending_.size());
      pending_.clear();
      input_.reset();
      return;
    }
    pending_.append(chunk, static_cast<std::size_t>(count));
    std::size_t begin = 0;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', begin)) {
      passOn_(pending_.data() + begin, end + 1 - begin);
      begin = end + 1;
    }
    pending_.erase(0, begin);
    if (pending_.size() >= kLongestKeptLine) {
      passOn_(pending_.data(), pending_.size());
      pending_.clear();
    }
  }

 private:
  Descriptor input_;
  void (*passOn_)(const char*, std::size_t);
  std::string pending_;
};

// Reads the program's standard output and standard error (either may be
// absent: fd -1) until both are closed. Both at once: a program that fills
// one pipe while we wait on the other would never end.
void copyOutputs(int outputFd, int errorFd) {
  PipeLines streams[2] = {{outputFd, writeOutputLine}, {errorFd, logErrorLine}};
  for (;;) {
    pollfd ready[2];
    PipeLines* polled[2];
    nfds_t count = 0;
    for (PipeLines& stream : streams) {
      if (!stream.isOpen()) continue;
      ready[count] = pollfd{stream.fd(), POLLIN, 0};
      polled[count++] = &stream;
    }
    if (count == 0) return;
    if (::poll(ready, count, -1) < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOMEM) continue;
      // Not to be expected with valid descriptors: read each pipe in turn.
      for (nfds_t i = 0; i < count; ++i) ready[i].revents = POLLIN;
    }
    for (nfds_t i = 0; i < count; ++i)
      if (ready[i].revents != 0) polled[i]->read();
  }
}

int run(const std::vector<std::string>& command, const CommandRedirection& redirection, bool piped) {
  LOG_INFO(commandLineForLog(command, redirection));
  if (command.empty() || command.front().empty()) {
    LOG_ERROR("Can not run an empty command");
    return -1;
  }
  Descriptor input;
  Descriptor output;
  Descriptor outputRead;
  Descriptor error;
  Descriptor errorRead;
  const auto openPipe = [&command](Descriptor& readEnd, Descriptor& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      LOG_ERROR("Can not run " << quotedPathForLog(command.front()) << ": " << errorText(errno));
      return false;
    }
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return true;
  };
  if (!redirection.standardInput.empty() && !openRedirection(redirection.standardInput, false, input)) return -1;
  if (!redirection.standardOutput.empty()) {
    if (!openRedirection(redirection.standardOutput, true, output)) return -1;
  } else if (piped && !openPipe(outputRead, output)) {
    return -1;
  }
  if (piped && !openPipe(errorRead, error)) return -1;

  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Everything the child needs is made here: after a fork in a threaded
  // process the child may not allocate.
  const std::string file = executableFile(command.front());
  const pid_t pid = file.empty() ? -1 : startProgram(file, argv.data(), input.get(), output.get(), error.get());
  const int startError = errno;
  // Only the child keeps the redirections; our write ends must close so
  // that the reader sees the end of each stream when the program ends.
  input.reset();
  output.reset();
  error.reset();
  if (pid < 0) {
    LOG_ERROR("Can not run " << quotedPathForLog(command.front()) << ": " << errorText(startError));
    return -1;
  }
  if (outputRead.get() >= 0 || errorRead.get() >= 0) copyOutputs(outputRead.release(), errorRead.release());
  return exitStatusOf(pid);
}

bool needsQuotesInLog(const std::string& argument) {
  if (argument.empty()) return true;
  for (char c : argument) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("_-+=.,/:@%^", c) != nullptr;
    if (!plain) return true;
  }
  return false;
}

std::string quotedArgument(const std::string& argument) {
  if (!needsQuotesInLog(argument)) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

int runCommandPiped(const std::vector<std::string>& command, const CommandRedirection& redirection) {
  return run(command, redirection, /*piped=*/true);
}

int runCommand(const std::vector<std::string>& command, const CommandRedirection& redirection) {
  return run(command, redirection, /*piped=*/false);
}

std::string commandLineForLog(const std::vector<std::string>& command, const CommandRedirection& redirection) {
  std::string line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += ' ';
    line += quotedArgument(argument);
  }
  if (!redirection.standardInput.empty()) line += " < " + quotedArgument(redirection.standardInput.string());
  if (!redirection.standardOutput.empty()) line += " > " + quotedArgument(redirection.standardOutput.string());
  return line;
}
