// The processing chain (as far as it is built) on the 60-photo synthetic
// flight of 2000 x 1500 px, with every core: per step its wall time, CPU
// time over wall time (about the number of busy cores), peak resident memory
// and its figures (features per photo; the matching bar once matching runs).
//
//   pipeline [work folder]
//
// The flight is rendered into <work folder>/flight once and reused by later
// runs; each run copies it to <work folder>/run and processes that copy, so
// that every run starts from the photos alone. Without a work folder a
// temporary one is used and removed.
//
// After the steps: the seconds of the structure-from-motion phases and, when
// colmap is installed, colmap's sparse reconstruction of the same photos
// beside ours (in <work folder>/colmap; bench/SfmPeerComparison.h).

#include "batch/Batch.h"
#include "batch/testing/FlightMatchCheck.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "batch/testing/SyntheticFlight.h"
#include "bench/SfmPeerComparison.h"
#include "core/SystemInfo.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir temporary;
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(temporary.path().toStdString());
  const fs::path source = work / "flight", run = work / "run";

  const SyntheticFlight flight(benchFlightOptions());
  if (!fs::exists(source / "Project.pelimbra")) {
    fs::remove_all(source);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!writeFlightProject(flight, source, error)) {
      std::fprintf(stderr, "pipeline: cannot write the flight: %s\n", error.c_str());
      return 1;
    }
    std::printf("Flight of %zu photos rendered in %.1f s\n", flight.photoCount(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(run);
  if (!copyProjectFolder(source, run)) {
    std::fprintf(stderr, "pipeline: cannot copy %s to %s\n", source.c_str(), run.c_str());
    return 1;
  }

  HeadlessProject project(0);
  project.setBinFolder(PELIMBRA_MMVS_FOLDER);
  std::string error;
  if (!project.open(run, error)) {
    std::fprintf(stderr, "pipeline: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu photos of %d x %d px, %u hardware threads, %llu MB\n", flight.photoCount(),
              flight.options().widthPx, flight.options().heightPx, hardwareThreadCount(),
              (unsigned long long)totalPhysicalMemoryMB());
  std::vector<StepRun> runs;
  const bool ok = project.runChain(&runs);
  std::printf("%-20s %9s %9s %12s  %s\n", "step", "wall s", "cpu/wall", "peak MB", "figures");
  for (const StepRun& step : runs)
    std::printf("%-20s %9.2f %9.2f %12.1f  %s%s\n", step.name.c_str(), step.cost.wallSeconds, step.cost.cpuOverWall(),
                double(step.cost.peakMemoryKB) / 1024.0, step.ok ? "" : "FAILED; ", step.figures.c_str());

  const Batch& batch = project.batch();
  if (batch.featureMatcher && batch.featureMatcher->getNumImages() == flight.photoCount()) {
    const FlightMatchCheck check = checkFlightMatches(flight, batch.imageFeatures, *batch.featureMatcher);
    size_t least = check.pairs.empty() ? 0 : check.pairs.front().matches;
    double worstShare = 1;
    for (const PairMatchTruth& pair : check.pairs) {
      least = std::min(least, pair.matches);
      worstShare = std::min(worstShare, pair.shareWithin());
    }
    std::printf("Matching bar: %s over %zu pairs overlapping by half (fewest matches %zu, worst share within 2 px %.3f)\n",
                check.passed ? "met" : "MISSED", check.pairs.size(), least, worstShare);
  }

  // Structure from motion: its phases, and colmap beside it on the same photos.
  reportStructureFromMotion(flight, batch, runs, work / "colmap");
  return ok ? 0 : 1;
}
