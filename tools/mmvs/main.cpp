// mmvs: dense multi-view matching of one part folder of the dense step.

#include "MmvsRun.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return runMmvs(arguments, std::cout, std::cerr);
}
