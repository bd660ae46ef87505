/*
 * Checks how a scene is fitted to a navigation log of known camera locations, and how those
 * locations come from GPS and attitude readings. sceneWithCentres builds small scenes of estimated
 * cameras at chosen centres, with known locations at chosen shifts. pairsFromCameras turns them
 * into camera–log pairs through makeNavigationAlignmentPairs, removeDistantNavigationPairs drops
 * outliers, and alignSceneToNavigationLog applies the fit. Further tests cover the coordinate
 * frame chosen through scripted prompts, recalcAllLocationEst with lever-arm and yaw offsets, the
 * scene offset, height push-pull and non-finite readings. Results are checked against exact
 * hand-built values or a synthetic survey's true poses.
 */
#include "scene/NavigationAlignment.h"

#include "camera/Transform.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/NavigationLogGps.h"
#include "scene/Scene.h"
#include "scene/testing/ReconstructionChecks.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Estimated cameras looking down (identity rotation) at the given centres
// (relative to the offset), each with its known location at centre +
// offset + shift[i] (no shift: exactly at the centre).
Scene sceneWithCentres(const std::vector<Eigen::Vector3d>& centres, const std::vector<Eigen::Vector3d>& shifts = {},
                       const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
  // The offset is set first. Centres are in scene coordinates, and known locations are in world
  // coordinates (centre + offset + shift).
  Scene scene;
  scene.setOffset(offset);
  // One lens group with the synthetic lens as both its current and initial intrinsics.
  scene.intrinsicsGroups().emplace_back(QStringLiteral("lens"), syntheticIntrinsics(), syntheticIntrinsics());
  for (size_t i = 0; i < centres.size(); ++i) {
    SceneCamera camera;
    camera.imagePath = "IMG_" + std::to_string(i) + ".JPG";
    camera.setCentre(centres[i]);
    camera.estimated = true;
    camera.initLocationEstimate = centres[i] + offset + (i < shifts.size() ? shifts[i] : Eigen::Vector3d::Zero());
    camera.hasInitLocationEstimate = true;
    scene.cameras().push_back(camera);
  }
  return scene;
}

// `count` centres on a 10 m grid of rows of three, at height 100.
std::vector<Eigen::Vector3d> gridCentres(size_t count) {
  std::vector<Eigen::Vector3d> centres;
  // Column i % 3 and row i / 3, so camera 4 sits at (10, 10, 100).
  for (size_t i = 0; i < count; ++i) centres.emplace_back(10.0 * double(i % 3), 10.0 * double(i / 3), 100.0);
  return centres;
}

// Pairs shifted along x by the given distances from their centres.
Scene sceneWithDistances(const std::vector<double>& distances) {
  std::vector<Eigen::Vector3d> shifts;
  // Shifts along x only, so each pair's distance equals the given value.
  for (double d : distances) shifts.emplace_back(d, 0, 0);
  return sceneWithCentres(gridCentres(distances.size()), shifts);
}

std::vector<Eigen::Vector3d> centresOf(const Scene& scene) {
  std::vector<Eigen::Vector3d> centres;
  for (const SceneCamera& camera : scene.cameras()) centres.push_back(camera.getCentre());
  return centres;
}

NavigationAlignmentPairs pairsFromCameras(const Scene& scene) {
  // The log is built from the cameras' own locations, so the pairs follow the scene's estimates.
  return makeNavigationAlignmentPairs(scene, *scene.createNavigationLogFromCameras());
}

SceneCamera cameraWithGps(const Eigen::Vector3d& lonLatHeight) {
  SceneCamera camera;
  camera.navigation.gpsReading = lonLatHeight;
  camera.navigation.hasGpsReading = true;
  return camera;
}

// A named check; the name goes into SCOPED_TRACE so a failure points at its example.
struct AlignmentExample {
  const char* name;
  std::function<void()> check;
};

