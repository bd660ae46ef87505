#pragma once
// Runs one side of a benchmark in a forked child process, so that each side
// starts from the parent's memory as it was and its peak resident size and
// page faults are its own. The child's numbers come back through a pipe.
// The parent must not have started a thread before (a forked child would
// inherit pools without their threads).
//
//   const ChildRun<1> run = runInChild<1>([&] { return std::array<double, 1>{timeIt()}; }, true);
//   if (run.ok) std::printf("%.2f s, %.0f MB\n", run.values[0], run.peakMb);

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

template <std::size_t N>
struct ChildRun {
  bool ok = false;  // the child sent its numbers and exited with status 0
  std::array<double, N> values{};
  long pageFaults = 0;  // the child's minor page faults
  double peakMb = 0;    // the child's peak resident size
};

// `work` runs in the child and returns its N numbers; with `quietOutput` the
// child's standard output goes to /dev/null.
template <std::size_t N, typename Work>
ChildRun<N> runInChild(Work work, bool quietOutput) {
  ChildRun<N> run;
  int channel[2];
  if (pipe(channel) != 0) return run;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (quietOutput) {
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    }
    const std::array<double, N> values = work();
    const bool sent = write(channel[1], values.data(), sizeof values) == ssize_t(sizeof values);
    std::fflush(stdout);
    std::_Exit(sent ? 0 : 1);
  }
  close(channel[1]);
  std::array<double, N> values{};
  const bool received = read(channel[0], values.data(), sizeof values) == ssize_t(sizeof values);
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.ok = received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (run.ok) run.values = values;
  run.pageFaults = usage.ru_minflt;
  run.peakMb = double(usage.ru_maxrss) / 1024;
  return run;
}
