/*
 * Tests the scene-editing commands of Batch on a small synthetic survey of four cameras
 * (smallSceneOptions(4)) with three control points, checking what each command changes and which
 * refreshes it triggers. The fixture gives every test a Batch whose project folder sits in the
 * temp folder, a copy of the survey's true scene, and a count of gcpChanged emissions.
 * useControlPoints adds ground control plus a stale camera view, so a rebuild of the views can be
 * seen. A table-driven test checks each command's refreshes: the UpdateSfmLayer log line, the view
 * rebuild with its signal, moved geometry and reprojection announcements. Further tests cover
 * prompts, warnings, refusal while a background step runs, and slot lookup by name.
 */
#include "batch/Batch.h"

#include "SceneCommandTest.h"
#include "core/testing/LogCapture.h"
#include "core/widgets/BackgroundProcess.h"
#include "georef/GroundControl.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <QMetaObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every camera centre and tie-point position, to see whether a command moved
// anything.
struct SceneGeometry {
  std::vector<Eigen::Vector3d> centres;
  std::vector<Eigen::Vector3d> points;
  // Vector equality is exact and in order, so even the 0.01 offset the table test applies makes
  // two geometries differ, and so does a reordering of cameras or tie points.
  bool operator==(const SceneGeometry& other) const { return centres == other.centres && points == other.points; }
};

// Reads centres and positions in the scene's own order, which is the order the equality above
// compares in.
SceneGeometry geometryOf(const Scene& scene) {
  SceneGeometry geometry;
  for (const SceneCamera& camera : scene.cameras()) geometry.centres.push_back(camera.getCentre());
  for (const TiePoint& point : scene.tiePoints()) geometry.points.push_back(point.position);
  return geometry;
}

class SceneCleaningCommands : public SceneCommandTest {
 protected:
  // The data folder must exist before a command writes there. The batch gets a copy of the true
  // scene, so survey.trueScene stays available as the reference after edits.
  void SetUp() override {
    batch.projectFolder = path("project");
    std::filesystem::create_directories(batch.getDataFolder());
    SyntheticSceneOptions options = smallSceneOptions(4);
    options.controlPoints = 3;
    survey = makeSyntheticScene(options);
    batch.scene = std::make_shared<Scene>(survey.trueScene);
    // The connection lasts for the whole test, so the table test zeroes the counter before each
    // row.
    QObject::connect(&batch, &Batch::gcpChanged, [this] { ++gcpChangedCount; });
  }

  // The stale entry's controlPoint of 99 is the marker the table test looks for: a rebuild either
  // empties the list or puts another control point first.
  void useControlPoints() {
    batch.groundControl = std::make_shared<GroundControl>(survey.controlPoints);
    // A stale entry that a rebuild of the views replaces.
    GcpCameraView stale;
    stale.controlPoint = 99;
    batch.gcpCameraViews = {stale};
  }

  Batch batch;
  SyntheticScene survey;
  // Emissions of gcpChanged since the last reset; expected to be 0 or 1 per command.
  int gcpChangedCount = 0;
};

// One row per situation: the command (its result when it has one), what the
// scripted user answers, and what must follow.
struct CleaningCase {
  const char* name;
  bool withControlPoints;
  std::function<void(ScriptedPromptService&)> script;
  // Commands that return nothing yield std::nullopt, so comparing with result checks both whether
  // a value exists and what it is.
  std::function<std::optional<bool>(Batch&)> command;
  std::optional<bool> result;
  bool sfmRefresh;         // "UpdateSfmLayer" logged
  bool controlPointsRefresh;  // views rebuilt and gcpChanged emitted
  // Compared against the geometry after the 0.01 offset, so true means the command left even that
  // offset in place.
  bool sceneUnchanged;     // no pose and no tie point moved
  bool reprojectionAnnounced;
};

