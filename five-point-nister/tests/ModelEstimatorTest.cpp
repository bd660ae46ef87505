/*
 * Tests the generic sampling estimator through OffsetEstimator, a 2D offset model whose minimal
 * solver and error function can be replaced by fixed candidates or fixed per-point errors, and
 * through a subclass that makes one chosen draw fail. The tests check the iteration-count formula,
 * the collinearity check on drawn subsets, and how RANSAC and LMedS count solver calls, break
 * ties, behave on failure and derive the LMedS threshold. Point sets are passed as 1 x N
 * two-channel rows built by pointRow, and the mask must be of the same size.
 */
#include "five-point-nister/ModelEstimator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

// Estimates a fixed 2D offset between the sets; solveMinimal returns the given
// candidates (or the subset's mean offset) and counts its calls.
class OffsetEstimator : public CvModelEstimator2 {
 public:
  // `subset` is the number of point pairs drawn per sample, 2 unless a test asks for 3.
  explicit OffsetEstimator(int subset = 2) : CvModelEstimator2(subset, 2, 1, 4) {}
  // With fixed candidates, one row per candidate is written whatever the subset; otherwise the
  // single model is the subset's mean offset m2 - m1. Returns the number of models written.
  int solveMinimal(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& models) override {
    ++calls;
    if (!candidates.empty()) {
      for (size_t k = 0; k < candidates.size(); ++k) {
        models.at<double>(int(k), 0) = candidates[k].x;
        models.at<double>(int(k), 1) = candidates[k].y;
      }
      return int(candidates.size());
    }
    // Channel-wise means of the two-channel subsets, so d[0] and d[1] are the x and y offsets.
    const cv::Scalar d = cv::mean(m2) - cv::mean(m1);
    models.at<double>(0, 0) = d[0];
    models.at<double>(0, 1) = d[1];
    return 1;
  }
  void computeErrors(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& model, cv::Mat& error) override {
    // Fixed errors replace the computed ones, so a test can set each point's error regardless of
    // the model.
    if (!fixedErrors.empty()) {
      for (int i = 0; i < error.cols; ++i) error.at<float>(i) = fixedErrors[size_t(i)];
      return;
    }
    const cv::Point2d d(model.at<double>(0), model.at<double>(1));
    for (int i = 0; i < m1.cols; ++i) {
      const cv::Point2d r = m2.at<cv::Point2d>(i) - m1.at<cv::Point2d>(i) - d;
      // Squared residual, so thresholds are compared against squared distances.
      error.at<float>(i) = float(r.dot(r));
    }
  }
  // Forwards to the base check so the tests can call it on this type.
  bool acceptSubset(const cv::Mat& subset, int count) override {
    return CvModelEstimator2::acceptSubset(subset, count);
  }
  void setCheckEachDraw(bool value) { checkEachDraw = value; }

  int calls = 0;
  std::vector<cv::Point2d> candidates;
  std::vector<float> fixedErrors;
};

// Copies the data so the Mat outlives the temporary vector, then views it as one row of
// two-channel points.
cv::Mat pointRow(const std::vector<cv::Point2d>& points) { return cv::Mat(points, true).reshape(2, 1); }

// Iterations are ln(1 - confidence) / ln(1 - (1 - outliers)^points), rounded to the nearest
// integer and capped at maxIters. For 0.99, 0.5 and 5 points that is ln(0.01) / ln(31/32) =
// 145.04, giving 145, and 37.54 gives 38, so the rounding is to nearest, not up.
TEST(RansacIterations, UpdateFormula) {
  struct Case { double confidence, outliers; int points, maxIters, expected; };
  const Case cases[] = {
      {0.99, 0.5, 5, 1000, 145},   // ln(0.01) / ln(1 - 0.5^5)
      {1.0, 0.5, 5, 1000, 1000},   // 1 - p floored at DBL_MIN: more than the ceiling
      {0.99, 0.0, 5, 1000, 0},     // no outliers
      {0.99, 1.0, 5, 1000, 1000},  // only outliers
      {0.999, 0.3, 5, 50, 38},     // ln(0.001) / ln(1 - 0.7^5) = 37.54
      {0.999, 0.3, 5, 30, 30},     // ceiling
      {1.5, -0.2, 5, 1000, 0},     // clamped to 1 and 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(cvRANSACUpdateNumIters(c.confidence, c.outliers, c.points, c.maxIters), c.expected);
  }
  try {
    // Zero model points must raise an out-of-range error rather than divide.
    cvRANSACUpdateNumIters(0.99, 0.5, 0, 100);
    ADD_FAILURE() << "no error";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsOutOfRange);
    EXPECT_EQ(e.err, "the number of model points should be positive");
    EXPECT_EQ(e.func, "cvRANSACUpdateNumIters");
    EXPECT_EQ(e.file, "five-point-nister\\modelest");
  }
}

