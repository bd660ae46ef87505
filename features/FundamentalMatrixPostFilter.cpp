/*
 * Drops matches of a photo pair that disagree with one epipolar geometry. The constructor keeps
 * the shared feature lists, the scene pointer and an optional threshold. apply() turns each match
 * into a pair of undistorted pixel positions, lets OpenCV's RANSAC estimate a fundamental matrix
 * and flag the inliers, then copies back only the entries whose flag is set. Row i of both point
 * matrices and of the mask belongs to the i-th entry in the map's ascending iteration.
 */
#include "features/FundamentalMatrixPostFilter.h"

#include "core/Log.h"
#include "features/MatchFilterScene.h"

#include <opencv2/calib3d.hpp>

FundamentalMatrixPostFilter::FundamentalMatrixPostFilter(std::vector<ImageFeaturesPtr> features,
                                                         std::vector<double> parameters,
                                                         const MatchFilterScene* scene)
    : features_(std::move(features)), scene_(scene) {
  // Only the first parameter is read; further values are ignored, and an empty list keeps 10
  // pixels.
  if (!parameters.empty()) thresholdPx_ = parameters[0];
}

PairMatches FundamentalMatrixPostFilter::apply(const PairMatches& matches, size_t row, size_t col) const {
  LOG_DEBUG("Applying Fundamental Matrix Filter");
  if (!scene_) {
    LOG_INFO("Invalid fundamental matrix. Skipping filter");
    return matches;
  }
  const Intrinsics rowCamera = scene_->getCameraIntrinsics(row, false);
  const Intrinsics colCamera = scene_->getCameraIntrinsics(col, false);
  if (rowCamera.focalX == 0.0 || rowCamera.focalY == 0.0 || colCamera.focalX == 0.0 || colCamera.focalY == 0.0) {
    LOG_INFO("FundamentalMatrixPostFilter: Invalid focal length. Skipping filter for camera pair " << row << ", "
                                                                                                   << col);
    return matches;
  }
  const int n = static_cast<int>(matches.size());
  if (n < 8) {
    LOG_DEBUG("At least 8 matches required for Fundamental Matrix estimation");
    LOG_DEBUG("Filter not applied");
    return matches;
  }

  // row and col must index non-null lists of features_, and every key and matched index must lie
  // within them.
  const ImageFeatures& rowFeatures = *features_[row];
  const ImageFeatures& colFeatures = *features_[col];
  cv::Mat points1(n, 2, CV_64F);
  cv::Mat points2(n, 2, CV_64F);
  int i = 0;
  for (const auto& [feature, match] : matches) {
    const ImageFeature& a = rowFeatures[feature];
    const ImageFeature& b = colFeatures[match.matched];
    const Eigen::Vector2d p1 = rowCamera.undistortPixel(Eigen::Vector2d(a.x, a.y));
    const Eigen::Vector2d p2 = colCamera.undistortPixel(Eigen::Vector2d(b.x, b.y));
    points1.at<double>(i, 0) = p1.x();
    points1.at<double>(i, 1) = p1.y();
    points2.at<double>(i, 0) = p2.x();
    points2.at<double>(i, 1) = p2.y();
    ++i;
  }
  cv::Mat mask = cv::Mat::zeros(n, 1, CV_8U);
  try {
    cv::findFundamentalMat(points1, points2, cv::FM_RANSAC, thresholdPx_, 0.9999, 2000, mask);
  } catch (const cv::Exception& e) {
    // Degenerate input (e.g. all points equal): no matrix, nothing kept.
    LOG_DEBUG("Fundamental matrix estimation failed: " << e.what());
    mask.setTo(0);
  }

  PairMatches kept;
  i = 0;
  for (const auto& entry : matches) {
    // The second walk visits the entries in the same order as the first, so index i lines up; a
    // mask of any other size keeps nothing.
    if (mask.total() == size_t(n) && mask.at<uchar>(i) != 0) kept.insert(kept.end(), entry);
    ++i;
  }
  LOG_DEBUG("Found " << kept.size() << " of " << n << " inliers");
  return kept;
}
