#include "camera/ProjectionMatrix.h"

#include <Eigen/LU>
#include <gtest/gtest.h>

namespace {

TEST(ProjectionMatrix, PerspectiveMapsNearAndFarDepthsToMinusAndPlusOne) {
  const Eigen::Matrix4d p = makePerspectiveMatrix(1, 1, 1, 1000);
  EXPECT_EQ(p.row(2), Eigen::RowVector4d(0, 0, 1001.0 / 999.0, 2000.0 / 999.0));
  EXPECT_EQ(p.row(3), Eigen::RowVector4d(0, 0, 1, 0));
  // The view matrix negates camera coordinates: depth d sits at z = -d.
  EXPECT_NEAR(unprojectPoint(p, {0, 0, -1}).z(), -1.0, 1e-12);
  EXPECT_NEAR(projectPointWithDepth(p, {0, 0, -1})(2), -1.0, 1e-12);
  const Eigen::Vector4d nearPoint = p * Eigen::Vector4d(0, 0, -1, 1);
  const Eigen::Vector4d farPoint = p * Eigen::Vector4d(0, 0, -1000, 1);
  EXPECT_NEAR(nearPoint.z() / nearPoint.w(), -1.0, 1e-12);
  EXPECT_NEAR(farPoint.z() / farPoint.w(), 1.0, 1e-12);

  const Eigen::Matrix4d scaled = makePerspectiveMatrix(2, 3, 0.5, 100);
  EXPECT_EQ(scaled(0, 0), 1.0);
  EXPECT_EQ(scaled(1, 1), 1.5);
  EXPECT_EQ(projectPoint(scaled, {4, 4, -2}), Eigen::Vector2d(-2, -3));
}

}  // namespace
