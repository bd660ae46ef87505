#pragma once
// Epipolar post-filter: keeps the matches of a photo pair that agree with one
// fundamental matrix estimated by RANSAC (OpenCV, 2000 iterations,
// confidence 0.9999) on the undistorted feature positions.
//
// The pair is returned unchanged when there is no scene, when either
// camera's initial intrinsics have a zero focal length, or when it holds
// fewer than 8 matches; when no matrix is found nothing is kept.

#include "features/ImageFeature.h"
#include "features/MatchPostFilter.h"

#include <vector>

class MatchFilterScene;

class FundamentalMatrixPostFilter : public MatchPostFilter {
 public:
  // Parameters: [maximum distance from the epipolar line in pixels (default
  // 10)]. The feature lists are shared, never copied; the scene is not owned
  // and may be null.
  FundamentalMatrixPostFilter(std::vector<ImageFeaturesPtr> features, std::vector<double> parameters,
                              const MatchFilterScene* scene);

  PairMatches apply(const PairMatches& matches, size_t row, size_t col) const override;
  FundamentalMatrixPostFilter* clone() const override { return new FundamentalMatrixPostFilter(*this); }

  double threshold() const { return thresholdPx_; }

 private:
  double thresholdPx_ = 10.0;
  std::vector<ImageFeaturesPtr> features_;
  const MatchFilterScene* scene_ = nullptr;
};