TEST(NavigationAlignment, Examples) {
  const AlignmentExample examples[] = {
      {"15 and 60 estimated cameras decide without the log, 16 and 59 by the fit",
       [] {
         LogCapture log;
         // Fifteen cameras are refused even with an exact log, and sixty pass with none. Neither
         // logs a ratio, so both limits are decided before any fit.
         Scene fifteen = sceneWithCentres(gridCentres(15));  // a perfect log, yet too few
         EXPECT_FALSE(fifteen.autoAlignToNavigationLog());
         Scene sixty = sceneWithCentres(gridCentres(60));
         for (SceneCamera& camera : sixty.cameras()) camera.hasInitLocationEstimate = false;  // no log at all
         EXPECT_TRUE(sixty.autoAlignToNavigationLog());
         EXPECT_FALSE(log.containsPart("Alignment ratio"));

         Scene sixteen = sceneWithCentres(gridCentres(16), {}, {1000, 2000, 0});
         // A half-metre error makes the fit inexact, so the ratio is computed and logged.
         sixteen.cameras()[3].initLocationEstimate += Eigen::Vector3d(0.5, 0, 0);  // the fit is not exact
         const std::vector<Eigen::Vector3d> before = centresOf(sixteen);
         EXPECT_TRUE(sixteen.autoAlignToNavigationLog());
         EXPECT_TRUE(log.containsPart("INFO - Alignment ratio = "));
         // Auto-alignment only judges: on success the centres stay exactly where they were, and
         // the scene stays unmodified.
         EXPECT_EQ(centresOf(sixteen), before);  // never moved
         EXPECT_FALSE(sixteen.isModified());
         Scene fiftyNine = sceneWithCentres(gridCentres(59));
         // Only camera 0 keeps a location, one pair, too few to pass at 59 cameras.
         for (size_t i = 1; i < 59; ++i) fiftyNine.cameras()[i].hasInitLocationEstimate = false;  // one pair
         EXPECT_FALSE(fiftyNine.autoAlignToNavigationLog());
       }},
      {"distances 1, 1, 1, 1, 1, 100: threshold 10, the last pair dropped",
       [] {
         LogCapture log;
         NavigationAlignmentPairs pairs = pairsFromCameras(sceneWithDistances({1, 1, 1, 1, 1, 100}));
         // The return value counts removed pairs, and the cameras and weights shrink together.
         EXPECT_EQ(removeDistantNavigationPairs(pairs), 1u);
         EXPECT_EQ(pairs.cameras, (std::vector<size_t>{0, 1, 2, 3, 4}));
         EXPECT_EQ(pairs.weights.size(), 5u);
         EXPECT_TRUE(log.contains("INFO - camera-gps outlier distance = 10"));
         EXPECT_TRUE(log.contains("INFO - alignToNavigationLog using 5 of 6 inlier cams-gps"));
       }},
      {"a distance exactly at the threshold stays",
       [] {
         NavigationAlignmentPairs pairs = pairsFromCameras(sceneWithDistances({1, 1, 1, 1, 1, 10}));
         // A distance equal to the reported threshold is kept, so only larger ones are removed.
         EXPECT_EQ(removeDistantNavigationPairs(pairs), 0u);
         EXPECT_EQ(pairs.size(), 6u);
       }},
      {"five pairs never drop one",
       [] {
         LogCapture log;
         NavigationAlignmentPairs pairs = pairsFromCameras(sceneWithDistances({1, 1, 1, 1, 1000}));
         // With five pairs no threshold is computed or logged, however far one pair lies.
         EXPECT_EQ(removeDistantNavigationPairs(pairs), 0u);
         EXPECT_EQ(pairs.size(), 5u);
         EXPECT_FALSE(log.containsPart("outlier distance"));
       }},
      {"collinear centres: the message, false, and the scene still moved",
       [] {
         std::vector<Eigen::Vector3d> line, shifts;
         for (int i = 0; i < 8; ++i) {
           line.emplace_back(10.0 * i, 0, 100);
           shifts.emplace_back(0, 5, 0);
         }
         Scene scene = sceneWithCentres(line, shifts);
         LogCapture log;
         // Eight collinear centres leave the rotation about their line free: false with a message,
         // yet the fit is still applied.
         EXPECT_FALSE(scene.alignSceneToNavigationLog(true));
         EXPECT_TRUE(log.contains(
             "INFO - Data is close to a line, the rotation around this axis is not well defined"));
         EXPECT_TRUE(scene.isModified());
         // Camera 2 at (20, 0, 100) moves onto its known location, shifted 5 along y.
         EXPECT_NEAR((scene.cameras()[2].getCentre() - Eigen::Vector3d(20, 5, 100)).norm(), 0, 1e-6);
       }},
      {"one accuracy of (0.03, 0.03, 0.05): every pair weighted, 15.25 and 0.577",
       [] {
         Scene scene = sceneWithCentres(gridCentres(4));
         scene.cameras()[1].navigation.accuracy = {0.03, 0.03, 0.05};
         scene.cameras()[1].navigation.hasAccuracy = true;
         const NavigationAlignmentPairs pairs = pairsFromCameras(scene);
         EXPECT_TRUE(pairs.weighted);
         ASSERT_EQ(pairs.weights.size(), 4u);
         // Both values agree with 1 over the accuracy's length: 1 / √(0.03² + 0.03² + 0.05²) ≈
         // 15.25, and 1 / √3 for the unset accuracies, as for (1, 1, 1).
         EXPECT_NEAR(pairs.weights[1], 15.25, 0.005);
         for (size_t i : {0, 2, 3}) EXPECT_NEAR(pairs.weights[i], 1 / std::sqrt(3.0), 1e-12);
         LogCapture log;
         EXPECT_TRUE(scene.alignSceneToNavigationLog(false));
         EXPECT_TRUE(log.contains("INFO - Using weighted alignment"));
         // weighted is false when no camera has an accuracy.
         EXPECT_FALSE(pairsFromCameras(sceneWithCentres(gridCentres(4))).weighted);  // no accuracy: no weights
       }},
      {"an accuracy of zero length weighs as an unset one, not infinitely",
       [] {
         // Camera 1's known location lies 0.2 m off its centre.
         Scene scene = sceneWithCentres(gridCentres(4), {{0, 0, 0}, {0.2, 0, 0}});
         scene.cameras()[0].navigation.hasAccuracy = true;  // (0, 0, 0)
         const NavigationAlignmentPairs pairs = pairsFromCameras(scene);
         // A zero-length accuracy gets the unset weight 1 / √3, and the alignment that follows
         // keeps every centre finite.
         EXPECT_NEAR(pairs.weights[0], 1 / std::sqrt(3.0), 1e-12);
         EXPECT_TRUE(scene.alignSceneToNavigationLog(true));
         for (const SceneCamera& camera : scene.cameras()) EXPECT_TRUE(camera.getCentre().allFinite());
       }},
      {"a known location of (0, 0, 0) takes no part",
       [] {
         Scene scene = sceneWithCentres(gridCentres(4), {}, {100, 100, 0});
         // An all-zero known location counts as none, so camera 2 makes no pair.
         scene.cameras()[2].initLocationEstimate = Eigen::Vector3d::Zero();
         EXPECT_EQ(pairsFromCameras(scene).cameras, (std::vector<size_t>{0, 1, 3}));
       }},
      {"a refined location without an initial one gives the entry (0, 0, 0)",
       [] {
         Scene scene = sceneWithCentres(gridCentres(2));
         scene.cameras()[0].hasInitLocationEstimate = false;
         scene.cameras()[0].refinedLocation = {5, 5, 5};
         scene.cameras()[0].hasRefinedLocation = true;
         scene.cameras()[1].refinedLocation = {7, 8, 9};
         scene.cameras()[1].hasRefinedLocation = true;
         const std::shared_ptr<NavigationLogGps> log = scene.createNavigationLogFromCameras();
         ASSERT_EQ(log->entryCount(), 2u);
         // Camera 0 has only a refined location, yet its entry is zero; for camera 1 the refined
         // location wins over the initial one.
         EXPECT_EQ(log->positions[0], Eigen::Vector3d::Zero());
         EXPECT_EQ(log->positions[1], Eigen::Vector3d(7, 8, 9));  // the refined one wins
         EXPECT_EQ(log->fileNames[1], BPath("IMG_1.JPG"));
         EXPECT_FALSE(log->hasPositionErrors());
       }},
      {"a log shorter than the cameras: the ERROR, and the cameras past its end take no part",
       [] {
         const Scene scene = sceneWithCentres(gridCentres(5));
         NavigationLogGps log;
         // Only three entries for five cameras.
         for (size_t i = 0; i < 3; ++i) log.addEntry(scene.cameras()[i].initLocationEstimate, "", unsetPositionError);
         LogCapture capture;
         EXPECT_EQ(makeNavigationAlignmentPairs(scene, log).cameras, (std::vector<size_t>{0, 1, 2}));
         // Cameras 3 and 4, past the log's end, make no pair.
         EXPECT_TRUE(capture.contains("ERROR - cameras_.size() > navigationLog.size(). 5 > 3"));
       }},
      {"fewer than two pairs: false, or the normalised scene when applying; a null log likewise",
       [] {
         Scene scene = sceneWithCentres(gridCentres(3));
         for (SceneCamera& camera : scene.cameras()) camera.hasInitLocationEstimate = false;
         // No known locations gives false, and with no tie points there is nothing to normalise
         // either.
         EXPECT_FALSE(scene.alignSceneToNavigationLog(true));  // no tie points to normalise
         for (double x : {0.0, 10.0}) {
           TiePoint point;
           point.position = {x, 0, 0};
           scene.tiePoints().push_back(point);
         }
         // Without applying, the result is still false and the scene is untouched.
         EXPECT_FALSE(scene.alignSceneToNavigationLog(false));
         EXPECT_FALSE(scene.isModified());
         // A null log with applying normalises: the tie points at 0 and 10 are centred and spread
         // to -80 and 80, and the call returns true.
         EXPECT_TRUE(scene.alignToNavigationLog(nullptr, true));
         EXPECT_NEAR(scene.tiePoints()[0].position.x(), -80, 1e-12);
         EXPECT_NEAR(scene.tiePoints()[1].position.x(), 80, 1e-12);
       }},
      {"yaw 90 with the lever (0, 1, 0) puts the estimate a metre east; a yaw offset turns only the prior",
       [] {
         Scene scene;
         scene.setFrame(createCoordinateFrame("UTM zone 60S"));
         CameraIntrinsics group(1000, 750);
         // A lever arm of one metre along the camera's y.
         group.gpsOffset = {0, 1, 0};
         group.hasGpsOffset = true;
         scene.intrinsicsGroups().push_back(group);
         SceneCamera camera = cameraWithGps({174.776, -41.29, 50});
         // Roll 3, pitch 4, yaw 90.
         camera.navigation.orientationReading = {3, 4, 90};
         camera.navigation.hasOrientationReading = true;
         // A refined location that recalculation must clear.
         camera.refinedLocation = {1, 2, 3};
         camera.hasRefinedLocation = true;
         scene.cameras().push_back(camera);
         scene.cameras().push_back(SceneCamera());  // no GPS: keeps its (absent) estimates
         scene.recalcAllLocationEst();
         const Eigen::Vector3d gps = scene.frame()->toFrame({174.776, -41.29, 50});
         const SceneCamera& result = scene.cameras()[0];
         ASSERT_TRUE(result.hasInitLocationEstimate);
         // Yaw 90 turns the lever (0, 1, 0) into (1, 0, 0), one metre east of the GPS position in
         // the frame.
         EXPECT_NEAR((result.initLocationEstimate - (gps + Eigen::Vector3d(1, 0, 0))).norm(), 0, 1e-9);
         EXPECT_FALSE(result.hasRefinedLocation);
         EXPECT_TRUE(result.navigation.hasInitRotation);
         // The rotation prior keeps only the yaw; the reading's roll and pitch are dropped.
         EXPECT_TRUE(result.navigation.initRotation.isApprox(rotationFromYaw({0, 0, 90})));
         EXPECT_FALSE(scene.cameras()[1].hasInitLocationEstimate);
         EXPECT_FALSE(scene.cameras()[1].navigation.hasInitRotation);

         scene.intrinsicsGroups()[0].rollPitchYawOffset = {0, 0, 10};
         scene.intrinsicsGroups()[0].hasRollPitchYawOffset = true;
         scene.recalcAllLocationEst();
         // Running twice shows the offset is added to the reading each time, not to the previous
         // prior: 90 + 10 = 100.
         scene.recalcAllLocationEst();  // the offset does not pile up
         EXPECT_TRUE(scene.cameras()[0].navigation.initRotation.isApprox(rotationFromYaw({0, 0, 100})));
         EXPECT_NEAR((scene.cameras()[0].initLocationEstimate - (gps + Eigen::Vector3d(1, 0, 0))).norm(), 0, 1e-9);
         // The reading itself is left unchanged.
         EXPECT_EQ(scene.cameras()[0].navigation.orientationReading, Eigen::Vector3d(3, 4, 90));
       }},
      {"rotationFromYaw: heading 90 turns forward (y) into east (x)",
       [] {
         // Roll 10 and pitch 20 are ignored; only the heading turns y into x.
         EXPECT_NEAR((rotationFromYaw({10, 20, 90}) * Eigen::Vector3d(0, 1, 0) - Eigen::Vector3d(1, 0, 0)).norm(), 0,
                     1e-15);
         EXPECT_TRUE(rotationFromYaw({0, 0, 0}).isIdentity());
       }},
      {"known x values 10.5 and 11.0 give the offset 11, z 0, world positions unchanged",
       [] {
         // The offset is (3, 4, 5), and the known locations set next are in world coordinates.
         Scene scene = sceneWithCentres({{1, 2, 3}, {4, 5, 6}}, {}, {3, 4, 5});
         scene.cameras()[0].initLocationEstimate = {10.5, 20, 7};
         scene.cameras()[1].initLocationEstimate = {11.0, 21, 9};
         TiePoint point;
         point.position = {7, 8, 9};
         scene.tiePoints().push_back(point);
         const Eigen::Vector3d worldCentre = scene.getCameraCentre(1);
         const Eigen::Vector3d worldPoint = point.position + scene.offset();
         LogCapture log;
         scene.setOffsetFromLocationEstimates();
         // z is 0 even though the known heights are 7 and 9; x and y are the rounded means, 10.75
         // → 11 and 20.5 → 21.
         EXPECT_EQ(scene.offset(), Eigen::Vector3d(11, 21, 0));  // 10.75 and 20.5 round up
         EXPECT_TRUE(log.contains("INFO - Offset = 11, 21, 0"));
         // World positions of cameras and tie points are preserved, because the offset change is
         // absorbed into scene coordinates.
         EXPECT_NEAR((scene.getCameraCentre(1) - worldCentre).norm(), 0, 1e-12);
         EXPECT_NEAR((scene.tiePoints()[0].position + scene.offset() - worldPoint).norm(), 0, 1e-12);
         EXPECT_FALSE(scene.isModified());
         for (SceneCamera& camera : scene.cameras()) camera.hasInitLocationEstimate = false;
         scene.setOffsetFromLocationEstimates();
         // With no known locations the offset returns to zero, again without moving anything in
         // the world.
         EXPECT_EQ(scene.offset(), Eigen::Vector3d::Zero());
         EXPECT_NEAR((scene.getCameraCentre(1) - worldCentre).norm(), 0, 1e-12);
       }},
      {"pushPullGpsHeight by 2 twice adds 4; pushPullCameraHeight raises every centre",
       [] {
         Scene scene = sceneWithCentres(gridCentres(2));
         scene.cameras()[1].hasInitLocationEstimate = false;
         scene.cameras()[0].estimated = false;
         // Pushing twice by 2 makes the refined location the initial estimate plus 4 in height,
         // and the initial estimate itself stays put.
         scene.pushPullGpsHeight(2);
         scene.pushPullGpsHeight(2);
         EXPECT_TRUE(scene.cameras()[0].hasRefinedLocation);
         EXPECT_EQ(scene.cameras()[0].refinedLocation, Eigen::Vector3d(0, 0, 104));
         EXPECT_EQ(scene.cameras()[0].initLocationEstimate, Eigen::Vector3d(0, 0, 100));
         // Camera 1 has no initial estimate, so nothing is pushed for it.
         EXPECT_FALSE(scene.cameras()[1].hasRefinedLocation);
         EXPECT_TRUE(scene.isModified());
         // Every camera centre moves by -1.5, including the unestimated camera 0.
         scene.pushPullCameraHeight(-1.5);
         EXPECT_NEAR((scene.cameras()[0].getCentre() - Eigen::Vector3d(0, 0, 98.5)).norm(), 0, 1e-12);
         EXPECT_NEAR((scene.cameras()[1].getCentre() - Eigen::Vector3d(10, 0, 98.5)).norm(), 0, 1e-12);
       }},
      {"normaliseScene without tie points: false, nothing changed",
       [] {
         Scene scene = sceneWithCentres(gridCentres(2));
         // Without tie points, normalisation refuses and leaves the centres and the modified flag
         // alone.
         EXPECT_FALSE(scene.normaliseScene());
         EXPECT_FALSE(scene.isModified());
         EXPECT_EQ(scene.cameras()[1].getCentre(), Eigen::Vector3d(10, 0, 100));
       }},
      {"poses from the priors: the rotation prior and the known location",
       [] {
         Scene scene = sceneWithCentres(gridCentres(2), {}, {100, 200, 0});
         for (SceneCamera& camera : scene.cameras()) camera.estimated = false;
         scene.cameras()[0].navigation.initRotation = rotationFromYaw({0, 0, 30});
         scene.cameras()[0].navigation.hasInitRotation = true;
         // Only camera 0 has a rotation prior, so only it becomes estimated, at its known world
         // location (100, 200, 100).
         EXPECT_TRUE(scene.initialiseFromEstimatedCameraPoses());
         EXPECT_TRUE(scene.cameras()[0].estimated);
         EXPECT_FALSE(scene.cameras()[1].estimated);
         EXPECT_TRUE(scene.cameras()[0].rotation.isApprox(rotationFromYaw({0, 0, 30})));
         EXPECT_NEAR((scene.getCameraCentre(0) - Eigen::Vector3d(100, 200, 100)).norm(), 0, 1e-9);
         // Setting poses from the priors does not mark the scene modified.
         EXPECT_FALSE(scene.isModified());
       }},
  };
  for (const AlignmentExample& example : examples) {
    SCOPED_TRACE(example.name);
    example.check();
  }
}

