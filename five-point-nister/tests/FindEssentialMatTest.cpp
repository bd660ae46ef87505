/*
 * Exercises the five-point solver, nister::findEssentialMat and nister::recoverPose on seeded
 * synthetic two-view scenes, so every run sees the same points. Tests first estimate E, then pass
 * it, and often the RANSAC mask, to recoverPose. The recovered pose is compared with the scene's
 * true rotation and unit translation. Most accuracy checks look at the median over 20 seeds as
 * well as each seed, which tolerates a rare poor draw without loosening the typical bound. Other
 * tests check that input layouts, units and point types agree, and that degenerate or malformed
 * input is handled.
 */
#include "five-point-nister/EssentialMatEstimator.h"
#include "five-point-nister/FindEssentialMat.h"
#include "five-point-nister/RecoverPose.h"
#include "five-point-nister/tests/TwoViewScene.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <random>
#include <vector>

namespace {


// Method codes passed to findEssentialMat; they pick which of the two robust estimators runs.
constexpr int kRansac = 8;
constexpr int kLmeds = 4;

// Needs at least one value; for an even count it returns the upper of the two middle values, e.g.
// {1, 2, 3, 4} gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Algebraic epipolar error x2^T E x1 in homogeneous coordinates: it is zero for an exact
// correspondence, its sign is arbitrary and its size scales with E's norm, so it only serves as a
// zero check.
double epipolarResidual(const cv::Matx33d& E, cv::Point2d p1, cv::Point2d p2) {
  return (cv::Vec3d(p2.x, p2.y, 1).t() * E * cv::Vec3d(p1.x, p1.y, 1))(0);
}

// With the default focal of 1 the scene points are already normalised, so the solver works
// directly on them.
TEST(FivePointSolver, FiveExactPointsContainTheTrueEssentialMatrix) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const TwoViewScene scene = makeTwoViewScene(5, seed);
    const cv::Mat m1 = cv::Mat(scene.points1).reshape(2, 1);
    const cv::Mat m2 = cv::Mat(scene.points2).reshape(2, 1);
    // Room for up to 10 stacked 3x3 solutions, prefilled with 7 so that rows the solver does not
    // write stay recognisable.
    cv::Mat solutions(30, 3, CV_64F, cv::Scalar(7.0));
    CvEMEstimator estimator;
    const int count = estimator.solveFivePoint(m1, m2, solutions);
    ASSERT_GT(count, 0);
    ASSERT_LE(count, 10);
    cv::Matx33d truth = scene.essential();
    // Scaled to unit Frobenius norm, matching the norm the solver gives each solution, so the
    // matrices can be compared entry by entry.
    truth *= 1.0 / cv::norm(truth);
    double best = 1e9;
    for (int k = 0; k < count; ++k) {
      const cv::Matx33d E(solutions.ptr<double>(3 * k));
      EXPECT_NEAR(cv::norm(E), 1.0, 1e-12);
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(epipolarResidual(E, scene.points1[i], scene.points2[i]), 0.0, 1e-9);
      // E is defined only up to sign, so the closer of E - truth and E + truth counts.
      best = std::min({best, cv::norm(E - truth), cv::norm(E + truth)});
    }
    EXPECT_LT(best, 1e-8);
    // Rows past the last solution are untouched.
    for (int r = 3 * count; r < 30; ++r) EXPECT_EQ(solutions.at<double>(r, 0), 7.0);
  }
}

