// project_runner: runs a project's processing chain headless.
//
//   project_runner <project folder> [--threads N] [--echo]
//                  [--kill-when <sub-folder> <file-name end> <count>]
//                  [--kill-when-rewritten <file>]
//                  [--kill-when-running <program> <sub-folder> <file>]
//                  [--kill-after-line <text>]
//                  [--last-step <step name>] [--bin <folder>]
//
// --echo copies every log line to standard output. --kill-when starts a
// watcher thread that ends the process by SIGKILL as soon as the project's
// <sub-folder> holds <count> files whose names end with <file-name end>
// (e.g. "features .MivuFeatures 6"): a crash at a chosen point of a step,
// for the resume tests. --kill-when-rewritten does the same as soon as the
// project's <file> (e.g. "data/Scene.MivuScene") is replaced or written
// for the first time after the start (its modification time changes).
// Both file conditions are looked at by the watcher and after every log
// line, so that a step that logs on after writing the file stops there.
// --kill-when-running does the same as soon as a helper program of the
// runner (a process of its group whose program file is named <program>) runs
// with the project's <sub-folder> among its arguments while <sub-folder>
// holds no <file> yet (e.g. "mmvs mvs/DensePointCloud/mmvs_0001
// options-1.ply": the dense matcher at work on that part, its result not
// written); the program is stopped (SIGSTOP) the moment it is seen, so that
// it writes nothing more, and the file is looked for once more before the
// kill. --kill-after-line does the same right after the runner logs a line
// that holds <text>, on the thread that logs it, before that thread goes on
// (e.g. "Saving Scene: " and the original scene's name: a kill between two
// saves that no file marks).
// With a kill condition the runner leads a process group of its own and
// the kill takes the whole group, its helper programs too, as a crash of the
// machine would.
// --last-step stops the chain after the step of that name (e.g. "Structure
// from motion"). --bin names the folder of the helper programs (the dense
// matcher "mmvs").
//
// After the chain it prints a line per step run: its name, "done" or
// "FAILED", its wall time, the peak resident memory reached while it ran
// (each step's own: the mark is reset at its start) and its figures; then a
// line with the whole run's time and the process's peak over the whole run
// (opening and every step), which a measure from outside the process would
// not tell, since the resets leave it only the last step's peak.
// The runner's peak leaves out the helper programs it waits for (the dense
// matcher): a step that ran helpers ends its line with "; helpers: <n>,
// peak <MB>", the highest peak of a helper that ended during the step, and
// a last line "helpers over the whole run: ..." says the same for the run.
// The system reports a helper's peak only together with the runner's peak
// at the helper's start (core/HelperPeakMemory.h): a helper that stayed below
// that is counted as "at most the runner's peak" instead.
// --threads N sizes the pool the steps run their tasks on (default: the
// hardware threads), which also bounds the photos detected at once.
//
// --help (or -h) prints the usage line to standard output. Nothing is
// created in the project folder unless it holds a project that opens.
//
// Exit status: 0 the chain ran to its end (or --help); 1 a step failed; 2 bad
// arguments or a project that cannot be opened; 3 a question was asked that
// no script answers.

#include "batch/testing/ProjectRunner.h"
#include "core/HelperPeakMemory.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

size_t countFilesEndingWith(const fs::path& folder, const std::string& end) {
  size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) ++count;
  }
  return count;
}

// The file's modification time; none when it does not exist (or no file is named).
std::optional<fs::file_time_type> writeTime(const fs::path& file) {
  std::error_code ec;
  if (file.empty()) return std::nullopt;
  const fs::file_time_type time = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return time;
}

int usage(std::ostream& out = std::cerr, int status = 2) {
  out << "usage: project_runner <project folder> [--threads N] [--echo] "
               "[--kill-when <sub-folder> <file-name end> <count>] [--kill-when-rewritten <file>] "
               "[--kill-when-running <program> <sub-folder> <file>] [--kill-after-line <text>] "
               "[--last-step <step name>] [--bin <folder>]\n";
  return status;
}

// A helper program seen at work.
struct RunningHelper {
  pid_t pid = 0;
};

// "812.4 MB", the peak of a step or of the run.
std::string megabytesText(std::uint64_t kb) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << double(kb) / 1024.0 << " MB";
  return text.str();
}

