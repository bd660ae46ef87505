/*
 * Exercises how a scene picks and places its first two cameras, re-estimates that pair and resets
 * cameras to their known locations. Each test builds a scene from a synthetic survey.
 * unestimatedScene strips the tie points and estimated flags, and the matches come from the
 * survey, from firstMatchesOnly or from a seeded random generator. The test then calls
 * listInitialPairCandidates, estimateInitialPair, reestimateInitialCameras or
 * resetCamerasToLocationEstimate. It checks the return value, the lines caught by a LogCapture
 * opened before the call, the modified flag, the tie points and the camera poses against the
 * survey's true ones.
 */
#include "scene/Scene.h"

#include "SharedPointsTriple.h"
#include "core/SfmOptions.h"
#include "core/testing/LogCapture.h"
#include "scene/ReconstructionGrowth.h"
#include "scene/testing/SyntheticFeatureMatcher.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>

namespace {

// The true poses and lenses of a noise-free survey without tie points or
// estimated cameras.
Scene unestimatedScene(const SyntheticScene& survey) {
  // Starting from the true scene keeps the lenses and image sizes consistent with the survey's
  // features and matches.
  Scene scene = survey.trueScene;
  scene.tiePoints().clear();
  for (SceneCamera& camera : scene.cameras()) camera.estimated = false;
  // Cleared after the edits above, so a later isModified check sees only what the call under test
  // changed.
  scene.setModified(false);
  return scene;
}

// The first `count` matches of the pair (a, b) as the whole table.
std::shared_ptr<SyntheticFeatureMatcher> firstMatchesOnly(const SyntheticScene& survey, size_t a, size_t b,
                                                          size_t count) {
  // A fresh table sized for every survey image, so all photo indices stay valid while only pair
  // (a, b) holds matches.
  auto table = std::make_shared<SyntheticFeatureMatcher>();
  table->setNumImages(survey.matcher->getNumImages());
  for (const auto& entry : survey.matcher->getPairMatches(a, b)) {
    // The size is checked before each insert, so exactly `count` entries are copied in the
    // source's iteration order; with count 7 the loop stops when an eighth would go in, and a pair
    // with fewer matches is copied whole.
    if (table->getPairMatches(a, b).size() == count) break;
    table->getPairMatches(a, b).insert(entry);
  }
  return table;
}

// Trimming pair (0, 2) to one match and pair (1, 2) by one leaves counts n, n - 1 and 1, which
// must come back in descending order.
TEST(InitialPair, CandidatesRankEveryPairInTheMask) {
  const SharedPointsTriple triple;
  auto table = triple.matcher();
  // Keyed by feature 1 of photo 0; the value pairs a float with feature 1 of photo 2.
  table->getPairMatches(0, 2) = {{1, {0.5f, 1}}};
  table->getPairMatches(1, 2).erase(table->getPairMatches(1, 2).begin());
  std::vector<InitialPairCandidate> candidates;
  // A null mask admits every pair.
  listInitialPairCandidates(candidates, *table, nullptr);
  ASSERT_EQ(candidates.size(), 3u);
  const size_t n = triple.sharedPoints;
  EXPECT_EQ(candidates[0].matchCount, n);
  EXPECT_EQ(candidates[0].a, 0u);
  EXPECT_EQ(candidates[0].b, 1u);
  EXPECT_EQ(candidates[1].matchCount, n - 1);
  EXPECT_EQ(candidates[1].a, 1u);
  EXPECT_EQ(candidates[2].matchCount, 1u);

  // Masking out photo 1 removes both pairs that contain it. The second call's result of one entry
  // shows the earlier three were replaced, not appended to.
  const CameraMask mask = {true, false, true};
  listInitialPairCandidates(candidates, *table, &mask);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].a, 0u);
  EXPECT_EQ(candidates[0].b, 2u);
}

