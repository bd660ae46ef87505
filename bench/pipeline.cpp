// The processing chain (as far as it is built) on the 60-photo synthetic
// flight of 2000 x 1500 px, with every core: per step its wall time, CPU
// time over wall time (about the number of busy cores), peak resident memory
// and its figures (features per photo; the matching bar once matching runs;
// the dense bar once the dense step runs; the final mesh's height error
// against the true terrain once the grid and mesh step runs).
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
#include "batch/testing/FlightDenseCheck.h"
#include "batch/testing/FlightMatchCheck.h"
#include "batch/testing/FlightSurfaceCheck.h"
#include "batch/testing/FlightOrthoCheck.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "batch/testing/SyntheticFlight.h"
#include "bench/SfmPeerComparison.h"
#include "core/SystemInfo.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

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
  // Each step's peak is its own (the mark is reset at its start); the run's
  // is the highest of them and of the opening.
  std::printf("%-20s %9s %9s %12.1f\n", "whole run", "", "", double(processPeakResidentKB()) / 1024.0);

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
  if (batch.denseLayer && batch.denseLayer->getVertices() && batch.scene &&
      batch.scene->getNumEstimatedCameras() == flight.photoCount()) {
    std::vector<Eigen::Vector3d> points;
    const Eigen::Vector3d worldOffset = globalOffsetOrZero();
    for (const osg::Vec3& v : *batch.denseLayer->getVertices())
      points.push_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + worldOffset);
    const FlightDenseCheck check = checkFlightDenseCloud(flight, *batch.scene, points);
    std::printf("Dense bar: %s (%zu points, %.1f %% within 1 m of the terrain, median %.2f m above it; "
                "%.1f %% of the %zu cells seen by three photos covered)\n",
                check.passed() ? "met" : "MISSED", check.points, 100 * check.nearShare(), check.medianAboveTerrainM,
                100 * check.coveredShare(), check.seenCells);
  }
  // The final mesh over the ground three or more photos see, after the
  // similarity fit of the estimated centres onto the true ones.
  if (batch.mFinalMeshLayer && batch.scene && batch.scene->getNumEstimatedCameras() == flight.photoCount()) {
    const FlightGroundCoverage ground(flight, 1.0, 3);
    const SurfaceHeightError error = surfaceHeightError(flight, fitEstimatedOntoTrueCentres(flight, *batch.scene),
                                                        ground, *batch.mFinalMeshLayer, globalOffsetOrZero());
    std::printf("Final mesh height error: RMS %.3f m, mean %.3f m, largest %.3f m over %zu vertices above %zu "
                "cells of 1 m seen by three photos (bar: RMS 0.5 m)\n",
                error.rmsM, error.meanM, error.maxAbsM, error.vertices, ground.seenCells());
  }
  // Orthophotos: the mosaic against the true ortho.
  if (fs::exists(batch.getMosaicFile())) {
    const MosaicTruthCheck mosaic = checkMosaicAgainstTruth(flight, batch.getMosaicFile());
    std::printf("Mosaic: %d x %d px of %.2f m, NCC with the true ortho %.3f over %zu pixels\n", mosaic.cols,
                mosaic.rows, mosaic.pixelSizeX, mosaic.ncc, mosaic.pixels);
  }

  // Structure from motion: its phases, and colmap beside it on the same photos.
  reportStructureFromMotion(flight, batch, runs, work / "colmap");
  return ok ? 0 : 1;
}
