/*
 * Tests the bundle-adjustment commands of a Batch: the Qt slot called by name, direct calls to
 * fullBundleAdjustment, and the commands that ask first through a number prompt or a dialog. Each
 * test starts from a synthetic four-camera survey. Its true scene, features and matcher are copied
 * into a batch that has three ground control points. Results are judged from captured log lines,
 * from whether the scene file exists, and from camera centres compared with the true scene.
 * Scripted prompt answers are queued before the call that opens the prompt, and holding a
 * background process makes every command refuse.
 */
#include "batch/Batch.h"
#include "batch/BatchMetaTypes.h"
#include "batch/BundleAdjustmentParameters.h"

#include "SceneCommandTest.h"
#include "core/testing/LogCapture.h"
#include "core/widgets/BackgroundProcess.h"
#include "georef/GroundControl.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"
#include "scene/testing/IncrementalReconstruction.h"
#include "scene/testing/SyntheticScene.h"

#include <QMetaObject>

#include <osg/Array>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture: the batch under test and any extra batches made by makeBatch use the same photos
// folder, so the join tests only need to change that folder to get batches with no shared cameras.
class BundleAdjustmentCommands : public SceneCommandTest {
 protected:
  // The survey is built first because makeBatch copies its scene, features and matcher into the
  // new batch.
  void SetUp() override {
    SyntheticSceneOptions options = smallSceneOptions(4);
    options.controlPoints = 3;
    survey = makeSyntheticScene(options);
    batch = makeBatch("project");
    // Built from the survey's three points, so adjustments that use control points log "Using 3 of
    // 3"; tests reset this pointer to take the path without control points.
    batch->groundControl = std::make_shared<GroundControl>(survey.controlPoints);
  }

  // A batch of the survey's photos (all estimated, with their features) in
  // its own project folder; the photos lie in one folder for every batch.
  std::shared_ptr<Batch> makeBatch(const std::string& folder) {
    auto made = std::make_shared<Batch>();
    made->projectFolder = path(folder);
    // The data folder is created before any command runs, so sceneSaved can look for the scene
    // file inside it.
    std::filesystem::create_directories(made->getDataFolder());
    made->options.input.image_folder = path("photos");
    // A copy of the true scene, so adjusting this batch leaves survey.trueScene untouched for
    // expectCamerasAtTruth to compare against.
    made->scene = std::make_shared<Scene>(survey.trueScene);
    made->imageFeatures = survey.features;
    made->featureMatcher = survey.matcher;
    // The join test sets this to false on another batch to get the "Features not loaded" error.
    made->matchingDone = true;
    return made;
  }

  // Nothing to correct in the true scene: every camera stays (within 1 mm).
  void expectCamerasAtTruth() const {
    // Index i refers to the same camera in both scenes because the batch's scene started as a copy
    // of the true scene.
    for (size_t i = 0; i < survey.trueScene.cameras().size(); ++i)
      EXPECT_LT((batch->scene->cameras()[i].getCentre() - survey.trueScene.cameras()[i].getCentre()).norm(), 1e-3)
          << "camera " << i;
  }

  // A save is detected only by the scene file existing; tests that expect no save rely on nothing
  // earlier in the test having written it.
  bool sceneSaved() const { return std::filesystem::is_regular_file(batch->getSceneFile()); }

  SyntheticScene survey;
  std::shared_ptr<Batch> batch;
};