// Seven matches are refused before any fundamental matrix is attempted, and eight are enough to
// reach the estimation.
TEST(InitialPair, SevenMatchesAreRefusedEightAreEstimated) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(2));
  {
    Scene scene = unestimatedScene(survey);
    LogCapture log;
    EXPECT_FALSE(scene.estimateInitialPair(survey.features, *firstMatchesOnly(survey, 0, 1, 7), 0, 1));
    EXPECT_TRUE(log.contains("WARN - Insiufficient matches (7) to establish initial pair geometery"));
    EXPECT_FALSE(log.containsPart("Estimating Fundamental Matrix"));
    // A refused pair leaves the scene as it was: no camera estimated and the modified flag still
    // clear.
    EXPECT_EQ(scene.getNumEstimatedCameras(), 0u);
    EXPECT_FALSE(scene.isModified());
  }
  // Eight matches reach the estimation; whether all eight are inliers of
  // the nearly flat terrain's model is the RANSAC's affair.
  Scene scene = unestimatedScene(survey);
  LogCapture log;
  const bool placed = scene.estimateInitialPair(survey.features, *firstMatchesOnly(survey, 0, 1, 8), 0, 1);
  EXPECT_TRUE(log.contains("INFO - Estimating Fundamental Matrix"));
  // The test requires placement to go together with all eight matches being inliers. The streamed
  // log is printed only when the expectation fails.
  EXPECT_EQ(placed, log.contains("INFO - Found 8 inliers")) << log.lines().join("\n").toStdString();
  // Tie points exist only after a successful placement, one per inlier.
  EXPECT_EQ(scene.tiePoints().size(), placed ? 8u : 0u);
}

// On an exact two-photo survey, the first camera is fixed at the origin and the second takes the
// true relative pose, up to scale.
TEST(InitialPair, PlacesTheNoiseFreePairAtItsTrueRelativePose) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  Scene scene = unestimatedScene(survey);
  LogCapture log;
  ASSERT_TRUE(scene.estimateInitialPair(survey.features, *survey.matcher, 0, 1));
  EXPECT_TRUE(scene.isModified());
  std::vector<size_t> estimated;
  scene.getEstimatedCameraIndices(estimated);
  EXPECT_EQ(estimated, (std::vector<size_t>{0, 1}));
  const SceneCamera& a = scene.cameras()[0];
  const SceneCamera& b = scene.cameras()[1];
  // Exact equality, because camera 0 is set to the identity and the origin rather than estimated.
  EXPECT_EQ(a.rotation, Eigen::Matrix3d::Identity());
  EXPECT_EQ(a.translation, Eigen::Vector3d::Zero());
  EXPECT_TRUE(log.containsPart("INFO - CAMERA 1 det(R) 1"));

  // Every match is an inlier of the noise-free pair; one two-view tie point each.
  const size_t matches = survey.matcher->getPairMatches(0, 1).size();
  EXPECT_TRUE(log.contains(QString("INFO - Found %1 inliers").arg(matches)));
  ASSERT_EQ(scene.tiePoints().size(), matches);
  for (const TiePoint& point : scene.tiePoints()) {
    ASSERT_EQ(point.views.size(), 2u);
    EXPECT_EQ(point.views[0].camera, 0u);
    EXPECT_EQ(point.views[1].camera, 1u);
  }

  const SceneCamera& trueA = survey.trueScene.cameras()[0];
  const SceneCamera& trueB = survey.trueScene.cameras()[1];
  // From x = R X + t for each camera, x_b = R_b R_a^T x_a + (t_b - R_b R_a^T t_a), which gives the
  // relative rotation here and the translation below.
  const Eigen::Matrix3d trueRotation = trueB.rotation * trueA.rotation.transpose();
  const Eigen::Vector3d trueTranslation =
      (trueB.translation - trueRotation * trueA.translation).normalized();
  EXPECT_LT((b.rotation - trueRotation).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LT((b.translation.normalized() - trueTranslation).norm(), 1e-6);
}

// The best-matched pair of a noise-free block, small or large, keeps every
// match as an inlier and lands at its true relative pose.
TEST(InitialPair, TheTopRankedPairOfEachBlockIsPlacedAtItsTruePose) {
  struct Case {
    int strips, camerasPerStrip;
    unsigned seed;
  };
  // Two block sizes, each with two seeds; SCOPED_TRACE names the failing case.
  for (const Case c : {Case{3, 10, 1}, Case{3, 10, 2}, Case{10, 20, 1}, Case{10, 20, 2}}) {
    SCOPED_TRACE(testing::Message() << c.strips << " x " << c.camerasPerStrip << ", seed " << c.seed);
    SyntheticSceneOptions options = flightBlockOptions(c.strips, c.camerasPerStrip);
    options.seed = c.seed;
    const SyntheticScene survey = makeSyntheticScene(options);
    std::vector<InitialPairCandidate> candidates;
    listInitialPairCandidates(candidates, *survey.matcher, nullptr);
    ASSERT_FALSE(candidates.empty());
    // The front candidate carries the most matches, as the ranking test above shows.
    const size_t a = candidates.front().a, b = candidates.front().b;
    Scene scene = survey.startingScene;
    LogCapture log;
    ASSERT_TRUE(scene.estimateInitialPair(survey.features, *survey.matcher, a, b));
    // Every match of the top pair becomes a tie point, so none was rejected as an outlier.
    EXPECT_EQ(scene.tiePoints().size(), candidates.front().matchCount);

    const SceneCamera& trueA = survey.trueScene.cameras()[a];
    const SceneCamera& trueB = survey.trueScene.cameras()[b];
    const Eigen::Matrix3d trueRotation = trueB.rotation * trueA.rotation.transpose();
    const Eigen::Vector3d trueTranslation = (trueB.translation - trueRotation * trueA.translation).normalized();
    // Feature positions are floats; on the nearly flat terrain the short
    // baseline's direction comes out to about 1e-6.
    const SceneCamera& placed = scene.cameras()[b];
    EXPECT_LT((placed.rotation - trueRotation).cwiseAbs().maxCoeff(), 1e-5);
    EXPECT_LT((placed.translation.normalized() - trueTranslation).norm(), 1e-5);
  }
}

