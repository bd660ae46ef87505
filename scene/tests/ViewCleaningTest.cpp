/*
 * Tests Scene's view-cleaning passes on small scenes built by hand with HandMadeScene, which
 * places cameras and adds tie points whose views it derives itself. The table test runs one pass
 * per case, then checks the cameras of every remaining point's views, the log lines, the modified
 * flag and that no position moved. Separate tests cover views of unestimated cameras behind a
 * camera, removeBadViews with and without depth clipping, unestimateCameras with its one batch
 * notification through FakeSceneHost, and which cameras removeInconsistantViewsInSet visits.
 */
#include "HandMadeScene.h"

#include "core/Configuration.h"
#include "core/testing/LogCapture.h"
#include "scene/testing/FakeSceneHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Multiplies an angle in degrees to give radians.
constexpr double degrees = M_PI / 180.0;

// Two cameras a little apart looking down +z, and points in front of both.
HandMadeScene pairScene() {
  // Camera 0 keeps its place from the constructor; only camera 1 is moved, 1 unit along x.
  HandMadeScene s(2);
  s.place(1, {1, 0, 0});
  return s;
}

// Three cameras on a line looking down +z.
HandMadeScene tripleScene() {
  HandMadeScene s(3);
  s.place(1, {1, 0, 0});
  s.place(2, {2, 0, 0});
  return s;
}

// A point at depth 100 seen by two cameras whose rays meet at `angle` degrees.
HandMadeScene angleScene(double angle) {
  HandMadeScene s(2);
  // Each camera sits `half` off the axis, so each ray to (0, 0, 100) is tilted angle/2 and the two
  // meet at `angle`. For 2 degrees, half = 100 tan 1° ≈ 1.75.
  const double half = 100 * std::tan(angle / 2 * degrees);
  s.place(0, {-half, 0, 0});
  s.place(1, {half, 0, 0});
  s.addPoint({0, 0, 100}, {0, 1});
  return s;
}

// Moves view `view` of point `point` by `px` pixels in x.
void offsetView(Scene& scene, size_t point, size_t view, double px) {
  // Only the observation moves, so that view's reprojection error grows by about `px` while the
  // point stays put.
  scene.tiePoints()[point].views[view].imagePoint.x() += px;
}

// `pointsAfter` is in tie-point order after the pass. `modified` defaults to true, the usual
// outcome when a pass runs.
struct CleaningCase {
  const char* name;
  std::function<HandMadeScene()> build;
  std::function<void(Scene&)> run;
  std::vector<std::vector<size_t>> pointsAfter;  // the cameras of every remaining point's views
  std::vector<QString> logLines;                 // each logged exactly once
  bool modified = true;
};