// Every row runs on the same fixture, so the state reset at the start of the loop is what keeps
// the rows independent.
TEST_F(SceneCleaningCommands, EachCommandRefreshesOnlyWhatItShould) {
  const auto none = [](ScriptedPromptService&) {};
  const std::vector<CleaningCase> cases = {
      {"re-triangulation without control points", false, none,
       [](Batch& b) {
         b.reTriangulateAllFeaturePoints();
         return std::nullopt;
       },
       std::nullopt, true, false, false, false},
      {"re-triangulation with control points", true, none,
       [](Batch& b) {
         b.reTriangulateAllFeaturePoints();
         return std::nullopt;
       },
       std::nullopt, true, true, false, false},
      {"a failing reset", true, none,
       [](Batch& b) {
         // With the scene gone, the reset has nothing to work on and returns false. The geometry
         // check below is then skipped, so this row's sceneUnchanged value is never compared.
         b.scene.reset();
         return b.resetCamerasToLocationEstimate();
       },
       false, false, false, true, false},
      {"a reset", true, none, [](Batch& b) { return b.resetCamerasToLocationEstimate(); }, true, true, true, false,
       false},
      {"the reprojection error report", true, none, [](Batch& b) { return b.showReprojectionError(); }, true, false,
       false, true, true},
      {"moving cameras up, cancelled", true, [](ScriptedPromptService& p) { p.cancelNumber(); },
       [](Batch& b) {
         b.pushPullCameraHeight();
         return std::nullopt;
       },
       std::nullopt, false, false, true, false},
      {"selecting high scales without a tie-point layer", true, none,
       [](Batch& b) {
         b.selectFeaturesWithHighScale();
         return std::nullopt;
       },
       std::nullopt, false, false, true, false},
      {"the focal length push", true, none,
       [](Batch& b) {
         b.pushPullFocalLength();
         return std::nullopt;
       },
       std::nullopt, false, false, true, false},
  };
  // Restores a fresh copy of the true scene and clears ground control, views, layers and both
  // counters, so one row's refreshes cannot leak into the next.
  for (const CleaningCase& c : cases) {
    SCOPED_TRACE(c.name);
    batch.scene = std::make_shared<Scene>(survey.trueScene);
    batch.groundControl.reset();
    batch.gcpCameraViews.clear();
    batch.sfmLayer.reset();
    batch.camerasLayer.reset();
    if (c.withControlPoints) useControlPoints();
    gcpChangedCount = 0;
    sceneHost.reprojectionErrorsChangedCount = 0;
    // Moved off their triangulation, so that re-triangulating shows.
    for (TiePoint& point : batch.scene->tiePoints()) point.position += Eigen::Vector3d(0.01, 0, 0);
    const SceneGeometry moved = geometryOf(*batch.scene);
    // The scripted answer is queued before the command runs, so it is waiting when the command
    // asks, as with the cancelled height prompt.
    c.script(prompts);

    // Created after the setup steps, so only the command's own log lines count.
    LogCapture log;
    const std::optional<bool> result = c.command(batch);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(log.contains("INFO - UpdateSfmLayer"), c.sfmRefresh);
    EXPECT_EQ(gcpChangedCount, c.controlPointsRefresh ? 1 : 0);
    if (c.withControlPoints) {
      // Checked only in rows with control points, because only they start with the stale 99 entry
      // that shows whether the views were rebuilt.
      const bool rebuilt = batch.gcpCameraViews.empty() || batch.gcpCameraViews[0].controlPoint != 99;
      EXPECT_EQ(rebuilt, c.controlPointsRefresh);
    }
    // Skipped when a command left no scene, as in the failing reset.
    if (batch.scene) {
      EXPECT_EQ(geometryOf(*batch.scene) == moved, c.sceneUnchanged);
    }
    EXPECT_EQ(sceneHost.reprojectionErrorsChangedCount > 0, c.reprojectionAnnounced);
  }
}

TEST_F(SceneCleaningCommands, ReTriangulationPutsMovedTiePointsBack) {
  // A shift of (0.5, -0.5, 0.5) is far beyond the 1e-3 tolerance, so passing shows every point was
  // recomputed from its views, which still hold the true image points.
  for (TiePoint& point : batch.scene->tiePoints()) point.position += Eigen::Vector3d(0.5, -0.5, 0.5);
  batch.reTriangulateAllFeaturePoints();
  const std::vector<TiePoint>& truth = survey.trueScene.tiePoints();
  ASSERT_EQ(batch.scene->tiePoints().size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i)
    EXPECT_LT((batch.scene->tiePoints()[i].position - truth[i].position).norm(), 1e-3) << i;
}