// The slot is reached through Qt's meta-object system with only the model argument; the log shows
// that this call uses control points and no joined points.
TEST_F(BundleAdjustmentCommands, TheModelOnlySlotUsesTheControlPointsAndNothingElse) {
  LogCapture log;
  // invokeMethod returns false if no slot of that name takes this argument type, so the ASSERT
  // also checks that the slot is registered and CalibrationModel is a known metatype.
  ASSERT_TRUE(QMetaObject::invokeMethod(batch.get(), "fullBundleAdjustment",
                                        Q_ARG(CalibrationOptions::CalibrationModel, CalibrationOptions::Radial)));
  EXPECT_TRUE(log.contains("INFO - Using 3 of 3 ground control points"));
  EXPECT_FALSE(log.containsPart("joined control points"));
  EXPECT_FALSE(log.containsPart("Full bundle adjustment failed"));
  EXPECT_TRUE(log.contains("INFO - Analysis after refinement:"));
  EXPECT_TRUE(sceneSaved());
  // No jiggle and nothing to correct: the cameras stay where they were.
  expectCamerasAtTruth();

  // The fixed-setting slots: with and without control points.
  LogCapture second;
  // The two fixed-setting commands differ only in control points: each of the two log lines must
  // appear exactly once.
  EXPECT_TRUE(batch->bundleAdjustSceneUsingGcp());
  batch->fixedFocalLengthBundleAdjust();
  EXPECT_EQ(second.lines().filter("INFO - Using 3 of 3 ground control points").size(), 1);
  EXPECT_EQ(second.lines().filter("INFO - No ground control points").size(), 1);
}

TEST_F(BundleAdjustmentCommands, MinimumThreeViewsLeavesTwoViewPointsOutAndReTriangulatesThem) {
  size_t twoViewPoints = 0;
  // Counts tie points seen by exactly two cameras; without any, the minimum-views check below
  // would test nothing, hence the ASSERT.
  for (const TiePoint& point : batch->scene->tiePoints()) twoViewPoints += point.views.size() == 2 ? 1 : 0;
  ASSERT_GT(twoViewPoints, 0u);
  // Small moves of every camera, so that the adjustment has work to do.
  // Observations off by a little, so that an adjusted point is not where
  // triangulation puts it.
  unsigned step = 0;
  for (TiePoint& point : batch->scene->tiePoints())
    for (TiePointView& view : point.views) view.imagePoint += Eigen::Vector2d(0.3 * (++step % 3) - 0.3, 0.2);
  double jiggle = 0.05;
  // The 3 is the minimum view count named in the test, and the jiggle of 0.05 is passed by
  // pointer.
  batch->fullBundleAdjustment(CalibrationOptions::Radial, false, 3, false, &jiggle, nullptr, false);
  EXPECT_TRUE(sceneSaved());

  // A two-view point sits exactly where triangulation through the final
  // cameras puts it; the points that took part do not.
  Scene check = *batch->scene;
  size_t checked = 0;
  for (size_t i = 0; i < check.tiePoints().size(); ++i) {
    if (check.tiePoints()[i].views.size() != 2) continue;
    const Eigen::Vector3d adjusted = check.tiePoints()[i].position;
    // Recomputes the point from the final cameras; a match within 1e-9 shows the point was
    // triangulated after the adjustment rather than moved by it, because the shifted observations
    // keep adjusted points off the triangulated spot.
    check.triangulatePoint(i);
    EXPECT_LT((check.tiePoints()[i].position - adjusted).norm(), 1e-9) << i;
    ++checked;
  }
  // Guards against every two-view point having been dropped, which would let the loop pass without
  // checking anything.
  EXPECT_GT(checked, 0u);
}

TEST_F(BundleAdjustmentCommands, JoiningTwoBatchesUsesCopiesOfTheControlPoints) {
  const std::shared_ptr<Batch> first = makeBatch("first");
  const std::shared_ptr<Batch> second = makeBatch("second");
  // The batch under test is in the middle of three, so it joins two others and logs "Using joined
  // control points" twice.
  host.batchList = {first, batch, second};
  const size_t ownPoints = batch->groundControl->points.size();

  LogCapture log;
  batch->fullBundleAdjustment(CalibrationOptions::Radial, true, 0, false, nullptr, nullptr, true);
  EXPECT_EQ(log.lines().filter("INFO - Using joined control points").size(), 2);
  EXPECT_FALSE(log.containsPart("Features not loaded"));
  // The batch keeps its own point count, so the joined control points go into the adjustment as
  // copies and are not appended to its GroundControl.
  EXPECT_EQ(batch->groundControl->points.size(), ownPoints);
  EXPECT_EQ(first->groundControl, nullptr);
  // Both joins went into the adjustment: the own points and two sets of join points.
  EXPECT_FALSE(log.contains("INFO - Using 3 of 3 ground control points"));
  EXPECT_TRUE(log.containsPart("INFO - Using "));
  EXPECT_TRUE(sceneSaved());
}

