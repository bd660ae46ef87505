/*
 * Checks projectPointWithDistortion, which maps a world point through a V3D camera matrix and four
 * distortion coefficients to a pixel. It is compared once against a hand calculation and once
 * against Intrinsics::project for a rotated, offset camera with skew.
 */
#include "camera/DistortedProjection.h"

#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"
#include "camera/V3DCameraConversion.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace {

TEST(DistortedProjection, HandComputedPixel) {
  // K = [1000 2 500; 0 990 400; 0 0 1], identity pose, point (0.1, -0.2, 1):
  // rho = 0.05, radial = 1 + 0.1 * 0.05 + 0.01 * 0.0025 = 1.005025,
  // xd = 0.1005025 + 2 * 0.001 * (-0.02) + 0.002 * (0.05 + 0.02) = 0.1006025,
  // yd = -0.201005 + 2 * 0.002 * (-0.02) + 0.001 * (0.05 + 0.08) = -0.200955.
  V3D::Mat3 k;
  k << 1000, 2, 500, 0, 990, 400, 0, 0, 1;
  const V3D::CameraMatrix camera(k, V3D::Mat3::Identity(), V3D::Vec3::Zero());
  // The coefficients are ordered k1=0.1, k2=0.01, then the two tangential terms 0.001 and 0.002,
  // as the radial and tangential sums above use them.
  const Eigen::Vector2d pixel =
      projectPointWithDistortion(camera, Eigen::Vector4d(0.1, 0.01, 0.001, 0.002), Eigen::Vector3d(0.1, -0.2, 1));
  // The pixel is fx*xd + skew*yd + cx, and the y pixel is fy*yd + cy.
  EXPECT_NEAR(pixel.x(), 1000 * 0.1006025 + 2 * -0.200955 + 500, 1e-9);
  EXPECT_NEAR(pixel.y(), 990 * -0.200955 + 400, 1e-9);
}

TEST(DistortedProjection, AgreesWithTheIntrinsicsProjection) {
  Intrinsics in(4000, 3000);
  in.focalX = 3012.5;
  in.focalY = 3001.25;
  in.skew = 0.75;
  in.principalX = 2003.5;
  in.principalY = 1497.25;
  in.setDistortion(Eigen::Vector4d(-0.08, 0.02, 3e-4, -2e-4));
  SceneCamera camera;
  camera.rotation = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
  camera.setCentre({10, 20, -50});
  V3D::CameraMatrix v3d;
  toV3DCameraMatrix(camera, in.getV3DK(), v3d);
  for (const Eigen::Vector3d& point : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(15, 12, 3), Eigen::Vector3d(-4, 30, 8)}) {
    // The camera-frame point is rotation*point + translation. Agreement to 1e-9 shows that
    // toV3DCameraMatrix and getV3DK carry the same pose and intrinsics.
    const Eigen::Vector2d expected = in.project(camera.rotation * point + camera.translation, true);
    const Eigen::Vector2d pixel = projectPointWithDistortion(v3d, in.getDistortion(), point);
    EXPECT_NEAR((pixel - expected).norm(), 0.0, 1e-9);
  }
}

}  // namespace
