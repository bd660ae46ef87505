// The program of the helper-ending test: runs the command given as its
// arguments with runCommand and waits for it, as a processing step waits for
// its helper program; the test kills it meanwhile.

#include "core/CommandRunner.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::vector<std::string> command(argv + 1, argv + argc);
  return runCommand(command) == 0 ? 0 : 1;
}
