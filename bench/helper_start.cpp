// Starting a helper program from a large program: the former start (fork,
// then the parent-death signal and the exec in the child) beside the
// runner's start (runCommand: a vfork-style start that copies none of the
// program's memory), each running "true" and waiting for it, with a resident
// buffer of 1 GB (or the megabytes given) and without one. A fork copies the
// page tables of the whole program and marks every page copy-on-write, so its
// cost grows with the program's size; the runner's should not.
//
//   ./build/bench/helper_start [megabytes]

#include "bench/MedianTime.h"
#include "core/CommandRunner.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

// The former start: fork; in the child the death signal, then the exec.
void forkStart(const char* program) {
  char* const argv[] = {const_cast<char*>(program), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execve(program, argv, environ);
    ::_exit(127);
  }
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
}

void runnerStart(const char* program) { runCommand({program}); }

void compare(const char* label, const char* program) {
  const auto [fork, runner] =
      medianSecondsAlternating(15, nullptr, [&] { forkStart(program); }, nullptr, [&] { runnerStart(program); });
  std::printf("%-24s fork start %8.2f ms, runner start %8.2f ms, fork / runner %6.1f\n", label, fork * 1e3,
              runner * 1e3, runner > 0 ? fork / runner : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : 1024;
  const char* const program = "/bin/true";
  compare("no buffer", program);
  const size_t bytes = megabytes << 20;
  void* const buffer = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buffer == MAP_FAILED) {
    std::fprintf(stderr, "helper_start: can not map %zu MB\n", megabytes);
    return 1;
  }
  ::madvise(buffer, bytes, MADV_NOHUGEPAGE);  // 4 kB pages, as a program's heap mostly has
  std::memset(buffer, 1, bytes);
  compare((std::to_string(megabytes) + " MB resident").c_str(), program);
  ::munmap(buffer, bytes);
  return 0;
}
