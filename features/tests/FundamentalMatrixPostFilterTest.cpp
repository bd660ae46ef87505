/*
 * Tests FundamentalMatrixPostFilter, which drops matches between two photos that disagree with an
 * estimated epipolar geometry. It also tests the factory functions that build pre- and
 * post-filters from numeric codes. Synthetic pairs come from makeEpipolarPair, and
 * FakeMatchFilterScene supplies initial camera intrinsics while failing any request for refined
 * ones. The filter is built from the photos' feature lists, a parameter list whose first value
 * sets the threshold (10 when the list is empty), and the scene. apply() then takes one pair's
 * matches and the two camera indices.
 */
#include "features/FundamentalMatrixPostFilter.h"

#include "core/testing/LogCapture.h"
#include "features/FeatureMatcher.h"
#include "features/MatchFilterFactory.h"
#include "features/MatchFilterScene.h"
#include "features/RotationPostFilter.h"
#include "features/tests/MatchTestUtil.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <random>

namespace {

struct FakeMatchFilterScene : MatchFilterScene {
  std::vector<Intrinsics> initial;
  // Returns the initial intrinsics for a camera index; the filter must never ask for refined ones.
  Intrinsics getCameraIntrinsics(size_t camera, bool refined) const override {
    EXPECT_FALSE(refined);
    return initial[camera];
  }
};

// Square pixels and a principal point at the centre of a 1000 × 800 photo, matching the projection
// in makeEpipolarPair when focalPx is 1000.
Intrinsics pinhole(double focalPx) {
  Intrinsics k;
  k.focalX = k.focalY = focalPx;
  k.principalX = 500;
  k.principalY = 400;
  k.width = 1000;
  k.height = 800;
  return k;
}

// Two views of random points: inliers project with up to 0.5 px of noise;
// outliers (every fifth match) land anywhere in the second photo.
struct EpipolarPair {
  std::vector<ImageFeaturesPtr> features;
  PairMatches matches;
  std::vector<bool> isInlier;  // per key
};

EpipolarPair makeEpipolarPair(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> lateral(-4, 4), depth(8, 14), noise(-0.5, 0.5), u(0, 1000), v(0, 800);
  // The second camera is rotated 0.15 rad about a tilted axis and shifted 1.5 units sideways, so
  // the two views differ in both rotation and position.
  const Eigen::Matrix3d rotation = Eigen::AngleAxisd(0.15, Eigen::Vector3d(0.2, 1, 0.1).normalized()).toRotationMatrix();
  const Eigen::Vector3d translation(-1.5, 0.2, 0.3);
  auto project = [](const Eigen::Vector3d& x) { return Eigen::Vector2d(1000 * x.x() / x.z() + 500, 1000 * x.y() / x.z() + 400); };
  EpipolarPair pair{{std::make_shared<ImageFeatures>(count), std::make_shared<ImageFeatures>(count)}, {}, {}};
  for (size_t i = 0; i < count; ++i) {
    const Eigen::Vector3d point{lateral(random), lateral(random), depth(random)};
    const Eigen::Vector2d a = project(point);
    Eigen::Vector2d b = project(rotation * point + translation);
    // Every index divisible by 5 is an outlier: 60 of 300 in the first test.
    const bool inlier = i % 5 != 0;
    if (!inlier) b = Eigen::Vector2d{u(random), v(random)};
    (*pair.features[0])[i].x = a.x() + noise(random);
    (*pair.features[0])[i].y = a.y() + noise(random);
    // Partner features in reverse order, so keys and matched indices differ.
    (*pair.features[1])[count - 1 - i].x = b.x() + noise(random);
    (*pair.features[1])[count - 1 - i].y = b.y() + noise(random);
    // Key i matches partner feature count-1-i with distance i, so each kept match can be checked
    // for being unchanged.
    pair.matches.emplace(i, FeatureMatch{float(i), count - 1 - i});
    pair.isInlier.push_back(inlier);
  }
  return pair;
}

TEST(FundamentalMatrixPostFilter, KeepsEpipolarInliersAndDropsOutliers) {
  const EpipolarPair pair = makeEpipolarPair(300, 4);
  FakeMatchFilterScene scene;
  scene.initial = {pinhole(1000), pinhole(1000)};
  // A threshold of 3, with focal length 1000 in both cameras.
  const FundamentalMatrixPostFilter filter(pair.features, {3.0}, &scene);
  const PairMatches kept = filter.apply(pair.matches, 0, 1);
  size_t inliers = 0, keptInliers = 0, outliers = 0, keptOutliers = 0;
  for (const auto& [key, match] : pair.matches) {
    const bool isKept = kept.count(key) == 1;
    if (isKept) {
      EXPECT_EQ(kept.at(key), match);
    }
    if (pair.isInlier[key]) {
      ++inliers;
      keptInliers += isKept;
    } else {
      ++outliers;
      keptOutliers += isKept;
    }
  }
  // Inliers carry up to 0.5 px of noise on each coordinate in both photos, so a few may fall
  // outside the threshold; hence the 95% and 10% bounds rather than exact sets.
  EXPECT_GE(keptInliers, 0.95 * inliers);
  EXPECT_LE(keptOutliers, 0.10 * outliers);
}

TEST(FundamentalMatrixPostFilter, PairsItCannotEstimatePassUnchanged) {
  const EpipolarPair pair = makeEpipolarPair(20, 2);
  PairMatches seven, eight;
  for (const auto& entry : pair.matches) {
    if (seven.size() < 7) seven.insert(entry);
    if (eight.size() < 8) eight.insert(entry);
  }
  FakeMatchFilterScene scene;
  // Camera 1's zero focal length makes the filter skip the pair.
  scene.initial = {pinhole(1000), pinhole(0)};
  const int level = currentLogLevel;
  // Debug level is raised so the filter's debug lines reach the capture, and it is restored
  // afterwards.
  currentLogLevel = int(LogLevel::Debug);
  LogCapture log;
  // Without a scene the filter cannot build its matrix, so it returns every match.
  EXPECT_EQ(FundamentalMatrixPostFilter(pair.features, {}, nullptr).apply(pair.matches, 0, 1), pair.matches);
  EXPECT_TRUE(log.contains("INFO - Invalid fundamental matrix. Skipping filter"));
  EXPECT_EQ(FundamentalMatrixPostFilter(pair.features, {}, &scene).apply(pair.matches, 0, 1), pair.matches);
  EXPECT_TRUE(log.contains("INFO - FundamentalMatrixPostFilter: Invalid focal length. Skipping filter for camera pair 0, 1"));
  scene.initial[1] = pinhole(1000);
  log.clear();
  const FundamentalMatrixPostFilter filter(pair.features, {}, &scene);
  // Seven matches are one short of the eight the estimate needs, so they come back unchanged, as
  // does an empty set.
  EXPECT_EQ(filter.apply(seven, 0, 1), seven);
  EXPECT_EQ(filter.apply(PairMatches(), 0, 1), PairMatches());
  EXPECT_TRUE(log.contains("DEBUG - Applying Fundamental Matrix Filter"));
  EXPECT_TRUE(log.contains("DEBUG - At least 8 matches required for Fundamental Matrix estimation"));
  EXPECT_TRUE(log.contains("DEBUG - Filter not applied"));
  log.clear();
  // With exactly eight matches the filter runs and logs how many survive.
  const PairMatches kept = filter.apply(eight, 0, 1);
  EXPECT_TRUE(log.contains(QString("DEBUG - Found %1 of 8 inliers").arg(kept.size())));
  currentLogLevel = level;
  // The filter built with an empty parameter list uses a threshold of 10; a clone keeps its own
  // threshold of 6.
  EXPECT_EQ(filter.threshold(), 10.0);
  std::unique_ptr<FundamentalMatrixPostFilter> copy(FundamentalMatrixPostFilter(pair.features, {6}, &scene).clone());
  EXPECT_EQ(copy->threshold(), 6.0);
}

TEST(MatchFilterFactory, BuildsFiltersFromConfigurationCodes) {
  struct Plain : FeatureMatcher {
    void computeMatches(std::vector<std::shared_ptr<std::vector<ImageFeature>>>) override {}
  } matcher;
  std::vector<std::vector<double>> madeWith;
  const DistancePreFilterMaker makeDistance = [&madeWith](const std::vector<double>& parameters) {
    madeWith.push_back(parameters);
    return std::unique_ptr<MatchPreFilter>(new RefusingPreFilter({{0, 1}}));
  };
  LogCapture log;
  // Code 0 makes a distance pre-filter from {300} through the maker; code 4 is unknown and only
  // warned about, so its parameters {1} go unused.
  addConfiguredPreFilters(matcher, {0, 4}, {{300}, {1}}, makeDistance);
  EXPECT_EQ(madeWith, (std::vector<std::vector<double>>{{300}}));
  ASSERT_EQ(matcher.preFilters().size(), 1u);
  EXPECT_FALSE(matcher.passesPreFilters(1, 0));
  EXPECT_TRUE(log.contains("WARN - Unrecognised filter type 4"));

  const std::vector<ImageFeaturesPtr> features;
  // Parameters pair with codes by position. Code 1 gets {72, 4} and becomes a rotation filter with
  // 72 bins and tolerance 4. Code 0 gets {6} and becomes a fundamental matrix filter with
  // threshold 6. Code 7 is warned about.
  addConfiguredPostFilters(matcher, {1, 0, 7}, {{72, 4}, {6}}, features, nullptr);
  EXPECT_TRUE(log.contains("WARN - Unrecognised filter type 7"));
  ASSERT_EQ(matcher.postFilters().size(), 2u);
  const auto* rotation = dynamic_cast<const RotationPostFilter*>(matcher.postFilters()[0].get());
  const auto* fundamental = dynamic_cast<const FundamentalMatrixPostFilter*>(matcher.postFilters()[1].get());
  ASSERT_TRUE(rotation && fundamental);
  EXPECT_EQ(rotation->numBins(), 72);
  EXPECT_EQ(rotation->tolerance(), 4);
  EXPECT_EQ(fundamental->threshold(), 6.0);
}

TEST(MatchFilterFactory, DefaultOptionsGiveDistanceThenRotationThenFundamental) {
  struct Plain : FeatureMatcher {
    void computeMatches(std::vector<std::shared_ptr<std::vector<ImageFeature>>>) override {}
  } matcher;
  std::vector<double> distanceParameters;
  const DistancePreFilterMaker makeDistance = [&distanceParameters](const std::vector<double>& parameters) {
    distanceParameters = parameters;
    return std::unique_ptr<MatchPreFilter>(new RefusingPreFilter({}));
  };
  // Default MatcherOptions give one distance pre-filter with parameter 300, then rotation and
  // fundamental matrix post-filters in that order.
  addConfiguredFilters(matcher, MatcherOptions(), makeDistance, {}, nullptr);
  EXPECT_EQ(distanceParameters, std::vector<double>{300});
  EXPECT_EQ(matcher.preFilters().size(), 1u);
  ASSERT_EQ(matcher.postFilters().size(), 2u);
  EXPECT_NE(dynamic_cast<const RotationPostFilter*>(matcher.postFilters()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const FundamentalMatrixPostFilter*>(matcher.postFilters()[1].get()), nullptr);
}

}  // namespace
