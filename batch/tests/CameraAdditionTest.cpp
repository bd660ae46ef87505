#include "SfmFixtures.h"
#include "batch/SfmCandidateMask.h"
#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class CameraAddition : public SfmBatchTest {};

std::vector<size_t> maskedCameras(const std::shared_ptr<CameraMask>& mask) {
  std::vector<size_t> out;
  for (size_t i = 0; mask && i < mask->size(); ++i)
    if ((*mask)[i]) out.push_back(i);
  return out;
}

TEST(SfmCandidateMask, SelectedAndAdjacentPhotos) {
  Scene scene;
  scene.cameras().resize(10);
  for (size_t i = 4; i <= 7; ++i) scene.cameras()[i].estimated = true;
  scene.cameras()[1].selected = true;
  scene.cameras()[5].selected = true;

  EXPECT_EQ(sfmCandidateMask(scene, false, false), nullptr);
  EXPECT_EQ(maskedCameras(sfmCandidateMask(scene, true, false)), (std::vector<size_t>{1, 5}));
  // The adjacency rule decides when both are set.
  EXPECT_EQ(maskedCameras(sfmCandidateMask(scene, false, true)), (std::vector<size_t>{3, 8}));
  EXPECT_EQ(maskedCameras(sfmCandidateMask(scene, true, true)), (std::vector<size_t>{3, 8}));
  // The ends of the list have one neighbour.
  for (SceneCamera& camera : scene.cameras()) camera.estimated = false;
  scene.cameras()[1].estimated = true;
  scene.cameras()[8].estimated = true;
  EXPECT_EQ(maskedCameras(sfmCandidateMask(scene, false, true)), (std::vector<size_t>{0, 2, 7, 9}));
}

// One strip of one lens with 0.5 px noise and the default options: the
// bootstrap adjustments keep the lens (metric model) up to 5 cameras, the
// 6th camera's adjustments free it (radial), then the next call grows by
// several cameras at once.
TEST_F(CameraAddition, BootstrapModelsAndTheFirstFullAdjustment) {
  SyntheticSceneOptions options = flightBlockOptions(1, 10);
  options.noisePx = 0.5;
  const SyntheticScene survey = makeSyntheticScene(options);
  useSurvey(survey);
  batch.resetFullBundleCheckpoints(batch.scene->cameras().size());
  const Intrinsics start = batch.scene->getCameraIntrinsics(0, true);
  ASSERT_TRUE(batch.findInitialPair());
  EXPECT_LT(lensChange(start, batch.scene->getCameraIntrinsics(0, true)), 1e-9);

  for (size_t expected = 3; expected <= 6; ++expected) {
    SCOPED_TRACE("camera " + std::to_string(expected));
    LogCapture log;
    ASSERT_TRUE(batch.ConnectCams2());
    ASSERT_EQ(batch.scene->getNumEstimatedCameras(), expected);
    EXPECT_TRUE(log.contains("INFO - Num cams estimated = " + QString::number(expected)));
    EXPECT_TRUE(log.contains("INFO - Doing full bundle adjustment"));
    const double change = lensChange(start, batch.scene->getCameraIntrinsics(0, true));
    if (expected < 6) {
      EXPECT_LT(change, 1e-9);
      EXPECT_FALSE(log.containsPart("Do first full bundle adjustment"));
    } else {
      EXPECT_GT(change, 1e-9);
      EXPECT_TRUE(log.contains("INFO - Do first full bundle adjustment of all cameras"));
      EXPECT_TRUE(log.contains("INFO - Camera went stable. Recalc all tie points"));
    }
  }

  LogCapture growth;
  ASSERT_TRUE(batch.ConnectCams2());
  EXPECT_GT(batch.scene->getNumEstimatedCameras(), 7u);
  EXPECT_TRUE(growth.containsPart("INFO - Adding "));
  EXPECT_TRUE(growth.containsPart("INFO - ConnectCams2: "));
  EXPECT_FALSE(growth.containsPart("Num cams estimated"));
}

// The 6th camera added at its true pose: its full adjustment frees the lens
// only when the main model starts at 6 cameras.
TEST_F(CameraAddition, NegativeMainModelStartKeepsTheMetricModel) {
  SyntheticSceneOptions options = smallSceneOptions(6);
  options.noisePx = 0.5;
  const SyntheticScene survey = makeSyntheticScene(options);
  for (const int startMainAt : {6, -1}) {
    SCOPED_TRACE(startMainAt);
    useSurveySolvedFor(survey, [](size_t i) { return i < 5; });
    batch.options.calibration.start_main_calibration_model_at = startMainAt;
    batch.resetFullBundleCheckpoints(6);
    const Intrinsics start = batch.scene->getCameraIntrinsics(0, true);
    LogCapture log;
    batch.addCameraToScene(5, truePose(survey, 5));
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 6u);
    EXPECT_TRUE(log.containsPart("INFO - Adding camera #5 from \""));
    EXPECT_TRUE(log.contains("INFO - Doing full bundle adjustment"));
    const double change = lensChange(start, batch.scene->getCameraIntrinsics(0, true));
    if (startMainAt < 0) {
      EXPECT_LT(change, 1e-9);
    } else {
      EXPECT_GT(change, 1e-9);
    }
  }
  // -1 adds nothing.
  const size_t before = batch.scene->getNumEstimatedCameras();
  batch.addCameraToScene(-1, truePose(survey, 0));
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), before);
}

