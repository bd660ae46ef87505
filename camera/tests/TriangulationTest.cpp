/*
 * Tests point triangulation from several 3x4 projection matrices and homogeneous image points. A
 * grid of six downward-looking cameras supplies synthetic views: noise-free views must give the
 * point exactly, and half-pixel noise must stay within a small fraction of the depth.
 * triangulateHomogeneous refuses fewer than two views with a warning. The checked form returns
 * false and keeps its output point when a reprojection exceeds the pixel bound or the point is
 * behind a camera.
 */
#include "camera/Triangulation.h"

#include "core/testing/LogCapture.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>

namespace {

// Nadir cameras on a 3 x 2 grid, 30 m apart, 100 m above ground points.
struct AerialViews {
  // Intrinsic matrix shared by every camera in the grid.
  Eigen::Matrix3d k;
  // One K [R | -R c] matrix per camera, ordered row by row, three per row.
  ProjectionMatrices projections;
};

AerialViews makeAerialViews() {
  AerialViews views;
  // Focal length 4000 px with principal point (3000, 2000).
  views.k << 4000, 0, 3000, 0, 4000, 2000, 0, 0, 1;
  // Looking down: camera z is world -z, camera y is world -y.
  const Eigen::Matrix3d rotation = Eigen::Vector3d(1, -1, -1).asDiagonal();
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      const Eigen::Vector3d centre(30.0 * col, 30.0 * row, 100.0);
      ProjectionMatrix3x4 rt;
      rt << rotation, -rotation * centre;
      views.projections.push_back(views.k * rt);
    }
  }
  return views;
}

std::vector<Eigen::Vector3d> imagePointsOf(const ProjectionMatrices& projections, const Eigen::Vector3d& point) {
  std::vector<Eigen::Vector3d> points;
  // Image points are left unnormalised, so their third coordinate is the depth scaled by K's last
  // row.
  for (const ProjectionMatrix3x4& p : projections) points.push_back(p * point.homogeneous());
  return points;
}

TEST(Triangulation, TwoViewTextbookCase) {
  ProjectionMatrices projections(2);
  projections[0] << Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero();
  projections[1] << Eigen::Matrix3d::Identity(), Eigen::Vector3d(-1, 0, 0);
  // The second camera sits at x = 1, so the point (0, 0, 5) projects there to x = (0 - 1) / 5 =
  // -0.2.
  const Eigen::Vector3d point = triangulatePoint(projections, {{0, 0, 1}, {-0.2, 0, 1}});
  EXPECT_LT((point - Eigen::Vector3d(0, 0, 5)).norm(), 1e-12);
}

TEST(Triangulation, NoiseFreeViewsAreExactAndNoisyOnesCloseInDepth) {
  const AerialViews views = makeAerialViews();
  std::mt19937 generator(42);
  std::uniform_real_distribution<double> ground(0.0, 60.0);
  std::uniform_real_distribution<double> height(-5.0, 5.0);
  std::normal_distribution<double> pixelNoise(0.0, 0.5);
  for (int i = 0; i < 50; ++i) {
    // Ground y spans 0..30 so every point lies under the two rows of cameras.
    const Eigen::Vector3d truth{ground(generator), ground(generator) * 0.5, height(generator)};
    std::vector<Eigen::Vector3d> observed = imagePointsOf(views.projections, truth);
    EXPECT_LT((triangulatePoint(views.projections, observed) - truth).norm(), 1e-9);

    // Homogeneous image points with c != 1 mean the same pixels.
    for (Eigen::Vector3d& x : observed) x = 2.5 * x / x.z();
    EXPECT_LT((triangulatePoint(views.projections, observed) - truth).norm(), 1e-9);

    for (Eigen::Vector3d& x : observed) x = Eigen::Vector3d{x.x() / x.z() + pixelNoise(generator), x.y() / x.z() + pixelNoise(generator), 1};
    const Eigen::Vector3d noisy = triangulatePoint(views.projections, observed);
    const double depth = 100.0 - truth.z();
    // Half-pixel noise at a 4000 px focal length must keep the height error below 0.1% of the
    // distance to the cameras.
    EXPECT_LT(std::abs(noisy.z() - truth.z()), 0.001 * depth) << i;
  }
}

