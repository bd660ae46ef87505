/*
 * Compares reconstructed geometry with the flight's truth. fitEstimatedOntoTrueCentres fits a
 * similarity with scale taking the estimated camera centres onto the true ones, both relative to
 * the block origin, and TrueFromEstimated applies it to absolute points. FlightGroundCoverage
 * grids the bounding box of the photo footprints and marks the cells whose terrain centre enough
 * photos see. surfaceHeightError uses both to measure a layer's vertex heights against the terrain
 * over seen cells only.
 */
#include "batch/testing/FlightSurfaceCheck.h"

#include "layers/LayerSimpleGeometry.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>

#include <osg/Array>

#include <algorithm>
#include <cmath>

Eigen::Vector3d TrueFromEstimated::operator()(const Eigen::Vector3d& estimated) const {
  // The fit was made relative to the block origin, so the point is taken into that frame,
  // transformed, and brought back.
  return (relative * (estimated - origin).homogeneous()).head<3>() + origin;
}

TrueFromEstimated fitEstimatedOntoTrueCentres(const SyntheticFlight& flight, const Scene& scene) {
  const size_t n = flight.photoCount();
  Eigen::Matrix3Xd estimated(3, n), truth(3, n);
  for (size_t i = 0; i < n; ++i) {
    // Scene camera i is paired with photo i, so the scene must keep the flight's photo order.
    estimated.col(Eigen::Index(i)) = scene.getCameraCentre(int(i)) - flight.blockOrigin();
    truth.col(Eigen::Index(i)) = flight.photo(i).centre - flight.blockOrigin();
  }
  return {Eigen::umeyama(estimated, truth, true), flight.blockOrigin()};
}

FlightGroundCoverage::FlightGroundCoverage(const SyntheticFlight& flight, double cellM, int minPhotos)
    : cellM_(cellM) {
  // The last pixel centres, so the four corners bound each footprint.
  const double w = flight.options().widthPx - 1, h = flight.options().heightPx - 1;
  Eigen::Vector2d low(1e300, 1e300), high(-1e300, -1e300);
  for (size_t i = 0; i < flight.photoCount(); ++i)
    for (const Eigen::Vector2d& corner :
         {Eigen::Vector2d(0, 0), Eigen::Vector2d(w, 0), Eigen::Vector2d(0, h), Eigen::Vector2d(w, h)}) {
      const Eigen::Vector3d ground = flight.groundPoint(i, corner);
      low = low.cwiseMin(ground.head<2>());
      high = high.cwiseMax(ground.head<2>());
    }
  minX_ = low.x();
  minY_ = low.y();
  // Rounded up: a 101 m span at 2 m cells gives 51 columns.
  cols_ = int(std::ceil((high.x() - low.x()) / cellM));
  rows_ = int(std::ceil((high.y() - low.y()) / cellM));
  seen_.assign(size_t(cols_) * size_t(rows_), 0);
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      const Eigen::Vector3d centre = flight.terrainPoint(minX_ + (c + 0.5) * cellM, minY_ + (r + 0.5) * cellM);
      int photos = 0;
      // Counting stops once minPhotos photos see the cell centre.
      for (size_t i = 0; i < flight.photoCount() && photos < minPhotos; ++i) {
        const std::optional<Eigen::Vector2d> pixel = flight.project(i, centre);
        if (pixel && flight.insidePhoto(*pixel)) ++photos;
      }
      if (photos < minPhotos) continue;
      seen_[size_t(r) * size_t(cols_) + size_t(c)] = 1;
      ++seenCount_;
    }
}

std::optional<size_t> FlightGroundCoverage::cellIndex(double x, double y) const {
  const double c = std::floor((x - minX_) / cellM_), r = std::floor((y - minY_) / cellM_);
  // Written negated so NaN coordinates also fail and give no cell.
  if (!(c >= 0 && c < cols_ && r >= 0 && r < rows_)) return std::nullopt;
  return size_t(r) * size_t(cols_) + size_t(c);
}

bool FlightGroundCoverage::seen(double x, double y) const {
  const std::optional<size_t> index = cellIndex(x, y);
  return index && seenCell(*index);
}

SurfaceHeightError surfaceHeightError(const SyntheticFlight& flight, const TrueFromEstimated& toTruth,
                                      const FlightGroundCoverage& ground, const LayerSimpleGeometry& layer,
                                      const Eigen::Vector3d& layerOffset) {
  SurfaceHeightError result;
  const osg::Vec3Array* vertices = layer.getVertices();
  if (!vertices) return result;
  double sum = 0, sumSquares = 0;
  for (const osg::Vec3& v : *vertices) {
    // The layer offset makes the vertex absolute before it is mapped to the truth.
    const Eigen::Vector3d p = toTruth(Eigen::Vector3d(v.x(), v.y(), v.z()) + layerOffset);
    // Vertices over unseen or outside ground go into the outside count and stay out of the
    // statistics.
    if (!ground.seen(p.x(), p.y())) {
      ++result.outside;
      continue;
    }
    const double error = p.z() - flight.terrainHeight(p.x(), p.y());
    sum += error;
    sumSquares += error * error;
    result.maxAbsM = std::max(result.maxAbsM, std::abs(error));
    ++result.vertices;
  }
  // With no vertex counted, the mean and RMS stay 0.
  if (result.vertices > 0) {
    result.meanM = sum / double(result.vertices);
    result.rmsM = std::sqrt(sumSquares / double(result.vertices));
  }
  return result;
}
