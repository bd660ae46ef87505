/*
 * Scores a parsed dense result against a synthetic part's known terrain in two passes. The first
 * pass shifts each point by the part's offset into the world frame and accumulates distance,
 * normal and colour errors and a count per 2 m ground cell. A sweep over the ground around the
 * cameras then finds the cells that the references see at a wide enough angle. The second pass
 * keeps the points whose first visible image is a reference and passes them, with the
 * working-level photos, to the reference-cell and spacing measures.
 */
#include "DenseAccuracy.h"

#include <algorithm>
#include <cmath>
#include <map>

DenseAccuracy measureDenseAccuracy(const SyntheticPart& part, const std::vector<PatchRecord>& points, int csize,
                                   double maxAngleDeg, int minImageNum) {
  DenseAccuracy result;
  result.points = points.size();
  const SyntheticPartOptions& options = part.options;
  const double cellM = 2;
  auto cellOf = [&](double x, double y) {
    return std::make_pair(int(std::floor(x / cellM)), int(std::floor(y / cellM)));
  };
  std::map<std::pair<int, int>, int> cellPoints;
  std::vector<double> normalErrors;
  size_t within = 0, beyond = 0;
  double colourError = 0;
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  for (const PatchRecord& point : points) {
    const Eigen::Vector3d world = point.position + part.offset;
    // The range is measured to the centre of the first visible image. A point with no visible
    // images gets range 0, so it counts as within only when its distance is exactly 0.
    const Eigen::Vector3d reference = point.visible.empty() ? world : part.centres[size_t(point.visible[0])];
    const double range = (world - reference).norm();
    const Eigen::Vector3d up = part.terrain.normal(world.x(), world.y());
    // This is the vertical gap times the up component of the terrain normal, which is the distance
    // to a locally flat surface. For example, a 1 m gap where up.z is 0.8 gives 0.8 m. At a 500 m
    // range, within means at most 2.5 m and beyond means more than 25 m.
    const double distance = std::abs(world.z() - part.terrain.height(world.x(), world.y())) * up.z();
    if (distance <= 0.005 * range) ++within;
    if (distance > 0.05 * range) ++beyond;
    normalErrors.push_back(std::acos(std::clamp(point.normal.normalized().dot(up), -1.0, 1.0)) * 180 / M_PI);
    const std::array<double, 3> truth = part.terrain.colour(world.x(), world.y());
    for (size_t c = 0; c < 3; ++c) colourError += std::abs(point.colour[c] - truth[c]) / 3;
    ++cellPoints[cellOf(world.x(), world.y())];
  }
  // The swept area is the box reaching 150 m past every camera centre in x and in y.
  for (const Eigen::Vector3d& centre : part.centres) {
    minX = std::min(minX, centre.x() - 150);
    maxX = std::max(maxX, centre.x() + 150);
    minY = std::min(minY, centre.y() - 150);
    maxY = std::max(maxY, centre.y() + 150);
  }
  const std::vector<int> timages = partReferences(part);
  size_t seenCells = 0, filledCells = 0;
  for (double x = std::floor(minX / cellM) * cellM; x < maxX; x += cellM)
    for (double y = std::floor(minY / cellM) * cellM; y < maxY; y += cellM) {
      const Eigen::Vector3d ground(x + cellM / 2, y + cellM / 2, part.terrain.height(x + cellM / 2, y + cellM / 2));
      std::vector<Eigen::Vector3d> directions;
      for (int line : timages) {
        const size_t i = size_t(line);
        // The ground point less the centre, rotated, gives camera coordinates. A reference counts
        // only when the point lies in front (z > 0) and projects inside the full-size photo.
        const Eigen::Vector3d c = part.rotations[i] * (ground - part.centres[i]);
        const double u = options.focalPx * c.x() / c.z() + options.width / 2.0;
        const double v = options.focalPx * c.y() / c.z() + options.height / 2.0;
        if (c.z() > 0 && u >= 0 && v >= 0 && u < options.width && v < options.height)
          directions.push_back((part.centres[i] - ground).normalized());
      }
      bool seen = false;
      // A cell is seen when any two references' viewing directions are at least maxAngleDeg apart.
      // Filled cells that are not seen do not raise completeness.
      for (size_t a = 0; a < directions.size() && !seen; ++a)
        for (size_t b = a + 1; b < directions.size() && !seen; ++b)
          seen = std::acos(std::clamp(directions[a].dot(directions[b]), -1.0, 1.0)) >= maxAngleDeg * M_PI / 180;
      if (!seen) continue;
      ++seenCells;
      if (cellPoints.count(cellOf(ground.x(), ground.y()))) ++filledCells;
    }
  // The divisor is at least 1, so an empty result gives shares of 0 rather than a division by
  // zero.
  const double n = std::max<double>(1, double(points.size()));
  result.withinHalfPercent = double(within) / n;
  result.beyondFivePercent = double(beyond) / n;
  result.completeness = seenCells ? double(filledCells) / double(seenCells) : 0;
  result.pointsPerFilledCell = cellPoints.empty() ? 0 : double(points.size()) / double(cellPoints.size());
  // This is the ground size of a working-level pixel. For example, a 100 m height, a 4000 px focal
  // length and level 2 give 100 / 1000 = 0.1 m. With csize 4 that means 0.4 m cells and 4 / 0.16 =
  // 25 expected points per 2 m cell.
  const double pixelM = options.flyingHeightM / (options.focalPx / double(1 << options.level));
  result.expectedPerCell = cellM * cellM / std::pow(pixelM * csize, 2);
  if (!normalErrors.empty()) {
    // nth_element places only the middle value; for an even count this is the upper of the two
    // middle values.
    std::nth_element(normalErrors.begin(), normalErrors.begin() + long(normalErrors.size() / 2), normalErrors.end());
    result.medianNormalErrorDeg = normalErrors[normalErrors.size() / 2];
  }
  result.meanColourError = colourError / n;

  const std::vector<TruePhoto> photos = trueWorkingLevelPhotos(part);
  std::vector<int> references(photos.size());
  for (size_t i = 0; i < photos.size(); ++i) references[i] = int(i);
  std::vector<Eigen::Vector3d> world;
  std::vector<int> referenceOfPoint;
  for (const PatchRecord& point : points) {
    // Points without visible images, or whose first image is not in the reference list, are left
    // out of both measures. The rest carry the position of their reference within that list.
    const auto reference = point.visible.empty() ? timages.end()
                                                 : std::find(timages.begin(), timages.end(), point.visible[0]);
    if (reference == timages.end()) continue;
    world.push_back(point.position + part.offset);
    referenceOfPoint.push_back(int(reference - timages.begin()));
  }
  result.referenceCells = measureReferenceCells(photos, references, world, csize, minImageNum, maxAngleDeg);
  result.spacing = measurePointSpacing(photos, world, referenceOfPoint, csize);
  return result;
}
