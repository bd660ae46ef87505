/*
 * Tests rebuilding and extending tie points from pairwise feature matches. The covered entry
 * points are a full rebuild, adding one camera or a mask of cameras, removing points with few
 * views, and the order in which pre-filters are asked about pairs. Shared fixtures supply features
 * and a matcher for three cameras sharing points, or for synthetic surveys. Results are compared
 * by view sets and by each tie point's majority ground point. Scenes store positions relative to
 * an offset, so every position check adds scene.offset() before comparing with ground truth.
 */
#include "scene/Scene.h"

#include "SharedPointsTriple.h"
#include "core/testing/LogCapture.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/RecordingPreFilter.h"
#include "scene/testing/SyntheticScene.h"
#include "scene/testing/TiePointChecks.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Pairs = std::vector<RecordingPreFilter::Pair>;

size_t countWithFewerViews(const Scene& scene, size_t views) {
  size_t count = 0;
  // The bool comparison adds 1 for each point with fewer than views views.
  for (const TiePoint& point : scene.tiePoints()) count += point.views.size() < views;
  return count;
}

// Builds a position-less point seen by cameras 0 through views - 1, with feature ids 1000 and up.
TiePoint pointWithViews(size_t views) {
  TiePoint point;
  for (size_t v = 0; v < views; ++v) {
    TiePointView view;
    view.camera = v;
    view.feature = 1000 + v;
    point.views.push_back(view);
  }
  return point;
}

