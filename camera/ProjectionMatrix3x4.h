#pragma once
// The 3x4 camera matrix of one view: K [R | t] in pixels, or [I | 0] / [R | t]
// for normalised two-view geometry. A point X projects to
// (q.x / q.z, q.y / q.z) with q = P (X, 1), without lens distortion.

#include <Eigen/Core>

#include <vector>

using ProjectionMatrix3x4 = Eigen::Matrix<double, 3, 4>;
using ProjectionMatrices = std::vector<ProjectionMatrix3x4, Eigen::aligned_allocator<ProjectionMatrix3x4>>;
