/*
 * Maps each absolute dense point into the true frame through the similarity fitted on the camera
 * centres, then measures its height above the true terrain and marks the ground cell it falls in.
 * The result counts the points near the terrain, the cells three or more photos see, the seen
 * cells that hold a point, and the median height above the terrain. readFlightDenseFile supplies
 * those points from a PLY file.
 */
#include "batch/testing/FlightDenseCheck.h"

#include "batch/testing/SyntheticFlight.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/PlyFiles.h"
#include "scene/Scene.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <cmath>
#include <optional>

FlightDenseCheck checkFlightDenseCloud(const SyntheticFlight& flight, const Scene& scene,
                                       const std::vector<Eigen::Vector3d>& absolutePoints,
                                       const FlightDenseBar& bar) {
  FlightDenseCheck check;
  check.points = absolutePoints.size();
  // The ground seen by three or more photos, in cells over the union of the
  // footprints.
  const FlightGroundCoverage ground(flight, bar.cellM, 3);
  // One flag per cell of the coverage grid, set by any point that lands in it.
  std::vector<char> covered(ground.cellCount(), 0);
  const TrueFromEstimated toTruth = fitEstimatedOntoTrueCentres(flight, scene);
  std::vector<double> aboveM;
  aboveM.reserve(absolutePoints.size());
  for (const Eigen::Vector3d& point : absolutePoints) {
    const Eigen::Vector3d p = toTruth(point);
    const double above = p.z() - flight.terrainHeight(p.x(), p.y());
    aboveM.push_back(above);
    if (std::abs(above) < bar.maxHeightErrorM) ++check.nearPoints;
    // Points outside the grid's bounding box have no cell and mark nothing.
    if (const std::optional<size_t> cell = ground.cellIndex(p.x(), p.y())) covered[*cell] = 1;
  }
  check.seenCells = ground.seenCells();
  // A cell counts only when it is both hit and seen, so points over ground fewer than three photos
  // see add nothing here.
  for (size_t i = 0; i < covered.size(); ++i)
    if (covered[i] && ground.seenCell(i)) ++check.coveredCells;
  if (!aboveM.empty()) {
    // Partial sort: with 4 values the element at index 2 is taken, the upper of the two middle
    // ones; with 5 it is the true median.
    std::nth_element(aboveM.begin(), aboveM.begin() + long(aboveM.size() / 2), aboveM.end());
    check.medianAboveTerrainM = aboveM[aboveM.size() / 2];
  }
  return check;
}

std::vector<Eigen::Vector3d> readFlightDenseFile(const BPath& file) {
  std::vector<Eigen::Vector3d> points;
  const osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, true, nullptr, false, nullptr);
  // Only the first drawable's vertex array is read; any failure gives an empty list.
  if (!geode || geode->getNumDrawables() == 0 || !geode->getDrawable(0)->asGeometry()) return points;
  const osg::Vec3Array* vertices =
      dynamic_cast<const osg::Vec3Array*>(geode->getDrawable(0)->asGeometry()->getVertexArray());
  if (!vertices) return points;
  // The read makes the file's offset the world offset, so adding it turns the stored vertices into
  // absolute ones.
  const Eigen::Vector3d offset = globalOffsetOrZero();
  for (const osg::Vec3& v : *vertices) points.push_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + offset);
  return points;
}
