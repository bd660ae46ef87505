#pragma once
// The world offset a reader sets from the points it read: (mean x, mean y,
// 0), summed in double precision; (0, 0, 0) for no points.

#include <Eigen/Core>

template <class Points>
Eigen::Vector3d meanXyOffset(const Points& worldPoints) {
  double sumX = 0, sumY = 0;
  size_t n = 0;
  for (const auto& p : worldPoints) {
    sumX += double(p.x());
    sumY += double(p.y());
    ++n;
  }
  if (n == 0) return Eigen::Vector3d::Zero();
  return Eigen::Vector3d(sumX / double(n), sumY / double(n), 0);
}
