/*
 * Tests resection, which places a camera that is not yet estimated from its matches to tie points
 * of the estimated cameras. ResectionSetup removes the last camera of a noise-free synthetic strip
 * and copies the match table, so each test can cut the candidate's matches down. resect calls
 * addCamerasByResection, which returns the placed camera or -1, adds inlier views to the tie
 * points and leaves the pose in `pose` for a later setCameraPose. The remaining cases drive the
 * lower-level steps directly: matching one tie point into a camera, sorting a camera's tie-point
 * matches and choosing candidates.
 */
#include "scene/Scene.h"

#include "GrowthFixtures.h"
#include "core/LoggingOptions.h"
#include "core/SfmOptions.h"
#include "core/testing/LogCapture.h"
#include "scene/ReconstructionGrowth.h"
#include "scene/testing/SyntheticFeatureMatcher.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A noise-free strip whose last camera is taken out of the solution: not
// estimated, no views in the tie points (points left with one view go).
struct ResectionSetup {
  SyntheticScene survey;
  Scene scene;
  // Index of the removed camera, the last of the strip: 3 with the default four cameras, which is
  // why the expected log lines name camera 3.
  size_t candidate;
  // Built by copyMatchTable; the tests edit this table, not survey.matcher.
  std::shared_ptr<SyntheticFeatureMatcher> table;

  explicit ResectionSetup(int cameras = 4)
      : survey(makeSyntheticScene(smallSceneOptions(cameras))), candidate(size_t(cameras - 1)) {
    // Starting from the true poses keeps every remaining camera exact.
    scene = survey.trueScene;
    keepOnlyCameras(scene, [&](size_t camera) { return camera != candidate; });
    table = copyMatchTable(*survey.matcher);
  }

  // Only `count` matches link the candidate to the scene: true ones from
  // features of the previous camera that belong to tie points.
  void keepCandidateMatches(size_t count) {
    // All kept matches come from the neighbour just before the candidate, e.g. camera 2 for
    // candidate 3.
    const size_t other = candidate - 1;
    // Both directions are emptied so no other camera links to the candidate.
    for (size_t j = 0; j < table->getNumImages(); ++j) {
      table->getPairMatches(candidate, j).clear();
      table->getPairMatches(j, candidate).clear();
    }
    // Maps a ground point to the candidate's feature that sees it, skipping features with no
    // ground point.
    std::map<size_t, size_t> candidateFeatureOfGround;
    for (size_t f = 0; f < survey.featureGroundPoints[candidate].size(); ++f)
      if (survey.featureGroundPoints[candidate][f] != invalidIndex)
        candidateFeatureOfGround[survey.featureGroundPoints[candidate][f]] = f;
    size_t kept = 0;
    // For each view in camera `other` whose ground point the candidate also sees, a true match is
    // written both ways at distance 0.5.
    for (const TiePoint& point : scene.tiePoints()) {
      if (kept == count) break;
      for (const TiePointView& view : point.views) {
        if (view.camera != other) continue;
        const auto found = candidateFeatureOfGround.find(survey.featureGroundPoints[other][view.feature]);
        if (found == candidateFeatureOfGround.end()) continue;
        table->getPairMatches(other, candidate)[view.feature] = {0.5f, found->second};
        table->getPairMatches(candidate, other)[found->second] = {0.5f, view.feature};
        ++kept;
      }
    }
    // Fails the test if the strip gives fewer than `count` such links.
    ASSERT_EQ(kept, count);
  }

  int resect(CameraPose12& pose, const SfmOptions& options, const LoggingOptions& logging = LoggingOptions(),
             const std::vector<ImageFeaturesPtr>* features = nullptr) {
    // The survey's features are used unless a replacement list is passed, as the
    // missing-feature-list case does.
    return scene.addCamerasByResection(features ? *features : survey.features, *table,
                                       scene.getNumEstimatedCameras(), pose, 300, options, logging, nullptr);
  }
};

// The setup leaves the candidate no views, so after resection this count is the number of views it
// gained.
size_t countViewsOf(const Scene& scene, size_t camera) {
  size_t count = 0;
  for (const TiePoint& point : scene.tiePoints())
    for (const TiePointView& view : point.views) count += view.camera == camera;
  return count;
}

