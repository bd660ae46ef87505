// The dense matcher on a generated part: all cores against one, with points
// per second, stage times, peak memory, accuracy and completeness.
//
//   mmvs_dense_matching [photos [megapixels [level]]]   (default 20 12 2)
//
// Targets: the speed-up of all cores over one at least 0.6 times the core
// count (up to 8); peak memory at most 100 bytes per photo pixel at the
// working level plus 500 MB. Each run is a child process, so that its peak
// memory is its own.

#include "DenseAccuracy.h"
#include "DenseMatching.h"
#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

struct RunResult {
  double seconds = 0;
  double peakMb = 0;
  bool ok = false;
};

RunResult runChild(const SyntheticPart& part, int workers) {
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::ostringstream messages;
    DenseMatchingStats stats;
    const int status = runMmvs({"-f", part.optionsName, "-i", part.imageList, "-c", part.cameraFile, "-s",
                                part.partFolder, "-o", part.partFolder, "-u", std::to_string(workers), "-pa"},
                               messages, std::cerr, &stats);
    std::printf("  %d workers: load %.2f s, coarse pass %.2f s, depth maps %.2f s, fusion %.2f s\n", workers,
                stats.loadSeconds, stats.coarseSeconds, stats.depthSeconds, stats.fusionSeconds);
    std::fflush(stdout);
    std::_Exit(status);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  RunResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakMb = double(usage.ru_maxrss) / 1024;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  const double megapixels = argc > 2 ? std::atof(argv[2]) : 12;
  const int level = argc > 3 ? std::atoi(argv[3]) : 2;

  SyntheticPartOptions options;
  options.width = int(std::sqrt(megapixels * 1e6 * 4 / 3)) / 16 * 16;
  options.height = options.width * 3 / 4;
  options.focalPx = options.width;
  options.strips = photos >= 4 ? 2 : 1;
  options.photosPerStrip = photos / options.strips;
  options.photoSpacingM = options.flyingHeightM * options.height / options.focalPx / 3;  // 67 % forward overlap
  options.stripSpacingM = options.flyingHeightM * options.width / options.focalPx * 0.4;  // 60 % side overlap
  options.level = level;
  const std::string root = (std::filesystem::temp_directory_path() / ("mmvs_bench_" + std::to_string(getpid()))).string();
  std::printf("Generating %d photos of %d x %d px (level %d) in %s\n", options.strips * options.photosPerStrip,
              options.width, options.height, level, root.c_str());
  const SyntheticPart part = makeSyntheticPart(root, options);

  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const RunResult all = runChild(part, cores);
  std::vector<PatchRecord> points;
  std::string error;
  if (!all.ok || !readPatchRecords(part.partFolder + "/options-1.patch", points, error)) {
    std::fprintf(stderr, "The run failed %s\n", error.c_str());
    return 1;
  }
  const RunResult one = runChild(part, 1);
  const DenseAccuracy quality = measureDenseAccuracy(part, points);
  const double workingPixels = double(options.strips * options.photosPerStrip) * (options.width >> level) *
                               (options.height >> level);
  const double memoryTargetMb = (100 * workingPixels) / 1048576 + 500;
  std::printf("%zu points\n", points.size());
  std::printf("%d cores: %.2f s (%.0f points/s), peak %.0f MB\n", cores, all.seconds, double(points.size()) / all.seconds,
              all.peakMb);
  std::printf("1 core:  %.2f s (%.0f points/s), peak %.0f MB\n", one.seconds, double(points.size()) / one.seconds,
              one.peakMb);
  std::printf("speed-up %.2f (target %.2f); peak memory target %.0f MB\n", one.seconds / all.seconds,
              0.6 * std::min(cores, 8), memoryTargetMb);
  std::printf("accuracy: %.4f within 0.5 %%, %.4f beyond 5 %%; completeness %.4f; %.2f points per filled 2 m cell "
              "(one per csize^2 pixels: %.2f); median normal error %.2f deg; mean colour error %.2f\n",
              quality.withinHalfPercent, quality.beyondFivePercent, quality.completeness, quality.pointsPerFilledCell,
              quality.expectedPerCell, quality.medianNormalErrorDeg, quality.meanColourError);
  std::filesystem::remove_all(root);
  return 0;
}