TEST(ModelEstimator, CollinearSubsetsAreRejected) {
  OffsetEstimator estimator;
  const cv::Mat line = pointRow({{0, 0}, {1, 1}, {2, 2}, {0, 1}});
  const cv::Mat triangle = pointRow({{0, 0}, {1, 1}, {2, 0}, {5, 5}});
  // A subset of two points cannot be collinear and is always accepted.
  EXPECT_TRUE(estimator.acceptSubset(line, 2));  // fewer than three points
  EXPECT_FALSE(estimator.acceptSubset(line, 3));
  EXPECT_TRUE(estimator.acceptSubset(triangle, 3));
  // Each draw checks only the newest point: point 3 is not on a line with two others.
  EXPECT_TRUE(estimator.acceptSubset(line, 4));
  estimator.setCheckEachDraw(false);
  // Checking every triple finds (0, 0), (1, 1), (2, 2).
  EXPECT_FALSE(estimator.acceptSubset(line, 4));
  // (5, 5) lies on the line through (0, 0) and (1, 1).
  EXPECT_FALSE(estimator.acceptSubset(triangle, 4));
}

// b is a exactly shifted by (3, -1), so the first model fits all 20 points with zero error. A zero
// threshold then still counts them, the outlier ratio drops to 0, the iteration count becomes 0
// and solveMinimal runs once.
TEST(ModelEstimator, RansacStopsWhenEveryPointFits) {
  std::vector<cv::Point2d> a, b;
  for (int i = 0; i < 20; ++i) {
    a.emplace_back(i, i * i % 7);
    b.push_back(a.back() + cv::Point2d(3, -1));
  }
  OffsetEstimator estimator;
  cv::Mat model(1, 2, CV_64F), mask = cv::Mat::zeros(1, 20, CV_8U);
  ASSERT_TRUE(estimator.runRANSAC(pointRow(a), pointRow(b), model, mask, 0.0, 0.99, 1000));
  EXPECT_EQ(estimator.calls, 1);
  EXPECT_EQ(cv::countNonZero(mask), 20);
  EXPECT_DOUBLE_EQ(model.at<double>(0), 3.0);
}

// Three points and 3-point subsets allow a single subset, so repeating it would gain nothing.
TEST(ModelEstimator, RansacOnExactlyOneSubsetRunsOnce) {
  OffsetEstimator estimator(3);
  const cv::Mat a = pointRow({{0, 0}, {1, 0}, {0, 1}});
  const cv::Mat b = pointRow({{1, 0}, {2, 0}, {1, 1.5}});
  cv::Mat model(1, 2, CV_64F), mask = cv::Mat::zeros(1, 3, CV_8U);
  estimator.runRANSAC(a, b, model, mask, 10.0, 0.99, 1000);
  EXPECT_EQ(estimator.calls, 1);
}

// b is a shifted by 2 for even i and by 1 for odd i, so each candidate fits exactly 5 of 10
// points; the tie must go to the first, (2, 0).
TEST(ModelEstimator, RansacKeepsTheFirstOfEqualCandidates) {
  std::vector<cv::Point2d> a, b;
  for (int i = 0; i < 10; ++i) {
    a.emplace_back(i, 2 * (i % 3));
    b.push_back(a.back() + cv::Point2d(i % 2 ? 1 : 2, 0));
  }
  OffsetEstimator estimator;
  estimator.candidates = {{2, 0}, {1, 0}};
  cv::Mat model(1, 2, CV_64F), mask = cv::Mat::zeros(1, 10, CV_8U);
  ASSERT_TRUE(estimator.runRANSAC(pointRow(a), pointRow(b), model, mask, 0.0, 0.99, 5));
  EXPECT_EQ(model.at<double>(0), 2.0);
  EXPECT_EQ(cv::countNonZero(mask), 5);
}

