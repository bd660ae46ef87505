/*
 * Fits the five-point estimator to pixel coordinates. Both point sets are copied to normalised
 * doubles and the pixel threshold is rescaled. Then the closed-form solver (exactly five points),
 * RANSAC or LMeDS produces E and the inlier mask.
 */
#include "five-point-nister/FindEssentialMat.h"

#include "five-point-nister/CvErrors.h"
#include "five-point-nister/EssentialMatEstimator.h"

namespace {

constexpr int kRansac = 8;
constexpr int kLmedsMaxIters = 2000;

// Copies a point list into an npoints x 2 double matrix in normalised coordinates.
cv::Mat normalisedPoints(const cv::Mat& points, int npoints, double focal, cv::Point2d principalPoint) {
  cv::Mat flat = points.channels() > 1 ? points.reshape(1, npoints) : points;
  cv::Mat result;
  flat.convertTo(result, CV_64F);  // always a copy of its own
  for (int i = 0; i < npoints; ++i) {
    double* p = result.ptr<double>(i);
    // Example: with focal 500 and principal point (320, 240), pixel (820, 240) becomes (1, 0).
    p[0] = (p[0] - principalPoint.x) / focal;
    p[1] = (p[1] - principalPoint.y) / focal;
  }
  return result;
}

}  // namespace

cv::Mat nister::findEssentialMat(cv::InputArray points1In, cv::InputArray points2In, double focal, cv::Point2d principalPoint,
                         int method, double confidence, double threshold, cv::OutputArray maskOut, int maxIters) {
  const cv::Mat points1 = points1In.getMat();
  const cv::Mat points2 = points2In.getMat();
  const int npoints = points1.checkVector(2);
  PELIMBRA_CV_CHECK(npoints >= 5 && points2.checkVector(2) == npoints && points1.type() == points2.type(),
                    "npoints >= 5 && points2.checkVector(2) == npoints && points1.type() == points2.type()",
                    "findEssentialMat", kFivePointUnit);

  // One row of N two-channel doubles, the layout the estimator reads.
  const cv::Mat m1 = normalisedPoints(points1, npoints, focal, principalPoint).reshape(2, 1);
  const cv::Mat m2 = normalisedPoints(points2, npoints, focal, principalPoint).reshape(2, 1);

  cv::Mat E = cv::Mat::zeros(3, 3, CV_64F);
  cv::Mat mask = cv::Mat::zeros(1, npoints, CV_8U);
  CvEMEstimator estimator;
  // Errors are compared in normalised units, so a 1-pixel threshold with focal 500 becomes 0.002.
  threshold /= focal;

  if (npoints == 5) {
    // 30 x 3 zeros hold the 90 doubles solveFivePoint may write for ten solutions; the first 3k
    // rows are the k solutions found.
    cv::Mat solutions = cv::Mat::zeros(30, 3, CV_64F);
    const int count = estimator.solveFivePoint(m1, m2, solutions);
    E = solutions.rowRange(0, 3 * count).clone();
    mask.setTo(1);
  } else if (method == kRansac) {
    estimator.runRANSAC(m1, m2, E, mask, threshold, confidence, maxIters);
  } else {
    // LMeDS uses neither the caller's threshold nor maxIters.
    estimator.runLMeDS(m1, m2, E, mask, confidence, kLmedsMaxIters);
  }

  if (maskOut.needed()) {
    // The trailing true lets an existing destination of the transposed shape be accepted.
    maskOut.create(1, npoints, CV_8U, -1, true);
    mask.copyTo(maskOut);
  }
  return E;
}
