#pragma once
// Measures a reconstructed surface of the synthetic flight against its true
// terrain: the estimated frame fitted onto the true one through the camera
// centres, the ground that enough photos see, and the height error of a
// layer's vertices over that ground.
//
//   const TrueFromEstimated toTruth = fitEstimatedOntoTrueCentres(flight, *batch.scene);
//   const FlightGroundCoverage ground(flight, 2.0, 3);
//   const SurfaceHeightError error = surfaceHeightError(flight, toTruth, ground, *layer, globalOffsetOrZero());

#include "batch/testing/SyntheticFlight.h"

#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <vector>

class LayerSimpleGeometry;
class Scene;

// The similarity that fits the estimated camera centres onto the true
// centres (both taken about the block's origin); maps absolute estimated
// positions to absolute true ones.
struct TrueFromEstimated {
  Eigen::Matrix4d relative = Eigen::Matrix4d::Identity();
  Eigen::Vector3d origin = Eigen::Vector3d::Zero();
  Eigen::Vector3d operator()(const Eigen::Vector3d& estimated) const;
};

// Needs every photo of the flight as a camera of the scene, in order.
TrueFromEstimated fitEstimatedOntoTrueCentres(const SyntheticFlight& flight, const Scene& scene);

// Square cells (absolute x, y) over the union of the photos' ground
// footprints, each marked when at least `minPhotos` photos see the true
// terrain at its centre.
class FlightGroundCoverage {
 public:
  FlightGroundCoverage(const SyntheticFlight& flight, double cellM, int minPhotos);
  // Whether the cell holding absolute (x, y) is seen; false outside the cells.
  bool seen(double x, double y) const;
  // The index (row by row, 0 to cellCount() - 1) of the cell holding
  // absolute (x, y); none outside the cells.
  std::optional<size_t> cellIndex(double x, double y) const;
  bool seenCell(size_t index) const { return seen_[index] != 0; }
  size_t cellCount() const { return seen_.size(); }
  size_t seenCells() const { return seenCount_; }
  double cellM() const { return cellM_; }

 private:
  double minX_ = 0, minY_ = 0, cellM_ = 1;
  int cols_ = 0, rows_ = 0;
  std::vector<char> seen_;
  size_t seenCount_ = 0;
};

// Heights of surface vertices over the seen ground, after the fit: the
// vertex minus the true terrain height under it, in metres.
struct SurfaceHeightError {
  size_t vertices = 0;  // vertices over seen ground
  size_t outside = 0;   // the others
  double rmsM = 0;
  double meanM = 0;     // signed: positive above the terrain
  double maxAbsM = 0;
};

// `layerOffset` takes the layer's vertices to absolute estimated positions
// (the world offset the layers are drawn relative to).
SurfaceHeightError surfaceHeightError(const SyntheticFlight& flight, const TrueFromEstimated& toTruth,
                                      const FlightGroundCoverage& ground, const LayerSimpleGeometry& layer,
                                      const Eigen::Vector3d& layerOffset);
