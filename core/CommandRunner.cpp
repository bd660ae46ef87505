#include "core/CommandRunner.h"

#include "core/HelperPeakMemory.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <csignal>
#include <cstdlib>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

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

// What the started child needs, all made before the start: the child may
// not allocate (it shares the memory of a threaded program).
struct ChildStart {
  const char* file = nullptr;
  char* const* argv = nullptr;
  int input = -1;
  int output = -1;
  int error = -1;
  pid_t parent = 0;
  const sigset_t* mask = nullptr;  // the starting thread's signal mask, for the program
  int report = -1;                 // the write end of the pipe the exec's error goes back through
};

// The child's side of the start, up to the exec. It runs in the program's
// own memory (a vfork-style start), so it calls only what is safe there and
// writes nothing but its own stack and the report pipe. Not instrumented by
// the address sanitizer, whose bookkeeping would be the program's.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize_address))
#endif
int startInChild(void* argument) {
  const ChildStart& start = *static_cast<const ChildStart*>(argument);
  // Every signal is blocked here. A handler of the program must never run in
  // this child, which shares its memory: caught signals get their default
  // action before the program's mask is put back.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0) continue;
    if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) continue;
    action.sa_handler = SIG_DFL;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  int failure = 0;
#if defined(__linux__)
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failure = errno;
#endif
  if (failure == 0 && ::getppid() != start.parent) ::_exit(127);
  if (failure == 0 && !(moveTo(start.input, STDIN_FILENO) && moveTo(start.output, STDOUT_FILENO) &&
                        moveTo(start.error, STDERR_FILENO)))
    failure = errno;
  if (failure == 0) {
    ::sigprocmask(SIG_SETMASK, start.mask, nullptr);
    ::execve(start.file, start.argv, environ);
    failure = errno;
  }
  while (::write(start.report, &failure, sizeof failure) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

#if defined(__SANITIZE_THREAD__)
#define PELIMBRA_START_BY_FORK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELIMBRA_START_BY_FORK 1
#endif
#endif

// Starts the child that runs startInChild. Without copying the program's
// memory: the child borrows it (clone with CLONE_VM | CLONE_VFORK, as
// posix_spawn does) on a small stack of its own, and this thread waits until
// the child has run the program or given up. So the start costs the same
// whatever the program's size, and a large program is never refused the
// start for want of memory to copy (strict overcommit). Under the thread
// sanitizer, whose clone bookkeeping assumes a copy, by fork.
pid_t startChild(ChildStart& start) {
#if defined(PELIMBRA_START_BY_FORK)
  const pid_t child = ::fork();
  if (child == 0) startInChild(&start);
  return child;
#else
  constexpr std::size_t kStackBytes = std::size_t(256) << 10;
  void* const stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // The stack grows down from its end.
  const pid_t child = ::clone(startInChild, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              &start);
  const int cloneError = errno;
  ::munmap(stack, kStackBytes);  // the child has run the program or ended by now
  errno = cloneError;
  return child;
#endif
}

// Starts the program at `file` with `argv` and the standard streams moved
// to `input`, `output` and `error` (each -1: ours). The program ends with
// this process: on Linux it is sent SIGKILL when the thread that started it
// ends, which, since the runners wait for the program, is when this process
// ends, however it ends (a kill included). The parent-death signal is set in
// the child before the exec; a parent that died before that is seen by the
// child's parent no longer being this process, and the child then ends
// without running the program. The program gets this thread's signal mask
// and the default action for every signal this process catches. Returns the
// child's process id, or -1 with errno set when it could not be started (the
// exec's own error reported back through a pipe).
pid_t startProgram(const std::string& file, char* const argv[], int input, int output, int error) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  // No signal may reach the child before it has reset the handlers.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  ChildStart start;
  start.file = file.c_str();
  start.argv = argv;
  start.input = input;
  start.output = output;
  start.error = error;
  start.parent = ::getpid();
  start.mask = &previous;
  start.report = report[1];
  const pid_t child = startChild(start);
  const int startError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    errno = startError;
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

// Waits for the program, notes its peak memory (core/HelperPeakMemory.h)
// and gives its exit status.
int exitStatusOf(pid_t pid, std::uint64_t programPeakAtStartKB) {
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  noteHelperEnded(std::uint64_t(usage.ru_maxrss), programPeakAtStartKB);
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
  PipeLines(int fd, std::function<void(const char*, std::size_t)> passOn) : input_(fd), passOn_(std::move(passOn)) {}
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
  std::function<void(const char*, std::size_t)> passOn_;
  std::string pending_;
};

// Reads the program's standard output and standard error (either may be
// absent: fd -1) until both are closed. Both at once: a program that fills
// one pipe while we wait on the other would never end. The error lines go to
// `errorLines` when given, else to the log.
void copyOutputs(int outputFd, int errorFd, std::vector<std::string>* errorLines) {
  const auto keepErrorLine = [errorLines](const char* data, std::size_t size) {
    if (size > 0 && data[size - 1] == '\n') --size;
    if (size > 0 && data[size - 1] == '\r') --size;
    errorLines->emplace_back(data, size);
  };
  PipeLines streams[2] = {{outputFd, writeOutputLine},
                          {errorFd, errorLines ? std::function<void(const char*, std::size_t)>(keepErrorLine)
                                               : std::function<void(const char*, std::size_t)>(logErrorLine)}};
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
  // What the system will count into the program's peak (see exitStatusOf).
  const std::uint64_t programPeakAtStartKB = pid < 0 ? 0 : ownPeakResidentKB();
  // Only the child keeps the redirections; our write ends must close so
  // that the reader sees the end of each stream when the program ends.
  input.reset();
  output.reset();
  error.reset();
  if (pid < 0) {
    LOG_ERROR("Can not run " << quotedPathForLog(command.front()) << ": " << errorText(startError));
    return -1;
  }
  if (outputRead.get() >= 0 || errorRead.get() >= 0)
    copyOutputs(outputRead.release(), errorRead.release(), redirection.standardErrorLines);
  return exitStatusOf(pid, programPeakAtStartKB);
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