// Each case scripts its answers to the frame question, and exactly as many questions must be asked
// as answers scripted.
TEST(NavigationAlignment, FrameFromTheCamerasThroughTheQuestion) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> answers;  // nullopt: cancelled
    bool withGps;
    std::string frameName;  // empty: no frame
  };
  const Case cases[] = {
      {"automatic zone near the first camera with GPS", {"UTM (automatic zone)"}, true, "UTM zone 60S"},
      {"no GPS: asked once without a reference, the automatic zone gives nothing",
       {"UTM (automatic zone)"},
       false,
       ""},
      {"cancelled near the camera, then a zone without reference",
       {std::nullopt, "UTM zone 33N"},
       true,
       "UTM zone 33N"},
      {"cancelled twice", {std::nullopt, std::nullopt}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPromptService prompts;
    // Answers are used in order; a nullopt cancels that question.
    for (const auto& answer : c.answers) {
      if (answer)
        prompts.answerCoordinateFrameName(*answer);
      else
        prompts.cancelCoordinateFrameName();
    }
    Scene scene;
    // Camera 0 has no GPS, so the automatic zone must come from the first camera that has a
    // reading.
    scene.cameras().push_back(SceneCamera());
    // Longitude 174.776 gives zone floor((174.776 + 180) / 6) + 1 = 60, and the negative latitude
    // gives S.
    if (c.withGps) scene.cameras().push_back(cameraWithGps({174.776, -41.29, 50}));
    const GeographicCoordinateFramePtr frame = scene.createCoordinateFrameFromCameras();
    EXPECT_EQ(frame ? frame->getName() : std::string(), c.frameName);
    EXPECT_EQ(prompts.coordinateFrameQuestions, int(c.answers.size()));
  }
}

