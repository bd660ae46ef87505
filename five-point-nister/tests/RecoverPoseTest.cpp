/*
 * Tests pose recovery from an essential matrix: decomposeEssential is checked on a synthetic
 * scene, and recoverPose on a single point at chosen depths, on tie-breaking with an all-zero
 * mask, on an input mask that restricts the counted pairs, and on the assertions for a mask or
 * point count of the wrong size.
 */
#include "five-point-nister/RecoverPose.h"
#include "five-point-nister/tests/TwoViewScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace {


// R = I, t = (1, 0, 0): one point straight ahead at the given depth.
struct OnePointPair {
  cv::Mat E;
  std::vector<cv::Point2d> p1, p2;
};
OnePointPair pointAtDepth(double depth) {
  OnePointPair pair;
  pair.E = (cv::Mat_<double>(3, 3) << 0, 0, 0, 0, 0, -1, 0, 1, 0);  // [t]x
  pair.p1 = {{0.0, 0.0}};
  pair.p2 = {{1.0 / depth, 0.0}};
  return pair;
}

TEST(DecomposeEssential, RotationsAndUnitTranslation) {
  const TwoViewScene scene = makeTwoViewScene(10, 6);
  cv::Mat R1, R2, t;
  nister::decomposeEssential(cv::Mat(scene.essential()), R1, R2, t);
  EXPECT_NEAR(cv::determinant(R1), 1.0, 1e-12);
  EXPECT_NEAR(cv::determinant(R2), 1.0, 1e-12);
  EXPECT_NEAR(cv::norm(t), 1.0, 1e-12);
  const double best = std::min(rotationErrorRad(cv::Matx33d(R1), scene.R), rotationErrorRad(cv::Matx33d(R2), scene.R));
  EXPECT_LT(best, 1e-9);
  // The decomposition cannot fix the sign of t, so only the absolute cosine with the true
  // direction is checked.
  EXPECT_NEAR(std::abs(cv::Vec3d(t).dot(scene.t)), 1.0, 1e-12);
}

TEST(RecoverPose, DepthLimitOfFiftyBaselines) {
  struct Case { double depth; int good; };
  // 49.9 baselines is inside the 50-baseline limit and 50.5 outside, so the point counts only in
  // the first two cases.
  const Case cases[] = {{10.0, 1}, {49.9, 1}, {50.5, 0}, {200.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const OnePointPair pair = pointAtDepth(c.depth);
    cv::Mat R, t;
    EXPECT_EQ(nister::recoverPose(pair.E, pair.p1, pair.p2, R, t, 1.0, {0, 0}), c.good);
  }
}

TEST(RecoverPose, TiesChooseTheFirstCandidateAndZeroMaskCountsNothing) {
  const TwoViewScene scene = makeTwoViewScene(30, 2);
  const cv::Mat E(scene.essential());
  cv::Mat R1, R2, t0;
  nister::decomposeEssential(E, R1, R2, t0);
  // An all-zero mask lets no pair count, so all four candidates score 0 and the tie goes to (R1,
  // t).
  cv::Mat mask = cv::Mat::zeros(1, 30, CV_8U);
  cv::Mat R, t;
  EXPECT_EQ(nister::recoverPose(E, scene.points1, scene.points2, R, t, 1.0, {0, 0}, mask), 0);
  EXPECT_EQ(cv::norm(R, R1, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(t, t0, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST(RecoverPose, InputMaskLimitsThePairsAndIsWritten) {
  const TwoViewScene scene = makeTwoViewScene(40, 8);
  cv::Mat mask = cv::Mat::ones(1, 40, CV_8U);
  // Every fourth pair, 10 of 40, is excluded, leaving 30 to count.
  for (int i = 0; i < 40; i += 4) mask.at<uchar>(i) = 0;
  cv::Mat R, t;
  EXPECT_EQ(nister::recoverPose(cv::Mat(scene.essential()), scene.points1, scene.points2, R, t, 1.0, {0, 0}, mask), 30);
  // The scene is noise-free, so every allowed pair passes and the written flags equal the input
  // mask.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(mask.at<uchar>(i), i % 4 == 0 ? 0 : 1);
  EXPECT_LT(rotationErrorRad(cv::Matx33d(R), scene.R), 1e-9);
  EXPECT_LT(cv::norm(cv::Vec3d(t) - scene.t), 1e-9);
}

TEST(RecoverPose, CheckErrors) {
  const TwoViewScene scene = makeTwoViewScene(10, 1);
  cv::Mat R, t;
  try {
    // A 10 x 1 column has the right count but the wrong shape; the mask must be one row of N.
    cv::Mat column = cv::Mat::ones(10, 1, CV_8U);
    nister::recoverPose(cv::Mat(scene.essential()), scene.points1, scene.points2, R, t, 1.0, {0, 0}, column);
    ADD_FAILURE() << "column mask accepted";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, "mask.size() == mask1.size()");
    EXPECT_EQ(e.func, "recoverPose");
  }
  // The check fires before any output is written, so R stays empty.
  EXPECT_TRUE(R.empty());
  try {
    std::vector<cv::Point2d> fewer(scene.points2.begin(), scene.points2.end() - 1);
    nister::recoverPose(cv::Mat(scene.essential()), scene.points1, fewer, R, t, 1.0, {0, 0});
    ADD_FAILURE() << "unequal counts accepted";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, "npoints >= 0 && points2.checkVector(2) == npoints && points1.type() == points2.type()");
    EXPECT_EQ(e.func, "recoverPose");
    EXPECT_EQ(e.file, "five-point-nister\\five-point");
  }
}

}  // namespace
