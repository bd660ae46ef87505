// A stand-in for the dense matcher in the batch tests: it takes the
// matcher's command line, records each run, waits a little and writes a
// small result for the part, as the real matcher would.
//
// Behaviour from "fake_mmvs.cfg" beside the program (as it was started, so a
// link in a test's bin folder reads that folder's file), one "key value" per
// line:
//   sleep <ms>      wait before writing (default 0)
//   fail <part>     exit 3 on that part, writing nothing
//   noresult <part> exit 0 on that part, writing nothing
//   empty <part>    exit 0 on that part (0: on every part), writing results
//                   without a point, as the matcher does when it
//                   reconstructs nothing
//   hold <part>     on that part, wait until a file "release" exists beside
//                   the program (after recording the run), so that a test
//                   acts while the matcher runs
// Every run appends one line to "runs.txt" beside the program: the process
// id, then the arguments, separated by tabs.
//
// The result of part n ("-f options-<n>.txt"): three points (n, 0, 0),
// (0, n, 0), (0, 0, 1.5) with normal (0, 0, 1) and colour (10 n, 20, 30),
// written by the matcher's own writer into the "-o" folder: "options-<n>.ply"
// and, with "-pa", "options-<n>.patch".

#include "MvsOutputFiles.h"
#include "MvsPoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void appendRecord(const std::string& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) std::perror("runs.txt");
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  bool patch = false;
  std::string line = std::to_string(getpid());
  for (int i = 1; i < argc; ++i) {
    line += "\t";
    line += argv[i];
    const std::string arg = argv[i];
    if (arg == "-pa") {
      patch = true;
    } else if (arg.size() == 2 && arg[0] == '-' && i + 1 < argc) {
      args[arg] = argv[i + 1];
      line += "\t";
      line += argv[++i];
    }
  }
  const std::string bin = folderOf(argv[0]);
  appendRecord(bin + "/runs.txt", line);

  int sleepMs = 0;
  int failPart = -1;
  int noResultPart = -1;
  int emptyPart = -1;
  int holdPart = -1;
  std::ifstream config(bin + "/fake_mmvs.cfg");
  std::string key;
  int value = 0;
  while (config >> key >> value) {
    if (key == "sleep") sleepMs = value;
    if (key == "fail") failPart = value;
    if (key == "noresult") noResultPart = value;
    if (key == "empty") emptyPart = value;
    if (key == "hold") holdPart = value;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));

  int part = 0;
  if (std::sscanf(args["-f"].c_str(), "options-%d.txt", &part) != 1 || args["-o"].empty()) {
    std::fprintf(stderr, "fake_mmvs: bad command line\n");
    return 2;
  }
  while (part == holdPart && !std::ifstream(bin + "/release")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (part == failPart) {
    std::fprintf(stderr, "fake_mmvs: failing on part %d as asked\n", part);
    return 3;
  }
  if (part == noResultPart) return 0;

  // The matcher's own writer, so the files are laid out as the matcher's.
  const double n = double(part);
  const bool empty = emptyPart == 0 || part == emptyPart;
  std::vector<MvsPoint> points(empty ? 0 : 3);
  if (!empty) {
    points[0].position = {n, 0, 0};
    points[1].position = {0, n, 0};
    points[2].position = {0, 0, 1.5};
  }
  for (MvsPoint& point : points) {
    point.normal = {0, 0, 1};
    point.colour = {static_cast<std::uint8_t>(10 * part), 20, 30};
    point.correlation = 0.9f;
    point.agreeingShare = 0.5f;
    point.widestAngleDeg = 12;
    point.meanCorrelation = 0.8f;
    point.visibleImages = {0, 1};
  }
  const std::string stem = args["-o"] + "/options-" + std::to_string(part);
  std::string error;
  if (!writeMvsResults(points, stem + ".ply", patch ? stem + ".patch" : std::string(), error)) {
    std::fprintf(stderr, "fake_mmvs: %s\n", error.c_str());
    return 4;
  }
  return 0;
}
