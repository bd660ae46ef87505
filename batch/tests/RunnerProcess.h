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