// All points lie on y = 2x, so with 3-point subsets no draw is accepted.
TEST(ModelEstimator, RansacFailureLeavesModelAndMask) {
  // Every draw of three points is collinear: the first iteration fails.
  std::vector<cv::Point2d> a;
  for (int i = 0; i < 10; ++i) a.emplace_back(i, 2 * i);
  OffsetEstimator estimator(3);
  cv::Mat model = (cv::Mat_<double>(1, 2) << 7, 7);
  cv::Mat mask(1, 10, CV_8U, cv::Scalar(9));
  EXPECT_FALSE(estimator.runRANSAC(pointRow(a), pointRow(a), model, mask, 1.0, 0.99, 100));
  EXPECT_EQ(model.at<double>(0), 7.0);
  EXPECT_EQ(cv::countNonZero(mask == 9), 10);
  // The solver is never reached and the model and mask keep their prefilled 7s and 9s.
  EXPECT_EQ(estimator.calls, 0);
}

TEST(ModelEstimator, DrawsPastCoincidentFirstPoints) {
  // 20 copies of one point and 5 points in general position: most draws start
  // with two copies, after which every further point counts as collinear.
  std::vector<cv::Point2d> points(20, cv::Point2d(1, 1));
  for (const cv::Point2d& p : {cv::Point2d(0, 0), cv::Point2d(4, 1), cv::Point2d(2, 5), cv::Point2d(-3, 2),
                               cv::Point2d(5, -4)})
    points.push_back(p);
  const cv::Mat m = pointRow(points);
  OffsetEstimator estimator(3);
  cv::Mat subset1(1, 3, CV_64FC2), subset2(1, 3, CV_64FC2);
  for (int draw = 0; draw < 50; ++draw) {
    SCOPED_TRACE(draw);
    ASSERT_TRUE(estimator.drawSubset(m, m, subset1, subset2, 300));
    // The subset holds at most one copy, and so no collinear triple.
    estimator.setCheckEachDraw(false);
    // The full check of every triple must pass, which is only possible with at most one copy of
    // (1, 1) in the subset.
    EXPECT_TRUE(estimator.acceptSubset(subset1, 3));
    estimator.setCheckEachDraw(true);
  }
}

// Fails the draw of one chosen iteration (counted from 1).
class FailingDrawEstimator : public OffsetEstimator {
 public:
  explicit FailingDrawEstimator(int failingDraw) : failingDraw_(failingDraw) {}
  bool drawSubset(const cv::Mat& m1, const cv::Mat& m2, cv::Mat& subset1, cv::Mat& subset2,
                  int maxAttempts) override {
    // Calls are counted from 1, so failingDraw 1 fails the first call.
    if (++draws_ == failingDraw_) return false;
    return OffsetEstimator::drawSubset(m1, m2, subset1, subset2, maxAttempts);
  }

 private:
  int failingDraw_;
  int draws_ = 0;
};

// A failing first draw ends the whole run with no solve at all; a failing later draw skips only
// that iteration, so 10 iterations give 9 solves.
TEST(ModelEstimator, FailedDrawEndsOnlyItsIteration) {
  // Every point is an outlier of every candidate, so RANSAC keeps its
  // iteration count; LMedS runs min(13, 10) iterations for 2-point subsets.
  struct Case { const char* name; bool ransac; int failingDraw; int solved; bool found; };
  const Case cases[] = {
      {"RANSAC, first draw", true, 1, 0, false},
      {"RANSAC, third draw", true, 3, 9, false},
      {"LMedS, first draw", false, 1, 0, false},
      {"LMedS, third draw", false, 3, 9, true},
  };
  std::vector<cv::Point2d> a;
  for (int i = 0; i < 12; ++i) a.emplace_back(i, i * i % 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingDrawEstimator estimator(c.failingDraw);
    // Error 100 against threshold 1 (squared) makes every point an outlier of every model.
    estimator.fixedErrors.assign(12, 100.0f);
    cv::Mat model(1, 2, CV_64F), mask = cv::Mat::zeros(1, 12, CV_8U);
    const bool found = c.ransac ? estimator.runRANSAC(pointRow(a), pointRow(a), model, mask, 1.0, 0.99, 10)
                                : estimator.runLMeDS(pointRow(a), pointRow(a), model, mask, 0.99, 10);
    // LMedS still reports a model when every error is large, because its threshold comes from the
    // median; RANSAC finds no inlier and fails.
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(estimator.calls, c.solved);
  }
}