TEST_F(SceneCleaningCommands, MovingCamerasUpAsksAndRaisesEveryCamera) {
  // Queued before the call. With 2.5 answered, every centre's z rises by 2.5 and x and y stay put;
  // the prompt must ask once, start at 0 with one decimal, and allow ±2147483647.
  prompts.answerNumber(2.5);
  LogCapture log;
  batch.pushPullCameraHeight();
  ASSERT_EQ(prompts.numberRequests.size(), 1u);
  const NumberRequest& request = prompts.numberRequests[0];
  EXPECT_EQ(request.title, "Move cameras up by");
  EXPECT_EQ(request.label, "Move cameras up by");
  EXPECT_EQ(request.value, 0);
  EXPECT_EQ(request.minimum, -2147483647);
  EXPECT_EQ(request.maximum, 2147483647);
  EXPECT_EQ(request.decimals, 1);
  for (size_t i = 0; i < batch.scene->cameras().size(); ++i) {
    const Eigen::Vector3d rise = batch.scene->cameras()[i].getCentre() - survey.trueScene.cameras()[i].getCentre();
    EXPECT_NEAR(rise.z(), 2.5, 1e-9);
    EXPECT_NEAR(rise.head<2>().norm(), 0, 1e-9);
  }
  EXPECT_TRUE(log.contains("INFO - UpdateSfmLayer"));
}

TEST_F(SceneCleaningCommands, JigglesMoveWithinTheirAmountAndRefreshTheCameras) {
  // Builds the layers first, so camerasLayer is not null when the jiggles refresh it.
  batch.updateSfmLayer();
  ASSERT_NE(batch.camerasLayer, nullptr);
  batch.jiggleCameraPositions(0.1);
  batch.jiggleFeaturePoints(0.2);
  for (size_t i = 0; i < batch.scene->cameras().size(); ++i) {
    const Eigen::Vector3d shift = batch.scene->cameras()[i].getCentre() - survey.trueScene.cameras()[i].getCentre();
    // Each coordinate must stay within the jiggle amount of the truth, with a small tolerance for
    // rounding.
    EXPECT_LE(shift.cwiseAbs().maxCoeff(), 0.1 + 1e-9);
  }
  double largest = 0;
  for (size_t i = 0; i < batch.scene->tiePoints().size(); ++i) {
    const Eigen::Vector3d shift = batch.scene->tiePoints()[i].position - survey.trueScene.tiePoints()[i].position;
    EXPECT_LE(shift.cwiseAbs().maxCoeff(), 0.2 + 1e-6);
    largest = std::max(largest, shift.cwiseAbs().maxCoeff());
  }
  // With an amount of 0.2, at least one coordinate must move more than 0.05. This guards against a
  // jiggle that moves nothing, which the bounds above alone would accept.
  EXPECT_GT(largest, 0.05);
}

TEST_F(SceneCleaningCommands, ClearingUnestimatesEveryCameraAndDropsTheTiePoints) {
  useControlPoints();
  // Keeps every camera but unestimates them all and drops the tie points. It also emits gcpChanged
  // once and empties the views, including the stale entry.
  batch.clearScene();
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 0u);
  EXPECT_EQ(batch.scene->getNumTiePoints(), 0u);
  EXPECT_EQ(batch.scene->getNumCameras(), survey.trueScene.getNumCameras());
  EXPECT_EQ(gcpChangedCount, 1);
  EXPECT_TRUE(batch.gcpCameraViews.empty());
}

TEST_F(SceneCleaningCommands, WithoutAMatchTableTheMatchCommandsRefuse) {
  LogCapture log;
  // With no feature matcher or image features, both commands refuse and log one warning each,
  // giving the count of 2, and the tie points stay untouched.
  EXPECT_FALSE(batch.recalcAllTiePoints());
  EXPECT_FALSE(batch.recalcAllIntrinsics());
  EXPECT_EQ(log.lines().filter("WARN - Need to do feature matching first").size(), 2);
  EXPECT_EQ(batch.scene->getNumTiePoints(), survey.trueScene.getNumTiePoints());

  // Supplying the survey's matcher and features is enough for the tie-point recalculation to
  // succeed.
  batch.featureMatcher = survey.matcher;
  batch.imageFeatures = survey.features;
  EXPECT_TRUE(batch.recalcAllTiePoints());
  EXPECT_GT(batch.scene->getNumTiePoints(), 0u);
}

