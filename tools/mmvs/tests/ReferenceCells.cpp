/*
 * Scores a dense result against true photos in two ways. measureReferenceCells splits each
 * reference into whole csize-pixel cells and marks every cell that a result point reaches at the
 * true depth. It then counts how many marked cells there are among the cells whose centre surface
 * point enough photos see from far enough apart. measurePointSpacing sizes each point as csize
 * pixels at its depth in its own reference. It finds neighbours through a grid of buckets and
 * counts pairs closer than a share of their mean size. Both measures use pixel centres at whole
 * numbers, through projectInto and trueDepthAt.
 */
#include "ReferenceCells.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// The pixel and depth of a world point; false behind the photo or outside it.
bool projectInto(const TruePhoto& photo, const Eigen::Vector3d& world, double& x, double& y, double& z) {
  // Camera coordinates; a point on or behind the camera plane (z <= 0) is never projected.
  const Eigen::Vector3d c = photo.rotation * (world - photo.centre);
  if (c.z() <= 0) return false;
  x = photo.focalPx * c.x() / c.z() + photo.cx;
  y = photo.focalPx * c.y() / c.z() + photo.cy;
  z = c.z();
  // Pixel centres are at whole numbers, so the image spans -0.5 up to cols - 0.5, and any accepted
  // pixel rounds to a valid column and row.
  return x >= -0.5 && y >= -0.5 && x < photo.depth.cols - 0.5 && y < photo.depth.rows - 0.5;
}

float trueDepthAt(const TruePhoto& photo, double x, double y) {
  // Nearest pixel: x = -0.5 rounds to -1 here and is clamped to 0.
  const int u = std::clamp(int(std::lround(x)), 0, photo.depth.cols - 1);
  const int v = std::clamp(int(std::lround(y)), 0, photo.depth.rows - 1);
  return photo.depth.at<float>(v, u);
}

}  // namespace

ReferenceCellCoverage measureReferenceCells(const std::vector<TruePhoto>& photos, const std::vector<int>& references,
                                            const std::vector<Eigen::Vector3d>& points, int csize, int minImageNum,
                                            double maxAngleDeg) {
  ReferenceCellCoverage coverage;
  for (int reference : references) {
    const TruePhoto& ref = photos[size_t(reference)];
    // Whole cells only: with 203 pixel columns and csize 4 there are 50 cell columns, and the last
    // 3 pixel columns belong to none.
    const int columns = ref.depth.cols / csize, rows = ref.depth.rows / csize;
    std::vector<char> held(size_t(columns) * size_t(rows), 0);
    for (const Eigen::Vector3d& point : points) {
      double x = 0, y = 0, z = 0;
      // A point counts only within 1 % of the true depth, so a point on a hidden surface or off
      // the terrain leaves its cell empty.
      if (!projectInto(ref, point, x, y, z) || std::abs(z - trueDepthAt(ref, x, y)) > 0.01 * z) continue;
      // Adding 0.5 turns pixel centres into pixel edges: with csize 4, x = 3.4 falls in column 0
      // and x = 3.6 in column 1.
      const int column = int(std::floor((x + 0.5) / csize)), row = int(std::floor((y + 0.5) / csize));
      if (column < columns && row < rows) held[size_t(row) * size_t(columns) + size_t(column)] = 1;
    }
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column) {
        // Cell centre in pixel coordinates: column 2 with csize 4 gives 9.5, which trueDepthAt
        // samples at pixel 10.
        const double x = column * csize + (csize - 1) / 2.0, y = row * csize + (csize - 1) / 2.0;
        const double depth = trueDepthAt(ref, x, y);
        const Eigen::Vector3d ray((x - ref.cx) / ref.focalPx, (y - ref.cy) / ref.focalPx, 1);
        // Back-projects the centre ray to the true surface in world coordinates; the transposed
        // rotation is worldFromCamera.
        const Eigen::Vector3d world = ref.centre + ref.rotation.transpose() * (ray * depth);
        std::vector<Eigen::Vector3d> directions;
        for (const TruePhoto& photo : photos) {
          double u = 0, v = 0, z = 0;
          // Every photo is tried, the reference among it. A photo sees the point only inside its
          // frame and within 0.5 % of its own true depth, so a nearer surface hides the point.
          if (!projectInto(photo, world, u, v, z) || std::abs(z - trueDepthAt(photo, u, v)) > 0.005 * z) continue;
          directions.push_back((photo.centre - world).normalized());
        }
        bool apart = false;
        // One pair of viewing directions at least maxAngleDeg apart is enough, and the loops stop
        // at the first such pair.
        for (size_t a = 0; a < directions.size() && !apart; ++a)
          for (size_t b = a + 1; b < directions.size() && !apart; ++b)
            apart = std::acos(std::clamp(directions[a].dot(directions[b]), -1.0, 1.0)) >= maxAngleDeg * M_PI / 180;
        // Cells seen by too few photos, or only from nearly one direction, are left out of both
        // counts.
        if (int(directions.size()) < minImageNum || !apart) continue;
        ++coverage.seenCells;
        if (held[size_t(row) * size_t(columns) + size_t(column)]) ++coverage.heldCells;
      }
  }
  return coverage;
}

PointSpacing measurePointSpacing(const std::vector<TruePhoto>& photos, const std::vector<Eigen::Vector3d>& points,
                                 const std::vector<int>& referenceOfPoint, int csize, double share) {
  PointSpacing spacing;
  if (points.empty()) return spacing;
  std::vector<double> sizes(points.size());
  double largest = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const TruePhoto& photo = photos[size_t(referenceOfPoint[i])];
    // Ground size of csize pixels at the point's camera depth: csize 4, depth 100 and focalPx 500
    // give 0.8.
    sizes[i] = csize * std::abs((photo.rotation * (points[i] - photo.centre)).z()) / photo.focalPx;
    largest = std::max(largest, sizes[i]);
  }
  // Buckets of the largest cell size: every close pair lies in neighbouring buckets.
  const double bucket = std::max(largest, 1e-9);
  using Key = std::tuple<long, long, long>;
  std::map<Key, std::vector<size_t>> buckets;
  auto keyOf = [&](const Eigen::Vector3d& p) {
    return Key(long(std::floor(p.x() / bucket)), long(std::floor(p.y() / bucket)), long(std::floor(p.z() / bucket)));
  };
  for (size_t i = 0; i < points.size(); ++i) buckets[keyOf(points[i])].push_back(i);
  for (size_t i = 0; i < points.size(); ++i) {
    const auto [bx, by, bz] = keyOf(points[i]);
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy)
        for (long dz = -1; dz <= 1; ++dz) {
          const auto found = buckets.find(Key(bx + dx, by + dy, bz + dz));
          if (found == buckets.end()) continue;
          for (size_t j : found->second) {
            // Each unordered pair is taken once, and no point is paired with itself.
            if (j <= i) continue;
            const double ratio = (points[i] - points[j]).norm() / ((sizes[i] + sizes[j]) / 2);
            // Only pairs in neighbouring buckets are measured, so smallestRatio stays 1e30 when no
            // two points share or touch a bucket.
            spacing.smallestRatio = std::min(spacing.smallestRatio, ratio);
            if (ratio < share) ++spacing.closePairs;
          }
        }
  }
  return spacing;
}