// Periodic saves after a bootstrap camera: from "output_interval" cameras on,
// after a full adjustment or at a multiple; an interval of 0 or below makes
// none.
TEST_F(CameraAddition, PeriodicSavesFollowTheOutputInterval) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(6));
  struct Case { int interval; bool saved; };
  const Case cases[] = {{5, true}, {6, true}, {7, false}, {0, false}, {-3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    std::filesystem::remove_all(batch.getDataFolder());
    useSurveySolvedFor(survey, [](size_t i) { return i < 5; });
    batch.options.output.output_interval = c.interval;
    batch.resetFullBundleCheckpoints(6);
    batch.addCameraToScene(5, truePose(survey, 5));
    EXPECT_EQ(std::filesystem::exists(batch.getSceneFile()), c.saved);
  }
}

// Ten lenses over 40 photos keep every group below 6 cameras: from 31
// estimated cameras on, the checkpoint 32 gets a full adjustment, 33 a
// partial one.
TEST_F(CameraAddition, BootstrapBeyondTwentyFiveCamerasAdjustsFullyAtCheckpointsOnly) {
  SyntheticSceneOptions options = flightBlockOptions(4, 10);
  options.groups.assign(10, syntheticIntrinsics());
  const SyntheticScene survey = makeSyntheticScene(options);
  useSurveySolvedFor(survey, [](size_t i) { return i <= 30; });
  batch.resetFullBundleCheckpoints(batch.scene->cameras().size());
  ASSERT_TRUE(batch.fullBundleCheckpoints.count(32));

  struct Step { size_t cameras; bool full; bool saved; };
  const Step steps[] = {{32, true, true}, {33, false, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.cameras);
    std::filesystem::remove(batch.getSceneFile());
    LogCapture log;
    ASSERT_TRUE(batch.ConnectCams2());
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), step.cameras);
    EXPECT_EQ(log.contains("INFO - Doing full bundle adjustment"), step.full);
    EXPECT_EQ(log.contains("INFO - Doing partial bundle adjustment"), !step.full);
    // "output_interval" 20: saved after a full adjustment or at a multiple.
    EXPECT_EQ(std::filesystem::exists(batch.getSceneFile()), step.saved);
  }
}

// Growth phase in one group of 20 estimated cameras: adding the 6 selected
// ones passes the checkpoint 23 (a full adjustment and the snapshot
// "0026_Scene.MivuScene"); adding 2 passes none.
TEST_F(CameraAddition, GrowthAdjustsFullyAndSavesASnapshotWhenACheckpointIsPassed) {
  const SyntheticScene survey = makeSyntheticScene(flightBlockOptions(3, 10));
  struct Case { size_t selected; bool full; };
  const Case cases[] = {{6, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    std::filesystem::remove_all(batch.getDataFolder());
    useSurveySolvedFor(survey, [](size_t i) { return i < 20; });
    batch.options.general.processSelectedImagesOnly = true;
    for (size_t i = 20; i < 20 + c.selected; ++i) batch.scene->cameras()[i].selected = true;
    batch.resetFullBundleCheckpoints(batch.scene->cameras().size());
    LogCapture log;
    ASSERT_TRUE(batch.ConnectCams2());
    const size_t cameras = 20 + c.selected;
    ASSERT_EQ(batch.scene->getNumEstimatedCameras(), cameras);
    EXPECT_TRUE(log.contains("INFO - Adding " + QString::number(c.selected) + " camera poses"));
    EXPECT_EQ(log.contains("INFO - *** Doing full bundle adjustment ***"), c.full);
    EXPECT_TRUE(log.contains("INFO - Align to Nav log"));
    const BPath snapshot = batch.getDataFolder() / ("00" + std::to_string(cameras) + "_Scene.MivuScene");
    EXPECT_EQ(std::filesystem::exists(snapshot), c.full);
    if (c.full) {
      Scene saved;
      ASSERT_TRUE(saved.load(snapshot, batch.getImagesFolder(), batch.projectFolder));
      EXPECT_EQ(saved.getNumEstimatedCameras(), cameras);
    }
    // Nothing more to add among the selected photos.
    EXPECT_FALSE(batch.ConnectCams2());
  }
}

}  // namespace