// "2, peak 700.1 MB", "20, peak 35.0 MB (19 others at most the runner's
// peak)" or "3, each at most the runner's peak"; empty when no helper ended.
std::string helpersText(const HelperPeak& helpers) {
  if (helpers.ended == 0) return std::string();
  std::ostringstream text;
  text << helpers.ended;
  if (helpers.belowProgram == helpers.ended) {
    text << ", each at most the runner's peak";
  } else {
    text << ", peak " << megabytesText(helpers.knownPeakKB);
    if (helpers.belowProgram > 0) text << " (" << helpers.belowProgram << " others at most the runner's peak)";
  }
  return text.str();
}

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process of the process group `group` whose program file is named
// `program` and that has `argument` among its arguments; none when there is
// no such process (one that ends while it is looked at counts as none).
std::optional<RunningHelper> findHelper(pid_t group, const std::string& program, const std::string& argument) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), last; !ec && it != last; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::strtol(name.c_str(), nullptr, 10));
    if (getpgid(pid) != group) continue;
    const std::string line = fileText(it->path() / "cmdline");
    std::vector<std::string> args;
    for (size_t start = 0; start < line.size();) {
      const size_t end = line.find('\0', start);
      args.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (args.empty() || fs::path(args.front()).filename() != program) continue;
    if (std::find(args.begin() + 1, args.end(), argument) != args.end()) return RunningHelper{pid};
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) return usage();
  // An option in the project's place is no project folder (nothing is made in a folder "--help").
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") return usage(std::cout, 0);
  if (first.empty() || first[0] == '-') return usage();
  const fs::path project = argv[1];
  size_t threads = 0;
  bool echo = false;
  fs::path killFolder;
  std::string killEnd;
  size_t killCount = 0;
  fs::path rewrittenFile;
  std::string runningProgram;
  fs::path runningFolder;
  std::string runningFile;
  std::string killLine;
  size_t lastStep = HeadlessProject::wholeChain;
  fs::path binFolder;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = size_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--echo") {
      echo = true;
    } else if (arg == "--kill-when" && i + 3 < argc) {
      killFolder = project / argv[i + 1];
      killEnd = argv[i + 2];
      killCount = size_t(std::strtoul(argv[i + 3], nullptr, 10));
      i += 3;
    } else if (arg == "--kill-when-rewritten" && i + 1 < argc) {
      rewrittenFile = project / argv[++i];
    } else if (arg == "--kill-when-running" && i + 3 < argc) {
      runningProgram = argv[i + 1];
      runningFolder = fs::absolute(project / argv[i + 2]).lexically_normal();
      runningFile = argv[i + 3];
      i += 3;
    } else if (arg == "--kill-after-line" && i + 1 < argc) {
      killLine = argv[++i];
      if (killLine.empty()) return usage();
    } else if (arg == "--last-step" && i + 1 < argc) {
      lastStep = chainStepIndex(argv[++i]);
      if (lastStep == HeadlessProject::wholeChain) return usage();
    } else if (arg == "--bin" && i + 1 < argc) {
      binFolder = argv[++i];
    } else {
      return usage();
    }
  }

  std::atomic<bool> stopWatching{false};
  std::thread watcher;
  const std::optional<fs::file_time_type> startTime = writeTime(rewrittenFile);
  auto fileConditionDue = [&] {
    if (killCount > 0 && countFilesEndingWith(killFolder, killEnd) >= killCount) return true;
    if (rewrittenFile.empty()) return false;
    const std::optional<fs::file_time_type> time = writeTime(rewrittenFile);
    return time && time != startTime;
  };
  bool ownGroup = false;
  auto killRun = [&] { kill(ownGroup ? -getpid() : getpid(), SIGKILL); };
  if (killCount > 0 || !rewrittenFile.empty() || !runningProgram.empty() || !killLine.empty()) {
    // The group of this process and the programs it starts; only when this
    // process leads it (else the kill would reach whoever started the runner).
    ownGroup = setpgid(0, 0) == 0 && getpgrp() == getpid();
    watcher = std::thread([&] {
      const std::string folderArgument = runningFolder.string();
      while (!stopWatching) {
        bool due = fileConditionDue();
        if (!due && ownGroup && !runningProgram.empty() && fs::is_directory(runningFolder) &&
            !fs::exists(runningFolder / runningFile)) {
          if (const std::optional<RunningHelper> helper = findHelper(getpid(), runningProgram, folderArgument)) {
            // Frozen first, so that nothing it writes can come between the
            // look at its file and the kill.
            kill(helper->pid, SIGSTOP);
            if (!fs::exists(runningFolder / runningFile)) {
              std::cout << "project_runner: killing while " << runningProgram << " (process " << helper->pid
                        << ") works in " << folderArgument << std::endl;
              due = true;
            } else {
              kill(helper->pid, SIGCONT);
            }
          }
        }
        if (due) killRun();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }

  int status = 0;
  {
    HeadlessProject runner(threads, echo);
    if (!binFolder.empty()) runner.setBinFolder(binFolder);
    // The file conditions are also looked at after every log line, on the
    // thread that logs it: a step that writes the file and logs on does not
    // get past its next line, however late the watcher thread is scheduled
    // on a busy machine.
    if (killCount > 0 || !rewrittenFile.empty() || !killLine.empty())
      runner.setAfterLogLine([&](const std::string& line) {
        if (fileConditionDue() || (!killLine.empty() && line.find(killLine) != std::string::npos)) killRun();
      });
    std::string error;
    if (!runner.open(project, error)) {
      std::cerr << "project_runner: " << error << "\n";
      status = 2;
    } else {
      std::vector<StepRun> runs;
      const bool ok = runner.runChain(&runs, lastStep);
      double seconds = 0;
      for (const StepRun& run : runs) {
        std::cout << run.name << ": " << (run.ok ? "done" : "FAILED") << ", " << run.cost.wallSeconds << " s, peak "
                  << megabytesText(run.cost.peakMemoryKB) << (run.cost.peakIsStepOwn ? "" : " (of the run so far)")
                  << "; " << run.figures;
        const std::string helpers = helpersText(run.cost.helpers);
        if (!helpers.empty()) std::cout << "; helpers: " << helpers;
        std::cout << "\n";
        seconds += run.cost.wallSeconds;
      }
      std::cout << "whole run: " << seconds << " s, peak " << megabytesText(processPeakResidentKB()) << "\n";
      const std::string helpers = helpersText(helperPeakOfProcess());
      if (!helpers.empty()) std::cout << "helpers over the whole run: " << helpers << "\n";
      status = ok ? 0 : 1;
    }
  }
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) status = 3;
  stopWatching = true;
  if (watcher.joinable()) watcher.join();
  return status;
}
