// A resume with nothing to do looks at the dense cloud from four places
// (the meshes' check, the grid step, the ortho step's check of the mesh,
// the bits' record): the former looks, each reading the whole file, beside
// the looks through the memo (core/FingerprintMemo.h), which reads it once.
// The file is new to the memo in every run (its time moved on), as in a new
// run of the program; both sides read it from the system's cache.
//
//   ./build/bench/fingerprint_memo [megabytes]   (160: a cloud of 10 M points)

#include "bench/MedianTime.h"
#include "core/FingerprintMemo.h"
#include "core/MadeFrom.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : 160;
  constexpr int kLooks = 4;
  const QTemporaryDir folder;
  const BPath cloud = BPath(folder.path().toStdString()) / "DensePointCloud.ply";
  {
    std::ofstream out(cloud, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 24);
    for (size_t i = 0; i < megabytes; ++i) out.write(block.data(), std::streamsize(block.size()));
  }
  // The file written a minute before the memo's clock: settled.
  setFingerprintMemoClock([] {
    using namespace std::chrono;
    return std::int64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count()) +
           std::int64_t(60) * 1000000000;
  });
  const auto base = std::filesystem::last_write_time(cloud) - std::chrono::hours(1);
  int run = 0;
  std::string former, memo;
  const auto newIdentity = [&] { std::filesystem::last_write_time(cloud, base + std::chrono::seconds(++run)); };
  const auto [formerSeconds, memoSeconds] = medianSecondsAlternating(
      7, newIdentity,
      [&] {
        for (int look = 0; look < kLooks; ++look) former = fingerprintOfFile(cloud);
      },
      newIdentity,
      [&] {
        for (int look = 0; look < kLooks; ++look) memo = fingerprintOfFileOnce(cloud);
      });
  setFingerprintMemoClock(nullptr);
  std::printf("%zu MB cloud, %d looks: former %8.1f ms, memo %8.1f ms, former / memo %5.2f; same fingerprint: %s\n",
              megabytes, kLooks, formerSeconds * 1e3, memoSeconds * 1e3,
              memoSeconds > 0 ? formerSeconds / memoSeconds : 0.0, former == memo && !memo.empty() ? "yes" : "NO");
  return former == memo ? 0 : 1;
}