TEST(ModelEstimator, SizeMismatchRaisesTheCheckError) {
  OffsetEstimator estimator;
  const cv::Mat a = pointRow({{0, 0}, {1, 0}, {0, 1}});
  // The mask has 2 entries for 3 points, so the size assertion fires before any sampling.
  cv::Mat model(1, 2, CV_64F), mask = cv::Mat::zeros(1, 2, CV_8U);
  for (bool ransac : {true, false}) {
    try {
      if (ransac) estimator.runRANSAC(a, a, model, mask, 1.0, 0.99, 10);
      else estimator.runLMeDS(a, a, model, mask, 0.99, 10);
      ADD_FAILURE() << "no error";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, "CV_ARE_SIZES_EQ(m1, m2) && CV_ARE_SIZES_EQ(m1, mask)");
      EXPECT_EQ(e.func, ransac ? "CvModelEstimator2::runRANSAC" : "CvModelEstimator2::runLMeDS");
    }
  }
}

// Odd case: median of {0,0,0,1,4,9,100} is 1, threshold 3.7065 * (1 + 5/5) * 1 = 7.413, squared
// 54.95, so all but 100 are inliers: 6. Even case: median 0.5 over 8 points, 3.7065 * (1 + 5/6) *
// 0.7071 = 4.804, squared 23.07, so 23 passes and 24 fails: 7.
TEST(ModelEstimator, LmedsThresholdFromTheMedian) {
  // Errors fixed per point; the inlier threshold is
  // 3.7065 * (1 + 5 / (n - 2)) * sqrt(median), compared with the squared error.
  struct Case { std::vector<float> errors; int inliers; };
  const Case cases[] = {
      // odd: median 1 -> threshold 7.413, t^2 54.95
      {{100, 0, 4, 0, 1, 9, 0}, 6},
      // even: median (0 + 1) / 2 -> threshold 4.804, t^2 23.07
      {{0, 1, 24, 0, 0, 1, 23, 0}, 7},
  };
  for (const Case& c : cases) {
    const int n = int(c.errors.size());
    std::vector<cv::Point2d> a;
    // Points only need distinct, non-collinear positions; the errors come from fixedErrors.
    for (int i = 0; i < n; ++i) a.emplace_back(i, i * i);
    OffsetEstimator estimator;
    estimator.fixedErrors = c.errors;
    cv::Mat model(1, 2, CV_64F), mask = cv::Mat::zeros(1, n, CV_8U);
    EXPECT_TRUE(estimator.runLMeDS(pointRow(a), pointRow(a), model, mask, 0.99, 50));
    EXPECT_EQ(cv::countNonZero(mask), c.inliers);
  }
}

// b is a shifted by exactly (1, 0), so every error is 0, the median and threshold are 0, and all 3
// squared errors pass as equal to it.
TEST(ModelEstimator, LmedsWithExactlyOneSubsetDoesNotDivideByZero) {
  OffsetEstimator estimator(3);
  const cv::Mat a = pointRow({{0, 0}, {1, 0}, {0, 1}});
  const cv::Mat b = pointRow({{1, 0}, {2, 0}, {1, 1}});
  cv::Mat model(1, 2, CV_64F), mask = cv::Mat::zeros(1, 3, CV_8U);
  EXPECT_TRUE(estimator.runLMeDS(a, b, model, mask, 0.99, 1000));
  EXPECT_EQ(cv::countNonZero(mask), 3);
  // LMedS keeps drawing the only subset rather than stopping after it, so the solver runs several
  // times.
  EXPECT_GE(estimator.calls, 3);
}

}  // namespace
