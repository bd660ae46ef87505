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
// Every run appends one line to "runs.txt" beside the program: the process
// id, then the arguments, separated by tabs.
//
// The result of part n ("-f options-<n>.txt"): three points (n, 0, 0),
// (0, n, 0), (0, 0, 1.5) with normal (0, 0, 1) and colour (10 n, 20, 30),
// as a binary little-endian PLY of floats "options-<n>.ply" in the "-o"
// folder, and with "-pa" first the patch file "options-<n>.patch".

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

void putFloat(std::FILE* file, float value) {
  unsigned char bytes[4];
  std::memcpy(bytes, &value, 4);
  std::fwrite(bytes, 1, 4, file);
}

struct Point {
  float x, y, z;
};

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
  std::ifstream config(bin + "/fake_mmvs.cfg");
  std::string key;
  int value = 0;
  while (config >> key >> value) {
    if (key == "sleep") sleepMs = value;
    if (key == "fail") failPart = value;
    if (key == "noresult") noResultPart = value;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));

  int part = 0;
  if (std::sscanf(args["-f"].c_str(), "options-%d.txt", &part) != 1 || args["-o"].empty()) {
    std::fprintf(stderr, "fake_mmvs: bad command line\n");
    return 2;
  }
  if (part == failPart) {
    std::fprintf(stderr, "fake_mmvs: failing on part %d as asked\n", part);
    return 3;
  }
  if (part == noResultPart) return 0;

  const float n = float(part);
  const std::vector<Point> points = {{n, 0, 0}, {0, n, 0}, {0, 0, 1.5f}};
  const std::string stem = args["-o"] + "/options-" + std::to_string(part);
  if (patch) {
    std::FILE* file = std::fopen((stem + ".patch").c_str(), "wb");
    if (!file) return 4;
    std::fprintf(file, "PATCHES\r\n%zu\r\n", points.size());
    for (const Point& p : points) {
      std::fprintf(file, "PATCHS\r\n%.16f %.16f %.16f 1\r\n0.00000000 0.00000000 1.00000000 0\r\n", p.x, p.y, p.z);
      std::fprintf(file, "0.9 0.5 12 0.8\r\n2\r\n0 1\r\n0\r\n\r\n%d 20 30\r\n", 10 * part);
    }
    std::fclose(file);
  }
  std::FILE* file = std::fopen((stem + ".ply").c_str(), "wb");
  if (!file) return 4;
  std::fprintf(file,
               "ply\nformat binary_little_endian 1.0\nelement vertex %zu\n"
               "property float x\nproperty float y\nproperty float z\n"
               "property float nx\nproperty float ny\nproperty float nz\n"
               "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n",
               points.size());
  for (const Point& p : points) {
    putFloat(file, p.x);
    putFloat(file, p.y);
    putFloat(file, p.z);
    putFloat(file, 0);
    putFloat(file, 0);
    putFloat(file, 1);
    const unsigned char colour[3] = {static_cast<unsigned char>(10 * part), 20, 30};
    std::fwrite(colour, 1, 3, file);
  }
  return std::fclose(file) == 0 ? 0 : 4;
}
