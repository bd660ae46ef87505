#pragma once
// Orientation-consistency post-filter: the good matches of a photo pair share
// about one in-plane rotation, i.e. one difference between the orientations
// of their two keypoints. The filter histograms these differences over 360
// degrees, finds the dominant bin (lowest index on ties) and keeps the
// matches whose bin lies within `tolerance` bins of it, counted circularly.
// Pairs with fewer than 8 matches pass unchanged.

#include "features/ImageFeature.h"
#include "features/MatchPostFilter.h"

#include <cstdint>
#include <vector>

class RotationPostFilter : public MatchPostFilter {
 public:
  // Parameters: [number of bins (default 72), tolerance in bins (default 3)],
  // truncated toward zero. A bin count below 1 leaves every pair unfiltered
  // (logged once at WARN here). The feature lists are shared, never copied.
  RotationPostFilter(std::vector<ImageFeaturesPtr> features, std::vector<double> parameters);

  PairMatches apply(const PairMatches& matches, size_t row, size_t col) const override;
  RotationPostFilter* clone() const override { return new RotationPostFilter(*this); }

  int32_t numBins() const { return numBins_; }
  int32_t tolerance() const { return tolerance_; }

  // The histogram bin of an orientation difference (radians, partner minus
  // row photo), confined to 0 .. numBins - 1.
  static int32_t binOf(float rowOrientation, float partnerOrientation, int32_t numBins);

 private:
  int32_t numBins_ = 72;
  int32_t tolerance_ = 3;
  std::vector<ImageFeaturesPtr> features_;
};