// Here the estimation runs and then fails on its inliers, and nothing in the scene may change.
TEST(InitialPair, TooFewFundamentalMatrixInliersChangeNothing) {
  // Matches between unrelated features: a seven-point model explains seven
  // of them and hardly ever an eighth.
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(2));
  Scene scene = unestimatedScene(survey);
  auto table = std::make_shared<SyntheticFeatureMatcher>();
  table->setNumImages(2);
  // A fixed seed draws the same twelve matches on every run.
  std::mt19937 random(7);
  const size_t n0 = survey.features[0]->size(), n1 = survey.features[1]->size();
  // operator[] overwrites a repeated key, so the loop runs until twelve distinct features of photo
  // 0 are matched; partner indices may repeat.
  while (table->getPairMatches(0, 1).size() < 12)
    table->getPairMatches(0, 1)[random() % n0] = {0.5f, size_t(random() % n1)};
  LogCapture log;
  EXPECT_FALSE(scene.estimateInitialPair(survey.features, *table, 0, 1));
  // The "Found" line shows the estimation was reached, so the refusal comes from the inliers
  // rather than from the match count.
  EXPECT_TRUE(log.containsPart("INFO - Found ")) << log.lines().join("\n").toStdString();
  EXPECT_EQ(scene.getNumEstimatedCameras(), 0u);
  EXPECT_TRUE(scene.tiePoints().empty());
  EXPECT_FALSE(scene.isModified());
}

TEST(InitialPair, APhotoWithoutFeatureListFailsTheCandidate) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(2));
  Scene scene = unestimatedScene(survey);
  std::vector<ImageFeaturesPtr> features = survey.features;
  // A null list for photo 1 must fail the pair with an ERROR before anything is placed.
  features[1] = nullptr;
  LogCapture log;
  EXPECT_FALSE(scene.estimateInitialPair(features, *survey.matcher, 0, 1));
  EXPECT_TRUE(log.contains("ERROR - Photo pair (0, 1): photo 1 has no feature list"));
  EXPECT_EQ(scene.getNumEstimatedCameras(), 0u);
  EXPECT_FALSE(scene.isModified());
}

// Re-estimation needs exactly two estimated cameras. Three and one are each refused with their own
// warning, and the tie points and modified flag are left alone.
TEST(ReestimateInitialCameras, NeedsExactlyTwoEstimatedCameras) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  const SfmOptions options;
  for (const size_t count : {size_t(3), size_t(1)}) {
    Scene scene = survey.trueScene;
    // With count 3 all three photos are estimated, and with count 1 only photo 0.
    for (size_t i = 0; i < 3; ++i) scene.cameras()[i].estimated = i < count;
    scene.setModified(false);
    const size_t tiePoints = scene.tiePoints().size();
    LogCapture log;
    EXPECT_FALSE(scene.reestimateInitialCameras(survey.features, *survey.matcher, options));
    EXPECT_TRUE(log.contains(count == 3 ? "WARN - Cannot re-estimate initial cameras with more than 2 estimated cameras"
                                        : "WARN - Cannot re-estimate initial cameras with less than 2 estimated cameras"));
    EXPECT_EQ(scene.tiePoints().size(), tiePoints);
    EXPECT_FALSE(scene.isModified());
  }
}