// Without noise and with a threshold of 1e-6, every pair must be a RANSAC inlier and lie in front
// of both cameras for the recovered pose.
TEST(FindEssentialMat, NoiseFreePairsGiveTheExactPose) {
  std::vector<double> rotationErrors, translationErrors;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const TwoViewScene scene = makeTwoViewScene(100, seed);
    cv::Mat mask;
    const cv::Mat E = nister::findEssentialMat(scene.points1, scene.points2, 1.0, {0, 0}, kRansac, 0.999, 1e-6, mask, 1000);
    ASSERT_EQ(E.rows, 3);
    EXPECT_EQ(cv::countNonZero(mask), 100);
    cv::Mat R, t;
    const int good = nister::recoverPose(E, scene.points1, scene.points2, R, t, 1.0, {0, 0});
    EXPECT_EQ(good, 100);
    const double rErr = rotationErrorRad(cv::Matx33d(R), scene.R);
    const double tErr = cv::norm(cv::Vec3d(t) - scene.t);
    EXPECT_LT(rErr, 1e-5);
    EXPECT_LT(tErr, 1e-5);
    rotationErrors.push_back(rErr);
    translationErrors.push_back(tErr);
  }
  // The median bound is far tighter than the per-seed bound of 1e-5, so a typical seed must be
  // exact to rounding.
  EXPECT_LT(median(rotationErrors), 1e-10);
  EXPECT_LT(median(translationErrors), 1e-10);
}

// 0.5 px noise and 30% outliers at focal 1000; the threshold of 2.0 is in pixels.
TEST(FindEssentialMat, OutliersAndNoiseInPixels) {
  const double focal = 1000.0;
  std::vector<double> rotationErrors;
  int outliers = 0, outliersAccepted = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const TwoViewScene scene = makeTwoViewScene(300, seed, focal, 0.5, 0.3);
    cv::Mat mask;
    const cv::Mat E = nister::findEssentialMat(scene.points1, scene.points2, focal, {0, 0}, kRansac, 0.999, 2.0, mask, 1000);
    cv::Mat R, t;
    // The RANSAC mask limits the pairs recoverPose may count and is overwritten with the chosen
    // pose's flags, so the outlier count below reads recoverPose's verdict.
    nister::recoverPose(E, scene.points1, scene.points2, R, t, focal, {0, 0}, mask);
    rotationErrors.push_back(rotationErrorRad(cv::Matx33d(R), scene.R));
    for (size_t i = 0; i < scene.isOutlier.size(); ++i)
      if (scene.isOutlier[i]) {
        ++outliers;
        // A pair counts as accepted only if it passed both RANSAC and the cheirality test of the
        // chosen pose.
        outliersAccepted += mask.at<uchar>(int(i)) != 0;
      }

    // Same input, same result.
    cv::Mat mask2;
    const cv::Mat E2 = nister::findEssentialMat(scene.points1, scene.points2, focal, {0, 0}, kRansac, 0.999, 2.0, mask2, 1000);
    // Two calls on identical input must give the bit-identical E, so any random sampling inside
    // findEssentialMat must repeat from call to call.
    EXPECT_EQ(cv::norm(E, E2, cv::NORM_INF), 0.0);
  }
  EXPECT_LT(median(rotationErrors), 1e-2);
  // Integer division: with, say, 1800 outliers over all seeds, at most 90 may be accepted.
  EXPECT_LE(outliersAccepted, outliers * 5 / 100);
}

// The pair with a second copy of about `ratio` of its matches, each right
// after its original: SIFT often finds several features at one position.
void repeatMatches(const TwoViewScene& scene, double ratio, unsigned seed, std::vector<cv::Point2d>& points1,
                   std::vector<cv::Point2d>& points2) {
  // Seeded, so the copies are the same on every run; the outputs are appended to, not cleared.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t i = 0; i < scene.points1.size(); ++i) {
    // Each match gets its copy independently with probability `ratio`; with 100 matches and 0.3
    // that gives about 130 pairs.
    const int copies = unit(rng) < ratio ? 2 : 1;
    for (int k = 0; k < copies; ++k) {
      points1.push_back(scene.points1[i]);
      points2.push_back(scene.points2[i]);
    }
  }
}

