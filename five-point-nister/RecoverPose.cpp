/*
 * Recovers the relative pose of two calibrated views from an essential matrix. decomposeEssential
 * yields two rotations and a unit translation. recoverPose normalises the points and builds the
 * four camera matrices (R1, t), (R2, t), (R1, -t) and (R2, -t). For each, it keeps the pairs that
 * triangulate in front of both cameras, narrows them by the caller's mask and returns the pose
 * with the most.
 */
#include "five-point-nister/RecoverPose.h"

#include "five-point-nister/CvErrors.h"

#include <opencv2/calib3d.hpp>

void nister::decomposeEssential(cv::InputArray EIn, cv::OutputArray R1, cv::OutputArray R2, cv::OutputArray t) {
  const cv::Mat E = EIn.getMat().reshape(1, 3);
  cv::Mat w, u, vt;
  cv::SVD::compute(E, w, u, vt);
  // Flipping signs makes det(U) and det(V^T) positive, so both products below are rotations with
  // determinant +1.
  if (cv::determinant(u) < 0) u *= -1.;
  if (cv::determinant(vt) < 0) vt *= -1.;

  cv::Mat W = (cv::Mat_<double>(3, 3) << 0, 1, 0, -1, 0, 0, 0, 0, 1);
  W.convertTo(W, E.type());
  cv::Mat(u * W * vt).copyTo(R1);
  cv::Mat(u * W.t() * vt).copyTo(R2);
  // The third left singular vector has unit length, so the depth limit below counts baselines; its
  // sign ambiguity is covered by the four candidates.
  u.col(2).copyTo(t);
}

namespace {

constexpr double kDepthLimit = 50.0;  // in baselines

// 255 where a pair triangulated with [I | 0] and P lies at a positive depth
// below the limit in both cameras.
cv::Mat cheiralityMask(const cv::Mat& points1, const cv::Mat& points2, const cv::Mat& P0, const cv::Mat& P) {
  cv::Mat Q;
  cv::triangulatePoints(P0, P, points1, points2, Q);
  // W and the depth share a sign exactly when the point lies in front of the first camera,
  // whatever the homogeneous scale; pairs with W = 0 fail here.
  cv::Mat mask = Q.row(2).mul(Q.row(3)) > 0;  // decided before dividing by W
  Q.row(0) /= Q.row(3);
  Q.row(1) /= Q.row(3);
  Q.row(2) /= Q.row(3);
  Q.row(3) /= Q.row(3);
  mask = (Q.row(2) < kDepthLimit) & mask;
  Q = P * Q;
  mask = (Q.row(2) > 0) & mask;
  mask = (Q.row(2) < kDepthLimit) & mask;
  return mask;
}

}  // namespace

int nister::recoverPose(cv::InputArray EIn, cv::InputArray points1In, cv::InputArray points2In, cv::OutputArray R,
                cv::OutputArray t, double focal, cv::Point2d principalPoint, cv::InputOutputArray maskInOut) {
  // The clones keep the caller's arrays unchanged, since for double input convertTo and the column
  // writes below would otherwise work on their data.
  cv::Mat points1 = points1In.getMat().clone();
  cv::Mat points2 = points2In.getMat().clone();
  const int npoints = points1.checkVector(2);
  PELIMBRA_CV_CHECK(npoints >= 0 && points2.checkVector(2) == npoints && points1.type() == points2.type(),
                    "npoints >= 0 && points2.checkVector(2) == npoints && points1.type() == points2.type()",
                    "recoverPose", kFivePointUnit);

  if (points1.channels() > 1) {
    points1 = points1.reshape(1, npoints);
    points2 = points2.reshape(1, npoints);
  }
  points1.convertTo(points1, CV_64F);
  points2.convertTo(points2, CV_64F);
  for (cv::Mat* points : {&points1, &points2}) {
    // Assigning to the column view writes the result in place.
    points->col(0) = (points->col(0) - principalPoint.x) / focal;
    points->col(1) = (points->col(1) - principalPoint.y) / focal;
  }
  // triangulatePoints takes the points as 2 x N.
  points1 = points1.t();
  points2 = points2.t();

  const cv::Mat E = EIn.getMat();
  cv::Mat R1, R2, t0;
  decomposeEssential(E, R1, R2, t0);

  cv::Mat P0 = cv::Mat::eye(3, 4, R1.type());
  cv::Mat P[4];
  const cv::Mat rotations[4] = {R1, R2, R1, R2};
  const cv::Mat translations[4] = {t0, t0, -t0, -t0};
  cv::Mat masks[4];
  for (int k = 0; k < 4; ++k) {
    P[k] = cv::Mat(3, 4, R1.type());
    rotations[k].copyTo(P[k].colRange(0, 3));
    translations[k].copyTo(P[k].col(3));
    masks[k] = cheiralityMask(points1, points2, P0, P[k]);
  }

  if (!maskInOut.empty()) {
    const cv::Mat mask = maskInOut.getMat();
    PELIMBRA_CV_CHECK(mask.size() == masks[0].size(), "mask.size() == mask1.size()", "recoverPose", kFivePointUnit);
    // Nonzero caller flags keep the cheirality flags, so each candidate counts only pairs flagged
    // by both.
    for (cv::Mat& m : masks) cv::bitwise_and(mask, m, m);
  }

  int best = 0, bestGood = -1;
  for (int k = 0; k < 4; ++k) {
    const int good = cv::countNonZero(masks[k]);
    if (good > bestGood) {  // strict: the earlier candidate wins ties
      best = k;
      bestGood = good;
    }
  }
  rotations[best].copyTo(R);
  translations[best].copyTo(t);
  if (maskInOut.needed()) {
    if (maskInOut.empty()) maskInOut.create(1, npoints, CV_8U);
    masks[best].copyTo(maskInOut);
  }
  // The number of pairs passing the cheirality test for the chosen pose, after the caller's mask.
  return bestGood;
}
