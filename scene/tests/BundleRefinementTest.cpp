/*
 * Tests how a Scene turns its cameras, tie points, GPS priors, ground control and ground-reference
 * pairs into the arrays of a BundleProblem, and how the refinement entry points use them. Each
 * set-up case starts from fresh default Inputs holding a copy of a four-photo synthetic strip. A
 * prepare function alters those Inputs, buildBundleProblem runs under a LogCapture, and a check
 * function receives the inputs, the problem and the log. The run tests compare saved scene bytes
 * and FakeSceneHost counters around refineEstimatedCameras and refineCamera. The accuracy test
 * perturbs a 30-camera block and expects refineInternal to bring every free pose back while the
 * constant cameras stay put.
 */
#include "scene/BundleProblem.h"

#include "core/Configuration.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/GroundControl.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticRandom.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Four photos along a strip at their true poses, noise-free, with their
// tie points and GPS priors.
const SyntheticScene& strip() {
  // Built once on the first call and shared by every case; callers copy trueScene out of it, so no
  // case can change what the next one sees.
  static const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  return survey;
}

// Turns a brace list into a CameraMask, so a case can write one bit per camera inline.
CameraMask mask(std::initializer_list<bool> bits) { return CameraMask(bits); }

// What one case hands buildBundleProblem; the defaults: all four cameras
// variable, GPS and 3D GPS on, minimum views 2.
struct Inputs {
  // A copy of the shared strip, free for the case to edit.
  Scene scene = strip().trueScene;
  Configuration config;
  CameraMask variable = CameraMask(4, true);
  CameraMask constant = CameraMask(4, false);
  // Null unless a case installs control points.
  std::shared_ptr<GroundControl> groundControl;
  bool useGps = true;
  bool use3DGps = true;
  size_t minViews = 2;
  // Pairs of a height and a tie point index; read only when withGroundReference is set.
  std::vector<floatIntPair> groundReference;
  bool withGroundReference = false;

  // Passes a pointer to groundReference only when withGroundReference is set, so an empty list and
  // no list stay distinct; the 2.0 and Metric arguments are the same for every case.
  bool build(BundleProblem& problem) const {
    return scene.buildBundleProblem(config, 2.0, variable, constant, CalibrationOptions::Metric, groundControl, useGps,
                                    use3DGps, minViews, withGroundReference ? &groundReference : nullptr, problem);
  }
};

// Tie point `i` keeps only the views of the listed cameras.
void keepViews(Scene& scene, size_t i, std::initializer_list<size_t> cameras) {
  // The surviving views keep their original order; a camera listed twice in cameras would keep its
  // view twice.
  std::vector<TiePointView>& views = scene.tiePoints()[i].views;
  std::vector<TiePointView> kept;
  for (const TiePointView& view : views)
    for (size_t camera : cameras)
      if (view.camera == camera) kept.push_back(view);
  views = kept;
}

// The observations of point `point` in the problem.
size_t observationsOf(const BundleProblem& problem, int point) {
  // Counts by pointOfObservation, so GPS and control-point observations count as well as tie-point
  // views.
  return size_t(std::count(problem.pointOfObservation.begin(), problem.pointOfObservation.end(), point));
}

// prepare edits the default Inputs and built is the value build must return; check runs whatever
// that value is, so failing cases can still inspect the log.
struct SetUpCase {
  const char* name;
  std::function<void(Inputs&)> prepare;
  bool built;
  std::function<void(const Inputs&, const BundleProblem&, const LogCapture&)> check;
};