TEST(FindEssentialMat, RepeatedPointsKeepThePoseAccuracy) {
  // Many outliers, so that RANSAC needs hundreds of draws: each of them may
  // start with two copies of one match.
  const double focal = 1000.0;
  std::vector<double> plainErrors, repeatedErrors;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // 65% outliers with only 500 iterations makes the draws numerous, so duplicates land in many
    // samples.
    const TwoViewScene scene = makeTwoViewScene(100, seed, focal, 0.5, 0.65);
    std::vector<cv::Point2d> repeated1, repeated2;
    repeatMatches(scene, 0.3, seed, repeated1, repeated2);
    for (bool repeated : {false, true}) {
      const std::vector<cv::Point2d>& p1 = repeated ? repeated1 : scene.points1;
      const std::vector<cv::Point2d>& p2 = repeated ? repeated2 : scene.points2;
      cv::Mat mask;
      // Same settings for plain and repeated input, so only the duplicates differ between the two
      // runs.
      const cv::Mat E = nister::findEssentialMat(p1, p2, focal, {0, 0}, kRansac, 0.999, 2.0, mask, 500);
      ASSERT_GE(E.rows, 3) << "no pose";
      cv::Mat R, t;
      // findEssentialMat may stack several 3x3 solutions; only the first is used.
      nister::recoverPose(E.rowRange(0, 3), p1, p2, R, t, focal, {0, 0}, mask);
      (repeated ? repeatedErrors : plainErrors).push_back(rotationErrorRad(cv::Matx33d(R), scene.R));
    }
  }
  // The copies change which sample wins, not how good it is.
  EXPECT_LT(median(repeatedErrors), 1.5 * median(plainErrors));
}

