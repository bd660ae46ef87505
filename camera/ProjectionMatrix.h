#pragma once
// 4x4 projection matrices that map world points to a photo's pixels, and the
// helpers that apply them and their inverses.
//
// All matrices act on column vectors (x, y, z, 1). The rendering convention of
// the view matrix (SceneCamera::getGlViewMatrix) negates all three camera
// coordinates, so the projection's fourth row copies the negated depth into w:
// w = -depth for a point in front of the camera. After division by w the
// screen depth is -1 at the near plane and +1 at the far plane.

#include <Eigen/Core>

// Perspective matrix, row by row:
//   sx*n 0    0              0
//   0    sy*n 0              0
//   0    0    (n+f)/(f-n)    2*n*f/(f-n)
//   0    0    1              0
Eigen::Matrix4d makePerspectiveMatrix(double scaleX, double scaleY, double nearDepth, double farDepth);

// q = M (p, 1); (q.x/q.w, q.y/q.w). w = 0 gives infinities, as IEEE arithmetic does.
Eigen::Vector2d projectPoint(const Eigen::Matrix4d& projection, const Eigen::Vector3d& point);

// q = M (p, 1); (q.x/q.w, q.y/q.w, q.w).
Eigen::Vector3d projectPointWithDepth(const Eigen::Matrix4d& projection, const Eigen::Vector3d& point);

// q = M (p, 1); (q.x/q.w, q.y/q.w, q.z/q.w). With the inverse of a projection
// matrix this takes a pixel and a screen depth back into the world.
Eigen::Vector3d unprojectPoint(const Eigen::Matrix4d& matrix, const Eigen::Vector3d& point);
