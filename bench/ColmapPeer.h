#pragma once
// The peer of the pipeline benchmark's structure from motion: Debian's
// colmap (3.8, CPU only) run on the same photos with the same thread count,
// up to the same stopping point (a sparse reconstruction): feature
// extraction (one camera for all photos), exhaustive matching and the
// incremental mapper, each started with an argument list through the
// project's command runner. Its sparse model is read back from colmap's
// text export.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include <Eigen/Core>

// Whether a program of that name is an executable file on PATH.
bool programOnPath(const std::string& name);

struct ColmapPhase {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user and system time of the colmap process
};

struct ColmapSparseRun {
  bool ok = false;
  std::string failure;  // what went wrong when not ok
  ColmapPhase extraction, matching, mapping;
  size_t registeredImages = 0;  // in the largest model the mapper made
  size_t observations = 0;      // views of its 3D points
  double meanReprojectionErrorPx = 0;  // mean over those views
  // Camera centres of the registered photos in the model's own frame, by
  // file name relative to the photo folder.
  std::map<std::string, Eigen::Vector3d> centres;
  double totalWallSeconds() const {
    return extraction.wallSeconds + matching.wallSeconds + mapping.wallSeconds;
  }
  double totalCpuSeconds() const { return extraction.cpuSeconds + matching.cpuSeconds + mapping.cpuSeconds; }
};

// Runs colmap on the photos of `imageFolder` in `workspace` (emptied first;
// the database, the models and one log file per command stay there), with
// `threads` threads in every command.
ColmapSparseRun runColmapSparse(const std::filesystem::path& imageFolder, const std::filesystem::path& workspace,
                                unsigned threads);