// One scene fed in three equivalent forms must give the same E and the same inlier mask.
TEST(FindEssentialMat, InputLayoutsDepthsAndUnitsAgree) {
  // Noise-free pixels would make every form trivially exact, so 0.3 px noise and 10% outliers are
  // added.
  const TwoViewScene scene = makeTwoViewScene(60, 3, 800.0, 0.3, 0.1);
  const cv::Point2d pp(320, 240);
  std::vector<cv::Point2d> shifted1, shifted2;
  for (size_t i = 0; i < scene.points1.size(); ++i) {
    // Pixel coordinates shifted by the principal point, which findEssentialMat must subtract
    // again.
    shifted1.push_back(scene.points1[i] + pp);
    shifted2.push_back(scene.points2[i] + pp);
  }
  cv::Mat maskA, maskB, maskC;
  const cv::Mat A = nister::findEssentialMat(shifted1, shifted2, 800.0, pp, kRansac, 0.99, 1.5, maskA, 500);
  // N x 2 single channel.
  const cv::Mat B = nister::findEssentialMat(cv::Mat(shifted1).reshape(1), cv::Mat(shifted2).reshape(1), 800.0, pp, kRansac,
                                     0.99, 1.5, maskB, 500);
  // Normalised points, focal 1 and the threshold over the focal length.
  std::vector<cv::Point2d> n1, n2;
  // Dividing by the focal length gives normalised points; with focal 1 the threshold must shrink
  // by the same factor, 1.5 / 800.
  for (size_t i = 0; i < scene.points1.size(); ++i) {
    n1.push_back(scene.points1[i] / 800.0);
    n2.push_back(scene.points2[i] / 800.0);
  }
  const cv::Mat C = nister::findEssentialMat(n1, n2, 1.0, {0, 0}, kRansac, 0.99, 1.5 / 800.0, maskC, 500);
  // Layout only changes how the same doubles are read, so A and B agree to 1e-12; the normalised
  // input goes through different arithmetic and is allowed 1e-9.
  EXPECT_LT(cv::norm(A, B, cv::NORM_INF), 1e-12);
  EXPECT_LT(cv::norm(A, C, cv::NORM_INF), 1e-9);
  EXPECT_EQ(cv::norm(maskA, maskB, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(maskA, maskC, cv::NORM_INF), 0.0);

  // Integer points equal the same values in double.
  std::vector<cv::Point2i> i1, i2;
  std::vector<cv::Point2d> d1, d2;
  for (size_t i = 0; i < shifted1.size(); ++i) {
    // Rounded to whole pixels, so converting them back to double loses nothing.
    i1.emplace_back(cvRound(shifted1[i].x), cvRound(shifted1[i].y));
    i2.emplace_back(cvRound(shifted2[i].x), cvRound(shifted2[i].y));
    d1.emplace_back(i1.back());
    d2.emplace_back(i2.back());
  }
  cv::Mat maskI, maskD;
  const cv::Mat EI = nister::findEssentialMat(i1, i2, 800.0, pp, kRansac, 0.99, 1.5, maskI, 500);
  const cv::Mat ED = nister::findEssentialMat(d1, d2, 800.0, pp, kRansac, 0.99, 1.5, maskD, 500);
  // Exact equality: integer input must be converted to the same doubles before anything else
  // happens.
  EXPECT_EQ(cv::norm(EI, ED, cv::NORM_INF), 0.0);
}

// With exactly five pairs there is one possible sample, which may give several solutions; E then
// holds them stacked as a multiple of 3 rows.
TEST(FindEssentialMat, FivePointsGiveStackedSolutionsAndAllOnesMask) {
  const TwoViewScene scene = makeTwoViewScene(5, 4);
  cv::Mat mask;
  const cv::Mat E = nister::findEssentialMat(scene.points1, scene.points2, 1.0, {0, 0}, kRansac, 0.999, 1e-6, mask, 1000);
  ASSERT_GT(E.rows, 0);
  EXPECT_EQ(E.rows % 3, 0);
  EXPECT_EQ(E.cols, 3);
  // All five pairs fit every exact solution, so every mask entry is set.
  EXPECT_EQ(cv::countNonZero(mask), 5);
}

// 20% outliers stay below the half of the data that a median-based method tolerates.
TEST(FindEssentialMat, LmedsFindsThePose) {
  const TwoViewScene scene = makeTwoViewScene(200, 9, 1000.0, 0.5, 0.2);
  cv::Mat mask;
  // The iteration limit does not apply to LMedS.
  const cv::Mat E = nister::findEssentialMat(scene.points1, scene.points2, 1000.0, {0, 0}, kLmeds, 0.99, 0.0, mask, 1);
  cv::Mat R, t;
  nister::recoverPose(E, scene.points1, scene.points2, R, t, 1000.0, {0, 0}, mask);
  EXPECT_LT(rotationErrorRad(cv::Matx33d(R), scene.R), 1e-2);
}

TEST(FindEssentialMat, NoModelGivesZeros) {
  // All points on one line: every subset is degenerate, no model is found.
  std::vector<cv::Point2d> p1, p2;
  for (int i = 0; i < 20; ++i) {
    // Every point lies on y = 2x and is shifted by 0.05 in y in the second set.
    p1.emplace_back(i * 0.1, 2 * i * 0.1);
    p2.emplace_back(i * 0.1, 2 * i * 0.1 + 0.05);
  }
  cv::Mat mask;
  const cv::Mat E = nister::findEssentialMat(p1, p2, 1.0, {0, 0}, kRansac, 0.99, 1e-3, mask, 100);
  // Failure gives an all-zero E and an all-zero mask rather than an empty matrix.
  EXPECT_EQ(cv::countNonZero(E), 0);
  EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST(FindEssentialMat, RejectsBadInputWithTheCheckError) {
  struct Case { int count1, count2; };
  // Too few pairs (4 < 5) and unequal counts (10 vs 9) must both trip the same assertion.
  const Case cases[] = {{4, 4}, {10, 9}};
  for (const Case& c : cases) {
    std::vector<cv::Point2d> p1(size_t(c.count1), {0.1, 0.2}), p2(size_t(c.count2), {0.3, 0.1});
    try {
      cv::Mat mask;
      nister::findEssentialMat(p1, p2, 1.0, {0, 0}, kRansac, 0.99, 1e-3, mask, 100);
      ADD_FAILURE() << "no error for " << c.count1 << ", " << c.count2;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      // The assertion text is compared verbatim, so rewording the check in findEssentialMat breaks
      // this test.
      EXPECT_EQ(e.err, "npoints >= 5 && points2.checkVector(2) == npoints && points1.type() == points2.type()");
      EXPECT_EQ(e.func, "findEssentialMat");
      EXPECT_EQ(e.file, "five-point-nister\\five-point");
    }
  }
}

}  // namespace
