#include "batch/testing/FlightDenseCheck.h"

#include "batch/testing/SyntheticFlight.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/PlyFiles.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>
#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <cmath>
#include <optional>

Eigen::Vector3d TrueFromEstimated::operator()(const Eigen::Vector3d& estimated) const {
  return (relative * (estimated - origin).homogeneous()).head<3>() + origin;
}

TrueFromEstimated fitEstimatedOntoTrueCentres(const SyntheticFlight& flight, const Scene& scene) {
  const size_t n = flight.photoCount();
  Eigen::Matrix3Xd estimated(3, n), truth(3, n);
  for (size_t i = 0; i < n; ++i) {
    estimated.col(Eigen::Index(i)) = scene.getCameraCentre(int(i)) - flight.blockOrigin();
    truth.col(Eigen::Index(i)) = flight.photo(i).centre - flight.blockOrigin();
  }
  return {Eigen::umeyama(estimated, truth, true), flight.blockOrigin()};
}

FlightDenseCheck checkFlightDenseCloud(const SyntheticFlight& flight, const Scene& scene,
                                       const std::vector<Eigen::Vector3d>& absolutePoints,
                                       const FlightDenseBar& bar) {
  FlightDenseCheck check;
  check.points = absolutePoints.size();
  // The ground seen by three or more photos, in cells over the union of the
  // footprints.
  const double cellM = bar.cellM;
  const int w = flight.options().widthPx, h = flight.options().heightPx;
  Eigen::Vector2d low(1e300, 1e300), high(-1e300, -1e300);
  for (size_t i = 0; i < flight.photoCount(); ++i)
    for (const Eigen::Vector2d& corner : {Eigen::Vector2d(0, 0), Eigen::Vector2d(w - 1, 0),
                                          Eigen::Vector2d(0, h - 1), Eigen::Vector2d(w - 1, h - 1)}) {
      const Eigen::Vector3d ground = flight.groundPoint(i, corner);
      low = low.cwiseMin(ground.head<2>());
      high = high.cwiseMax(ground.head<2>());
    }
  const int cols = int(std::ceil((high.x() - low.x()) / cellM)), rows = int(std::ceil((high.y() - low.y()) / cellM));
  std::vector<char> seen(size_t(cols) * size_t(rows), 0), covered(seen.size(), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Eigen::Vector3d centre = flight.terrainPoint(low.x() + (c + 0.5) * cellM, low.y() + (r + 0.5) * cellM);
      int photos = 0;
      for (size_t i = 0; i < flight.photoCount() && photos < 3; ++i) {
        const std::optional<Eigen::Vector2d> pixel = flight.project(i, centre);
        if (pixel && flight.insidePhoto(*pixel)) ++photos;
      }
      seen[size_t(r) * size_t(cols) + size_t(c)] = photos >= 3;
    }

  const TrueFromEstimated toTruth = fitEstimatedOntoTrueCentres(flight, scene);
  std::vector<double> aboveM;
  aboveM.reserve(absolutePoints.size());
  for (const Eigen::Vector3d& point : absolutePoints) {
    const Eigen::Vector3d p = toTruth(point);
    const double above = p.z() - flight.terrainHeight(p.x(), p.y());
    aboveM.push_back(above);
    if (std::abs(above) < bar.maxHeightErrorM) ++check.nearPoints;
    const int c = int(std::floor((p.x() - low.x()) / cellM)), r = int(std::floor((p.y() - low.y()) / cellM));
    if (c >= 0 && c < cols && r >= 0 && r < rows) covered[size_t(r) * size_t(cols) + size_t(c)] = 1;
  }
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i]) {
      ++check.seenCells;
      if (covered[i]) ++check.coveredCells;
    }
  if (!aboveM.empty()) {
    std::nth_element(aboveM.begin(), aboveM.begin() + long(aboveM.size() / 2), aboveM.end());
    check.medianAboveTerrainM = aboveM[aboveM.size() / 2];
  }
  return check;
}

std::vector<Eigen::Vector3d> readFlightDenseFile(const BPath& file) {
  std::vector<Eigen::Vector3d> points;
  const osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, true, nullptr, false, nullptr);
  if (!geode || geode->getNumDrawables() == 0 || !geode->getDrawable(0)->asGeometry()) return points;
  const osg::Vec3Array* vertices =
      dynamic_cast<const osg::Vec3Array*>(geode->getDrawable(0)->asGeometry()->getVertexArray());
  if (!vertices) return points;
  const Eigen::Vector3d offset = globalOffsetOrZero();
  for (const osg::Vec3& v : *vertices) points.push_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + offset);
  return points;
}
