// The matcher on six rendered photos of a known terrain with the default
// options: accuracy, completeness, density, normals and colours.

#include "DenseMatching.h"
#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

class MmvsAccuracy : public TempFolderTest {};

TEST_F(MmvsAccuracy, SixPhotosOfKnownTerrainMeetTheBars) {
  SyntheticPartOptions options;  // 2 strips of 3 photos, 2000 x 1500 px, f = 2000 px, 100 m up, level 2
  const SyntheticPart part = makeSyntheticPart(path("project").string(), options);
  std::ostringstream messages, errors;
  ASSERT_EQ(runMmvs({"-f", part.optionsName, "-i", part.imageList, "-c", part.cameraFile, "-s", part.partFolder, "-o",
                     part.partFolder, "-u", "4", "-pa"},
                    messages, errors),
            0)
      << errors.str();
  std::vector<PatchRecord> points;
  std::string error;
  ASSERT_TRUE(readPatchRecords(part.partFolder + "/options-1.patch", points, error)) << error;
  ASSERT_GT(points.size(), 1000u);

  // Accuracy: distance from the true surface against the distance to the
  // reference camera (the first visible image).
  size_t within = 0, beyond = 0;
  std::vector<double> normalErrors;
  double colourError = 0;
  std::map<std::pair<int, int>, int> cellPoints;
  const double cellM = 2;
  auto cellOf = [&](double x, double y) { return std::make_pair(int(std::floor(x / cellM)), int(std::floor(y / cellM))); };
  for (const PatchRecord& point : points) {
    const Eigen::Vector3d world = point.position + part.offset;
    ASSERT_FALSE(point.visible.empty());
    const double range = (world - part.centres[size_t(point.visible[0])]).norm();
    const Eigen::Vector3d up = part.terrain.normal(world.x(), world.y());
    const double distance = std::abs(world.z() - part.terrain.height(world.x(), world.y())) * up.z();
    if (distance <= 0.005 * range) ++within;
    if (distance > 0.05 * range) ++beyond;
    normalErrors.push_back(std::acos(std::clamp(point.normal.normalized().dot(up), -1.0, 1.0)) * 180 / M_PI);
    const std::array<double, 3> truth = part.terrain.colour(world.x(), world.y());
    for (int c = 0; c < 3; ++c) colourError += std::abs(point.colour[size_t(c)] - truth[size_t(c)]) / 3;
    ++cellPoints[cellOf(world.x(), world.y())];
  }
  const double n = double(points.size());
  std::nth_element(normalErrors.begin(), normalErrors.begin() + long(normalErrors.size() / 2), normalErrors.end());
  const double medianNormalError = normalErrors[normalErrors.size() / 2];

  // Completeness: ground cells seen by two photos at least maxAngle apart.
  size_t seenCells = 0, filledCells = 0;
  for (double x = -100; x < 100; x += cellM)
    for (double y = -100; y < 100; y += cellM) {
      const Eigen::Vector3d ground(x + cellM / 2, y + cellM / 2, part.terrain.height(x + cellM / 2, y + cellM / 2));
      std::vector<Eigen::Vector3d> directions;
      for (size_t i = 0; i < part.centres.size(); ++i) {
        const Eigen::Vector3d c = part.rotations[i] * (ground - part.centres[i]);
        const double u = options.focalPx * c.x() / c.z() + options.width / 2.0;
        const double v = options.focalPx * c.y() / c.z() + options.height / 2.0;
        if (c.z() > 0 && u >= 0 && v >= 0 && u < options.width && v < options.height)
          directions.push_back((part.centres[i] - ground).normalized());
      }
      bool seen = false;
      for (size_t a = 0; a < directions.size(); ++a)
        for (size_t b = a + 1; b < directions.size(); ++b)
          if (std::acos(std::clamp(directions[a].dot(directions[b]), -1.0, 1.0)) >= 8 * M_PI / 180) seen = true;
      if (!seen) continue;
      ++seenCells;
      if (cellPoints.count(cellOf(ground.x(), ground.y()))) ++filledCells;
    }
  // Density: one point per csize x csize pixels at the working level is
  // (pixel footprint * csize)^-2 points per m^2 at the flying height.
  const double pixelM = options.flyingHeightM / (options.focalPx / 4);
  const double expectedPerCell = cellM * cellM / std::pow(pixelM * 4, 2);
  const double meanPerCell = n / double(cellPoints.size());

  std::cout << "points " << points.size() << ", within 0.5 %: " << within / n << ", beyond 5 %: " << beyond / n
            << ", completeness " << double(filledCells) / double(seenCells) << ", points per filled cell "
            << meanPerCell << " (one per csize^2 pixels: " << expectedPerCell << "), median normal error "
            << medianNormalError << " deg, mean colour error " << colourError / n << std::endl;
  EXPECT_GE(within / n, 0.95);
  EXPECT_LE(beyond / n, 0.005);
  EXPECT_GE(double(filledCells) / double(seenCells), 0.90);
  EXPECT_LT(meanPerCell, 1.5 * expectedPerCell);
  EXPECT_LT(medianNormalError, 10);
  EXPECT_LT(colourError / n, 15);
}

}  // namespace