TEST(Resection, PlacesTheNoiseFreeCameraAtItsTruePose) {
  ResectionSetup setup;
  CameraPose12 pose{};
  LogCapture log;
  // Success returns the index of the placed camera.
  ASSERT_EQ(setup.resect(pose, SfmOptions()), int(setup.candidate));
  EXPECT_TRUE(log.contains("INFO - Finding camera matches"));
  // Only the one removed camera is a candidate.
  EXPECT_TRUE(log.contains("INFO - Trying RANSAC on 1 cameras"));
  EXPECT_TRUE(setup.scene.isModified());
  // The camera itself waits for setCameraPose.
  const SceneCamera& camera = setup.scene.cameras()[setup.candidate];
  EXPECT_FALSE(camera.estimated);
  // Still zero: resection only fills `pose`.
  EXPECT_EQ(camera.translation, Eigen::Vector3d::Zero());
  // The candidate's inlier views are already in the tie points.
  EXPECT_GT(countViewsOf(setup.scene, setup.candidate), 24u);

  setup.scene.setCameraPose(setup.candidate, pose);
  EXPECT_TRUE(camera.estimated);
  const SceneCamera& truth = setup.survey.trueScene.cameras()[setup.candidate];
  // The centre tolerance scales with the distance from camera 0, so it holds for any strip size.
  const double baseline = (truth.getCentre() - setup.survey.trueScene.cameras()[0].getCentre()).norm();
  EXPECT_LT((camera.getCentre() - truth.getCentre()).norm(), 1e-5 * baseline);
  EXPECT_LT((camera.rotation - truth.rotation).cwiseAbs().maxCoeff(), 1e-5);
}

// min_inliers 24: acceptance needs more than 24 inliers.
TEST(Resection, AcceptsOnlyMoreInliersThanTheMinimum) {
  struct Case {
    size_t matches;
    bool fastMode;
    bool placed;
    // A line the log must contain for this case.
    const char* line;
  };
  // Seventeen matches pass in fast mode, yet in normal mode they leave no camera to try RANSAC on.
  const Case cases[] = {
      {24, false, false, "INFO - Camera 3 has too few inliers (first test). 24 inliers"},
      {25, false, true, "INFO - Camera 3 has 25 inliers from 25 matches"},
      // Fast mode: w = 16.
      {17, true, true, "INFO - Camera 3 has 17 inliers from 17 matches"},
      {17, false, false, "INFO - Trying RANSAC on 0 cameras"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.matches) + (c.fastMode ? " fast" : ""));
    ResectionSetup setup;
    setup.keepCandidateMatches(c.matches);
    SfmOptions options;
    options.fast_mode = c.fastMode;
    CameraPose12 pose{};
    LogCapture log;
    const int result = setup.resect(pose, options);
    EXPECT_EQ(result, c.placed ? int(setup.candidate) : -1);
    EXPECT_TRUE(log.contains(c.line)) << log.lines().join("\n").toStdString();
    // Every kept match is a true inlier, so a placed camera gains one view per match and a
    // rejected one gains none.
    EXPECT_EQ(countViewsOf(setup.scene, setup.candidate), c.placed ? c.matches : 0u);
    EXPECT_EQ(setup.scene.isModified(), c.placed);
    // At exactly 24 a second attempt is made, which also finds 24 inliers.
    if (c.matches == 24) {
      EXPECT_TRUE(log.contains("INFO - Camera 3 has 24 inliers from 24 matches (2nd try)"));
    }
  }
}

TEST(Resection, InliersWithoutParallaxAddNoViews) {
  ResectionSetup setup;
  SfmOptions options;
  options.minFeatureAngle = 60;  // wider than any ray angle of the strip
  CameraPose12 pose{};
  LogCapture log;
  EXPECT_EQ(setup.resect(pose, options), -1);
  // Inliers are still found and logged; only the angle test rejects the camera, leaving the scene
  // unmodified.
  EXPECT_TRUE(log.containsPart("INFO - Camera 3 has "));
  EXPECT_EQ(countViewsOf(setup.scene, setup.candidate), 0u);
  EXPECT_FALSE(setup.scene.isModified());
}

TEST(Resection, NoCandidateAndMissingFeatureListsFail) {
  {
    ResectionSetup setup;
    // With no matches left the candidate is not even offered to RANSAC.
    setup.keepCandidateMatches(0);
    CameraPose12 pose{};
    LogCapture log;
    EXPECT_EQ(setup.resect(pose, SfmOptions()), -1);
    EXPECT_TRUE(log.contains("INFO - Trying RANSAC on 0 cameras"));
  }
  ResectionSetup setup;
  std::vector<ImageFeaturesPtr> features = setup.survey.features;
  // A null feature list for the candidate is logged as an error and gives -1 without touching the
  // scene.
  features[setup.candidate] = nullptr;
  CameraPose12 pose{};
  LogCapture log;
  EXPECT_EQ(setup.resect(pose, SfmOptions(), LoggingOptions(), &features), -1);
  EXPECT_TRUE(log.contains("ERROR - Camera 3 has no feature list"));
  EXPECT_EQ(countViewsOf(setup.scene, setup.candidate), 0u);
  EXPECT_FALSE(setup.scene.isModified());
}