TEST(BundleRefinementSetUp, BuildsTheAdjustersArraysFromTheSceneAndItsPriors) {
  const std::vector<SetUpCase> cases = {
      {"a camera in both masks is constant, warned once",
       [](Inputs& s) { s.constant = mask({true, true, false, false}); }, true,
       [](const Inputs&, const BundleProblem& p, const LogCapture& log) {
         // Cameras 0 and 1 are in both masks; they count as constant, and the warning appears once
         // for each of them.
         EXPECT_EQ(p.constantCameraCount, 2);
         EXPECT_EQ(p.cameraList, (std::vector<size_t>{0, 1, 2, 3}));
         EXPECT_EQ(log.lines().count("WARN - Camera is both variable and constant!"), 2);
       }},
      {"constant cameras first, then the variable ones; the others outside",
       [](Inputs& s) {
         s.variable = mask({false, true, false, true});
         s.constant = mask({false, false, true, false});
       },
       true,
       [](const Inputs&, const BundleProblem& p, const LogCapture&) {
         EXPECT_EQ(p.cameraList, (std::vector<size_t>{2, 1, 3}));
         // bundleIndex maps each scene camera to its position in cameraList: camera 2 is 0, camera
         // 1 is 1 and camera 3 is 2. Camera 0, in neither mask, gets 4, the camera count.
         EXPECT_EQ(p.bundleIndex, (std::vector<size_t>{4, 1, 0, 2}));
         EXPECT_EQ(p.cameraGroups, (std::vector<int>{0, 0, 0}));
       }},
      {"a camera without a location estimate: a prior at its centre with deviations 99999",
       [](Inputs& s) { s.scene.cameras()[1].hasInitLocationEstimate = false; }, true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture&) {
         // Camera 1 falls back to its current centre as the prior, with a deviation so large that
         // it carries almost no weight.
         EXPECT_LT((p.gpsPositions[1] - s.scene.cameras()[1].getCentre()).norm(), 1e-12);
         EXPECT_EQ(p.gpsDeviations[1], Eigen::Vector3d::Constant(99999));
         // With a stated accuracy of 0.01 m: 0.5 x fx x 0.01.
         EXPECT_NEAR(p.gpsDeviations[0].x(), 5.0, 1e-9);
         // The prior is stored relative to the scene offset, like the camera centres.
         EXPECT_LT((p.gpsPositions[0] - (s.scene.cameras()[0].initLocationEstimate - s.scene.offset())).norm(), 1e-9);
       }},
      {"an accuracy with a zero or non-finite component takes the default deviation",
       [](Inputs& s) {
         s.scene.cameras()[0].navigation.accuracy.z() = 0;
         s.scene.cameras()[1].navigation.accuracy.x() = std::numeric_limits<double>::quiet_NaN();
         s.scene.cameras()[2].navigation.hasAccuracy = false;
       },
       true,
       [](const Inputs&, const BundleProblem& p, const LogCapture&) {
         // Cameras 0, 1 and 2 lose their usable accuracy and get 20 x 500 = 10000 on every axis,
         // while camera 3 keeps the 5.0 derived from its stated accuracy.
         for (int k = 0; k < 3; ++k) EXPECT_EQ(p.gpsDeviations[size_t(k)], Eigen::Vector3d::Constant(20 * 500.0));
         EXPECT_NEAR(p.gpsDeviations[3].z(), 5.0, 1e-9);
       }},
      {"the GPS positions lead the points, one GPS observation per camera ends the list",
       [](Inputs&) {}, true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture&) {
         // The remaining checks rely on the GPS terms being present.
         ASSERT_TRUE(p.use3DGps);
         // One fixed point per camera, placed at its GPS prior, heads the point list; the tie
         // points follow.
         EXPECT_EQ(p.fixedPointCount, 4);
         for (int k = 0; k < 4; ++k) {
           // The last four observations tie camera k to fixed point k, each with a zero image
           // observation.
           const size_t last = p.observations.size() - 4 + size_t(k);
           EXPECT_EQ(p.cameraOfObservation[last], k);
           EXPECT_EQ(p.pointOfObservation[last], k);
           EXPECT_EQ(p.observations[last], V3D::Vec2::Zero());
           EXPECT_EQ(p.points[size_t(k)], p.gpsPositions[size_t(k)]);
         }
         EXPECT_EQ(p.points.size(), 4 + s.scene.tiePoints().size());
       }},
      {"without useGpsInBundleAdjustment the GPS terms stay out",
       [](Inputs& s) { s.config.sfm.useGpsInBundleAdjustment = false; }, true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture&) {
         // Turning off useGpsInBundleAdjustment clears use3DGps even though Inputs asks for it, so
         // no fixed GPS points precede the tie points.
         EXPECT_FALSE(p.use3DGps);
         EXPECT_EQ(p.fixedPointCount, 0);
         EXPECT_EQ(p.points.size(), s.scene.tiePoints().size());
       }},
      {"points outside both masks or below the minimum views take no part; a one-view point does",
       [](Inputs& s) {
         s.use3DGps = false;
         s.variable = mask({true, true, true, false});
         // Tie point 0 is left with camera 3, now in neither mask; tie point 1 keeps two views,
         // but only camera 0 is in the bundle; tie point 2 keeps a single view.
         keepViews(s.scene, 0, {3});     // only outside
         keepViews(s.scene, 1, {0, 3});  // one view in the bundle
         s.minViews = 2;
         keepViews(s.scene, 2, {0});     // below the minimum
       },
       true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture&) {
         EXPECT_EQ(p.pointOfTiePoint[0], -1);
         EXPECT_EQ(p.pointOfTiePoint[2], -1);
         ASSERT_GE(p.pointOfTiePoint[1], 0);
         // Point 1 passes the minimum of 2 because both its views count, yet only the view in
         // camera 0 becomes an observation; so the minimum counts every view, not only those in
         // bundle cameras.
         EXPECT_EQ(observationsOf(p, p.pointOfTiePoint[1]), 1u);
         EXPECT_EQ(p.points[size_t(p.pointOfTiePoint[1])], s.scene.tiePoints()[1].position);
       }},
      {"observations are pixels over fx with deviation 1; useMeasurementError makes scale 2, contrast 0.5 give 0.8",
       [](Inputs& s) {
         s.use3DGps = false;
         s.config.sfm.useMeasurementError = true;
         for (TiePointView& view : s.scene.tiePoints()[0].views) {
           view.scale = 2;
           view.contrast = 0.5;
         }
         for (TiePointView& view : s.scene.tiePoints()[1].views) view.scale = view.contrast = 1;
         s.scene.tiePoints()[1].views[0].contrast = 0;  // would divide by zero: counts as 1
       },
       true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture&) {
         EXPECT_FLOAT_EQ(p.deviations[0], 0.8f);
         // Observations are the image point divided by fx, here 1000.
         EXPECT_EQ(p.observations[0], s.scene.tiePoints()[0].views[0].imagePoint / 1000.0);
         // With no GPS observations, the views of tie point 0 come first, so first indexes the
         // view of tie point 1 whose contrast is 0.
         const size_t first = s.scene.tiePoints()[0].views.size();
         EXPECT_FLOAT_EQ(p.deviations[first], 1.0f);
         EXPECT_FLOAT_EQ(p.deviations[first + 1], 0.2f);
       }},
      {"an active control point without marks is a fixed point, an inactive one is absent",
       [](Inputs& s) {
         s.use3DGps = false;
         s.groundControl = std::make_shared<GroundControl>();
         s.groundControl->addPoint({1, 2, 3}, "unmarked", false);
         s.groundControl->addPoint({4, 5, 6}, "inactive", false);
         s.groundControl->points[1].active = false;
         s.groundControl->addPoint({7, 8, 9}, "marked", false);
         s.groundControl->points[2].views.push_back(makeGcpMark(1, {10, 20}));
         s.groundControl->points[2].views.back().scale = 3;
         s.groundControl->points[2].views.push_back(makeGcpMark(9, {10, 20}));
       },
       true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture& log) {
         // Fixed point 0 is the active unmarked control point and fixed point 1 the marked one;
         // the inactive one takes no slot, and both are stored minus the scene offset.
         EXPECT_EQ(p.fixedPointCount, 2);
         EXPECT_EQ(p.points[0], Eigen::Vector3d(1, 2, 3) - s.scene.offset());
         EXPECT_EQ(p.points[1], Eigen::Vector3d(7, 8, 9) - s.scene.offset());
         // Only the mark in photo 1 becomes an observation, with a deviation equal to the mark's
         // scale of 3; the mark in photo 9, past the four cameras, is skipped with a WARN.
         EXPECT_EQ(p.pointOfObservation[0], 1);
         EXPECT_EQ(p.cameraOfObservation[0], 1);
         EXPECT_FLOAT_EQ(p.deviations[0], 3.0f);
         // The unmarked control point stays in the problem with no observation of its own.
         EXPECT_EQ(observationsOf(p, 0), 0u);
         EXPECT_TRUE(log.contains("INFO - Using 2 of 3 ground control points"));
         EXPECT_TRUE(log.contains("WARN - Control point marked has a mark in photo 9 of 4; the mark is skipped"));
       }},
      {"without control points", [](Inputs&) {}, true,
       [](const Inputs&, const BundleProblem&, const LogCapture& log) {
         EXPECT_TRUE(log.contains("INFO - No ground control points"));
       }},
      {"a ground-reference pair without views in variable cameras adds nothing; one with adds a lifted point",
       [](Inputs& s) {
         s.use3DGps = false;
         s.variable = mask({true, true, false, false});
         s.constant = mask({false, false, true, true});
         // Tie point 0 is seen only by the constant cameras 2 and 3, while tie point 1 is seen by
         // variable camera 0 and constant camera 2.
         keepViews(s.scene, 0, {2, 3});
         keepViews(s.scene, 1, {0, 2});
         s.withGroundReference = true;
         // The first pair names tie point 0 and adds nothing, and the second lifts tie point 1 by
         // -2 on z. The third names an index past the tie points and adds no point either.
         s.groundReference = {{1.5f, 0}, {-2.0f, 1}, {1.0f, 100000}};
       },
       true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture&) {
         EXPECT_EQ(p.fixedPointCount, 1);
         EXPECT_EQ(p.points[0], s.scene.tiePoints()[1].position + Eigen::Vector3d(0, 0, -2.0));
         // The lifted point gets one observation, matching the single view of tie point 1 in a
         // variable camera.
         EXPECT_EQ(observationsOf(p, 0), 1u);
         EXPECT_FLOAT_EQ(p.deviations[0], 50.0f);
       }},
      {"a ground-reference pair naming no tie point is skipped with a WARN",
       [](Inputs& s) {
         s.withGroundReference = true;
         // An index of -1 names no tie point; the WARN reports the tie-point count.
         s.groundReference = {{1.0f, -1}};
         s.use3DGps = false;
       },
       true,
       [](const Inputs& s, const BundleProblem& p, const LogCapture& log) {
         EXPECT_EQ(p.fixedPointCount, 0);
         EXPECT_TRUE(log.contains(QString("WARN - Ground reference names tie point -1 of %1; the pair is skipped")
                                      .arg(s.scene.tiePoints().size())));
       }},
      {"a mask without one bit per camera", [](Inputs& s) { s.constant = mask({false, false, false}); }, false,
       [](const Inputs&, const BundleProblem&, const LogCapture& log) {
         // Three bits for four cameras: build returns false and logs an ERROR.
         EXPECT_TRUE(log.containsPart("ERROR - refineInternal: the camera masks must have one bit per camera"));
       }},
      {"a scene without intrinsics groups", [](Inputs& s) { s.scene.intrinsicsGroups().clear(); }, false,
       [](const Inputs&, const BundleProblem&, const LogCapture& log) {
         EXPECT_TRUE(log.contains("ERROR - refineInternal: the scene has no intrinsics groups"));
       }},
      {"a bundle camera whose group does not exist", [](Inputs& s) { s.scene.cameras()[2].intrinsicsGroup = 1; },
       false,
       [](const Inputs&, const BundleProblem&, const LogCapture& log) {
         // Camera 2 is in the bundle and names group 1, which the strip lacks, so build returns
         // false.
         EXPECT_TRUE(log.contains("ERROR - Invalid intrinics index (1) for camera 2"));
       }},
      {"a camera outside both masks may have any group",
       [](Inputs& s) {
         // Group -1 is accepted because camera 2 leaves both masks and every tie point drops its
         // view in camera 2.
         s.scene.cameras()[2].intrinsicsGroup = -1;
         s.variable = mask({true, true, false, true});
         for (size_t i = 0; i < s.scene.tiePoints().size(); ++i) keepViews(s.scene, i, {0, 1, 3});
       },
       true, [](const Inputs&, const BundleProblem& p, const LogCapture&) { EXPECT_EQ(p.bundleCameraCount(), 3); }},
      {"a set camera that is not estimated is used with an ERROR",
       [](Inputs& s) { s.scene.cameras()[3].estimated = false; }, true,
       [](const Inputs&, const BundleProblem& p, const LogCapture& log) {
         // Camera 3 stays among the four bundle cameras, and the ERROR is logged once.
         EXPECT_EQ(p.bundleCameraCount(), 4);
         EXPECT_EQ(log.lines().count("ERROR - Camera is varible or const, but not estimated!"), 1);
       }},
  };
  // Each case starts from fresh default Inputs; the LogCapture is created after prepare, so it
  // holds only what build logs.
  for (const SetUpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs setUp;
    c.prepare(setUp);
    LogCapture log;
    BundleProblem problem;
    ASSERT_EQ(setUp.build(problem), c.built);
    // A built problem must have one deviation, camera and point per observation, and one GPS prior
    // per problem camera.
    if (c.built) {
      const size_t n = problem.observations.size();
      EXPECT_EQ(problem.deviations.size(), n);
      EXPECT_EQ(problem.cameraOfObservation.size(), n);
      EXPECT_EQ(problem.pointOfObservation.size(), n);
      EXPECT_EQ(problem.gpsPositions.size(), problem.cameras.size());
    }
    c.check(setUp, problem, log);
  }
}

