#include "scene/testing/IncrementalReconstruction.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/ReconstructionChecks.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The resections refine their poses on all inliers: a four-point sample's
// pose alone (the first with more than half the matches as inliers within
// 3 px) lets the block drift by decimetres.
void refinePnpOnAllInliers(Configuration& config) { config.logging.log_pnp_ransac_data = true; }

TEST(IncrementalReconstruction, CheckpointsGrowByTheSquareRootOfTwo) {
  EXPECT_EQ(fullBundleCheckpoints(10), (std::set<int>{2, 3, 4, 6, 8}));
  EXPECT_EQ(fullBundleCheckpoints(7.5), (std::set<int>{2, 3, 4, 6}));
  EXPECT_TRUE(fullBundleCheckpoints(2).empty());
  EXPECT_EQ(fullBundleCheckpoints(30), (std::set<int>{2, 3, 4, 6, 8, 11, 16, 23}));
  const std::set<int> large = fullBundleCheckpoints(1025);
  EXPECT_EQ(std::vector<int>(large.begin(), large.end()),
            (std::vector<int>{2, 3, 4, 6, 8, 11, 16, 23, 32, 45, 64, 91, 128, 181, 256, 362, 512, 724, 1024}));
}

TEST(IncrementalReconstruction, RegistersEveryCameraOfTheNoiseFreeBlock) {
  for (const double wrongShare : {0.0, 0.2}) {
    SCOPED_TRACE(wrongShare);
    SyntheticSceneOptions options = flightBlockOptions(3, 10);
    options.wrongMatchShare = wrongShare;
    const SyntheticScene survey = makeSyntheticScene(options);
    Scene scene = survey.startingScene;
    FakeSceneHost host;
    Configuration config;
    refinePnpOnAllInliers(config);
    LogCapture log;
    const IncrementalResult result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
    EXPECT_TRUE(result.initialPairFound);
    EXPECT_EQ(result.registeredCameras, 30u);
    EXPECT_GT(result.bundleRuns, 0u);
    if (wrongShare == 0) {
      EXPECT_LT(alignedCentreErrors(scene, survey.trueCentres, survey.trueCentres).worstM,
                1e-4 * cameraBlockExtentM(survey));
    }
  }
}

// Oblique photos on an arc (obliqueArcOptions): the first four, 7 to 20 m
// apart, see mostly the bank below them; the fifth shares with them only
// valley floor about 330 m away, beyond 1.6 times their median depth. The
// cleaning keeps those tie points, which the poses explain, so every photo
// registers at the default options.
TEST(IncrementalReconstruction, RegistersEveryPhotoOfAnObliqueArc) {
  const SyntheticScene survey = makeSyntheticScene(withTypicalNoise(obliqueArcOptions()));
  Scene scene = survey.startingScene;
  FakeSceneHost host;
  const Configuration config;
  LogCapture log;
  const IncrementalResult result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  EXPECT_TRUE(result.initialPairFound);
  EXPECT_EQ(result.registeredCameras, 17u);
  const ReprojectionFigures figures = reprojectionFigures(scene, survey, config.sfm.inlier_threshold);
  const CentreErrors onTruth = alignedCentreErrors(scene, survey.trueCentres, survey.trueCentres);
  std::printf("registered %zu of 17, views %zu, mean %.4f px, inlier rms %.4f px, wrong %zu | centres rms %.4f m, "
              "worst %.4f m\n",
              result.registeredCameras, figures.views, figures.meanPx, figures.inlierRmsPx, figures.wrongViews,
              onTruth.rmsM, onTruth.worstM);
  EXPECT_LT(figures.meanPx, 0.8);
  EXPECT_LT(onTruth.worstM, 1.0);
}

TEST(IncrementalReconstruction, RejectedInitialPairsLeaveTheSolutionAgain) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  Scene scene = survey.startingScene;
  FakeSceneHost host;
  Configuration config;
  config.sfm.min_inliers = 100000;  // no pair keeps that many tie points
  LogCapture log;
  const IncrementalResult result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  EXPECT_FALSE(result.initialPairFound);
  EXPECT_EQ(scene.getNumEstimatedCameras(), 0u);
  EXPECT_TRUE(scene.tiePoints().empty());
  // Every pair of the strip that shares points was estimated and taken out.
  EXPECT_GE(host.batchesChangedCount, 3);
  EXPECT_TRUE(log.contains("ERROR - Structure from motion failed to find photos with enough matches"));
}

TEST(IncrementalReconstruction, AnAcceptedInitialPairIsRefinedAndReEstimated) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  Scene scene = survey.startingScene;
  FakeSceneHost host;
  Configuration config;
  LogCapture log;
  runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  EXPECT_TRUE(log.containsPart("INFO - reestimateInitialPair "));
  EXPECT_EQ(scene.getNumEstimatedCameras(), 4u);
  EXPECT_EQ(host.batchesChangedCount, 0);
}

class EndToEndReconstruction : public TempFolderTest {};

