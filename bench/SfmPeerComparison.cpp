// Our structure from motion timed by phase and set beside colmap's on the
// same photos.

#include "bench/SfmPeerComparison.h"

#include "batch/Batch.h"
#include "batch/testing/SyntheticFlight.h"
#include "bench/ColmapPeer.h"
#include "core/SystemInfo.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// The target: our three steps in at most this share of colmap's time.
constexpr double targetTimeRatio = 0.5;

// Returns the first run with that exact name, or nullptr when none has it; the caller counts a
// missing detection or matching run as zero seconds.
const StepRun* findRun(const std::vector<StepRun>& runs, const std::string& name) {
  for (const StepRun& run : runs)
    if (run.name == name) return &run;
  return nullptr;
}

// Camera centres against the flight's truth, photos matched by file name.
struct CentreFigures {
  // Only centres whose file name matches a flight photo are counted; the others are dropped before
  // either RMS is taken.
  size_t cameras = 0;
  double rmsM = 0;        // as given
  double fittedRmsM = 0;  // after the similarity that best maps them onto the GPS positions
};

// Builds a file-name-to-index map of the flight's photos; when two photos share a name, the later
// index wins. With no matching names it returns all zeros.
CentreFigures centreFigures(const SyntheticFlight& flight, const std::map<std::string, Eigen::Vector3d>& centres) {
  CentreFigures figures;
  std::map<std::string, size_t> photoByName;
  for (size_t i = 0; i < flight.photoCount(); ++i) photoByName[flight.photo(i).fileName] = i;
  std::vector<size_t> photos;
  std::vector<Eigen::Vector3d> given;
  for (const auto& [name, centre] : centres) {
    const auto photo = photoByName.find(name);
    if (photo == photoByName.end()) continue;
    photos.push_back(photo->second);
    given.push_back(centre);
  }
  figures.cameras = photos.size();
  if (photos.empty()) return figures;

  // Relative to the block origin, so that the fit works on small numbers.
  const Eigen::Vector3d origin = flight.blockOrigin();
  const Eigen::Index n = Eigen::Index(photos.size());
  Eigen::Matrix3Xd from(3, n), gps(3, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    from.col(i) = given[size_t(i)] - origin;
    gps.col(i) = flight.photo(photos[size_t(i)]).gpsFrame - origin;
  }
  // Umeyama with scaling fits rotation, translation and scale from the given centres onto the GPS
  // positions, not onto the truth, and needs at least three points. With one or two cameras the
  // identity is used, so fittedRmsM equals rmsM.
  const Eigen::Matrix4d gpsFromGiven = n >= 3 ? Eigen::Matrix4d(Eigen::umeyama(from, gps, true))
                                              : Eigen::Matrix4d(Eigen::Matrix4d::Identity());
  double sum = 0, fittedSum = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    const Eigen::Vector3d truth = flight.photo(photos[size_t(i)]).centre - origin;
    sum += (from.col(i) - truth).squaredNorm();
    // The 4x4 similarity acts on the homogeneous centre, and head<3> takes the mapped point back
    // out. The error is always measured against the true centre.
    fittedSum += ((gpsFromGiven * from.col(i).homogeneous()).head<3>() - truth).squaredNorm();
  }
  // Root of the mean squared distance: two cameras 3 m and 4 m off give sqrt((9 + 16) / 2) ≈ 3.54
  // m.
  figures.rmsM = std::sqrt(sum / double(n));
  figures.fittedRmsM = std::sqrt(fittedSum / double(n));
  return figures;
}

// The phase seconds come from the batch. The step's own wall time is added when a run is given, so
// the phase sum can be checked against it.
void printPhases(const Batch& batch, const StepRun* step) {
  const SfmPhaseSeconds& phases = batch.sfmPhaseSeconds;
  std::printf("Structure from motion phases: initial pair %.2f s, growth %.2f s, refinement %.2f s",
              phases.initialPairSeconds, phases.growthSeconds, phases.refinementSeconds);
  if (step) std::printf(" (step %.2f s)", step->cost.wallSeconds);
  std::printf("\n");
}

// One row of the comparison table.
struct SideRow {
  const char* name;
  // When false, printRow shows "-" in the centre m column, and only the fitted figure can be
  // compared.
  bool inWorldFrame;  // whether the centres as given can be set beside the truth
  double detectS, matchS, sfmS, cpuS;
  size_t registered, photos, views;
  double reprojectionPx;
  CentreFigures centres;
  // Wall seconds of the three phases only; cpuS is kept apart for the cpu/wall column.
  double totalS() const { return detectS + matchS + sfmS; }
};

void printRow(const SideRow& row) {
  char given[32] = "-";
  if (row.inWorldFrame) std::snprintf(given, sizeof given, "%.3f", row.centres.rmsM);
  // The cpu/wall column divides CPU by total wall time, so 24 CPU seconds over 8 wall seconds
  // print as 3.00. A zero total prints 0.
  std::printf("%-8s %9.2f %9.2f %9.2f %9.2f %8.2f %5zu/%-3zu %9.3f %9zu %9s %9.3f\n", row.name, row.detectS,
              row.matchS, row.sfmS, row.totalS(), row.totalS() > 0 ? row.cpuS / row.totalS() : 0.0, row.registered,
              row.photos, row.reprojectionPx, row.views, given, row.centres.fittedRmsM);
}

}  // namespace

