/*
 * Tests the 4x4 projection builders: a bare perspective matrix, full camera projections that map
 * world points to pixels plus a depth value, the split into intrinsics times view, and agreement
 * with the V3D camera form. projectPoint divides by w to give a pixel, and projectPointWithDepth
 * also keeps the depth row. unprojectPoint applies whatever matrix it is given with the same
 * divide, so passing the inverse runs a projection backwards.
 */
#include "camera/ProjectionMatrix.h"

#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"
#include "camera/V3DCameraConversion.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <gtest/gtest.h>

namespace {

TEST(ProjectionMatrix, PerspectiveMapsNearAndFarDepthsToMinusAndPlusOne) {
  const Eigen::Matrix4d p = makePerspectiveMatrix(1, 1, 1, 1000);
  // Row 2 holds (f + n)/(f - n) and 2fn/(f - n) for n = 1, f = 1000, and row 3 copies z into w.
  EXPECT_EQ(p.row(2), Eigen::RowVector4d(0, 0, 1001.0 / 999.0, 2000.0 / 999.0));
  EXPECT_EQ(p.row(3), Eigen::RowVector4d(0, 0, 1, 0));
  // The view matrix negates camera coordinates: depth d sits at z = -d.
  EXPECT_NEAR(unprojectPoint(p, {0, 0, -1}).z(), -1.0, 1e-12);
  EXPECT_NEAR(projectPointWithDepth(p, {0, 0, -1})(2), -1.0, 1e-12);
  const Eigen::Vector4d nearPoint = p * Eigen::Vector4d(0, 0, -1, 1);
  const Eigen::Vector4d farPoint = p * Eigen::Vector4d(0, 0, -1000, 1);
  // Near: the z row gives -1001/999 + 2000/999 = 1 over w = -1, so -1; far: -1000 over w = -1000
  // gives +1.
  EXPECT_NEAR(nearPoint.z() / nearPoint.w(), -1.0, 1e-12);
  EXPECT_NEAR(farPoint.z() / farPoint.w(), 1.0, 1e-12);

  const Eigen::Matrix4d scaled = makePerspectiveMatrix(2, 3, 0.5, 100);
  EXPECT_EQ(scaled(0, 0), 1.0);
  EXPECT_EQ(scaled(1, 1), 1.5);
  // x is 4 * 1 / -2 = -2 and y is 4 * 1.5 / -2 = -3; dividing by the negative w flips both signs.
  EXPECT_EQ(projectPoint(scaled, {4, 4, -2}), Eigen::Vector2d(-2, -3));
}

Intrinsics pinhole(double fx, double fy, double cx, double cy, double skew = 0) {
  Intrinsics in;
  in.focalX = fx;
  in.focalY = fy;
  in.principalX = cx;
  in.principalY = cy;
  in.skew = skew;
  return in;
}

TEST(ProjectionMatrix, CameraProjectionGivesPixelAndNegativeDepth) {
  const SceneCamera camera;
  const Eigen::Matrix4d m = makeCameraProjectionMatrix(camera, pinhole(1000, 1000, 500, 400));
  // The default camera leaves world coordinates unchanged, so (1, 2, 10) maps to 1000 * 0.1 + 500
  // and 1000 * 0.2 + 400, both 600.
  EXPECT_LT((projectPoint(m, {1, 2, 10}) - Eigen::Vector2d(600, 600)).norm(), 1e-9);
  const Eigen::Vector3d withDepth = projectPointWithDepth(m, {1, 2, 10});
  EXPECT_NEAR(withDepth.z(), -10.0, 1e-12);
  // Running the inverse from pixel (600, 600) at depth -1 lands on the near plane, at camera depth
  // 1 on the same ray.
  EXPECT_LT((unprojectPoint(m.inverse(), {600, 600, -1}) - Eigen::Vector3d(0.1, 0.2, 1)).norm(), 1e-9);
  EXPECT_NEAR(unprojectPoint(m, {1, 2, 1}).z(), -1.0, 1e-12);      // near plane
  EXPECT_NEAR(unprojectPoint(m, {1, 2, 1000}).z(), 1.0, 1e-12);    // far plane
}

TEST(ProjectionMatrix, CameraProjectionMatchesPinholeFormulaForAnyPose) {
  SceneCamera camera;
  camera.rotation = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, -1, 2).normalized()).toRotationMatrix();
  camera.setCentre({10, 20, 100});
  const Intrinsics in = pinhole(3000, 3010, 2990, 2005, 1.5);
  const Eigen::Matrix4d m = makeCameraProjectionMatrix(camera, in);
  const Eigen::Vector3d x(12, 25, 0);
  const Eigen::Vector3d c = camera.rotation * x + camera.translation;
  // Skew adds skew * y / z to the horizontal pixel only.
  const Eigen::Vector2d expected(in.focalX * c.x() / c.z() + in.skew * c.y() / c.z() + in.principalX,
                                 in.focalY * c.y() / c.z() + in.principalY);
  EXPECT_LT((projectPoint(m, x) - expected).norm(), 1e-9);
  EXPECT_NEAR(projectPointWithDepth(m, x).z(), -c.z(), 1e-9);

  // The intrinsic part alone, times the view matrix, is the same matrix.
  const Eigen::Matrix4d split = makeIntrinsicsProjectionMatrix(in, 1, 1000) * camera.getGlViewMatrix();
  EXPECT_LT((split - m).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(ProjectionMatrix, ViewProjectionCentresThePrincipalPoint) {
  SceneCamera camera;
  camera.rotation = Eigen::AngleAxisd(-0.3, Eigen::Vector3d::UnitY()).toRotationMatrix();
  camera.setCentre({1, 2, 3});
  const Eigen::Matrix4d m = makeCameraViewProjectionMatrix(camera, 6000, 4000, 3000, 3100, 1, 100);
  const Eigen::Vector3d x(-2, 5, 40);
  const Eigen::Vector3d c = camera.rotation * x + camera.translation;
  // Focal lengths 3000 and 3100, with the principal point at the image centre (6000/2, 4000/2).
  EXPECT_LT((projectPoint(m, x) - Eigen::Vector2d(3000 * c.x() / c.z() + 3000, 3100 * c.y() / c.z() + 2000)).norm(),
            1e-9);
}

TEST(ProjectionMatrix, V3DCameraDescribesTheSameProjection) {
  SceneCamera camera;
  camera.rotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d(0, 1, 1).normalized()).toRotationMatrix();
  camera.setCentre({-3, 4, 50});
  const Intrinsics in = pinhole(2000, 2000, 1000, 750, 0.5);
  V3D::Mat3 k;
  k << in.focalX, in.skew, in.principalX, 0, in.focalY, in.principalY, 0, 0, 1;
  V3D::CameraMatrix v3d;
  toV3DCameraMatrix(camera, k, v3d);
  // Rotation and translation are copied exactly; the centre and inverse intrinsics are derived, so
  // they are compared with a tolerance.
  EXPECT_EQ(v3d.rotation(), V3D::Mat3(camera.rotation));
  EXPECT_EQ(v3d.translation(), camera.translation);
  EXPECT_LT((v3d.cameraCenter() - Eigen::Vector3d(-3, 4, 50)).norm(), 1e-12);
  EXPECT_LT((v3d.inverseIntrinsics() * k - V3D::Mat3::Identity()).cwiseAbs().maxCoeff(), 1e-12);

  const Eigen::Vector3d x(5, -7, 2);
  const Eigen::Vector3d pixel = v3d.intrinsics() * v3d.transformPointIntoCameraSpace(x);
  // K times the camera-space point, divided by its third coordinate, must give the same pixel as
  // the 4x4 camera projection.
  EXPECT_LT((pixel.hnormalized() - projectPoint(makeCameraProjectionMatrix(camera, in), x)).norm(), 1e-9);
}

}  // namespace
