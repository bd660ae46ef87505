#pragma once
// Linear (DLT) triangulation of one 3D point from two or more views
// (Hartley & Zisserman, Multiple View Geometry, 12.2).

#include "camera/ProjectionMatrix3x4.h"

#include <Eigen/Core>
#include <Eigen/StdVector>

#include <vector>

// The right singular vector of the smallest singular value of the stacked
// constraints x/c p2 - p0 and y/c p2 - p1 of every view (image point
// (x, y, c), projection rows p0..p2). Its overall sign is whatever the SVD
// gives; w may be negative. Fewer than 2 views (or a different number of
// image points and views): a WARN (ERROR) line and the zero vector.
Eigen::Vector4d triangulateHomogeneous(const ProjectionMatrices& projections,
                                       const std::vector<Eigen::Vector3d>& imagePoints);

// triangulateHomogeneous divided by w. Callers pass at least two views.
Eigen::Vector3d triangulatePoint(const ProjectionMatrices& projections,
                                 const std::vector<Eigen::Vector3d>& imagePoints);

// Triangulates and checks every view: the reprojection (q.x/q.z, q.y/q.z) of
// q = P (X, 1) must lie within `maxReprojectionError` of the image point's
// (x, y) (pass the image points with c = 1), and q.z must not be negative.
// True and `point` set when all views pass; false and `point` untouched
// otherwise, also for fewer than 2 views (no message).
bool triangulatePointChecked(const ProjectionMatrices& projections, const std::vector<Eigen::Vector3d>& imagePoints,
                             Eigen::Vector3d& point, double maxReprojectionError);