TEST(TiePointRebuild, FewerThanTwoEstimatedCamerasLeaveNoTiePoints) {
  for (const size_t estimated : {size_t(0), size_t(1)}) {
    SCOPED_TRACE(estimated);
    const SharedPointsTriple triple;
    // The true scene starts with tie points, so the empty result shows the rebuild cleared them.
    Scene scene = triple.survey.trueScene;  // with its tie points
    for (size_t i = 0; i < 3; ++i) scene.cameras()[i].estimated = i < estimated;
    FakeSceneHost host;
    LogCapture log;
    EXPECT_TRUE(scene.recalcAllTiePoints(triple.features, *triple.matcher()));
    EXPECT_TRUE(scene.tiePoints().empty());
    EXPECT_TRUE(scene.isModified());
    EXPECT_TRUE(log.contains("INFO - Total: 0/0 inliers from 0 points"));
    EXPECT_TRUE(log.containsPart("INFO - recalcAllTiePoints time: "));
    // Progress is still reported once per camera, and the host is cleared once, even when no pair
    // can be matched.
    EXPECT_EQ(host.progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(host.clearCount, 1);
  }
}

TEST(TiePointRebuild, ThreeCamerasSeeingTheSamePointsGiveThreeViewTiePoints) {
  const SharedPointsTriple triple;
  Scene scene = triple.emptyScene();
  LogCapture log;
  EXPECT_TRUE(scene.recalcAllTiePoints(triple.features, *triple.matcher()));
  const size_t n = triple.sharedPoints;
  ASSERT_EQ(scene.tiePoints().size(), n);
  for (const TiePoint& point : scene.tiePoints()) {
    ASSERT_EQ(point.views.size(), 3u);
    const size_t g = majorityGroundPoint(triple.survey, point);
    ASSERT_NE(g, invalidIndex);
    // Each three-view point must sit on its ground point once the offset is added back.
    EXPECT_LT((point.position + scene.offset() - triple.survey.groundPoints[g]).norm(), 1e-5);
  }
  EXPECT_EQ(measureTiePointPurity(triple.survey, scene).viewsOffMajority, 0u);
  EXPECT_EQ(countWithFewerViews(scene, 3), 0u);
  // Three pairs of n matches, each kept; the RANSAC finds them all too.
  const QString total = QString("INFO - Total: %1/%1 inliers from %1 points").arg(3 * n);
  EXPECT_TRUE(log.contains(total)) << log.lines().join("\n").toStdString();
}

TEST(TiePointRebuild, AddingACameraWithoutMatchesOnlyCleans) {
  const SharedPointsTriple triple;
  Scene scene = triple.emptyScene();
  scene.tiePoints() = {pointWithViews(1), pointWithViews(2), pointWithViews(0), pointWithViews(3)};
  auto matcher = triple.matcher();
  for (size_t j = 0; j < 3; ++j) matcher->getPairMatches(2, j).clear();
  // With all of camera 2's matches cleared the call reports false, yet it still removes the 0- and
  // 1-view points. The surviving points keep their order.
  EXPECT_FALSE(scene.addTiePointsForCamera(triple.features, *matcher, 2));
  EXPECT_TRUE(scene.isModified());
  ASSERT_EQ(scene.tiePoints().size(), 2u);
  EXPECT_EQ(scene.tiePoints()[0].views.size(), 2u);
  EXPECT_EQ(scene.tiePoints()[1].views.size(), 3u);
}

TEST(TiePointRebuild, AddingCamerasGivesTheTiePointsOfARebuild) {
  // Camera 2 (then cameras 1 and 2) joining an estimated camera 0, pair by
  // pair, gives the tie points that rebuilding all of them gives.
  const SharedPointsTriple triple;
  const auto matcher = triple.matcher();
  Scene rebuilt = triple.emptyScene();
  rebuilt.recalcAllTiePoints(triple.features, *matcher);
  const auto expected = tiePointViewSets(rebuilt);

  Scene oneByOne = triple.emptyScene();
  // Camera 2 is left out of the rebuild and then added alone; setModified(false) makes the later
  // isModified check show that the addition changed the scene.
  oneByOne.cameras()[2].estimated = false;
  oneByOne.recalcAllTiePoints(triple.features, *matcher);
  oneByOne.cameras()[2].estimated = true;
  oneByOne.setModified(false);
  EXPECT_TRUE(oneByOne.addTiePointsForNewCamera(2, triple.features, *matcher, 8.0, 6.0));
  EXPECT_TRUE(oneByOne.isModified());
  EXPECT_EQ(tiePointViewSets(oneByOne), expected);

  Scene twoAtOnce = triple.emptyScene();
  twoAtOnce.setModified(false);
  FakeSceneHost host;
  EXPECT_TRUE(twoAtOnce.addTiePointsForCameras(triple.features, *matcher, CameraMask{false, true, true}));
  EXPECT_TRUE(twoAtOnce.isModified());
  EXPECT_EQ(tiePointViewSets(twoAtOnce), expected);
  // Progress is reported once per masked camera, and the host is cleared once for the whole call.
  EXPECT_EQ(host.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
  EXPECT_EQ(host.clearCount, 1);
}

// Which pairs each operation asks the pre-filters about: six cameras, camera
// 4 not estimated.
TEST(TiePointRebuild, EachPairIsAskedOnceInItsOrder) {
  // A full rebuild asks about each pair of estimated cameras as (lower, higher) and never includes
  // camera 4. Adding cameras puts the new camera first, and a pair of two new cameras is asked
  // only once. Camera 4 is set in the last mask but never appears, because it is not estimated.
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(6));
  struct Case {
    const char* name;
    std::function<void(Scene&, const FeatureMatcher&)> run;
    Pairs asked;
  };
  const std::vector<ImageFeaturesPtr>& features = survey.features;
  const Case cases[] = {
      {"recalcAllTiePoints",
       [&](Scene& s, const FeatureMatcher& m) { s.recalcAllTiePoints(features, m); },
       {{0, 1}, {0, 2}, {0, 3}, {0, 5}, {1, 2}, {1, 3}, {1, 5}, {2, 3}, {2, 5}, {3, 5}}},
      {"addTiePointsForCamera of a new camera",
       [&](Scene& s, const FeatureMatcher& m) { s.addTiePointsForCamera(features, m, 4); },
       {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 5}}},
      {"matchCameraWithEstimatedCameras",
       [&](Scene& s, const FeatureMatcher& m) {
         FeatureTiePointIndex index;
         s.buildFeatureTiePointIndex(features, index);
         s.matchCameraWithEstimatedCameras(index, features, m, 2);
       },
       {{2, 0}, {2, 1}, {2, 3}, {2, 5}}},
      {"addTiePointsForCameras: new cameras first, two new ones as (lower, higher)",
       [&](Scene& s, const FeatureMatcher& m) { s.addTiePointsForCameras(features, m, {false, true, false, true, true}); },
       {{1, 0}, {1, 2}, {1, 3}, {1, 5}, {3, 0}, {3, 2}, {3, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the true poses with no tie points.
    Scene scene = survey.trueScene;
    scene.tiePoints().clear();
    scene.cameras()[4].estimated = false;
    SyntheticFeatureMatcher matcher;
    // Copies the survey's matches into a fresh matcher, so the recording filter is attached to
    // this case only.
    static_cast<FeatureMatcher&>(matcher) = *survey.matcher;
    RecordingPreFilter filter;
    // The refused pair is still asked about and recorded, but the check below shows no two-view
    // point made only from cameras 1 and 3.
    filter.refuse(1, 3);  // a refused pair is not matched
    matcher.addPreFilter(filter);
    c.run(scene, matcher);
    EXPECT_EQ(filter.askedPairs(), c.asked);
    for (const TiePoint& point : scene.tiePoints()) {
      EXPECT_FALSE(point.hasCamera(1) && point.hasCamera(3) && point.views.size() == 2);
    }
  }
}

TEST(TiePointRebuild, RemovesTiePointsWithFewViews) {
  Scene scene;
  scene.tiePoints() = {pointWithViews(2), pointWithViews(3), pointWithViews(2)};
  for (const bool modified : {false, true}) {
    scene.setModified(modified);
    // Removing nothing leaves the modified flag as it was, whichever value it had.
    scene.removeTiePointsWithFewViews(2);  // nothing to remove
    EXPECT_EQ(scene.isModified(), modified);
    EXPECT_EQ(scene.tiePoints().size(), 3u);
  }
  scene.tiePoints() = {pointWithViews(0), pointWithViews(3), pointWithViews(1), pointWithViews(2),
                       pointWithViews(5)};
  scene.setModified(false);
  // Points with at least 3 views are kept in their order: the 3-view and 5-view ones.
  scene.removeTiePointsWithFewViews(3);
  EXPECT_TRUE(scene.isModified());
  ASSERT_EQ(scene.tiePoints().size(), 2u);
  EXPECT_EQ(scene.tiePoints()[0].views.size(), 3u);
  EXPECT_EQ(scene.tiePoints()[1].views.size(), 5u);
}

TEST(TiePointRebuild, BadPairsAreSkippedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::function<void(std::vector<ImageFeaturesPtr>&)> spoil;
    std::vector<const char*> errors;
  };
  const Case cases[] = {
      {"photo without a feature list",
       [](std::vector<ImageFeaturesPtr>& f) { f[2] = nullptr; },
       {"ERROR - Photo pair (0, 2): photo 2 has no feature list",
        "ERROR - Photo pair (1, 2): photo 2 has no feature list"}},
      {"feature list shorter than the matches",
       [](std::vector<ImageFeaturesPtr>& f) { f[2] = std::make_shared<ImageFeatures>(f[2]->begin(), f[2]->begin() + 5); },
       {"ERROR - Photo pair (0, 2): a match names feature ", "ERROR - Photo pair (1, 2): a match names feature "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPointsTriple triple;
    c.spoil(triple.features);
    Scene scene = triple.emptyScene();
    LogCapture log;
    // A bad pair is logged with its cameras and skipped, and the rebuild still returns true.
    EXPECT_TRUE(scene.recalcAllTiePoints(triple.features, *triple.matcher()));
    for (const char* error : c.errors) EXPECT_TRUE(log.containsPart(error)) << error;
    // The pair (0, 1) still made its tie points.
    EXPECT_EQ(scene.tiePoints().size(), triple.sharedPoints);
    for (const TiePoint& point : scene.tiePoints()) EXPECT_FALSE(point.hasCamera(2));
  }
}

TEST(TiePointRebuild, AShortMatchTableLimitsThePairs) {
  const SharedPointsTriple triple;
  auto matcher = triple.matcher();
  // A match table for two photos limits the rebuild to pair (0, 1). Adding camera 2 then returns
  // false.
  matcher->setNumImages(2);
  Scene scene = triple.emptyScene();
  LogCapture log;
  EXPECT_TRUE(scene.recalcAllTiePoints(triple.features, *matcher));
  EXPECT_TRUE(log.contains("ERROR - The match table holds 2 photos but the scene has 3 cameras: the pairs of the "
                           "others are skipped"));
  EXPECT_EQ(scene.tiePoints().size(), triple.sharedPoints);
  EXPECT_FALSE(scene.addTiePointsForCamera(triple.features, *matcher, 2));

  log.clear();
  // A camera index beyond the scene's three cameras is rejected with an error and false.
  EXPECT_FALSE(scene.addTiePointsForCamera(triple.features, *triple.matcher(), 7));
  EXPECT_TRUE(log.contains("ERROR - Camera 7 is not a camera of the scene (3 cameras)"));
}

// The generator's 30-camera block at its true poses.
TEST(TiePointRebuild, NoiseFreeBlockGivesOneTiePointPerMatchedGroundPoint) {
  const SyntheticScene survey = makeSyntheticScene(flightBlockOptions(3, 10));
  Scene scene = survey.trueScene;
  scene.tiePoints().clear();
  ASSERT_TRUE(scene.recalcAllTiePoints(survey.features, *survey.matcher));

  // The ground points matched in a pair of 24 or more matches.
  std::set<size_t> expected;
  const size_t n = scene.cameras().size();
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      const PairMatches& matches = survey.matcher->getPairMatches(a, b);
      // Pairs with fewer than 24 matches are expected to contribute no ground points.
      if (matches.size() < 24) continue;
      for (const auto& entry : matches) expected.insert(survey.featureGroundPoints[a][entry.first]);
    }
  std::set<size_t> found;
  double largestError = 0;
  for (const TiePoint& point : scene.tiePoints()) {
    const size_t g = majorityGroundPoint(survey, point);
    ASSERT_NE(g, invalidIndex);
    // No ground point may be split over two tie points.
    EXPECT_TRUE(found.insert(g).second) << "two tie points of ground point " << g;
    largestError = std::max(largestError, (point.position + scene.offset() - survey.groundPoints[g]).norm());
  }
  EXPECT_EQ(measureTiePointPurity(survey, scene).viewsOffMajority, 0u);
  EXPECT_EQ(found, expected);
  EXPECT_LT(largestError, 1e-5);
  EXPECT_GT(found.size(), 1000u);
}

TEST(TiePointRebuild, NoisyBlockKeepsMostViewsOnTheirGroundPoint) {
  SyntheticSceneOptions options = flightBlockOptions(3, 10);
  options.noisePx = 0.5;
  // Half a pixel of noise and a fifth of the matches wrong; at most 10% of views may land off
  // their tie point's majority ground point.
  options.wrongMatchShare = 0.2;
  const SyntheticScene survey = makeSyntheticScene(options);
  Scene scene = survey.trueScene;
  scene.tiePoints().clear();
  ASSERT_TRUE(scene.recalcAllTiePoints(survey.features, *survey.matcher));
  const TiePointPurity purity = measureTiePointPurity(survey, scene);
  // Printed so the purity figure shows in the test output.
  std::printf("%zu tie points, %zu views, %.2f %% off their tie point's ground point\n", scene.tiePoints().size(),
              purity.views, 100 * purity.share());
  EXPECT_GT(scene.tiePoints().size(), 1000u);
  EXPECT_LE(purity.share(), 0.10);
}

}  // namespace