TEST_F(EndToEndReconstruction, NoisyBlockMeetsTheAccuracyBars) {
  const SyntheticScene survey = makeSyntheticScene(withTypicalNoise(flightBlockOptions(3, 10)));
  const double inlierPx = SfmOptions().inlier_threshold;
  const std::vector<Eigen::Vector3d> gps = knownLocations(survey.startingScene);

  // The fixture: the true scene scores the noise, and its own GPS noise
  // stays within the GPS bars.
  const ReprojectionFigures truth = reprojectionFigures(survey.trueScene, survey, inlierPx);
  EXPECT_NEAR(truth.inlierRmsPx, 0.5, 0.01);
  const CentreErrors trueOnGps = gpsAlignedTruthErrors(survey);
  ASSERT_LT(trueOnGps.rmsM, 1.5);
  ASSERT_LT(trueOnGps.worstM, 4.0);

  Scene scene = survey.startingScene;
  FakeSceneHost host;
  Configuration config;
  refinePnpOnAllInliers(config);
  // The photos' lens is known (the block starts at the true intrinsics):
  // every adjustment keeps it. Self-calibrating it on this flat, nadir block
  // trades the focal length and the radial terms against the flying height
  // and bends the block: the true scene's own tie points adjusted with the
  // radial model lie 0.16 m RMS off (0.13 m of it vertical, the focal
  // length 0.9 % off), against 0.07 m with the lens kept.
  config.calibration.main_model = CalibrationOptions::Metric;
  config.postProcessor.model = CalibrationOptions::Metric;
  // The shape bar holds for the tie points alone: the 3D GPS terms (2 m of
  // noise, weighed at the batch's default of half the stated accuracy) bend
  // the block by a few centimetres more; the geo-referenced run below has
  // them on.
  config.sfm.useGpsInBundleAdjustment = false;
  LogCapture log;
  const IncrementalResult result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  EXPECT_EQ(result.registeredCameras, 30u);
  const ReprojectionFigures figures = reprojectionFigures(scene, survey, inlierPx);
  const CentreErrors onTruth = alignedCentreErrors(scene, survey.trueCentres, survey.trueCentres);
  const CentreErrors onGps = alignedCentreErrors(scene, gps, survey.trueCentres);
  std::printf("views %zu, mean %.4f px, inliers %zu rms %.4f px, wrong %zu | truth rms %.4f m, worst %.4f | gps rms %.4f "
              "worst %.4f (fixture %.4f, %.4f) | bundle runs %zu, iterations %zu\n",
              figures.views, figures.meanPx, figures.inlierViews, figures.inlierRmsPx, figures.wrongViews,
              onTruth.rmsM, onTruth.worstM, onGps.rmsM, onGps.worstM, trueOnGps.rmsM, trueOnGps.worstM,
              result.bundleRuns, result.bundleIterations);
  EXPECT_LT(figures.meanPx, 0.6);
  EXPECT_LT(figures.inlierRmsPx, 0.5);
  EXPECT_LT(onTruth.rmsM, 0.1);
  EXPECT_LT(onGps.rmsM, 1.5);
  EXPECT_LT(onGps.worstM, 4.0);
  EXPECT_LE(double(figures.wrongViews), 0.01 * double(figures.views));

  const BPath first = path("first.MivuScene"), second = path("second.MivuScene");
  ASSERT_TRUE(scene.save(first));
  Scene loaded;
  ASSERT_TRUE(loaded.load(first, path("images"), path("")));
  ASSERT_TRUE(loaded.save(second));
  EXPECT_EQ(readFileText(first), readFileText(second));
}

// The batch's geo-referencing: the offset from the cameras' location
// estimates, the scene aligned to their navigation log around every
// addition and the 3D GPS terms on once the alignment is usable. The
// centres land in the GPS frame without any alignment by the test.
TEST(GeoreferencedReconstruction, NoisyBlockLandsOnItsGpsFrame) {
  const SyntheticScene survey = makeSyntheticScene(withTypicalNoise(flightBlockOptions(3, 10)));
  // The fixture: the true centres aligned onto the GPS positions meet the bar.
  ASSERT_LT(gpsAlignedTruthErrors(survey).rmsM, 1.5);

  Scene scene = survey.startingScene;
  scene.setOffset(Eigen::Vector3d::Zero());
  scene.setOffsetFromLocationEstimates();
  EXPECT_EQ(scene.offset(), survey.startingScene.offset());

  FakeSceneHost host;
  Configuration config;
  refinePnpOnAllInliers(config);
  config.calibration.main_model = CalibrationOptions::Metric;
  config.postProcessor.model = CalibrationOptions::Metric;
  const IncrementalResult result = runIncrementalReconstruction(scene, survey.features, *survey.matcher, config);
  EXPECT_EQ(result.registeredCameras, 30u);
  const ReprojectionFigures figures = reprojectionFigures(scene, survey, SfmOptions().inlier_threshold);
  EXPECT_LT(figures.meanPx, 0.6);
  EXPECT_LT(figures.inlierRmsPx, 0.5);
  const CentreErrors inFrame = centreErrorsInFrame(scene, survey);
  std::printf("mean %.4f px, inlier rms %.4f px | centres in the GPS frame: rms %.4f m, worst %.4f m\n",
              figures.meanPx, figures.inlierRmsPx, inFrame.rmsM, inFrame.worstM);
  EXPECT_LT(inFrame.rmsM, 1.5);
}

}  // namespace
