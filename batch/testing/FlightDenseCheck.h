#pragma once
// The end-to-end bar of the dense point cloud on the synthetic flight:
// after the similarity that fits the estimated camera centres onto the true
// ones, at least `minNearShare` of the points lie within `maxHeightErrorM`
// (vertically) of the true terrain, and at least `minCoveredShare` of the
// `cellM` cells of the ground that three or more photos see hold a point.
//
// Points are absolute (the project's world frame: UTM easting, northing,
// height in metres), as the dense layer's vertices plus the world offset.

#include "batch/testing/FlightSurfaceCheck.h"
#include "core/BPath.h"

#include <Eigen/Core>

#include <cstddef>
#include <vector>

class Scene;
class SyntheticFlight;

struct FlightDenseBar {
  double maxHeightErrorM = 1;
  double minNearShare = 0.8;
  double cellM = 2;
  double minCoveredShare = 0.8;
};

struct FlightDenseCheck {
  size_t points = 0;
  size_t nearPoints = 0;       // within the bar's height error of the terrain
  double medianAboveTerrainM = 0;
  size_t seenCells = 0;        // cells three or more photos see
  size_t coveredCells = 0;     // of those, the cells holding a point
  double nearShare() const { return points ? double(nearPoints) / double(points) : 0; }
  double coveredShare() const { return seenCells ? double(coveredCells) / double(seenCells) : 0; }
  bool passed(const FlightDenseBar& bar = {}) const {
    return nearShare() >= bar.minNearShare && coveredShare() >= bar.minCoveredShare;
  }
};

FlightDenseCheck checkFlightDenseCloud(const SyntheticFlight& flight, const Scene& scene,
                                       const std::vector<Eigen::Vector3d>& absolutePoints,
                                       const FlightDenseBar& bar = {});

// The points of a dense PLY file, absolute, read as the viewer reads it: the
// file's offset becomes the world offset. Empty when it cannot be read.
std::vector<Eigen::Vector3d> readFlightDenseFile(const BPath& file);