TEST_F(BundleAdjustmentCommands, JoiningWithABatchThatHasNotMatchedAdjustsNothing) {
  const std::shared_ptr<Batch> other = makeBatch("other");
  other->matchingDone = false;
  host.batchList = {batch, other};
  LogCapture log;
  // One unmatched batch in the list stops the whole adjustment: error logged, no refinement
  // analysis, no change notice to the scene host, no save.
  batch->fullBundleAdjustment(CalibrationOptions::Radial, true, 0, false, nullptr, nullptr, true);
  EXPECT_TRUE(log.contains("ERROR - Features not loaded - can not do joint feature bundle adjust"));
  EXPECT_FALSE(log.containsPart("Analysis after refinement:"));
  EXPECT_EQ(sceneHost.reprojectionErrorsChangedCount, 0);
  EXPECT_FALSE(sceneSaved());
}

TEST_F(BundleAdjustmentCommands, BatchesWithoutSharedPhotosAreSkipped) {
  const std::shared_ptr<Batch> other = makeBatch("other");
  // Another photos folder means no cameras are shared, so the join is skipped and the adjustment
  // runs with the batch's own control points only.
  other->options.input.image_folder = path("elsewhere");
  host.batchList = {batch, other};
  LogCapture log;
  batch->fullBundleAdjustment(CalibrationOptions::Radial, true, 0, false, nullptr, nullptr, true);
  EXPECT_TRUE(log.contains("INFO - No shared cameras between batches"));
  EXPECT_TRUE(log.contains("INFO - Using 3 of 3 ground control points"));
  EXPECT_TRUE(sceneSaved());
}

TEST_F(BundleAdjustmentCommands, APullStrengthOfZeroIsStoredAndUsed) {
  // Queued before the call; 0 sits at the prompt's lower bound and must still be stored and used.
  prompts.answerNumber(0);
  LogCapture log;
  EXPECT_TRUE(batch->bundleAdjustSceneUsingGcpAsk());
  ASSERT_EQ(prompts.numberRequests.size(), 1u);
  const NumberRequest& request = prompts.numberRequests[0];
  EXPECT_EQ(request.title, "GCP pull strength");
  EXPECT_TRUE(request.label.startsWith("This controls how hard to pull toward the GCP's."));
  EXPECT_EQ(request.value, 20.0);
  // The option's own range, as the project file keeps it.
  EXPECT_EQ(request.minimum, 0);
  EXPECT_EQ(request.maximum, 9999);
  EXPECT_EQ(request.decimals, 3);
  EXPECT_EQ(batch->options.sfm.gcp_pull_weight, 0.0);
  EXPECT_TRUE(log.contains("INFO - Using 3 of 3 ground control points"));
  EXPECT_TRUE(sceneSaved());

  // Cancelled: nothing stored, nothing run.
  prompts.cancelNumber();
  // Set to a value other than the default so that an unchanged value after the cancel can be seen.
  batch->options.sfm.gcp_pull_weight = 7;
  EXPECT_FALSE(batch->bundleAdjustSceneUsingGcpAsk());
  EXPECT_EQ(batch->options.sfm.gcp_pull_weight, 7.0);

  // Without control points: the box and false.
  batch->groundControl.reset();
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch->bundleAdjustSceneUsingGcpAsk());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "No GCP's");
  EXPECT_EQ(prompts.questions[0].text, "You have no Ground Control Points");
}

