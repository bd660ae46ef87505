/*
 * Checks PoseProjection against cv::projectPoints. For each of four lens models (no distortion,
 * then 4, 5 and 8 coefficients), 20 random points at depths 5 to 7 are projected under a random
 * small pose. The pixels must agree to 1e-9, and the 2N×6 pose Jacobian must agree to 1e-6. A
 * 12-coefficient vector must be reported as unsupported.
 */
#include "general/PoseProjection.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <random>

namespace {

TEST(PoseProjection, MatchesOpenCvPixelsAndPoseDerivatives) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const cv::Mat K = (cv::Mat_<double>(3, 3) << 900, 0, 410, 0, 880, 300, 0, 0, 1);
  const cv::Mat lenses[] = {
      cv::Mat(),
      (cv::Mat_<double>(1, 4) << -0.2, 0.05, 0.001, -0.002),
      (cv::Mat_<double>(1, 5) << -0.2, 0.05, 0.001, -0.002, 0.01),
      (cv::Mat_<double>(1, 8) << -0.2, 0.05, 0.001, -0.002, 0.01, 0.02, -0.01, 0.005),
  };
  for (const cv::Mat& distortion : lenses) {
    // The trace records the coefficient count (0, 4, 5 or 8), so a failure names the lens model.
    SCOPED_TRACE(distortion.total());
    std::vector<cv::Vec3d> points;
    for (int i = 0; i < 20; ++i) points.push_back(cv::Vec3d{2 * unit(rng), 2 * unit(rng), 6 + unit(rng)});
    const cv::Vec3d rvec{0.2 * unit(rng), 0.2 * unit(rng), 0.2 * unit(rng)}, tvec{unit(rng), unit(rng), unit(rng)};

    std::vector<cv::Point2d> expected;
    cv::Mat expectedJacobian;
    cv::projectPoints(points, rvec, tvec, K, distortion, expected, expectedJacobian);

    const PoseProjection projection(K, distortion);
    ASSERT_TRUE(projection.isSupported());
    std::vector<cv::Vec2d> pixels(points.size());
    // The Jacobian has two rows per point, x then y, and six columns, rotation then translation,
    // matching the layout projectPoints uses.
    cv::Mat jacobian(2 * int(points.size()), 6, CV_64F);
    projection.project(points.data(), int(points.size()), rvec, tvec, pixels.data(), jacobian.ptr<double>());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(pixels[i][0], expected[i].x, 1e-9);
      EXPECT_NEAR(pixels[i][1], expected[i].y, 1e-9);
    }
    // projectPoints appends columns for focal lengths, principal point and distortion; only its
    // first six, the pose columns, are compared, in max norm.
    EXPECT_LT(cv::norm(jacobian, expectedJacobian.colRange(0, 6), cv::NORM_INF), 1e-6);
  }
  EXPECT_FALSE(PoseProjection(K, cv::Mat::zeros(1, 12, CV_64F)).isSupported());
}

}  // namespace
