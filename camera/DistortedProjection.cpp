/*
 * Pinhole projection with two radial and two tangential distortion terms, applied to the
 * normalized coordinates after the camera transform and before the calibration matrix.
 */
#include "camera/DistortedProjection.h"

Eigen::Vector2d projectPointWithDistortion(const V3D::CameraMatrix& camera, const Eigen::Vector4d& k1k2p1p2,
                                           const Eigen::Vector3d& point) {
  const V3D::Vec3 c = camera.transformPointIntoCameraSpace(point);
  const double x = c.x() / c.z();
  const double y = c.y() / c.z();
  const double k1 = k1k2p1p2[0], k2 = k1k2p1p2[1], p1 = k1k2p1p2[2], p2 = k1k2p1p2[3];
  const double rho = x * x + y * y;
  const double radial = 1 + k1 * rho + k2 * rho * rho;
  const double xd = x * radial + 2 * p1 * x * y + p2 * (rho + 2 * x * x);
  const double yd = y * radial + 2 * p2 * x * y + p1 * (rho + 2 * y * y);
  const V3D::Mat3& k = camera.intrinsics();
  // K(1,0) is never read: v uses only fy and cy, while u also adds skew times yd.
  return Eigen::Vector2d(k(0, 0) * xd + k(0, 1) * yd + k(0, 2), k(1, 1) * yd + k(1, 2));
}