TEST(NavigationAlignment, LocationEstimatesAskForAFrameOrLeaveEverything) {
  ScriptedPromptService prompts;
  // Two cancels, one for each question that can be asked while no frame is set.
  prompts.cancelCoordinateFrameName();
  prompts.cancelCoordinateFrameName();
  Scene scene;
  scene.cameras().push_back(cameraWithGps({174.776, -41.29, 50}));
  LogCapture log;
  // With both questions cancelled there is no frame: the message is logged, the scene is still
  // marked modified, and no estimate is made.
  scene.recalcAllLocationEst();
  EXPECT_TRUE(log.contains("INFO - recalcAllLocationEst: Scene has no coordinate frame"));
  EXPECT_TRUE(scene.isModified());
  EXPECT_FALSE(scene.cameras()[0].hasInitLocationEstimate);

  // This time the automatic zone is chosen from the camera's GPS, and the estimate follows.
  prompts.answerCoordinateFrameName("UTM (automatic zone)");
  scene.recalcAllLocationEst();
  ASSERT_TRUE(scene.frame());
  EXPECT_EQ(scene.frame()->getName(), "UTM zone 60S");
  EXPECT_TRUE(scene.cameras()[0].hasInitLocationEstimate);

  // A new frame clears both locations first, then recomputes.
  EXPECT_FALSE(scene.setCoordinateFrame(nullptr));
  scene.cameras()[0].refinedLocation = {1, 1, 1};
  scene.cameras()[0].hasRefinedLocation = true;
  scene.setModified(false);
  // Switching frames clears the refined location and recomputes the initial estimate in the new
  // frame.
  ASSERT_TRUE(scene.setCoordinateFrame(createCoordinateFrame("NZTM")));
  EXPECT_TRUE(scene.isModified());
  EXPECT_FALSE(scene.cameras()[0].hasRefinedLocation);
  EXPECT_NEAR((scene.cameras()[0].initLocationEstimate - scene.frame()->toFrame({174.776, -41.29, 50})).norm(), 0,
              1e-9);
}

