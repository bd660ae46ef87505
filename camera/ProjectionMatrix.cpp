/*
 * Builds 4x4 projection matrices by chaining an intrinsic or screen matrix, makePerspectiveMatrix
 * and the camera's negated view matrix, and applies them with a homogeneous division. The camera
 * projection fixes near and far at 1 and 1000, so x and y map to the pinhole pixel while z keeps a
 * usable screen depth.
 */
#include "camera/ProjectionMatrix.h"

#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"

#include <Eigen/Geometry>

Eigen::Matrix4d makePerspectiveMatrix(double scaleX, double scaleY, double nearDepth, double farDepth) {
  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  m(0, 0) = scaleX * nearDepth;
  m(1, 1) = scaleY * nearDepth;
  // Example with n = 1, f = 1000: camera depth 1 gives view z = -1, so q.z = 1 and w = -1, and the
  // screen depth is -1. Camera depth 1000 gives q.z = -1000 and w = -1000, so the screen depth is
  // +1.
  m(2, 2) = (nearDepth + farDepth) / (farDepth - nearDepth);
  m(2, 3) = 2.0 * nearDepth * farDepth / (farDepth - nearDepth);
  m(3, 2) = 1.0;
  return m;
}

Eigen::Vector2d projectPoint(const Eigen::Matrix4d& projection, const Eigen::Vector3d& point) {
  const Eigen::Vector4d q = projection * point.homogeneous();
  return Eigen::Vector2d(q.x() / q.w(), q.y() / q.w());
}

Eigen::Vector3d projectPointWithDepth(const Eigen::Matrix4d& projection, const Eigen::Vector3d& point) {
  const Eigen::Vector4d q = projection * point.homogeneous();
  // Returns the raw w, which with these matrices is the negated camera depth, so points behind the
  // camera come out with positive w.
  return Eigen::Vector3d(q.x() / q.w(), q.y() / q.w(), q.w());
}

Eigen::Vector3d unprojectPoint(const Eigen::Matrix4d& matrix, const Eigen::Vector3d& point) {
  const Eigen::Vector4d q = matrix * point.homogeneous();
  return Eigen::Vector3d(q.x() / q.w(), q.y() / q.w(), q.z() / q.w());
}

Eigen::Matrix4d makeCameraProjectionMatrix(const SceneCamera& camera, const Intrinsics& intrinsics) {
  // With near = 1 the perspective leaves x and y unscaled, so after division the values are
  // c.x/c.z and c.y/c.z. The far depth 1000 only sets the depth range that Ray::fromScreenPoint
  // unprojects.
  return intrinsics.getAffineK4() * makePerspectiveMatrix(1.0, 1.0, 1.0, 1000.0) * camera.getGlViewMatrix();
}

Eigen::Matrix4d makeIntrinsicsProjectionMatrix(const Intrinsics& intrinsics, double nearDepth, double farDepth) {
  return intrinsics.getAffineK4() * makePerspectiveMatrix(1.0, 1.0, nearDepth, farDepth);
}

Eigen::Matrix4d makeCameraViewProjectionMatrix(const SceneCamera& camera, double width, double height,
                                               double scaleX, double scaleY, double nearDepth,
                                               double farDepth) {
  Eigen::Matrix4d screen = Eigen::Matrix4d::Identity();
  screen(0, 0) = scaleX;
  screen(1, 1) = scaleY;
  screen(0, 3) = width / 2.0;
  screen(1, 3) = height / 2.0;
  // The bottom row of S is unchanged, so its translation column is scaled by w and becomes a
  // width/2, height/2 offset after division.
  return screen * makePerspectiveMatrix(1.0, 1.0, nearDepth, farDepth) * camera.getGlViewMatrix();
}