// Saves scenes to a temporary folder so a test can compare a scene's bytes before and after a
// call.
class BundleRefinementRun : public TempFolderTest {
 protected:
  // The scene file's bytes: whatever changed in the scene changes them.
  std::string bytesOf(Scene scene) {
    // Every call writes the same file name, overwriting the previous save.
    const BPath file = path("scene.MivuScene");
    EXPECT_TRUE(scene.save(file));
    return readFileText(file);
  }
};

TEST_F(BundleRefinementRun, WithoutAdjustingOrWithRefusedInputNothingChanges) {
  struct Case {
    const char* name;
    int badGroupCamera;  // -1: none
    bool adjust;
    int signalCount;
    QString line;
  };
  // The adjust-false case logs the set-up and signals once without adjusting. The other case gives
  // camera 1 a missing group, so it is refused and no signal is sent.
  const Case cases[] = {
      {"adjust false: logs the set-up, signals once, returns false", -1, false, 1,
       "INFO - Bundle adjust 4/4 of 4 estimated"},
      {"a camera's group does not exist: refused before anything", 1, true, 0,
       "ERROR - Invalid intrinics index (3) for camera 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = strip().trueScene;
    if (c.badGroupCamera >= 0) scene.cameras()[size_t(c.badGroupCamera)].intrinsicsGroup = 3;
    // With tie point 0 off its true position, any adjustment would move it and change the saved
    // bytes.
    scene.tiePoints()[0].position.x() += 1;
    const std::string before = bytesOf(scene);
    FakeSceneHost host;
    LogCapture log;
    Configuration config;
    EXPECT_FALSE(scene.refineEstimatedCameras(config, 2.0, 50, CalibrationOptions::Radial, nullptr, true, c.adjust,
                                              true, 2, nullptr));
    // The saved bytes show the scene is unchanged even though both calls return false.
    EXPECT_EQ(bytesOf(scene), before);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_EQ(host.reprojectionErrorsChangedCount, c.signalCount);
    // Neither case reaches the adjustment itself.
    EXPECT_FALSE(log.containsPart("Begin bundle adjustment"));
  }
}

TEST_F(BundleRefinementRun, RefiningAnIsolatedCameraAdjustsItAlone) {
  Scene scene = strip().trueScene;
  // Camera 3 shares no tie point: its views go to points of its own.
  std::vector<TiePoint> own;
  // Each view in camera 3 becomes a tie point of its own at the same position, doubled so it meets
  // a minimum of two views; the other views stay on the original point.
  for (TiePoint& point : scene.tiePoints()) {
    std::vector<TiePointView> others;
    for (const TiePointView& view : point.views)
      if (view.camera == 3) {
        TiePoint single;
        single.position = point.position;
        single.views = {view, view};
        own.push_back(single);
      } else {
        others.push_back(view);
      }
    point.views = others;
  }
  // Points left with fewer than two views are dropped before the single-camera points are
  // appended, so those are kept.
  scene.removeTiePointsWithFewViews(2);
  scene.tiePoints().insert(scene.tiePoints().end(), own.begin(), own.end());
  const Eigen::Vector3d centre1 = scene.cameras()[1].getCentre();
  FakeSceneHost host;
  LogCapture log;
  Configuration config;
  // Refines camera 3 alone; with no shared tie points nothing can pull camera 1, whose centre must
  // stay bit-identical.
  EXPECT_TRUE(scene.refineCamera(config, 2.0, 3, 30, CalibrationOptions::Metric, nullptr, true, false));
  EXPECT_TRUE(log.contains("INFO - Bundle adjust 1/1 of 4 estimated"));
  EXPECT_EQ(scene.cameras()[1].getCentre(), centre1);
  // One refinement records two reprojection-error signals and one clear on the host.
  EXPECT_EQ(host.reprojectionErrorsChangedCount, 2);
  EXPECT_FALSE(host.progress.empty());
  EXPECT_EQ(host.clearCount, 1);
  EXPECT_TRUE(log.contains("INFO - use3DBundle2 = false"));
  EXPECT_TRUE(log.contains("INFO - Setup bundle adjustment: 1 intrinsic groups"));
  EXPECT_TRUE(log.containsPart("INFO - Finished bundle adjustment: opt status = LEVENBERG_OPTIMIZER_"));
  EXPECT_TRUE(log.containsPart("INFO - Refinement took "));
}

// Mean distance (pixels) of every view from its point's projection.
double meanReprojectionErrorPx(const Scene& scene) {
  // Returns 0 when the scene has no views, so there is no division by zero.
  double sum = 0;
  size_t count = 0;
  for (const TiePoint& point : scene.tiePoints())
    for (const TiePointView& view : point.views) {
      sum += (scene.projectPoint(int(view.camera), point.position, true) - view.imagePoint).norm();
      ++count;
    }
  return count ? sum / double(count) : 0;
}

TEST(BundleRefinementAccuracy, ThePerturbedBlockReturnsToItsTruePoses) {
  // The masks and loops below take the block to have 30 cameras.
  SyntheticSceneOptions options = flightBlockOptions(3, 10);
  options.gpsNoiseM = 0;  // exact priors, stated accuracy 0.01 m
  const SyntheticScene survey = makeSyntheticScene(options);
  Scene scene = survey.trueScene;
  // The true scene must reproject exactly before the perturbation, so any leftover error comes
  // from the refinement.
  ASSERT_LT(meanReprojectionErrorPx(scene), 1e-6);
  // A fixed seed makes the perturbation the same on every run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  // Cameras 0 and 15 stay constant at their true poses.
  CameraMask variable(30, true), constant(30, false);
  constant[0] = constant[15] = true;
  variable[0] = variable[15] = false;
  for (size_t i = 0; i < 30; ++i) {
    if (constant[i]) continue;
    const double dx = unit(random), dy = unit(random), dz = unit(random);
    // Each component lies in [-1, 1], so scaling by 0.5 / sqrt(3) keeps every camera shift within
    // 0.5; the points below move within 0.2 the same way.
    scene.cameras()[i].setCentre(scene.cameras()[i].getCentre() + 0.5 / std::sqrt(3.0) * Eigen::Vector3d(dx, dy, dz));
  }
  for (TiePoint& point : scene.tiePoints()) {
    const double dx = unit(random), dy = unit(random), dz = unit(random);
    point.position += 0.2 / std::sqrt(3.0) * Eigen::Vector3d(dx, dy, dz);
  }
  // Kept to check below that the constant cameras and the GPS priors come back unchanged.
  const std::vector<SceneCamera> before = scene.cameras();
  const size_t pointCount = scene.tiePoints().size();
  FakeSceneHost host;
  Configuration config;
  LogCapture log;
  ASSERT_TRUE(scene.refineInternal(config, 2.0, variable, constant, 50, CalibrationOptions::Metric, nullptr, true,
                                   true, true, 2, nullptr));
  // The 3D GPS terms are on in this run.
  EXPECT_TRUE(log.contains("INFO - use3DBundle2 = true"));
  // The last iterations turn the cameras by less than a micro-radian (1e-3
  // px at this focal length): those small rotation steps must count.
  EXPECT_LT(meanReprojectionErrorPx(scene), 1e-4);
  double worst = 0;
  for (size_t i = 0; i < 30; ++i)
    worst = std::max(worst, (scene.cameras()[i].getCentre() + scene.offset() - survey.trueCentres[i]).norm());
  EXPECT_LT(worst, 1e-4);
  for (size_t i : {size_t(0), size_t(15)}) {
    // Constant cameras must match bit for bit, not just within tolerance.
    EXPECT_EQ(scene.cameras()[i].rotation, before[i].rotation);
    EXPECT_EQ(scene.cameras()[i].translation, before[i].translation);
  }
  // The fixed GPS points went nowhere: the priors and the point list stay.
  EXPECT_EQ(scene.tiePoints().size(), pointCount);
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(scene.cameras()[i].initLocationEstimate, before[i].initLocationEstimate);
    EXPECT_EQ(scene.cameras()[i].hasRefinedLocation, before[i].hasRefinedLocation);
  }
  // The refinement marks the scene as modified.
  EXPECT_TRUE(scene.isModified());
}

}  // namespace