// The true 30-camera survey moved by a known similarity comes back onto its
// exact log.
TEST(NavigationAlignment, GeneratorSceneReturnsOntoItsExactLog) {
  // Three strips of ten cameras.
  const SyntheticScene survey = makeSyntheticScene(flightBlockOptions(3, 10));
  Scene scene = movedTrueScene(survey);
  // Ensures the moved scene really starts far from the truth.
  ASSERT_GT((scene.getCameraCentre(0) - survey.trueCentres[0]).norm(), 10.0);

  // Auto-alignment accepts the block before the fit is applied.
  EXPECT_TRUE(scene.autoAlignToNavigationLog());
  EXPECT_TRUE(scene.alignSceneToNavigationLog(true));
  const double extent = cameraBlockExtentM(survey);
  // The tolerance scales with the block's size, since the fit is exact up to rounding.
  for (size_t i = 0; i < survey.trueCentres.size(); ++i)
    EXPECT_LT((scene.getCameraCentre(int(i)) - survey.trueCentres[i]).norm(), 1e-9 * extent) << "camera " << i;
  for (size_t g = 0; g < survey.groundPoints.size(); ++g) {
    const size_t t = survey.groundPointTiePoints[g];
    // Ground points that have no tie point are skipped.
    if (t == invalidIndex) continue;
    EXPECT_LT((scene.tiePoints()[t].position + scene.offset() - survey.groundPoints[g]).norm(), 1e-9 * extent);
  }
}