TEST_F(BundleAdjustmentCommands, TheDialogsRecordGoesToTheOptionsAndTheProjectFileAndIsUsed) {
  // Set beforehand so the preset can be seen to read the current option (44) and not a default.
  batch->options.sfm.gpsInlierThreshold = 44;
  // The lambda first checks the preset the dialog opens with, then writes new values; returning
  // true accepts the dialog.
  prompts.answerDialog<BundleAdjustmentRequest>([](BundleAdjustmentRequest& request) {
    const BundleAdjustmentParameters& preset = request.parameters;
    EXPECT_EQ(preset.calibrationModel, int(CalibrationOptions::Radial));
    EXPECT_EQ(preset.gpsInlierThresholdM, 44.0);
    EXPECT_TRUE(preset.useGcp);
    EXPECT_TRUE(preset.jiggle);
    EXPECT_EQ(preset.cameraJiggleM, 0.1);
    EXPECT_EQ(preset.tiePointJiggleM, 0.1);
    EXPECT_EQ(preset.minViews, 2);
    EXPECT_FALSE(preset.useSrtm);
    EXPECT_FALSE(preset.joinBatches);
    EXPECT_FALSE(request.hasGroundReference);
    EXPECT_FALSE(request.severalBatches);
    BundleAdjustmentParameters& chosen = request.parameters;
    chosen.calibrationModel = CalibrationOptions::Focal;
    chosen.inlierThresholdPx = 3;
    chosen.removalThresholdPx = 12;
    chosen.iterations = 20;
    chosen.useGcp = false;
    chosen.gcpPullWeight = 5;
    chosen.useGps = false;
    chosen.gpsInlierThresholdM = 30;
    chosen.gpsErrorMultiplierHorizontal = 0.7;
    chosen.gpsErrorMultiplierVertical = 0.8;
    chosen.jiggle = false;
    chosen.useSrtm = true;  // without a ground reference layer nothing to match
    chosen.srtmPullStrength = 40;
    chosen.joinControlPointScale = 2;
    return true;
  });
  LogCapture log;
  EXPECT_TRUE(batch->bundleAdjustAsk());
  // Confirms that exactly one dialog, the bundle-adjustment one, was opened.
  EXPECT_EQ(prompts.dialogNames, QStringList{"BundleAdjustmentDialog"});

  // The twelve options, in memory and in the project file (which does not
  // keep the iteration limit).
  const auto expectChosen = [](const Configuration& o) {
    EXPECT_EQ(o.calibration.main_model, CalibrationOptions::Focal);
    EXPECT_EQ(o.sfm.inlier_threshold, 3.0);
    EXPECT_EQ(o.sfm.removal_threshold, 12.0);
    EXPECT_EQ(o.sfm.gcp_pull_weight, 5.0);
    EXPECT_FALSE(o.sfm.useGpsInBundleAdjustment);
    EXPECT_EQ(o.sfm.gpsInlierThreshold, 30.0);
    EXPECT_EQ(o.sfm.gpsErrorMultiplierHorizontal, 0.7);
    EXPECT_EQ(o.sfm.gpsErrorMultiplierVertical, 0.8);
    EXPECT_TRUE(o.sfm.useSRTMInBundleAdjustment);
    EXPECT_EQ(o.sfm.srtmPullStrength, 40.0);
    EXPECT_EQ(o.sfm.joinControlPointScale, 2.0f);
  };
  expectChosen(batch->options);
  EXPECT_EQ(batch->options.sfm.iterations, 20u);
  Configuration saved;
  // Reloads the project file into a fresh Configuration, so expectChosen checks what was written
  // and not what stayed in memory.
  ASSERT_TRUE(saved.loadYaml(batch->projectFolder / "Project.pelimbra"));
  expectChosen(saved);

  // Used: without control points, without jiggles (the true scene stays put).
  EXPECT_TRUE(log.contains("INFO - No ground control points"));
  EXPECT_TRUE(sceneSaved());
  expectCamerasAtTruth();

  // Cancelled: false, nothing stored.
  prompts.cancelDialog();
  EXPECT_FALSE(batch->bundleAdjustAsk());
  // The cancel leaves the value set by the accepted dialog above.
  EXPECT_EQ(batch->options.sfm.inlier_threshold, 3.0);
}

