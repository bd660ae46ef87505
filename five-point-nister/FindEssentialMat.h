#pragma once
// Essential matrix of two calibrated views from matched image points.
//
// Points are converted to normalised coordinates with the focal length and
// principal point, then fitted with the five-point estimator: RANSAC when
// method == 8 (cv::RANSAC), least median of squares (at most 2000 iterations)
// otherwise. Inputs may be N x 2 single-channel or N x 1 / 1 x N two-channel,
// any depth, both of one type; they are never changed.
//
// Returns the 3 x 3 E with x2^T E x1 = 0; for exactly five points the stack of
// all k solutions (3k x 3, empty when k = 0) with an all-ones mask. When no
// model is found E and the mask are all zeros. `mask` receives one byte per
// point (1 inlier, 0 outlier). The threshold is in the units of the points.
// Raises cv::Exception -215 for fewer than 5 points or mismatched inputs.

#include <opencv2/core.hpp>

// In a namespace of their own: unqualified calls with OpenCV arguments would
// otherwise also find cv::findEssentialMat and cv::recoverPose.
namespace nister {

cv::Mat findEssentialMat(cv::InputArray points1, cv::InputArray points2, double focal, cv::Point2d principalPoint,
                         int method, double confidence, double threshold, cv::OutputArray mask, int maxIters);

}  // namespace nister