// One camera of the 30-camera survey whose location estimate is NaN (a
// damaged GPS record): it is skipped with a WARN naming its photo, and the
// offset, the alignment and every camera stay where the other 29 put them.
TEST(NavigationAlignment, ANonFiniteLocationIsSkipped) {
  SyntheticSceneOptions options = flightBlockOptions(3, 10);
  // With 2 m of GPS noise the fit is inexact, so agreeing with the reference means something.
  options.gpsNoiseM = 2;
  const SyntheticScene survey = makeSyntheticScene(options);
  constexpr size_t damagedCamera = 7;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string damagedPhoto = survey.trueScene.cameras()[damagedCamera].imagePath.string();

  // Reference: the same camera without any location estimate.
  Scene withoutIt = movedTrueScene(survey);
  // Reference: the same camera given no known location at all.
  withoutIt.cameras()[damagedCamera].hasInitLocationEstimate = false;
  ASSERT_TRUE(withoutIt.alignSceneToNavigationLog(true));
  const CentreErrors expected = centreErrorsInFrame(withoutIt, survey);

  // The NaN goes once into a refined location, which takes precedence, and once into the initial
  // estimate.
  for (const bool inRefined : {false, true}) {
    SCOPED_TRACE(inRefined ? "refined location" : "initial estimate");
    Scene scene = movedTrueScene(survey);
    SceneCamera& damaged = scene.cameras()[damagedCamera];
    if (inRefined) {
      // x is kept from the initial estimate and y is NaN.
      damaged.refinedLocation = Eigen::Vector3d(damaged.initLocationEstimate.x(), nan, 0);
      damaged.hasRefinedLocation = true;
    } else {
      damaged.initLocationEstimate.x() = nan;
    }
    LogCapture log;
    ASSERT_TRUE(scene.alignSceneToNavigationLog(true));
    EXPECT_TRUE(log.containsPart("WARN - Location estimate of \"" + QString::fromStdString(damagedPhoto) +
                                 "\" is not a finite number"));
    const CentreErrors errors = centreErrorsInFrame(scene, survey);
    ASSERT_EQ(errors.cameras, survey.trueCentres.size());
    // Agreement with the reference to 1e-9 shows the damaged camera had no influence on the fit.
    EXPECT_NEAR(errors.rmsM, expected.rmsM, 1e-9);
    EXPECT_NEAR(errors.worstM, expected.worstM, 1e-9);
    EXPECT_LT(errors.rmsM, 2.0);  // within the GPS noise

    const Eigen::Vector3d before = scene.getCameraCentre(0);  // world
    Scene reference = withoutIt;
    reference.setOffsetFromLocationEstimates();
    // Computed the same way as the reference's, so the two offsets must be equal.
    scene.setOffsetFromLocationEstimates();
    EXPECT_TRUE(scene.offset().allFinite());
    EXPECT_EQ(scene.offset(), reference.offset());
    // Changing the offset keeps world centres in place.
    EXPECT_NEAR((scene.getCameraCentre(0) - before).norm(), 0, 1e-6);
    for (size_t i = 0; i < scene.cameras().size(); ++i)
      EXPECT_TRUE(scene.getCameraCentre(int(i)).allFinite()) << "camera " << i;
  }
}

