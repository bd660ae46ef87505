#pragma once
// Projection of a point through a pinhole camera with lens distortion, as the
// reprojection residuals of the scene and the tie-point layer measure it.

#include "camera/V3DCameraMatrix.h"

#include <Eigen/Core>

// The pixel of `point` (same frame as the camera's R and T) through `camera`
// with distortion (k1, k2, p1, p2) applied in the y-down camera frame:
//   z = r2 X + t2, x = (r0 X + t0) / z, y = (r1 X + t1) / z,
//   rho = x^2 + y^2, radial = 1 + k1 rho + k2 rho^2,
//   xd = x radial + 2 p1 x y + p2 (rho + 2 x^2),
//   yd = y radial + 2 p2 x y + p1 (rho + 2 y^2),
//   u = fx xd + skew yd + cx, v = fy yd + cy.
// Only fx, skew, cx, fy and cy of K are read. A point at depth 0 gives
// infinities or NaN, as IEEE arithmetic does.
Eigen::Vector2d projectPointWithDistortion(const V3D::CameraMatrix& camera, const Eigen::Vector4d& k1k2p1p2,
                                           const Eigen::Vector3d& point);
