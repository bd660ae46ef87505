#include "features/RotationPostFilter.h"

#include "features/tests/MatchTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kPiRadians = 3.141592653589793;

float radians(double degrees) { return float(degrees * kPiRadians / 180.0); }

TEST(RotationPostFilter, BinsWrapAroundTheCircle) {
  struct Case {
    float row;
    float partner;
    int bins;
    int expected;
  };
  const Case cases[] = {
      {0, 0, 72, 0},                                     // exactly 0
      {0, radians(-1), 72, 71},                          // -1 degree
      {0, radians(1), 72, 0},                            // +1 degree
      {0, radians(7.5), 72, 1},
      {std::numeric_limits<float>::denorm_min(), 0, 72, 0},  // exactly 360.0 after adding 360
      {float(kPiRadians), float(-kPiRadians), 72, 71},                 // a hair below -360: last bin
      {float(-kPiRadians), float(kPiRadians), 72, 0},                  // exactly +360 in single precision -> 0
      {1e-15f, 0, 19, 18},                               // just below 360 would give bin 19
      {1e-15f, 0, 33, 32},
      {1e-15f, 0, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.partner << " " << c.bins);
    EXPECT_EQ(RotationPostFilter::binOf(c.row, c.partner, c.bins), c.expected);
  }
}

// A pair whose partner orientations put match i into bin `bins[i]` (72 bins,
// 5 degrees each: the middle of the bin), keys 0 .. n-1.
struct BinnedPair {
  std::vector<ImageFeaturesPtr> features;
  PairMatches matches;
};
BinnedPair pairWithBins(const std::vector<int>& bins, int binCount = 72) {
  const double width = 360.0 / binCount;
  std::vector<float> rowAngles(bins.size(), 0.0f), partnerAngles;
  for (int bin : bins) partnerAngles.push_back(radians((bin + 0.5) * width - (bin * width >= 180 ? 360 : 0)));
  BinnedPair pair{{featuresWithOrientations(rowAngles), featuresWithOrientations(partnerAngles)}, {}};
  for (size_t i = 0; i < bins.size(); ++i) pair.matches.emplace(i, FeatureMatch{0.5f, i});
  return pair;
}

std::vector<size_t> keptKeys(const PairMatches& kept) {
  std::vector<size_t> keys;
  for (const auto& entry : kept) keys.push_back(entry.first);
  return keys;
}

TEST(RotationPostFilter, KeepsBinsWithinToleranceOfTheDominantBin) {
  // Dominant bin 0 (three votes); bins 68..71 and 1..4 are within 4.
  const std::vector<int> bins = {0, 0, 0, 67, 68, 71, 4, 5, 36};
  BinnedPair pair = pairWithBins(bins);
  const RotationPostFilter filter(pair.features, {72, 4});
  EXPECT_EQ(keptKeys(filter.apply(pair.matches, 0, 1)), (std::vector<size_t>{0, 1, 2, 4, 5, 6}));
  const PairMatches kept = filter.apply(pair.matches, 0, 1);
  EXPECT_EQ(kept.at(4), pair.matches.at(4));
}

TEST(RotationPostFilter, TiesSmallPairsAndOddBinCounts) {
  {
    // Bins 10 and 40 tie at four votes: the lower bin wins.
    BinnedPair pair = pairWithBins({40, 40, 40, 40, 10, 10, 10, 10});
    const RotationPostFilter filter(pair.features, {72, 1});
    EXPECT_EQ(keptKeys(filter.apply(pair.matches, 0, 1)), (std::vector<size_t>{4, 5, 6, 7}));
  }
  {
    // Seven matches pass unchanged; one more and the pair is filtered.
    BinnedPair seven = pairWithBins({0, 0, 0, 0, 30, 30, 30});
    const RotationPostFilter filter(seven.features, {});
    EXPECT_EQ(filter.apply(seven.matches, 0, 1), seven.matches);
    BinnedPair eight = pairWithBins({0, 0, 0, 0, 30, 30, 30, 1});
    const RotationPostFilter filter8(eight.features, {});
    EXPECT_EQ(keptKeys(filter8.apply(eight.matches, 0, 1)), (std::vector<size_t>{0, 1, 2, 3, 7}));
  }
  {
    // Five bins: bins 0 and 3 lie 2 apart around the circle.
    BinnedPair pair = pairWithBins({0, 0, 0, 0, 0, 3, 2, 2}, 5);
    EXPECT_EQ(keptKeys(RotationPostFilter(pair.features, {5, 2}).apply(pair.matches, 0, 1)),
              (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(keptKeys(RotationPostFilter(pair.features, {5, 1}).apply(pair.matches, 0, 1)),
              (std::vector<size_t>{0, 1, 2, 3, 4}));
  }
  {
    // One bin for all: everything passes; a negative tolerance keeps nothing.
    BinnedPair pair = pairWithBins(std::vector<int>(9, 20));
    EXPECT_EQ(RotationPostFilter(pair.features, {72, 0}).apply(pair.matches, 0, 1), pair.matches);
    EXPECT_TRUE(RotationPostFilter(pair.features, {72, -1}).apply(pair.matches, 0, 1).empty());
  }
}

TEST(RotationPostFilter, ParametersAndClone) {
  struct Case {
    std::vector<double> parameters;
    int bins;
    int tolerance;
  };
  const Case cases[] = {{{}, 72, 3}, {{36.9}, 36, 3}, {{72, 4.7}, 72, 4}, {{10, -1.5}, 10, -1}};
  for (const Case& c : cases) {
    const RotationPostFilter filter({}, c.parameters);
    EXPECT_EQ(filter.numBins(), c.bins);
    EXPECT_EQ(filter.tolerance(), c.tolerance);
    std::unique_ptr<RotationPostFilter> copy(filter.clone());
    EXPECT_EQ(copy->numBins(), c.bins);
    EXPECT_EQ(copy->tolerance(), c.tolerance);
  }
  // No bins: the pair passes unfiltered.
  BinnedPair pair = pairWithBins({0, 0, 0, 0, 30, 30, 30, 1});
  EXPECT_EQ(RotationPostFilter(pair.features, {0}).apply(pair.matches, 0, 1), pair.matches);
}

}  // namespace