TEST_F(SceneCleaningCommands, TheViewRemovalsRefillTheTiePointLayer) {
  // A view far off its point: the outlier removal takes it.
  TiePoint& point = batch.scene->tiePoints()[0];
  ASSERT_GE(point.views.size(), 3u);
  // A 50-pixel shift on the first view makes it the only view past the outlier threshold of 10, so
  // exactly one view goes.
  point.views[0].imagePoint += Eigen::Vector2d(50, 0);
  const size_t views = point.views.size();
  batch.updateSfmLayer();
  LogCapture log;
  batch.removeOutlierViews(10);
  EXPECT_EQ(batch.scene->tiePoints()[0].views.size(), views - 1);
  // The later removals use loose settings, such as an angle of 0.001, so the tie-point count must
  // still match the truth.
  batch.removeLowAngleViews(0.001);
  batch.removeBadViews();
  batch.removeFeatureViewsWithDuplicateCameras();
  batch.removeInconsistentViews();
  EXPECT_EQ(batch.scene->getNumTiePoints(), survey.trueScene.getNumTiePoints());
  EXPECT_TRUE(log.contains("INFO - UpdateSfmLayer"));
}

TEST_F(SceneCleaningCommands, SceneChangingCommandsRefuseWhileAStepRuns) {
  // A held background process makes each of the 15 calls below refuse with one warning, hence the
  // count of 15. pushPullCameraHeight refuses before asking, so no number request is made.
  controller.holdBackgroundProcess(new BackgroundProcess);
  useControlPoints();
  const SceneGeometry before = geometryOf(*batch.scene);
  LogCapture log;
  batch.removeLowAngleViews(90);
  batch.removeBadViews();
  batch.removeFeatureViewsWithDuplicateCameras();
  batch.removeInconsistentViews();
  batch.removeOutlierViews(0);
  EXPECT_FALSE(batch.recalcAllTiePoints());
  batch.reTriangulateAllFeaturePoints();
  EXPECT_FALSE(batch.resetCamerasToLocationEstimate());
  batch.clearScene();
  EXPECT_FALSE(batch.initialiseFromEstimatedCameraPoses());
  EXPECT_FALSE(batch.recalcAllIntrinsics());
  batch.jiggleFeaturePoints(1);
  batch.jiggleCameraPositions(1);
  batch.pushPullCameraHeight();
  EXPECT_FALSE(batch.showReprojectionError());
  EXPECT_EQ(log.lines().filter("WARN - Another background process is already running").size(), 15);
  EXPECT_TRUE(geometryOf(*batch.scene) == before);
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), survey.trueScene.getNumEstimatedCameras());
  EXPECT_TRUE(prompts.numberRequests.empty());
  EXPECT_EQ(gcpChangedCount, 0);
}

