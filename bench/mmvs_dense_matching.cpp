// The dense matcher on a generated part: all cores against one, with points
// per second, stage times, peak memory, accuracy and completeness; and the
// rule that leaves cells to earlier references (a cell holding an agreeing
// point an earlier reference wrote) against the former one (any cell an
// earlier reference's depth map agrees with), on all cores: points, points
// per reference cell, the share of the cells each test rejects, the
// reference cells holding a point and the points closer than a quarter cell.
//
//   mmvs_dense_matching [photos [megapixels [level [workers,...]]]]   (default 20 12 2)
//
// The optional list adds runs with those worker counts (e.g. 2,4). Each run
// prints its stage times with the cores each stage kept busy (processor time
// over wall time) and the machine's load average before it: other work on
// the machine takes cores from the all-core run first.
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
#include <utility>
#include <vector>

namespace {

struct RunResult {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMb = 0;
  double loadBefore = 0;  // one-minute load average of the machine
  bool ok = false;
};

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void printStage(const char* name, double seconds, double cpuSeconds) {
  std::printf(", %s %.2f s (%.1f cores)", name, seconds, seconds > 0 ? cpuSeconds / seconds : 0.0);
}

// One line of what became of the reference cells.
void printCells(const DenseCellCounts& cells, size_t points) {
  const double all = double(std::max<size_t>(1, cells.cells));
  std::printf("    %zu reference cells, %.3f points per cell; shares of the cells: %.3f kept, %.3f merged, %.3f owned by "
              "earlier references, %.3f without depth; rejected %.3f views, %.3f correlation, %.3f angle, %.3f plane\n",
              cells.cells, double(points) / all, double(cells.kept) / all, double(cells.merged) / all,
              double(cells.owned) / all, double(cells.withoutDepth) / all, double(cells.views) / all,
              double(cells.correlation) / all, double(cells.angle) / all, double(cells.plane) / all);
}

RunResult runChild(const SyntheticPart& part, int workers, CellOwnership ownership = CellOwnership::writtenPoints) {
  std::fflush(stdout);
  RunResult result;
  result.loadBefore = loadAverage();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::ostringstream messages;
    DenseMatchingStats stats;
    const int status = runMmvs({"-f", part.optionsName, "-i", part.imageList, "-c", part.cameraFile, "-s",
                                part.partFolder, "-o", part.partFolder, "-u", std::to_string(workers), "-pa"},
                               messages, std::cerr, &stats, ownership);
    std::printf("  %d workers", workers);
    printStage("load", stats.loadSeconds, stats.loadCpuSeconds);
    printStage("coarse pass", stats.coarseSeconds, stats.coarseCpuSeconds);
    printStage("depth maps", stats.depthSeconds, stats.depthCpuSeconds);
    printStage("fusion", stats.fusionSeconds, stats.fusionCpuSeconds);
    printStage("writing", stats.writeSeconds, stats.writeCpuSeconds);
    std::printf("\n");
    printCells(stats.cells, stats.cells.kept);
    std::fflush(stdout);
    std::_Exit(status);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  result.peakMb = double(usage.ru_maxrss) / 1024;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

void printRun(const char* name, const RunResult& run, size_t points) {
  std::printf("%s %.2f s (%.0f points/s), %.1f cores busy, peak %.0f MB, machine load before %.2f\n", name,
              run.seconds, double(points) / run.seconds, run.cpuSeconds / run.seconds, run.peakMb, run.loadBefore);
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
  const DenseAccuracy quality = measureDenseAccuracy(part, points);
  std::printf("  former rule:\n");
  const RunResult former = runChild(part, cores, CellOwnership::earlierDepthMaps);
  std::vector<PatchRecord> formerPoints;
  if (!former.ok || !readPatchRecords(part.partFolder + "/options-1.patch", formerPoints, error)) {
    std::fprintf(stderr, "The run with the former rule failed %s\n", error.c_str());
    return 1;
  }
  const DenseAccuracy formerQuality = measureDenseAccuracy(part, formerPoints);
  const RunResult one = runChild(part, 1);
  std::vector<std::pair<int, RunResult>> others;
  if (argc > 4) {
    std::istringstream counts(argv[4]);
    for (std::string count; std::getline(counts, count, ',');) {
      const int workers = std::atoi(count.c_str());
      if (workers > 0) others.emplace_back(workers, runChild(part, workers));
    }
  }
  const double workingPixels = double(options.strips * options.photosPerStrip) * (options.width >> level) *
                               (options.height >> level);
  const double memoryTargetMb = (100 * workingPixels) / 1048576 + 500;
  std::printf("%zu points\n", points.size());
  const std::string allName = std::to_string(cores) + " cores:";
  printRun(allName.c_str(), all, points.size());
  printRun("1 core: ", one, points.size());
  for (const auto& [workers, run] : others) {
    const std::string name = std::to_string(workers) + " workers:";
    printRun(name.c_str(), run, points.size());
    std::printf("  speed-up over 1 core %.2f\n", one.seconds / run.seconds);
  }
  std::printf("speed-up %.2f (target %.2f); peak memory target %.0f MB\n", one.seconds / all.seconds,
              0.6 * std::min(cores, 8), memoryTargetMb);
  // Other work on the machine takes cores from the all-core run first.
  if (all.loadBefore > 1 || one.loadBefore > 1)
    std::printf("the machine was busy (load average above 1 before a run): the speed-up is not reliable\n");
  std::printf("accuracy: %.4f within 0.5 %%, %.4f beyond 5 %%; completeness %.4f; %.2f points per filled 2 m cell "
              "(one per csize^2 pixels: %.2f); median normal error %.2f deg; mean colour error %.2f\n",
              quality.withinHalfPercent, quality.beyondFivePercent, quality.completeness, quality.pointsPerFilledCell,
              quality.expectedPerCell, quality.medianNormalErrorDeg, quality.meanColourError);
  auto printRule = [](const char* name, size_t count, const RunResult& run, const DenseAccuracy& q) {
    std::printf("%s: %zu points, %.2f s, peak %.0f MB; %.4f within 0.5 %%; %.4f of the reference cells hold a point "
                "(%zu of %zu); %zu pairs closer than a quarter cell (closest %.3f cells)\n",
                name, count, run.seconds, run.peakMb, q.withinHalfPercent, q.referenceCells.share(),
                q.referenceCells.heldCells, q.referenceCells.seenCells, q.spacing.closePairs, q.spacing.smallestRatio);
  };
  std::printf("cells left to earlier references, %d cores (the cell lines above give each test's share):\n", cores);
  printRule("  written points (this rule)", points.size(), all, quality);
  printRule("  earlier depth maps (former)", formerPoints.size(), former, formerQuality);
  std::printf("  points: %.2f times the former rule's\n", double(points.size()) / double(std::max<size_t>(1, formerPoints.size())));
  std::filesystem::remove_all(root);
  return 0;
}
