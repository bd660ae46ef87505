// One of the runs of the claim race test. Arguments: the claim file and
// "take" (takeProcessClaim) or "release" (releaseEndedProcessClaim, then
// createProcessClaim, as the ortho blocks do). Waits until its standard
// input ends (the start shared by all runs), makes its attempt, prints
// "Claimed <pid>", "Taken <pid>" or "Failed <pid>", and then keeps running
// (so that its claim stays the claim of a running process) until
// descriptor 3 ends.

#include "core/ProcessClaim.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

namespace {

void waitForEnd(int fd) {
  char buffer[64];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "take") != 0 && std::strcmp(argv[2], "release") != 0)) {
    std::cerr << "usage: process_claim_taker <claim file> take|release" << std::endl;
    return 2;
  }
  const BPath claim = argv[1];
  waitForEnd(STDIN_FILENO);
  ProcessClaimResult result = ProcessClaimResult::Failed;
  if (std::strcmp(argv[2], "take") == 0) {
    result = takeProcessClaim(claim);
  } else if (releaseEndedProcessClaim(claim) != EndedClaimResult::Failed) {
    result = createProcessClaim(claim);
  }
  const char* const names[] = {"Claimed", "Taken", "Failed"};
  std::cout << names[int(result)] << " " << ::getpid() << std::endl;
  waitForEnd(3);
  return 0;
}
