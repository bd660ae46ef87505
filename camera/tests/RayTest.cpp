/*
 * Tests Ray: the closest-point parameters and midpoint intersection of two lines, the refusal of
 * near-parallel pairs, and building a ray from a camera-to-world matrix or from an inverse
 * projection and a screen point. Rays behave as unbounded lines here, so parameters can be
 * negative.
 */
#include "camera/Ray.h"

#include "camera/ProjectionMatrix.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace {

void expectNear(const Eigen::Vector3d& actual, const Eigen::Vector3d& expected, double tolerance) {
  EXPECT_LT((actual - expected).norm(), tolerance) << actual.transpose() << " vs " << expected.transpose();
}

TEST(Ray, SkewLinesMeetHalfwayBetweenTheirClosestPoints) {
  const Ray a{{0, 0, 0}, {1, 0, 0}};
  const Ray b{{0, 1, 1}, {0, 0, 1}};
  double ta = 7, tb = 7;
  // The x-axis against the vertical line through (0, 1): the closest points are (0,0,0) at ta = 0
  // and (0,1,0) at tb = -1, one unit apart.
  ASSERT_TRUE(a.closestPointParameters(b, ta, tb));
  EXPECT_NEAR(ta, 0.0, 1e-15);
  EXPECT_NEAR(tb, -1.0, 1e-15);
  Eigen::Vector3d point;
  ASSERT_TRUE(a.intersect(b, point));
  // intersect returns the midpoint of those two closest points, even though the lines never meet.
  expectNear(point, {0, 0.5, 0}, 1e-15);
}

TEST(Ray, ReversingADirectionFlipsItsParameterButKeepsThePoint) {
  const Eigen::Vector3d meet(1, 2, 3);
  const Ray a{{-4, 0, 1}, meet - Eigen::Vector3d(-4, 0, 1)};
  // b's direction is scaled by 0.25; that changes its parameter but not the meeting point.
  const Ray b{{3, 7, -2}, 0.25 * (meet - Eigen::Vector3d(3, 7, -2))};
  Eigen::Vector3d point;
  ASSERT_TRUE(a.intersect(b, point));
  expectNear(point, meet, 1e-12);

  double ta = 0, tb = 0, taReversed = 0, tbReversed = 0;
  ASSERT_TRUE(a.closestPointParameters(b, ta, tb));
  const Ray aReversed{a.origin, -a.direction};
  const Ray bReversed{b.origin, -b.direction};
  ASSERT_TRUE(aReversed.closestPointParameters(bReversed, taReversed, tbReversed));
  // Negating a direction negates the parameter of the same point.
  EXPECT_NEAR(taReversed, -ta, 1e-12);
  EXPECT_NEAR(tbReversed, -tb, 1e-12);
  ASSERT_TRUE(aReversed.intersect(b, point));
  expectNear(point, meet, 1e-12);
}

TEST(Ray, ParallelRaysAreRefusedWithAnAbsoluteBound) {
  struct Case { const char* name; Eigen::Vector3d d1, d2; };
  const Case cases[] = {
      {"same direction", {1, 0, 0}, {2, 0, 0}},
      {"opposite", {0, 1, 0}, {0, -3, 0}},
      // Cross product of tiny directions is below 1e-12 although they differ.
      {"tiny directions", {1e-7, 0, 0}, {0, 1e-7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ray a{{1, 2, 3}, c.d1};
    const Ray b{{0, 5, 0}, c.d2};
    double ta = 11, tb = 12;
    EXPECT_FALSE(a.closestPointParameters(b, ta, tb));
    // On refusal the output parameters are left untouched.
    EXPECT_EQ(ta, 11);
    EXPECT_EQ(tb, 12);
    Eigen::Vector3d point(9, 9, 9);
    EXPECT_FALSE(a.intersect(b, point));
    // On refusal intersect writes a's origin to the output.
    EXPECT_EQ(point, a.origin);
  }
}

TEST(Ray, FromCameraUsesTranslationColumnAndRotatedImagePoint) {
  Ray ray = Ray::fromCamera(Eigen::Matrix4d::Identity(), {0.5, -0.25});
  EXPECT_EQ(ray.origin, Eigen::Vector3d(0, 0, 0));
  // Image point (x, y) becomes direction (x, y, 1) in camera space before it is rotated into the
  // world.
  EXPECT_EQ(ray.direction, Eigen::Vector3d(0.5, -0.25, 1));

  Eigen::Matrix4d cameraToWorld = Eigen::Matrix4d::Identity();
  cameraToWorld.block<3, 3>(0, 0) = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  cameraToWorld.block<3, 1>(0, 3) = Eigen::Vector3d(10, 20, 30);
  ray = Ray::fromCamera(cameraToWorld, {1, 0});
  EXPECT_EQ(ray.origin, Eigen::Vector3d(10, 20, 30));
  // A quarter turn about z carries (1, 0, 1) to (0, 1, 1); the direction is not normalised.
  expectNear(ray.direction, {0, 1, 1}, 1e-15);
}

TEST(Ray, FromScreenPointRunsFromNearToFarPlane) {
  // Pixel matrix of fx = fy = 1000, cx = 500, cy = 400 times the perspective,
  // times the view of a camera at the origin (all three coordinates negated).
  Eigen::Matrix4d pixel = Eigen::Matrix4d::Identity();
  pixel(0, 0) = 1000;
  pixel(1, 1) = 1000;
  pixel(0, 3) = 500;
  pixel(1, 3) = 400;
  Eigen::Matrix4d view = Eigen::Matrix4d::Identity();
  view.block<3, 3>(0, 0) = -Eigen::Matrix3d::Identity();
  const Eigen::Matrix4d projection = pixel * makePerspectiveMatrix(1, 1, 1, 1000) * view;

  const Ray ray = Ray::fromScreenPoint(projection.inverse(), {600, 600});
  // Pixel (600, 600) unprojected at the near plane, depth 1, gives the origin (0.1, 0.2, 1);
  // origin plus direction lands on the far plane at depth 1000, so the direction spans near to far
  // and is not unit length.
  expectNear(ray.origin, {0.1, 0.2, 1}, 1e-9);
  expectNear(ray.origin + ray.direction, {100, 200, 1000}, 1e-6);
}

}  // namespace
