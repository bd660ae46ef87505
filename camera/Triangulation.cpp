/*
 * Triangulates one point by linear least squares. Each view adds two rows to a 2N x 4 system, and
 * the direction of least residual from its SVD is the homogeneous point. triangulatePoint divides
 * that by w, and triangulatePointChecked reprojects the result into every view to accept or reject
 * it.
 */
#include "camera/Triangulation.h"

#include "core/Log.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>

Eigen::Vector4d triangulateHomogeneous(const ProjectionMatrices& projections,
                                       const std::vector<Eigen::Vector3d>& imagePoints) {
  const size_t views = projections.size();
  if (views < 2) {
    LOG_WARN("Cannot triangulate a point from " << views << " views");
    return Eigen::Vector4d::Zero();
  }
  if (imagePoints.size() != views) {
    LOG_ERROR("Cannot triangulate a point from " << views << " views with " << imagePoints.size()
                                                 << " image points");
    return Eigen::Vector4d::Zero();
  }
  Eigen::Matrix<double, Eigen::Dynamic, 4> a(2 * views, 4);
  for (size_t i = 0; i < views; ++i) {
    const ProjectionMatrix3x4& p = projections[i];
    const Eigen::Vector3d& x = imagePoints[i];
    // From x ~ P X, the cross product gives (x/c) p2·X - p0·X = 0 and the same for y. The third
    // component is a combination of these two, so two rows per view suffice.
    a.row(2 * i) = (x.x() / x.z()) * p.row(2) - p.row(0);
    a.row(2 * i + 1) = (x.y() / x.z()) * p.row(2) - p.row(1);
  }
  const Eigen::JacobiSVD<Eigen::Matrix<double, Eigen::Dynamic, 4>> svd(a, Eigen::ComputeFullV);
  // The last column of V belongs to the smallest singular value, since JacobiSVD sorts them in
  // decreasing order.
  return svd.matrixV().col(3);
}

Eigen::Vector3d triangulatePoint(const ProjectionMatrices& projections,
                                 const std::vector<Eigen::Vector3d>& imagePoints) {
  return triangulateHomogeneous(projections, imagePoints).hnormalized();
}

bool triangulatePointChecked(const ProjectionMatrices& projections, const std::vector<Eigen::Vector3d>& imagePoints,
                             Eigen::Vector3d& point, double maxReprojectionError) {
  if (projections.size() < 2) return false;
  const Eigen::Vector3d x = triangulatePoint(projections, imagePoints);
  if (imagePoints.size() != projections.size()) return false;
  bool allPass = true;
  for (size_t i = 0; i < projections.size(); ++i) {
    const Eigen::Vector3d q = projections[i] * x.homogeneous();
    const double error = (imagePoints[i].head<2>() - q.head<2>() / q.z()).norm();
    // Written so that a NaN error fails the view.
    if (!(error <= maxReprojectionError) || q.z() < 0.0) allPass = false;
  }
  if (!allPass) return false;
  point = x;
  return true;
}