void reportStructureFromMotion(const SyntheticFlight& flight, const Batch& batch, const std::vector<StepRun>& runs,
                               const fs::path& colmapWorkspace) {
  const StepRun* detection = findRun(runs, "Feature detection");
  const StepRun* matching = findRun(runs, "Feature matching");
  const StepRun* sfm = findRun(runs, "Structure from motion");
  // Without a successful structure-from-motion run nothing is printed, not even the phases.
  if (!sfm || !sfm->ok) return;
  printPhases(batch, sfm);

  if (!programOnPath("colmap")) {
    std::printf("colmap is not installed; the structure-from-motion comparison is skipped: apt-get install colmap\n");
    return;
  }
  // The thread count of the headless project's pool.
  const unsigned threads = hardwareThreadCount() > 0 ? hardwareThreadCount() : 4;
  std::printf("Running colmap (feature_extractor, exhaustive_matcher, mapper; CPU, %u threads) in %s\n", threads,
              colmapWorkspace.c_str());
  // Flushing makes the line appear before colmap's long run starts.
  std::fflush(stdout);
  const ColmapSparseRun peer = runColmapSparse(batch.getImagesFolder(), colmapWorkspace, threads);
  if (!peer.ok) {
    std::printf("colmap: %s; no comparison\n", peer.failure.c_str());
    return;
  }

  const Scene& scene = *batch.scene;
  // Registered: estimated and seen by a tie point.
  std::vector<size_t> estimated;
  // The mask is indexed by camera, and the indices of set entries are kept as the registered
  // cameras.
  const CameraMask registered = scene.getRegisteredCameraMask();
  for (size_t c = 0; c < registered.size(); ++c)
    if (registered[c]) estimated.push_back(c);
  std::map<std::string, Eigen::Vector3d> ourCentres;
  for (const size_t c : estimated)
    ourCentres[scene.cameras()[c].imagePath.filename().string()] = scene.getCameraCentre(int(c));
  size_t ourViews = 0;
  // ourViews is passed by address for the call to set alongside the mean error.
  const double ourReprojectionPx = meanReprojectionErrorPx(scene, &ourViews);

  const auto wall = [](const StepRun* run) { return run ? run->cost.wallSeconds : 0.0; };
  const auto cpu = [](const StepRun* run) { return run ? run->cost.cpuSeconds : 0.0; };
  // Our photo count is the scene's camera count, while colmap's row uses the flight's photo count.
  const SideRow ours{"ours", true, wall(detection), wall(matching), wall(sfm),
                     cpu(detection) + cpu(matching) + cpu(sfm), estimated.size(), scene.cameras().size(), ourViews,
                     ourReprojectionPx, centreFigures(flight, ourCentres)};
  // colmap's centres are marked as not in the world frame, because its model has a frame of its
  // own.
  const SideRow colmap{"colmap", false, peer.extraction.wallSeconds, peer.matching.wallSeconds,
                       peer.mapping.wallSeconds, peer.totalCpuSeconds(), peer.registeredImages, flight.photoCount(),
                       peer.observations, peer.meanReprojectionErrorPx, centreFigures(flight, peer.centres)};

  std::printf("\nStructure from motion beside colmap: the same %zu photos, %u threads each, up to the sparse "
              "reconstruction (wall seconds per phase)\n",
              flight.photoCount(), threads);
  std::printf("%-8s %9s %9s %9s %9s %8s %9s %9s %9s %9s %9s\n", "", "detect", "match", "sfm", "total", "cpu/wall",
              "cameras", "reproj px", "views", "centre m", "fitted m");
  printRow(ours);
  printRow(colmap);
  std::printf("centre m: RMS distance of the centres from the true ones as the step leaves them (georeferenced; "
              "colmap's model has a frame of its own); fitted m: after the similarity that best maps the centres "
              "onto the photos' GPS positions\n");

  // A zero colmap total gives a ratio of 0. Otherwise, for example, 12 s against 30 s gives 0.4,
  // which meets the 0.5 target.
  const double ratio = colmap.totalS() > 0 ? ours.totalS() / colmap.totalS() : 0.0;
  // CPU seconds suffer less than wall seconds from a machine shared with other work.
  const double cpuRatio = colmap.cpuS > 0 ? ours.cpuS / colmap.cpuS : 0.0;
  const bool fastEnough = ratio <= targetTimeRatio;
  const bool asManyCameras = ours.registered >= colmap.registered;
  // Our raw centre RMS is set against colmap's fitted RMS, since colmap's raw centres are not
  // comparable to the truth.
  const bool noLargerError = ours.centres.rmsM <= colmap.centres.fittedRmsM;
  std::printf("Time ours / colmap: %.3f (target at most %.1f: %s; CPU time %.3f); cameras %zu vs %zu (%s); "
              "centre RMS %.3f m vs colmap fitted %.3f m (%s)\n",
              ratio, targetTimeRatio, fastEnough ? "met" : "MISSED", cpuRatio, ours.registered, colmap.registered,
              asManyCameras ? "met" : "MISSED", ours.centres.rmsM, colmap.centres.fittedRmsM,
              noLargerError ? "met" : "MISSED");
}