// Re-estimation keeps only the pair's matches that triangulate in front of both cameras, and it
// leaves both rotations as they were.
TEST(ReestimateInitialCameras, KeepsOnlyMatchesInFrontOfBothCameras) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  Scene scene = unestimatedScene(survey);
  scene.cameras()[0].estimated = true;
  scene.cameras()[1].estimated = true;
  std::vector<ImageFeaturesPtr> features = survey.features;
  auto table = std::make_shared<SyntheticFeatureMatcher>();
  table->setNumImages(3);
  table->getPairMatches(0, 1) = survey.matcher->getPairMatches(0, 1);

  // A point high above both cameras is behind them; its exact projections
  // become one more match of the pair.
  const Eigen::Vector3d above =
      (scene.cameras()[0].getCentre() + scene.cameras()[1].getCentre()) * 0.5 + Eigen::Vector3d(3, 2, 200);
  size_t added[2];
  for (size_t photo = 0; photo < 2; ++photo) {
    // A new list copied from the survey's, so the survey's own list is not altered. The appended
    // feature takes the next free index, which is kept in added.
    auto list = std::make_shared<ImageFeatures>(*features[photo]);
    // Copying the first feature keeps its other fields, and only its position is replaced by the
    // exact projection.
    ImageFeature feature = list->front();
    const Eigen::Vector2d pixel = scene.projectPoint(int(photo), above, true);
    feature.x = float(pixel.x());
    feature.y = float(pixel.y());
    added[photo] = list->size();
    list->push_back(feature);
    features[photo] = list;
  }
  // The extra match links the two appended features.
  table->getPairMatches(0, 1)[added[0]] = {0.5f, added[1]};

  const SfmOptions options;
  // Saved to show that the call leaves both rotations exactly unchanged.
  const std::array<Eigen::Matrix3d, 2> rotations = {scene.cameras()[0].rotation, scene.cameras()[1].rotation};
  LogCapture log;
  ASSERT_TRUE(scene.reestimateInitialCameras(features, *table, options));
  const size_t matches = survey.matcher->getPairMatches(0, 1).size();
  // Only the original matches remain: the point behind the cameras is dropped, and every true
  // match is kept.
  EXPECT_EQ(scene.tiePoints().size(), matches);
  EXPECT_TRUE(log.contains(QString("INFO - FOUND %1 features in front of both cameras, of which %1 had good "
                                   "reprojections")
                               .arg(matches)))
      << log.lines().join("\n").toStdString();
  // No tie point refers to the appended feature of photo 0.
  for (const TiePoint& point : scene.tiePoints()) EXPECT_NE(point.views[0].feature, added[0]);
  EXPECT_EQ(scene.cameras()[0].rotation, rotations[0]);
  EXPECT_EQ(scene.cameras()[1].rotation, rotations[1]);
  EXPECT_TRUE(scene.isModified());
}

// Each camera with a known location is moved there in scene coordinates, and the other cameras are
// left as they are.
TEST(ResetCamerasToLocationEstimate, MovesCentresToTheKnownLocation) {
  Scene scene;
  scene.setOffset(Eigen::Vector3d(1000, 2000, 0));
  scene.cameras().resize(3);
  SceneCamera& refined = scene.cameras()[0];
  refined.rotation = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()).toRotationMatrix();
  refined.hasInitLocationEstimate = true;
  refined.initLocationEstimate = Eigen::Vector3d(1010, 2010, 50);
  refined.hasRefinedLocation = true;
  refined.refinedLocation = Eigen::Vector3d(1011, 2012, 53);
  refined.estimated = true;
  SceneCamera& initial = scene.cameras()[1];
  initial.hasInitLocationEstimate = true;
  initial.initLocationEstimate = Eigen::Vector3d(990, 1990, 40);
  SceneCamera& none = scene.cameras()[2];
  none.translation = Eigen::Vector3d(1, 2, 3);
  const Eigen::Matrix3d rotation = refined.rotation;

  EXPECT_TRUE(scene.resetCamerasToLocationEstimate());
  // The refined location wins over the initial one: (1011, 2012, 53) minus the offset (1000, 2000,
  // 0) gives (11, 12, 53), whereas the initial estimate would give (10, 10, 50).
  EXPECT_LT((scene.cameras()[0].getCentre() - Eigen::Vector3d(11, 12, 53)).norm(), 1e-9);
  // Only the centre moves: the rotation and the estimated flag are kept.
  EXPECT_EQ(scene.cameras()[0].rotation, rotation);
  EXPECT_TRUE(scene.cameras()[0].estimated);
  // With only an initial estimate, (990, 1990, 40) minus the offset gives (-10, -10, 40), and the
  // camera stays unestimated.
  EXPECT_LT((scene.cameras()[1].getCentre() - Eigen::Vector3d(-10, -10, 40)).norm(), 1e-9);
  EXPECT_FALSE(scene.cameras()[1].estimated);
  // A camera with no location of either kind keeps its translation.
  EXPECT_EQ(scene.cameras()[2].translation, Eigen::Vector3d(1, 2, 3));
  // The call reports true, yet the modified flag stays clear.
  EXPECT_FALSE(scene.isModified());
}

}  // namespace
