#include "camera/TwoViewPose.h"

#include "core/testing/LogCapture.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <random>

namespace {

// A true relative pose x2 = R x1 + t (|t| = 1) and matches in normalised
// coordinates of points in front of both cameras (and, on request, behind both).
struct TwoViews {
  Eigen::Matrix3d rotation;
  Eigen::Vector3d translation;
  cv::Mat points1, points2;
};

Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return m;
}

cv::Mat toCv(const Eigen::Matrix3d& m) {
  cv::Mat out(3, 3, CV_64F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.at<double>(r, c) = m(r, c);
  return out;
}

TwoViews makeTwoViews(int inFront, int behind, unsigned seed) {
  TwoViews views;
  views.rotation = (Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitY()) * Eigen::AngleAxisd(-0.05, Eigen::Vector3d::UnitX()))
                       .toRotationMatrix();
  views.translation = Eigen::Vector3d(-1, 0.1, 0.05).normalized();
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> lateral(-3.0, 3.0);
  std::uniform_real_distribution<double> depth(4.0, 12.0);
  views.points1.create(inFront + behind, 2, CV_64F);
  views.points2.create(inFront + behind, 2, CV_64F);
  for (int i = 0; i < inFront + behind; ++i) {
    const double sign = i < inFront ? 1.0 : -1.0;
    const Eigen::Vector3d x1{lateral(generator), lateral(generator), sign * depth(generator)};
    const Eigen::Vector3d x2 = views.rotation * x1 + views.translation;
    EXPECT_GT(sign * x2.z(), 0.0);
    views.points1.at<double>(i, 0) = x1.x() / x1.z();
    views.points1.at<double>(i, 1) = x1.y() / x1.z();
    views.points2.at<double>(i, 0) = x2.x() / x2.z();
    views.points2.at<double>(i, 1) = x2.y() / x2.z();
  }
  return views;
}

double maxDifference(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) { return (a - b).cwiseAbs().maxCoeff(); }

TEST(TwoViewPose, ExactEssentialMatrixGivesTruePoseSignIncluded) {
  const TwoViews views = makeTwoViews(40, 0, 1);
  const Eigen::Matrix3d e = skew(views.translation) * views.rotation;
  for (double factor : {1.0, -1.0, 3.5}) {
    SCOPED_TRACE(factor);
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    EXPECT_EQ(decomposeEssentialMatrix(toCv(factor * e), views.points1, views.points2, rotation, translation), 40);
    EXPECT_LT(maxDifference(rotation, views.rotation), 1e-9);
    EXPECT_LT(maxDifference(translation, views.translation), 1e-9);

    EXPECT_EQ(poseFromEssentialMatrix(toCv(factor * e), views.points1, views.points2, rotation, translation), 40);
    EXPECT_LT(maxDifference(rotation, views.rotation), 1e-9);
    EXPECT_LT(maxDifference(translation, views.translation), 1e-9);
  }
}

TEST(TwoViewPose, TiesKeepTheEarlierCandidate) {
  // Points behind both cameras count for the candidate with the baseline
  // reversed; with as many as in front, the candidate evaluated first wins.
  // (R, t) and (R, -t) share the rotation, so the order between them is the
  // sign of the third column of U.
  const Eigen::Matrix3d e = skew(makeTwoViews(1, 0, 2).translation) * makeTwoViews(1, 0, 2).rotation;
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(e, Eigen::ComputeFullU | Eigen::ComputeFullV);
  for (const auto& [inFront, behind] : {std::pair{5, 3}, std::pair{3, 5}, std::pair{4, 4}}) {
    SCOPED_TRACE(inFront);
    const TwoViews views = makeTwoViews(inFront, behind, 2);
    const bool trueFirst = svd.matrixU().col(2).dot(views.translation) > 0;
    const bool expectTrue = inFront > behind || (inFront == behind && trueFirst);
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    EXPECT_EQ(decomposeEssentialMatrix(toCv(e), views.points1, views.points2, rotation, translation),
              std::max(inFront, behind));
    EXPECT_LT(maxDifference(rotation, views.rotation), 1e-9);
    EXPECT_LT(maxDifference(translation, expectTrue ? views.translation : Eigen::Vector3d(-views.translation)), 1e-9);
  }
}

TEST(TwoViewPose, NoMatchInFrontLeavesPoseUntouched) {
  const TwoViews views = makeTwoViews(5, 0, 3);
  const Eigen::Matrix3d e = skew(views.translation) * views.rotation;
  Eigen::Matrix3d rotation = 2.0 * Eigen::Matrix3d::Identity();
  Eigen::Vector3d translation(7, 8, 9);
  const cv::Mat none(0, 2, CV_64F);
  EXPECT_EQ(decomposeEssentialMatrix(toCv(e), none, none, rotation, translation), 0);
  EXPECT_EQ(rotation, 2.0 * Eigen::Matrix3d::Identity());
  EXPECT_EQ(translation, Eigen::Vector3d(7, 8, 9));

  // An untouched rotation with a negative determinant sends the pose search
  // to -E, which finds nothing either.
  rotation = -Eigen::Matrix3d::Identity();
  EXPECT_EQ(poseFromEssentialMatrix(toCv(e), none, none, rotation, translation), 0);
  EXPECT_EQ(rotation, -Eigen::Matrix3d::Identity());
}