TEST(Triangulation, TooFewViewsAreRefused) {
  const AerialViews views = makeAerialViews();
  const Eigen::Vector3d truth(10, 10, 0);
  // Zero and one view are both too few to fix a point.
  for (size_t count : {size_t(0), size_t(1)}) {
    SCOPED_TRACE(count);
    const ProjectionMatrices projections(views.projections.begin(), views.projections.begin() + count);
    const std::vector<Eigen::Vector3d> observed = imagePointsOf(projections, truth);
    LogCapture log;
    EXPECT_EQ(triangulateHomogeneous(projections, observed), Eigen::Vector4d::Zero());
    EXPECT_EQ(log.lines(), QStringList{QString("WARN - Cannot triangulate a point from %1 views").arg(count)});

    log.clear();
    Eigen::Vector3d point(1, 2, 3);
    // The checked form fails quietly here: the point keeps its prior value and nothing is logged.
    EXPECT_FALSE(triangulatePointChecked(projections, observed, point, 1.0));
    EXPECT_EQ(point, Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(log.lines().isEmpty());
  }
}

TEST(Triangulation, CheckedFormTestsEveryView) {
  const AerialViews views = makeAerialViews();
  const Eigen::Vector3d truth(20, 15, 3);
  std::vector<Eigen::Vector3d> observed;
  for (const Eigen::Vector3d& x : imagePointsOf(views.projections, truth)) observed.push_back(x / x.z());

  Eigen::Vector3d point;
  // Exact observations pass a 0.1 px reprojection bound in all six views.
  ASSERT_TRUE(triangulatePointChecked(views.projections, observed, point, 0.1));
  EXPECT_LT((point - truth).norm(), 1e-9);

  // One view 3 px off: accepted with a 5 px bound, refused with 1 px.
  observed[4].x() += 3.0;
  EXPECT_TRUE(triangulatePointChecked(views.projections, observed, point, 5.0));
  point = Eigen::Vector3d(7, 7, 7);
  EXPECT_FALSE(triangulatePointChecked(views.projections, observed, point, 1.0));
  EXPECT_EQ(point, Eigen::Vector3d(7, 7, 7));
}

TEST(Triangulation, CheckedFormRefusesPointBehindACamera) {
  // Two cameras facing each other along x: a point between them reprojects
  // perfectly in both, but a point beyond the second camera is behind it.
  ProjectionMatrices projections(2);
  Eigen::Matrix3d facingPlusX, facingMinusX;
  facingPlusX << 0, 1, 0, 0, 0, 1, 1, 0, 0;      // camera z = world x
  facingMinusX << 0, -1, 0, 0, 0, 1, -1, 0, 0;   // camera z = world -x
  projections[0] << facingPlusX, -facingPlusX * Eigen::Vector3d(0, 0, 0);
  // The second camera is at (10, 1, 0) looking back toward the origin, so x = 5 lies between the
  // cameras and x = 15 lies behind the second.
  projections[1] << facingMinusX, -facingMinusX * Eigen::Vector3d(10, 1, 0);
  for (const auto& [truth, inFront] : {std::pair{Eigen::Vector3d(5, 0.2, 0.3), true},
                                       std::pair{Eigen::Vector3d(15, 0.2, 0.3), false}}) {
    std::vector<Eigen::Vector3d> observed;
    for (const Eigen::Vector3d& x : imagePointsOf(projections, truth)) observed.push_back(x / x.z());
    Eigen::Vector3d point(0, 0, 0);
    // The 1e-6 px bound passes both reprojection checks, so only the in-front test can reject the
    // far point.
    EXPECT_EQ(triangulatePointChecked(projections, observed, point, 1e-6), inFront) << truth.transpose();
    if (inFront) {
      EXPECT_LT((point - truth).norm(), 1e-9);
    }
  }
}

}  // namespace
