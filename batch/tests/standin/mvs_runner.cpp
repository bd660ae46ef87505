// One assisting machine of the dense work folders in the batch tests: runs
// the batch's runner on a work folder with a given matcher program.
//   mvs_runner <work folder> <matcher program>
// Exit status 0 when the runner returned true, 1 otherwise.

#include "batch/MvsWorkFolders.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mvs_runner <work folder> <matcher program>\n");
    return 2;
  }
  MvsRunnerSettings settings;
  settings.matcher = argv[2];
  settings.preparationPoll = std::chrono::milliseconds(20);
  std::vector<BPath> results;
  return runMvsWorkFolders(false, argv[1], results, nullptr, settings) ? 0 : 1;
}
