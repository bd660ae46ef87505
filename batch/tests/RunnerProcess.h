#pragma once
// The headless runner as a child process, for the flight tests that kill it
// midway and run it again, and a file's bytes and time to compare a file
// before and after such a rerun.
//
//   const int status = runRunner(project, {"--kill-when", "features", ".MivuFeatures", "6"}, output);

#include "core/BPath.h"
#include "core/CommandRunner.h"

#include <filesystem>
#include <string>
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

struct FileState {
  std::string bytes;
  std::filesystem::file_time_type time;
};
