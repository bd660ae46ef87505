#pragma once
// The headless runner as a child process, for the flight tests that kill it
// midway and run it again or run it on a read-only view of the project, and
// a file's bytes and time to compare a file before and after such a rerun.
//
//   const int status = runRunner(project, {"--kill-when", "features", ".MivuFeatures", "6"}, output);

#include "core/BPath.h"
#include "core/CommandRunner.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Runs the runner on `project` through `lastStep`, with two threads, the log
// echoed into `output` and `extra` arguments after the others; its exit
// status (128 + the signal when it was killed).
inline int runRunner(const BPath& project, const std::vector<std::string>& extra, const BPath& output,
                     const std::string& lastStep = "Structure from motion") {
  std::vector<std::string> command = {PELIMBRA_PROJECT_RUNNER, project.string(), "--threads", "2", "--echo",
                                      "--last-step", lastStep, "--bin", PELIMBRA_MMVS_FOLDER};
  command.insert(command.end(), extra.begin(), extra.end());
  CommandRedirection redirection;
  redirection.standardOutput = output;
  return runCommand(command, redirection);
}

// Runs the runner as runRunner does, on a read-only view of `project`: the
// folder bind-mounted at `view` (made when missing) and the mount made
// read-only, in a mount namespace of the runner's process alone, so that
// nothing else sees the mount and it ends with the runner. The runner's exit
// status; none when this system gives a process no mount namespace of its
// own (no privilege for it). As root, the read-only mount is what stops a
// write (file modes do not).
inline std::optional<int> runRunnerOnReadOnlyView(const BPath& project, const BPath& view, const BPath& output,
                                                  const std::string& lastStep) {
  constexpr int kNoReadOnlyView = 99;
  std::error_code error;
  std::filesystem::create_directories(view, error);
  const std::string source = project.string(), target = view.string();
  std::vector<std::string> command = {PELIMBRA_PROJECT_RUNNER, target,   "--threads", "2", "--echo", "--last-step",
                                      lastStep,                "--bin", PELIMBRA_MMVS_FOLDER};
  std::vector<char*> arguments;
  for (std::string& argument : command) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      ::_exit(kNoReadOnlyView);
    ::dup2(out, STDOUT_FILENO);
    ::execv(arguments.front(), arguments.data());
    ::_exit(127);
  }
  ::close(out);
  if (child < 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoReadOnlyView) return std::nullopt;
  return WEXITSTATUS(status);
}

// Two runners started at the same moment on `project` through `lastStep`,
// their logs echoed into `outputs`; their exit statuses.
struct TwoRunnerStatus {
  int status[2] = {-1, -1};
};
inline TwoRunnerStatus runTwoRunnersTogether(const BPath& project, const BPath (&outputs)[2],
                                             const std::string& lastStep) {
  TwoRunnerStatus result;
  std::thread first([&] { result.status[0] = runRunner(project, {}, outputs[0], lastStep); });
  std::thread second([&] { result.status[1] = runRunner(project, {}, outputs[1], lastStep); });
  first.join();
  second.join();
  return result;
}

// Runners started at the same moment on `project` through `lastStep`, one
// per output file, their logs echoed there; their exit statuses in order.
inline std::vector<int> runRunnersTogether(const BPath& project, const std::vector<BPath>& outputs,
                                           const std::string& lastStep) {
  std::vector<int> statuses(outputs.size(), -1);
  std::vector<std::thread> runs;
  for (size_t i = 0; i < outputs.size(); ++i)
    runs.emplace_back([&, i] { statuses[i] = runRunner(project, {}, outputs[i], lastStep); });
  for (std::thread& run : runs) run.join();
  return statuses;
}

// How often `part` occurs in `text` (a runner's output).
inline size_t countOccurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
  return count;
}

struct FileState {
  std::string bytes;
  std::filesystem::file_time_type time;
};