TEST(Resection, DisagreeingViewsGiveNoCorrespondence) {
  Scene scene;
  // Camera 2 is the one being matched; the tie point is seen by camera 0 (feature 5) and camera 1
  // (feature 6).
  scene.cameras().resize(3);
  TiePoint point;
  point.views.resize(2);
  point.views[0].camera = 0;
  point.views[0].feature = 5;
  point.views[1].camera = 1;
  point.views[1].feature = 6;
  scene.tiePoints() = {point};
  SyntheticFeatureMatcher table;
  table.setNumImages(3);
  // Both views match into camera 2 at feature 9, at different distances.
  table.getPairMatches(0, 2)[5] = {0.25f, 9};
  table.getPairMatches(1, 2)[6] = {0.5f, 9};
  // Both views name feature 9: the first distance counts.
  FeatureMatch match = scene.findTiePointMatchInCamera(2, 0, table);
  EXPECT_EQ(match.matched, 9u);
  EXPECT_EQ(match.distance, 0.25f);
  std::vector<CameraTiePointMatch> matches;
  scene.findCameraTiePointMatches(2, matches, table);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].feature, 9u);
  EXPECT_EQ(matches[0].tiePoint, 0u);

  // Once the two views lead to different features, 9 and 8, the tie point has no match in camera
  // 2.
  table.getPairMatches(1, 2)[6] = {0.5f, 8};
  EXPECT_EQ(scene.findTiePointMatchInCamera(2, 0, table), noFeatureMatch);
  matches.clear();
  scene.findCameraTiePointMatches(2, matches, table);
  EXPECT_TRUE(matches.empty());
}

TEST(Resection, CameraMatchesAreSortedByDistanceFeatureAndTiePoint) {
  Scene scene;
  scene.cameras().resize(2);
  SyntheticFeatureMatcher table;
  table.setNumImages(2);
  // Four tie points on camera 0's features 0..3; two claim feature 7.
  const std::pair<float, size_t> matchOf[] = {{0.5f, 7}, {0.25f, 9}, {0.5f, 7}, {0.5f, 3}};
  for (size_t i = 0; i < 4; ++i) {
    TiePoint point;
    point.views.resize(1);
    point.views[0].feature = i;
    scene.tiePoints().push_back(point);
    table.getPairMatches(0, 1)[i] = {matchOf[i].first, matchOf[i].second};
  }
  std::vector<CameraTiePointMatch> matches;
  scene.findCameraTiePointMatches(1, matches, table);
  ASSERT_EQ(matches.size(), 4u);
  // Order traced from the table: distance first (9 at 0.25 leads), then feature (3 before 7), then
  // tie point (0 before 2).
  const std::pair<size_t, size_t> expected[] = {{9, 1}, {3, 3}, {7, 0}, {7, 2}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(matches[i].feature, expected[i].first);
    EXPECT_EQ(matches[i].tiePoint, expected[i].second);
  }
}

TEST(Resection, CandidatesStayWithinCamerasRowsAndMask) {
  ResectionSetup setup(5);
  // Two candidates: 4 (the setup's) and 3.
  setup.scene.cameras()[3].estimated = false;
  std::vector<ResectionCandidate> candidates;
  setup.scene.findResectionCandidates(candidates, *setup.table, 1, nullptr);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].camera, 3u);  // more matches to the estimated cameras
  EXPECT_GE(candidates[0].matchSum, candidates[1].matchSum);

  // A mask of four entries against five cameras is logged as an error; the search still returns
  // camera 3 alone.
  const CameraMask shortMask = {true, true, true, true};
  LogCapture log;
  setup.scene.findResectionCandidates(candidates, *setup.table, 1, &shortMask);
  EXPECT_TRUE(log.contains("ERROR - matches.size() != selected->size(). 5 != 4"));
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].camera, 3u);

  // A table of four images against five cameras is logged as a second kind of mismatch, again
  // leaving only camera 3.
  setup.table->setNumImages(4);
  setup.scene.findResectionCandidates(candidates, *setup.table, 1, nullptr);
  EXPECT_TRUE(log.contains("ERROR - matches.size() != cameras_.size(). 4 != 5"));
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].camera, 3u);
}

}  // namespace