TEST(TwoViewPose, InFrontTestIgnoresTheSignOfTheHomogeneousPoint) {
  const TwoViews views = makeTwoViews(20, 20, 4);
  EXPECT_EQ(countPointsInFront(views.rotation, views.translation, views.points1, views.points2), 20);
  EXPECT_EQ(countPointsInFront(views.rotation, -views.translation, views.points1, views.points2), 20);
  // Homogeneous points scaled by -1 describe the same matches.
  for (int i = 0; i < 40; ++i) {
    const Eigen::Vector3d x1(views.points1.at<double>(i, 0), views.points1.at<double>(i, 1), 1);
    const Eigen::Vector3d x2(views.points2.at<double>(i, 0), views.points2.at<double>(i, 1), 1);
    EXPECT_EQ(isPointInFrontOfCameras(views.rotation, views.translation, x1, x2), i < 20);
    EXPECT_EQ(isPointInFrontOfCameras(views.rotation, views.translation, -x1, x2), i < 20);
  }
}

TEST(TwoViewPose, MismatchedPointMatricesCountNothing) {
  const TwoViews views = makeTwoViews(5, 0, 5);
  LogCapture log;
  EXPECT_EQ(countPointsInFront(views.rotation, views.translation, views.points1, views.points2.rowRange(0, 4)), 0);
  cv::Mat floats;
  views.points2.convertTo(floats, CV_32F);
  EXPECT_EQ(countPointsInFront(views.rotation, views.translation, views.points1, floats), 0);
  EXPECT_EQ(log.lines().size(), 2);
}

TEST(TwoViewPose, EstimatesRelativePoseFromNormalisedMatches) {
  const TwoViews views = makeTwoViews(60, 0, 6);
  for (int method : {cv::FM_8POINT, cv::FM_RANSAC, cv::FM_LMEDS}) {
    SCOPED_TRACE(method);
    int inFront = -1;
    const RelativePose pose = estimateRelativePoseFromMatches(views.points1, views.points2, method, &inFront);
    EXPECT_EQ(inFront, 60);
    // RANSAC's matrix comes from a minimal sample: exact data give the pose
    // to a few 1e-6.
    EXPECT_LT(maxDifference(pose.rotation, views.rotation), 1e-5);
    EXPECT_LT(maxDifference(pose.translation, views.translation), 1e-5);
  }
}

// A robust search keeps its best minimal sample, whose seven-point matrix has
// up to three roots; with a threshold that admits every normalised match the
// first root won, and many seeds gave a wrong pose. The kept matches' eight-
// point fit gives the true one; with wrong matches LMedS keeps them out.
TEST(TwoViewPose, RobustMethodsGiveTheTruePoseOnEverySeed) {
  struct Case {
    int method;
    int wrong;  // of 60 matches, the last ones turned by 90 degrees about the centre in photo 2
  };
  for (const Case c : {Case{cv::FM_RANSAC, 0}, Case{cv::FM_LMEDS, 0}, Case{cv::FM_LMEDS, 12}}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(testing::Message() << "method " << c.method << ", " << c.wrong << " wrong, seed " << seed);
      TwoViews views = makeTwoViews(60, 0, seed);
      for (int i = 60 - c.wrong; i < 60; ++i) {
        const double x = views.points2.at<double>(i, 0);
        views.points2.at<double>(i, 0) = -views.points2.at<double>(i, 1);
        views.points2.at<double>(i, 1) = x;
      }
      int inFront = -1;
      const RelativePose pose = estimateRelativePoseFromMatches(views.points1, views.points2, c.method, &inFront);
      EXPECT_GE(inFront, 60 - c.wrong);
      // A wrong match may fall within LMedS's band of its epipolar line by
      // chance (seed 6): the fit then moves by a few 1e-3, where one on every
      // match would be off by tenths.
      const double bound = c.wrong > 0 ? 1e-2 : 1e-6;
      EXPECT_LT(maxDifference(pose.rotation, views.rotation), bound);
      EXPECT_LT(maxDifference(pose.translation, views.translation), bound);
    }
  }
}

TEST(TwoViewPose, TooFewMatchesGiveNoPose) {
  const TwoViews views = makeTwoViews(4, 0, 7);
  LogCapture log;
  int inFront = -1;
  const RelativePose pose = estimateRelativePoseFromMatches(views.points1, views.points2, cv::FM_RANSAC, &inFront);
  EXPECT_EQ(inFront, 0);
  EXPECT_EQ(pose.rotation, Eigen::Matrix3d::Identity());
  EXPECT_EQ(log.lines().size(), 1);
}

}  // namespace
