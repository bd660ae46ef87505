#pragma once
// Lens distortion of the bundle adjuster: radial k1, k2 and tangential p1, p2
// applied to a normalised point (x, y) before the intrinsic matrix:
//   r2 = x^2 + y^2, kr = 1 + k1 r2 + k2 r2^2,
//   xd = kr x + 2 p1 x y + p2 (r2 + 2 x^2),
//   yd = kr y + 2 p2 x y + p1 (r2 + 2 y^2).
// All four zero is the undistorted camera.

#include "camera/V3DTypes.h"

namespace V3D {

struct LensDistortion {
  double k1 = 0;
  double k2 = 0;
  double p1 = 0;
  double p2 = 0;

  Vec2 operator()(double x, double y) const {
    const double r2 = x * x + y * y;
    const double kr = 1 + k1 * r2 + k2 * r2 * r2;
    return Vec2(kr * x + 2 * p1 * x * y + p2 * (r2 + 2 * x * x), kr * y + 2 * p2 * x * y + p1 * (r2 + 2 * y * y));
  }

  // d(xd, yd) / d(x, y) at an undistorted point, row by row. The matrix is
  // symmetric: entries (0, 1) and (1, 0) are the same value.
  Eigen::Matrix2d jacobianWrtUndistortedPoint(double x, double y) const {
    const double r2 = x * x + y * y;
    const double kr = 1 + k1 * r2 + k2 * r2 * r2;
    const double dkr = 2 * k1 + 4 * k2 * r2;
    Eigen::Matrix2d d;
    d(0, 0) = kr + x * x * dkr + 2 * p1 * y + 6 * p2 * x;
    d(0, 1) = x * y * dkr + 2 * p1 * x + 2 * p2 * y;
    d(1, 0) = d(0, 1);
    d(1, 1) = kr + y * y * dkr + 6 * p1 * y + 2 * p2 * x;
    return d;
  }

  bool operator==(const LensDistortion& o) const { return k1 == o.k1 && k2 == o.k2 && p1 == o.p1 && p2 == o.p2; }
};

}  // namespace V3D
