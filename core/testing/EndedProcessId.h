#pragma once
// Test helper: the id of a process that has ended and been collected, so
// that no process has it (until the system hands it out again, which takes
// a while): the owner of a claim whose run is truly gone.
//
//   owner.pid = endedProcessId();

#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

// -1 when no process could be started.
inline long long endedProcessId() {
  std::string program = "/bin/true";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return pid;
}