TEST(ViewCleaning, RemovesTheViewsEachTestNamesAndDeletesPointsLeftWithTooFew) {
  const std::vector<CleaningCase> cases = {
      {"depths 10, 10, 10, 30 in camera 0: the view at 30 (> 16) goes, its point with it",
       [] {
         HandMadeScene s = pairScene();
         // The camera 0 depths are 10, 10, 10, 30, with median 10, so the band is 4 to 16. Only
         // camera 0 is marked, the 30 view goes, and its point, left with one view, is deleted.
         for (double depth : {10.0, 10.0, 10.0, 30.0}) s.addPoint({0, 0, depth}, {0, 1});
         return s;
       },
       [](Scene& scene) { scene.removeBadViewsWithThresholds(0.4, 1.6, {true, false}); },
       {{0, 1}, {0, 1}, {0, 1}},
       {"INFO - Removing bad views", "INFO - totalViewsRemoved: 1", "INFO - featuresRemoved: 1"}},
      {"depths 4 and 16 around a median of 10 stay (strict comparisons)",
       [] {
         HandMadeScene s = pairScene();
         // The median stays 10 and 4 and 16 fall exactly on the band's edges; they survive because
         // the comparisons are strict.
         for (double depth : {10.0, 10.0, 10.0, 4.0, 16.0}) s.addPoint({0, 0, depth}, {0, 1});
         return s;
       },
       [](Scene& scene) { scene.removeBadViewsWithThresholds(0.4, 1.6, {true, false}); },
       {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}},
       {"INFO - totalViewsRemoved: 0", "INFO - featuresRemoved: 0"}},
      {"depth clipping deletes a point that had one view, none of them marked",
       [] {
         HandMadeScene s = pairScene();
         s.addPoint({0, 0, 10}, {0, 1});
         // No camera is marked and no view is removed, yet the one-view point is still deleted,
         // counted as one feature.
         s.addPoint({0, 0, 10}, {0});
         return s;
       },
       [](Scene& scene) { scene.removeBadViewsWithThresholds(0.4, 1.6, {}); },
       {{0, 1}},
       {"INFO - totalViewsRemoved: 0", "INFO - featuresRemoved: 1"}},
      {"a view at depth exactly 0 goes like one behind the camera; an unestimated camera's view stays",
       [] {
         HandMadeScene s(4);
         s.place(1, {1, 0, 0});
         // Camera 2's view of the first point has depth 0 and camera 3's depth -10; both go, while
         // camera 1 is unestimated and keeps its view.
         s.place(2, {0, 0, 10});  // the first point lies at its centre's depth
         s.place(3, {0, 0, 20});  // behind: depth -10
         s.addPoint({0, 0, 10}, {0, 1, 2, 3});
         s.scene.cameras()[1].estimated = false;
         s.addPoint({0.5, 0, 10}, {0, 1});
         return s;
       },
       [](Scene& scene) { scene.removeViewsBehindCameras(); },
       {{0, 1}, {0, 1}},
       {"INFO - Removing views behind cameras", "INFO - Removed 2 bad views"}},
      {"two of three views beyond the outlier threshold: the point goes with all its views",
       [] {
         HandMadeScene s = tripleScene();
         s.addPoint({0, 0, 10}, {0, 1, 2});
         // Two views are 6 px off against a 5 px limit. Both go, and the point, left with one
         // view, goes too.
         offsetView(s.scene, 0, 0, 6);
         offsetView(s.scene, 0, 2, -6);
         return s;
       },
       [](Scene& scene) { scene.removeOutlierViews(5); },
       {},
       {"INFO - Removing outlier views", "INFO - Removed 2 outlier views",
        "INFO - ********************Removing 1 outlier features"}},
      {"one of three views beyond the outlier threshold: the point keeps two",
       [] {
         HandMadeScene s = tripleScene();
         s.addPoint({0, 0, 10}, {0, 1, 2});
         // Only camera 1's view exceeds 5 px, so the point keeps the views of cameras 0 and 2.
         offsetView(s.scene, 0, 1, 5.5);
         return s;
       },
       [](Scene& scene) { scene.removeOutlierViews(5); },
       {{0, 2}},
       {"INFO - Removed 1 outlier views"}},
      {"a one-view point that fits survives the outlier test",
       [] {
         HandMadeScene s = pairScene();
         // The single view projects exactly, so the outlier test keeps it; the next case shows the
         // low-angle test deletes the same point.
         s.addPoint({0, 0, 10}, {0});
         return s;
       },
       [](Scene& scene) { scene.removeOutlierViews(5); },
       {{0}},
       {"INFO - Removed 0 outlier views"}},
      {"... but not the low-angle test",
       [] {
         HandMadeScene s = pairScene();
         s.addPoint({0, 0, 10}, {0});
         return s;
       },
       [](Scene& scene) { scene.removeLowAngleViews(1); },
       {},
       {}},
      {"rays meeting at 0.5 degrees with a 1 degree limit: both views and the point go",
       [] { return angleScene(0.5); }, [](Scene& scene) { scene.removeLowAngleViews(1); }, {}, {}},
      {"rays meeting at 2 degrees stay, and the scene is not marked modified",
       [] { return angleScene(2); }, [](Scene& scene) { scene.removeLowAngleViews(1); }, {{0, 1}}, {}, false},
      {"a ray of length zero makes no angle",
       [] {
         // The new point sits at camera 0's centre, so that camera's ray has length zero; the pass
         // keeps it rather than judging an angle.
         HandMadeScene s = angleScene(2);
         s.addPoint(s.scene.cameras()[0].getCentre(), {0, 1});
         return s;
       },
       [](Scene& scene) { scene.removeLowAngleViews(1); },
       {{0, 1}},
       {}},
      {"duplicate cameras 4, 2, 4, 2, 7 keep the first views of 4, 2 and 7; a point left with one view goes",
       [] {
         HandMadeScene s(8);
         for (size_t i = 0; i < 8; ++i) s.place(i, {double(i), 0, 0});
         // The first point loses the repeated 4 and 2, two views. The second loses one 3 and is
         // then deleted with one view, which makes 3 views in the log.
         s.addPoint({3, 0, 10}, {4, 2, 4, 2, 7});
         s.addPoint({3, 0, 10}, {3, 3});
         return s;
       },
       [](Scene& scene) { scene.removeFeatureViewsWithDuplicateCameras(); },
       {{4, 2, 7}},
       {"INFO - Num of views removed: 3"}},
      {"a reference camera that sees no tie point removes nothing",
       [] {
         HandMadeScene s = tripleScene();
         // Camera 2 sees no tie point, so there is nothing to compare against the median.
         s.addPoint({0, 0, 10}, {0, 1});
         return s;
       },
       [](Scene& scene) { scene.removeInconsistantViews(2); },
       {{0, 1}},
       {"INFO - Removing inconsistant views", "INFO - removeInconsistantViews: Removed 0 outlier views"}},
      {"a point fitting the reference camera 5 x worse than the median loses its view in the partner",
       [] {
         HandMadeScene s(3);
         s.place(1, {1, 0, 0});
         s.place(2, {-1, 0, 0});
         // Camera 0's errors are 1, 1, 1, 1 and 6 px, median 1. The fifth point fits 6 times
         // worse, and the expectations show it deleted entirely with 2 views counted.
         for (int k = 0; k < 5; ++k) s.addPoint({0.1 * k, 0, 10}, {0, 1, 2});
         for (int k = 0; k < 5; ++k) offsetView(s.scene, size_t(k), 0, k == 4 ? 6.0 : 1.0);
         return s;
       },
       [](Scene& scene) { scene.removeInconsistantViews(0); },
       {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
       {"INFO - removeInconsistantViews: Removed 2 outlier views",
        "INFO - ********************Removing 1 outlier features"}},
      {"views of cameras 1 and 2, camera 2 listed twice",
       [] {
         HandMadeScene s = tripleScene();
         // Point 0 keeps only camera 0 and point 1 keeps only camera 0, so both are deleted. The
         // five views counted are all their views, so the repeated camera 2 is counted once.
         s.addPoint({0, 0, 10}, {0, 1, 2});
         s.addPoint({0, 0, 10}, {0, 2});
         return s;
       },
       [](Scene& scene) { scene.removeViewsOfCameras({1, 2, 2}); },
       {},
       {"INFO - Removed 5 views", "INFO - Removing 2 features"}},
  };
  for (const CleaningCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeScene s = c.build();
    Scene& scene = s.scene;
    // Cleared so that the flag afterwards reflects only the pass.
    scene.setModified(false);
    const std::vector<TiePoint> before = scene.tiePoints();
    LogCapture log;
    c.run(scene);
    ASSERT_EQ(scene.tiePoints().size(), c.pointsAfter.size());
    for (size_t i = 0; i < c.pointsAfter.size(); ++i) EXPECT_EQ(s.viewCameras(i), c.pointsAfter[i]) << "point " << i;
    // Each expected line must appear exactly once; other lines may appear as well.
    for (const QString& line : c.logLines) EXPECT_EQ(log.lines().count(line), 1) << line.toStdString();
    EXPECT_EQ(scene.isModified(), c.modified);
    // Positions never move.
    for (size_t i = 0; i < scene.tiePoints().size(); ++i) {
      bool found = false;
      // Deletions shift indices, so each remaining position is looked up among all earlier ones
      // rather than at the same index.
      for (const TiePoint& old : before) found = found || old.position == scene.tiePoints()[i].position;
      EXPECT_TRUE(found);
    }
  }
}