TEST_F(SceneCleaningCommands, EverySlotIsReachableByName) {
  const char* const signatures[] = {
      "removeLowAngleViews(double)", "removeBadViews()", "removeFeatureViewsWithDuplicateCameras()",
      "removeInconsistentViews()", "removeOutlierViews(double)", "recalcAllTiePoints()",
      "reTriangulateAllFeaturePoints()", "resetCamerasToLocationEstimate()", "clearScene()",
      "initialiseFromEstimatedCameraPoses()", "recalcAllIntrinsics()", "jiggleFeaturePoints(double)",
      "jiggleCameraPositions(double)", "pushPullCameraHeight()", "pushPullFocalLength()",
      "showAverageCameraToGroundDistance()", "showReprojectionError()", "selectFeaturesWith2SelectedCams()",
      "selectFeaturesWithHighScale()",
      // Bundle adjustment: the full form with its seven signatures.
      "fullBundleAdjustment(CalibrationOptions::CalibrationModel)",
      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool)",
      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t)",
      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool)",
      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool,double*)",
      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool,double*,double*)",
      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool,double*,double*,bool)",
      "bundleAdjustSceneUsingGcp()", "fixedFocalLengthBundleAdjust()", "bundleAdjustSceneUsingGcpAsk()",
      "bundleAdjustAsk()",
      // Scene files and exports.
      "saveSceneAsk()", "reloadScene(BPath)", "revertSceneAsk()", "addPartialScene(BPath)",
      "projectMeshOnToCameraViews(LayerSimpleGeometry*)", "projectPhotosToMesh(LayerSimpleGeometry*)",
      "exportCameraPosesAsk()", "exportCameraPoses(BPath)", "exportCameraIntrinsicsAsk()",
      "exportCameraIntrinsics(int,BPath)", "exportBundlerFile(BPath)"};
  for (const char* signature : signatures) {
    // Normalising puts each listed signature into the form moc stores, and indexOfSlot returns -1
    // for any name that is not a slot.
    const QByteArray normalised = QMetaObject::normalizedSignature(signature);
    EXPECT_GE(Batch::staticMetaObject.indexOfSlot(normalised.constData()), 0) << signature;
  }

  // Called by name as the controller's forwarding slots do.
  LogCapture log;
  // invokeMethod returns true once the slot is found and called. The logged error shows the slot
  // itself declines to act.
  EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "pushPullFocalLength"));
  EXPECT_TRUE(log.contains("ERROR - Not supported at the moment"));
  bool shown = false;
  // Q_RETURN_ARG receives the slot's bool result, which must be true, as in the direct call in the
  // table test.
  EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "showReprojectionError", Q_RETURN_ARG(bool, shown)));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "removeOutlierViews", Q_ARG(double, 10.0)));
  EXPECT_TRUE(log.contains("INFO - UpdateSfmLayer"));
}

TEST_F(SceneCleaningCommands, TheDistanceReportAndSelectionsChangeNothing) {
  LogCapture log;
  // The only check is that some line is logged; the text is not.
  batch.showAverageCameraToGroundDistance();
  EXPECT_FALSE(log.lines().isEmpty());
  batch.selectFeaturesWith2SelectedCams();  // no tie-point layer: nothing
  batch.updateSfmLayer();
  ASSERT_NE(batch.sfmLayer, nullptr);
  // The cancel answer is queued before selectFeaturesWithHighScale, which now has a tie-point
  // layer and opens exactly one form; cancelling it must leave the geometry equal to the truth.
  prompts.cancelForm();
  batch.selectFeaturesWithHighScale();
  EXPECT_EQ(prompts.forms.size(), 1u);
  EXPECT_TRUE(geometryOf(*batch.scene) == geometryOf(survey.trueScene));
}

TEST_F(SceneCleaningCommands, PoseEstimatesPlaceTheCamerasWithTheInitialIntrinsics) {
  Scene start = survey.startingScene;
  for (size_t i = 0; i < start.cameras().size(); ++i) {
    // True rotations are given as the initial estimates, so every camera can be placed from its
    // navigation data.
    start.cameras()[i].navigation.initRotation = survey.trueScene.cameras()[i].rotation;
    start.cameras()[i].navigation.hasInitRotation = true;
  }
  // Current focal length is offset by 50 from the initial value (f becomes f + 50). Afterwards it
  // must equal initIntrinsics.focalX again, which shows the command puts the initial intrinsics
  // back.
  start.intrinsicsGroups()[0].intrinsics.focalX += 50;
  batch.scene = std::make_shared<Scene>(start);
  LogCapture log;
  EXPECT_TRUE(batch.initialiseFromEstimatedCameraPoses());
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), batch.scene->getNumCameras());
  EXPECT_EQ(batch.scene->intrinsicsGroups()[0].intrinsics.focalX,
            batch.scene->intrinsicsGroups()[0].initIntrinsics.focalX);
  EXPECT_TRUE(log.contains("INFO - UpdateSfmLayer"));
  EXPECT_NE(batch.camerasLayer, nullptr);
}

TEST_F(SceneCleaningCommands, MeshProjectionsNeedAMeshLayer) {
  LogCapture log;
  // Given a null layer, both projections return false and log which layer they need.
  EXPECT_FALSE(batch.projectMeshOnToCameraViews(nullptr));
  EXPECT_FALSE(batch.projectPhotosToMesh(nullptr));
  EXPECT_TRUE(log.contains("INFO - projectMeshOnToCameraViews requires a mesh layer with texture coordinates"));
  EXPECT_TRUE(log.contains("INFO - projectPhotosToMesh requires a mesh layer with texture coordinates"));
}

}  // namespace
