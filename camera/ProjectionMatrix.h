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

struct Intrinsics;
struct SceneCamera;

// Perspective matrix, row by row:
//   sx*n 0    0              0
//   0    sy*n 0              0
//   0    0    (n+f)/(f-n)    2*n*f/(f-n)
//   0    0    1              0
Eigen::Matrix4d makePerspectiveMatrix(double scaleX, double scaleY, double nearDepth, double farDepth);

// World to pixel: Intrinsics::getAffineK4 * makePerspectiveMatrix(1, 1, 1, 1000) *
// camera.getGlViewMatrix(). A world point X with c = R X + t projects to the
// undistorted pixel (fx c.x/c.z + skew c.y/c.z + cx, fy c.y/c.z + cy), w = -c.z.
Eigen::Matrix4d makeCameraProjectionMatrix(const SceneCamera& camera, const Intrinsics& intrinsics);

// The intrinsic part alone: Intrinsics::getAffineK4 * makePerspectiveMatrix(1, 1, near, far).
Eigen::Matrix4d makeIntrinsicsProjectionMatrix(const Intrinsics& intrinsics, double nearDepth,
                                               double farDepth);

// S * P * V with V = camera.getGlViewMatrix(), P = makePerspectiveMatrix(1, 1, near, far)
// and S = [sx 0 0 width/2; 0 sy 0 height/2; 0 0 1 0; 0 0 0 1]: the projection
// into an image whose principal point is its centre (with near = 1 a world point
// maps to (sx c.x/c.z + width/2, sy c.y/c.z + height/2)).
Eigen::Matrix4d makeCameraViewProjectionMatrix(const SceneCamera& camera, double width, double height,
                                               double scaleX, double scaleY, double nearDepth,
                                               double farDepth);

// q = M (p, 1); (q.x/q.w, q.y/q.w). w = 0 gives infinities, as IEEE arithmetic does.
Eigen::Vector2d projectPoint(const Eigen::Matrix4d& projection, const Eigen::Vector3d& point);

// q = M (p, 1); (q.x/q.w, q.y/q.w, q.w).
Eigen::Vector3d projectPointWithDepth(const Eigen::Matrix4d& projection, const Eigen::Vector3d& point);

// q = M (p, 1); (q.x/q.w, q.y/q.w, q.z/q.w). With the inverse of a projection
// matrix this takes a pixel and a screen depth back into the world.
Eigen::Vector3d unprojectPoint(const Eigen::Matrix4d& matrix, const Eigen::Vector3d& point);