TEST(ViewCleaning, ViewsOfUnestimatedCamerasStayBehindTheCameraWithAWarning) {
  HandMadeScene s(3);
  s.place(1, {1, 0, 0});
  // Camera 2 sits behind the point (depth -10) but is unestimated, so its view must stay, with a
  // warning.
  s.place(2, {0, 0, 20});
  s.scene.cameras()[2].estimated = false;
  s.addPoint({0, 0, 10}, {0, 1, 2});
  LogCapture log;
  s.scene.removeViewsBehindCameras();
  EXPECT_EQ(s.viewCameras(0), (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(log.contains("WARN - Feature for a camera which is not estimated yet!!!"));
  EXPECT_TRUE(log.contains("INFO - Removed 0 bad views"));
}

// The batch's cleaning: depth clipping spares the views outside the band
// that the poses explain within the inlier threshold (2 px), so that distant
// ground shared by far-apart oblique photos keeps its tie points; a view the
// poses do not explain, one behind its camera or one of an unestimated
// camera goes as before. Without clipping only the camera plane counts.
TEST(ViewCleaning, RemoveBadViewsClipsOnlyDepthsThePosesDoNotExplain) {
  // `farViewsAfter` empty means the fourth point must be deleted, leaving three.
  struct Case {
    const char* name;
    bool clipping;
    double farDepth;      // of the fourth point; the other three lie at 10
    double offsetPx;      // of its view in camera 0
    bool secondEstimated;
    std::vector<size_t> farViewsAfter;  // the cameras of its views; empty: deleted
    const char* logLine;
  };
  const std::vector<Case> cases = {
      {"explained far point stays", true, 30, 0, true, {0, 1},
       "INFO - Kept 2 views outside the depth band that the poses explain"},
      {"1.5 px off: still explained", true, 30, 1.5, true, {0, 1}, "INFO - totalViewsRemoved: 0"},
      {"2.5 px off: that view goes, and the point with it", true, 30, 2.5, true, {},
       "INFO - Kept 1 views outside the depth band that the poses explain"},
      {"the view of an unestimated camera goes", true, 30, 0, false, {},
       "INFO - Kept 1 views outside the depth band that the poses explain"},
      {"behind the cameras: goes although its projection fits", true, -30, 0, true, {},
       "INFO - totalViewsRemoved: 2"},
      {"without clipping only the camera plane counts", false, 30, 2.5, true, {0, 1},
       "INFO - Removing views behind cameras"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeScene s = pairScene();
    // The three points at depth 10 set the median; only the fourth point's depth and its camera 0
    // offset vary.
    for (double depth : {10.0, 10.0, 10.0, c.farDepth}) s.addPoint({0, 0, depth}, {0, 1});
    offsetView(s.scene, 3, 0, c.offsetPx);
    s.scene.cameras()[1].estimated = c.secondEstimated;
    Configuration config;
    config.sfm.do_median_clipping = c.clipping;
    LogCapture log;
    // No camera is marked; the configuration alone decides whether depth clipping runs.
    s.scene.removeBadViews(config, {});
    ASSERT_EQ(s.scene.tiePoints().size(), c.farViewsAfter.empty() ? 3u : 4u);
    if (!c.farViewsAfter.empty()) {
      EXPECT_EQ(s.viewCameras(3), c.farViewsAfter);
    }
    EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join('\n').toStdString();
  }
}

TEST(ViewCleaning, UnestimatingCamerasTakesOutTheirViewsAndRefreshesTheBatchesOnce) {
  HandMadeScene s(6);
  for (size_t i = 0; i < 6; ++i) s.place(i, {double(i), 0, 0});
  // Point 0 loses cameras 3 and 5 and keeps 0 and 1. Point 1 loses both of its views and is
  // deleted; point 2 sees neither camera. That is 4 views and 1 feature.
  s.addPoint({2, 0, 10}, {0, 3, 1, 5});
  s.addPoint({2, 0, 10}, {3, 5});
  s.addPoint({2, 0, 10}, {2, 4});
  // The fake host is expected to receive the scene's batches-changed notification, exactly once
  // for both cameras.
  FakeSceneHost host;
  LogCapture log;
  s.scene.unestimateCameras({3, 5});
  ASSERT_EQ(s.scene.tiePoints().size(), 2u);
  EXPECT_EQ(s.viewCameras(0), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(s.viewCameras(1), (std::vector<size_t>{2, 4}));
  EXPECT_FALSE(s.scene.cameras()[3].estimated);
  EXPECT_FALSE(s.scene.cameras()[5].estimated);
  EXPECT_TRUE(s.scene.cameras()[4].estimated);
  EXPECT_EQ(host.batchesChangedCount, 1);
  EXPECT_TRUE(log.contains("INFO - Removed 4 views"));
  EXPECT_TRUE(log.contains("INFO - Removing 1 features"));
}

TEST(ViewCleaning, InconsistencyInASetVisitsItsEstimatedCameras) {
  HandMadeScene s = tripleScene();
  s.scene.cameras()[1].estimated = false;
  s.addPoint({0, 0, 10}, {0, 1, 2});
  LogCapture log;
  // An empty set visits both estimated cameras, 0 and 2, and logs one line each; unestimated
  // camera 1 is skipped.
  s.scene.removeInconsistantViewsInSet({});
  EXPECT_EQ(log.lines().count("INFO - Removing inconsistant views"), 2);
  log.clear();
  // Only camera 2 is in the set, so there is one visit.
  s.scene.removeInconsistantViewsInSet({false, false, true});
  EXPECT_EQ(log.lines().count("INFO - Removing inconsistant views"), 1);
}

}  // namespace