TEST_F(BundleAdjustmentCommands, TheGroundReferenceIsMatchedOnlyWhenTheOptionIsSet) {
  // A reference surface under the first tie points, in scene coordinates.
  auto reference = std::make_shared<LayerPointCloud>(true, false, false, true);
  for (size_t i = 0; i < 3; ++i) {
    const Eigen::Vector3d p = batch->scene->tiePoints()[i].position;
    // Three reference vertices at the first tie points, so the log reports a reference size of 3
    // once matching is on.
    reference->addVertex(osg::Vec3(float(p.x()), float(p.y()), float(p.z())), false);
  }
  batch->groundReferenceLayer = reference;
  LogCapture off;
  // The SRTM option is off at this point, so the reference layer is set but must not be used.
  batch->fixedFocalLengthBundleAdjust();
  EXPECT_FALSE(off.containsPart("refVertexArray->size()"));

  // Only this option turns the ground reference matching on; the layer itself is the same in both
  // runs.
  batch->options.sfm.useSRTMInBundleAdjustment = true;
  LogCapture on;
  batch->fixedFocalLengthBundleAdjust();
  EXPECT_TRUE(on.contains("INFO - refVertexArray->size() == 3"));
  EXPECT_TRUE(on.contains("INFO - Analysis after refinement:"));
  EXPECT_TRUE(sceneSaved());
}

TEST_F(BundleAdjustmentCommands, TheCommandsRefuseWhileAStepRuns) {
  // While the controller holds a process, each of the three commands below logs one warning and
  // stops before any prompt or save.
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  batch->fullBundleAdjustment(CalibrationOptions::Radial);
  EXPECT_FALSE(batch->bundleAdjustAsk());
  EXPECT_FALSE(batch->bundleAdjustSceneUsingGcpAsk());
  EXPECT_EQ(log.lines().filter("WARN - Another background process is already running").size(), 3);
  EXPECT_FALSE(sceneSaved());
  EXPECT_TRUE(prompts.dialogNames.isEmpty());
}

// A reconstruction grown from the generator's photos and matches, then the
// dialog accepted as it opens (its jiggles of 0.1 m included).
TEST_F(BundleAdjustmentCommands, TheAskedAdjustmentKeepsTheReprojectionErrorOfAReconstruction) {
  // Six cameras with noise, grown by incremental reconstruction from the starting scene instead of
  // taken from the true scene.
  const SyntheticScene noisy = makeSyntheticScene(withTypicalNoise(smallSceneOptions(6)));
  auto grown = std::make_shared<Scene>(noisy.startingScene);
  Configuration config;
  runIncrementalReconstruction(*grown, noisy.features, *noisy.matcher, config);
  // At least four estimated cameras are needed for the adjustment to have something to refine.
  ASSERT_GE(grown->getNumEstimatedCameras(), 4u);
  batch->scene = grown;
  batch->imageFeatures = noisy.features;
  batch->featureMatcher = noisy.matcher;
  // Without control points the result depends only on the tie points and the dialog's default
  // settings.
  batch->groundControl.reset();

  double meanBefore = 0, rms = 0, worst = 0;
  grown->calcReprojectionError(meanBefore, rms, worst, false);
  // The dialog is accepted untouched, so its opening settings are used, jiggles included.
  prompts.answerDialog<BundleAdjustmentRequest>([](BundleAdjustmentRequest&) { return true; });
  EXPECT_TRUE(batch->bundleAdjustAsk());
  double meanAfter = 0;
  grown->calcReprojectionError(meanAfter, rms, worst, false);
  RecordProperty("meanReprojectionErrorBeforePx", std::to_string(meanBefore));
  RecordProperty("meanReprojectionErrorAfterPx", std::to_string(meanAfter));
  // A 5 % margin for the jiggles: a mean of 0.40 px before allows up to 0.42 px after.
  EXPECT_LE(meanAfter, 1.05 * meanBefore) << meanBefore << " px before";
  EXPECT_TRUE(sceneSaved());
  // The save after the adjustment also clears the scene's modified flag.
  EXPECT_FALSE(grown->isModified());
}

}  // namespace