// A NaN in a photo's GPS reading or angles makes no location estimate and
// no rotation prior: the camera keeps what it had, the others are set.
TEST(NavigationAlignment, NonFiniteReadingsMakeNoLocationEstimate) {
  const SyntheticScene survey = makeSyntheticScene(flightBlockOptions(3, 10));
  Scene scene = survey.startingScene;
  ASSERT_TRUE(scene.frame());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Every camera loses its estimate and rotation prior and gets a yaw-90 reading, so recalculation
  // must rebuild both.
  for (SceneCamera& camera : scene.cameras()) {
    camera.hasInitLocationEstimate = false;
    camera.navigation.orientationReading = {0, 0, 90};
    camera.navigation.hasOrientationReading = true;
    camera.navigation.hasInitRotation = false;
  }
  // A NaN latitude for camera 3, an infinite height for camera 4 and a NaN yaw for camera 5.
  scene.cameras()[3].navigation.gpsReading.y() = nan;
  scene.cameras()[4].navigation.gpsReading.z() = std::numeric_limits<double>::infinity();
  scene.cameras()[5].navigation.orientationReading.z() = nan;
  LogCapture log;
  scene.recalcAllLocationEst();
  for (size_t i = 0; i < scene.cameras().size(); ++i) {
    const SceneCamera& camera = scene.cameras()[i];
    SCOPED_TRACE(i);
    // A bad GPS reading stops only the location estimate and a bad angle only the rotation prior;
    // the fields left behind stay finite.
    EXPECT_EQ(camera.hasInitLocationEstimate, i != 3 && i != 4);
    EXPECT_EQ(camera.navigation.hasInitRotation, i != 5);
    EXPECT_TRUE(camera.initLocationEstimate.allFinite());
    EXPECT_TRUE(camera.navigation.initRotation.allFinite());
  }
  for (size_t i : {3, 4})
    EXPECT_TRUE(log.containsPart("WARN - GPS position of \"" +
                                 QString::fromStdString(scene.cameras()[i].imagePath.string()) +
                                 "\" is not a finite number"));
  EXPECT_TRUE(log.containsPart("WARN - Roll, pitch and yaw of \"" +
                               QString::fromStdString(scene.cameras()[5].imagePath.string()) + "\""));
  // Later steps built on these estimates stay finite too.
  scene.setOffsetFromLocationEstimates();
  EXPECT_TRUE(scene.offset().allFinite());
  EXPECT_TRUE(scene.initialiseFromEstimatedCameraPoses());
  for (const SceneCamera& camera : scene.cameras()) EXPECT_TRUE(camera.getCentre().allFinite());
}

// A given log with a NaN position: that photo takes no part in the fit.
TEST(NavigationAlignment, ANonFiniteLogPositionMakesNoPair) {
  Scene scene = sceneWithCentres(gridCentres(8));
  std::shared_ptr<NavigationLogGps> log = scene.createNavigationLogFromCameras();
  // Only the log entry is damaged; the camera's own known location stays valid.
  log->positions[2].z() = std::numeric_limits<double>::quiet_NaN();
  LogCapture capture;
  const NavigationAlignmentPairs pairs = makeNavigationAlignmentPairs(scene, *log);
  EXPECT_EQ(pairs.size(), 7u);
  EXPECT_EQ(std::count(pairs.cameras.begin(), pairs.cameras.end(), size_t(2)), 0);
  EXPECT_TRUE(capture.containsPart("WARN - Position of \"IMG_2.JPG\" is not a finite number"));
  // The other seven pairs still fit exactly, so every centre stays at its grid position.
  EXPECT_TRUE(scene.alignToNavigationLog(log.get(), true));
  for (size_t i = 0; i < scene.cameras().size(); ++i)
    EXPECT_NEAR((scene.getCameraCentre(int(i)) - gridCentres(8)[i]).norm(), 0, 1e-9);
}

}  // namespace
