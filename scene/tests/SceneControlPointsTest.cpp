/*
 * Tests Scene's ground-control-point methods: projecting control points into cameras, writing
 * edited views back as marks, reprojection error statistics, height alignment, similarity
 * alignment to control points, and triangulating a set of marks. The helpers build scenes of
 * straight-down cameras sharing one intrinsics group, place points at chosen ideal pixels, and
 * give control points marks from their distorted projections. Each example is a named lambda run
 * under SCOPED_TRACE, so a failure names its case. A last test moves a synthetic survey by a known
 * rotation, translation and scale and checks that alignSceneToGcp brings its cameras and control
 * points back.
 */
#include "scene/Scene.h"

#include "camera/Transform.h"
#include "core/testing/LogCapture.h"
#include "georef/GroundControl.h"
#include "scene/testing/NadirCamera.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A 4000 x 3000 photo, f = 1000 px, principal point at the centre.
constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;

// Cameras looking straight down (camera z = -world z) from the given
// centres (relative to the offset), all in group 0 of lens `k1`.
Scene sceneLookingDown(const std::vector<Eigen::Vector3d>& centres, double k1 = 0,
                       const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
  Scene scene;
  scene.setOffset(offset);
  // Passing lens twice makes both intrinsics of the group start identical.
  const Intrinsics lens = syntheticIntrinsics(1000, kPhotoWidth, kPhotoHeight, k1);
  scene.intrinsicsGroups().emplace_back(QStringLiteral("lens"), lens, lens);
  for (const Eigen::Vector3d& centre : centres)
    scene.cameras().push_back(nadirSceneCamera(centre, {}, kPhotoWidth, kPhotoHeight));
  return scene;
}

// The absolute point whose ideal pixel in camera 0 of a straight-down camera
// at the origin (no offset) is `pixel`, at `depth` below it.
Eigen::Vector3d pointAtPixel(const Eigen::Vector2d& pixel, double depth) {
  // Pixel y grows downward, so world y is negated; the offset from the centre over f = 1000 is
  // scaled by depth, e.g. pixel (1000, 1000) at depth 10 gives (-10, 5, -10). No distortion is
  // applied, so this is the ideal pixel.
  return {(pixel.x() - kPhotoWidth / 2.0) / 1000 * depth, -(pixel.y() - kPhotoHeight / 2.0) / 1000 * depth, -depth};
}

// The control points' true marks: their distorted projections in every camera.
std::shared_ptr<GroundControl> controlPointsWithMarks(const Scene& scene, const std::vector<Eigen::Vector3d>& points,
                                                      const std::vector<size_t>& cameras) {
  auto gcp = std::make_shared<GroundControl>();
  for (size_t i = 0; i < points.size(); ++i) {
    gcp->addPoint(points[i], "P" + std::to_string(i), false);
    // projectPoint takes offset-relative positions, so the absolute control point has the offset
    // taken off first; the true flag gives the distorted pixel the marks need.
    for (size_t k : cameras)
      gcp->points.back().views.push_back(
          makeGcpMark(k, scene.projectPoint(int(k), points[i] - scene.offset(), true)));
  }
  return gcp;
}

// Control points with no marks, named P0, P1 and so on in input order.
std::shared_ptr<GroundControl> controlPointsAt(const std::vector<Eigen::Vector3d>& points) {
  auto gcp = std::make_shared<GroundControl>();
  for (size_t i = 0; i < points.size(); ++i) gcp->addPoint(points[i], "P" + std::to_string(i), false);
  return gcp;
}

TiePoint tiePointAt(const Eigen::Vector3d& position) {
  TiePoint point;
  point.position = position;
  return point;
}

// projectedPx is fixed at (1, 2) and measuredPx defaults to (5, 6), so a test can tell which of
// the two a method copied.
GcpCameraView gcpViewOf(int32_t point, int32_t camera, bool measured, const Eigen::Vector2d& pixel = {5, 6}) {
  GcpCameraView view;
  view.controlPoint = point;
  view.camera = camera;
  view.projectedPx = {1, 2};
  view.measuredPx = pixel;
  view.measured = measured;
  return view;
}

// Keeps mark order, so comparisons check order as well as membership.
std::vector<size_t> markCameras(const GroundControlPoint& point) {
  std::vector<size_t> cameras;
  for (const TiePointView& mark : point.views) cameras.push_back(mark.camera);
  return cameras;
}

struct ControlPointExample {
  const char* name;
  std::function<void()> check;
};

TEST(SceneControlPoints, Examples) {
  const ControlPointExample examples[] = {
      {"(-50, 200) passes the coarse window and is pulled inside; (4101, 200) is skipped",
       [] {
         const Scene scene = sceneLookingDown({{0, 0, 0}}, -0.05);
         auto gcp = controlPointsAt({pointAtPixel({-50, 200}, 10), pointAtPixel({4101, 200}, 10)});
         std::vector<GcpCameraView> views;
         // Point 0's ideal x of -50 lies outside the photo but is accepted, and k1 = -0.05 moves
         // its distorted x inside; x = 4101 stays outside and gives no view.
         scene.projectGcpsToCameras(gcp, views);
         ASSERT_EQ(views.size(), 1u);
         EXPECT_EQ(views[0].controlPoint, 0);
         const Eigen::Vector2d distorted = scene.intrinsicsGroups()[0].intrinsics.distortPixel({-50, 200});
         EXPECT_GT(distorted.x(), 0);
         EXPECT_NEAR((views[0].projectedPx - distorted).norm(), 0, 1e-9);
         // An unmarked view starts with its measured pixel equal to its projection.
         EXPECT_EQ(views[0].measuredPx, views[0].projectedPx);
         EXPECT_FALSE(views[0].measured);
       }},
      {"xd = 0 and xd = width are not listed, xd = 1 is",
       [] {
         const Scene scene = sceneLookingDown({{0, 0, 0}});
         auto gcp = controlPointsAt(
             {pointAtPixel({0, 200}, 10), pointAtPixel({kPhotoWidth, 200}, 10), pointAtPixel({1, 200}, 10)});
         std::vector<GcpCameraView> views;
         scene.projectGcpsToCameras(gcp, views);
         // With no distortion only the point at x = 1 is listed, so both photo edges count as
         // outside.
         ASSERT_EQ(views.size(), 1u);
         EXPECT_EQ(views[0].controlPoint, 2);
       }},
      {"a point behind the camera is not listed, though its pixel lies inside",
       [] {
         const Scene scene = sceneLookingDown({{0, 0, 0}});
         std::vector<GcpCameraView> views;
         // Negating the point puts it 10 above a camera that looks down; a plain divide by depth
         // would still give a pixel inside the photo, so only a depth check drops it.
         scene.projectGcpsToCameras(controlPointsAt({-pointAtPixel({1000, 1000}, 10)}), views);
         EXPECT_TRUE(views.empty());
       }},
      {"a double mark gives the first; ordered by point, then camera; not estimated cameras skipped",
       [] {
         // Offset (500, 600, 0) turns the control points into relative (1, 0, -20) and (0, 1,
         // -20); with camera 1 skipped, each point is listed in cameras 0 and 2.
         Scene scene = sceneLookingDown({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, {500, 600, 0});
         scene.cameras()[1].estimated = false;
         auto gcp = controlPointsAt({Eigen::Vector3d(501, 600, -20), Eigen::Vector3d(500, 601, -20)});
         gcp->points[1].views = {makeGcpMark(2, {7, 8}), makeGcpMark(2, {9, 9})};
         std::vector<GcpCameraView> views{gcpViewOf(9, 9, true)};
         scene.projectGcpsToCameras(gcp, views);
         // Four entries means the view passed in was discarded, not appended to.
         ASSERT_EQ(views.size(), 4u);
         EXPECT_EQ(views[0].camera, 0);
         EXPECT_EQ(views[1].camera, 2);
         EXPECT_EQ(views[3].controlPoint, 1);
         EXPECT_EQ(views[3].camera, 2);
         EXPECT_TRUE(views[3].measured);
         EXPECT_EQ(views[3].measuredPx, Eigen::Vector2d(7, 8));
         // Camera 0 is at the relative origin, so point 0 is projected from its relative position
         // (1, 0, -20).
         EXPECT_NEAR((views[0].projectedPx - scene.projectPoint(0, {1, 0, -20}, true)).norm(), 0, 1e-9);
         scene.projectGcpsToCameras(nullptr, views);  // no control points: untouched
         EXPECT_EQ(views.size(), 4u);
       }},
      {"updateGcpViews replaces the listed pairs and keeps marks in other cameras",
       [] {
         const Scene scene;
         auto gcp = controlPointsAt({{0, 0, 0}, {1, 1, 1}});
         gcp->points[0].views = {makeGcpMark(0, {1, 1}), makeGcpMark(3, {3, 3}), makeGcpMark(4, {4, 4})};
         gcp->points[1].views = {makeGcpMark(4, {4, 4})};
         LogCapture log;
         scene.updateGcpViews(gcp, {gcpViewOf(0, 0, true, {10, 10}), gcpViewOf(0, 3, false), gcpViewOf(1, 5, true, {50, 50}),
                                    gcpViewOf(7, 1, true)});
         // Point 0 had marks in 0, 3 and 4: camera 3's unmeasured entry removes its mark, camera 4
         // is not listed and keeps it, and camera 0's mark is replaced and now comes after the
         // kept one.
         EXPECT_EQ(markCameras(gcp->points[0]), (std::vector<size_t>{4, 0}));
         EXPECT_EQ(gcp->points[0].views[1].imagePoint, Eigen::Vector2d(10, 10));
         EXPECT_EQ(gcp->points[0].views[1].scale, 1.0f);
         EXPECT_EQ(gcp->points[0].views[1].contrast, 1.0f);
         // Point 1 gains a mark in camera 5; the entry for point 7, which does not exist, is only
         // warned about.
         EXPECT_EQ(markCameras(gcp->points[1]), (std::vector<size_t>{4, 5}));
         EXPECT_TRUE(log.containsPart("WARN - GCP view of control point 7"));
         // Entries that all have the flag clear remove the marks of their cameras.
         scene.updateGcpViews(gcp, {gcpViewOf(0, 0, false), gcpViewOf(0, 4, false), gcpViewOf(1, 4, false),
                                    gcpViewOf(1, 5, false)});
         EXPECT_TRUE(gcp->points[0].views.empty());
         EXPECT_TRUE(gcp->points[1].views.empty());
       }},
      {"a view 2.5 px off counts in mean, rms and worst but in no bin; no views give zeros",
       [] {
         Scene scene = sceneLookingDown({{0, 0, 0}});
         double mean = -1, rms = -1, worst = -1;
         scene.calcReprojectionError(mean, rms, worst, false);
         // Every output is overwritten with zero when there are no views, not left at -1.
         EXPECT_EQ(mean, 0);
         EXPECT_EQ(rms, 0);
         EXPECT_EQ(worst, 0);
         TiePoint point = tiePointAt({1, 2, -10});
         const Eigen::Vector2d pixel = scene.projectPoint(0, point.position, true);
         TiePointView view;
         view.camera = 0;
         view.imagePoint = pixel + Eigen::Vector2d(2.5, 0);
         point.views.push_back(view);
         view.imagePoint = pixel + Eigen::Vector2d(0, 0.12);
         point.views.push_back(view);
         scene.tiePoints().push_back(point);
         testing::internal::CaptureStdout();
         scene.calcReprojectionError(mean, rms, worst, true);
         const std::string histogram = testing::internal::GetCapturedStdout();
         // Errors 2.5 and 0.12 give mean (2.5 + 0.12) / 2 = 1.31 and worst 2.5.
         EXPECT_NEAR(mean, 1.31, 1e-9);
         EXPECT_NEAR(rms, std::sqrt((2.5 * 2.5 + 0.12 * 0.12) / 2), 1e-9);
         EXPECT_NEAR(worst, 2.5, 1e-9);
         // With the flag true the histogram is printed to stdout as 40 counts on one line.
         std::string expected = "0 0 1";  // 0.12 px in bin 2, 2.5 px in none
         for (int bin = 3; bin < 40; ++bin) expected += " 0";
         EXPECT_EQ(histogram, expected + "\n");
       }},
      {"heights 10, 11, 30 against 12: diff 1, the median",
       [] {
         // The control point at absolute (1000, 2000, 12) is relative (0, 0, 12); the three tie
         // points at (1, 1) are about 1.4 m away across the ground, so only horizontal distance
         // counts, even for height 30.
         Scene scene = sceneLookingDown({{0, 0, 100}}, 0, {1000, 2000, 0});
         for (double z : {10.0, 11.0, 30.0}) scene.tiePoints().push_back(tiePointAt({1, 1, z}));
         scene.tiePoints().push_back(tiePointAt({6, 0, 0}));  // 5 m or more away
         scene.tiePoints().push_back(tiePointAt({5, 0, 0}));
         LogCapture log;
         ASSERT_TRUE(scene.alignSceneHeightToGcp(controlPointsAt({{1000, 2000, 12}})));
         // Differences 12 - 10 = 2, 12 - 11 = 1 and 12 - 30 = -18 have median 1, so every tie
         // point moves up by 1.
         EXPECT_TRUE(log.contains("INFO - GCP 0: has 3 points within 5 meters. Median diff = 1"));
         EXPECT_TRUE(log.contains(
             "INFO - Shifting scene up by 1 to roughly align it with the Ground Control Points."));
         EXPECT_EQ(scene.tiePoints()[0].position.z(), 11);
         EXPECT_TRUE(scene.isModified());
       }},
      {"diffs 1 and 3 shift everything up by 2, unestimated cameras too",
       [] {
         Scene scene = sceneLookingDown({{0, 0, 100}, {50, 0, 100}});
         scene.cameras()[1].estimated = false;
         scene.tiePoints() = {tiePointAt({0, 0, 10}), tiePointAt({100, 0, 10})};
         // The control points at x 0 and 100 differ from their tie points by 1 and 3; the one at x
         // 300 has no tie point near and adds nothing.
         ASSERT_TRUE(scene.alignSceneHeightToGcp(controlPointsAt({{0, 0, 11}, {100, 0, 13}, {300, 0, 0}})));
         EXPECT_EQ(scene.tiePoints()[1].position.z(), 12);
         // Both camera centres rise from 100 to 102, including the one not estimated.
         EXPECT_NEAR(scene.cameras()[0].getCentre().z(), 102, 1e-12);
         EXPECT_NEAR(scene.cameras()[1].getCentre().z(), 102, 1e-12);
       }},
      {"no tie point near any control point: false, nothing changed",
       [] {
         Scene scene = sceneLookingDown({{0, 0, 100}});
         scene.tiePoints() = {tiePointAt({0, 0, 10})};
         LogCapture log;
         // The nearest tie point is 10 m away across the ground, so nothing is near.
         EXPECT_FALSE(scene.alignSceneHeightToGcp(controlPointsAt({{10, 0, 11}})));
         EXPECT_FALSE(scene.alignSceneHeightToGcp(nullptr));
         EXPECT_TRUE(
             log.contains("INFO - Could not adjust scene height to GCP's. No scene points near the GCP's"));
         EXPECT_EQ(scene.tiePoints()[0].position.z(), 10);
         EXPECT_FALSE(scene.isModified());
       }},
      {"a control point behind a marking camera leaves 2 pairs: false",
       [] {
         Scene scene = sceneLookingDown({{0, 0, 100}, {30, 0, 100}, {0, 30, 100}}, -0.05);
         // The third point at height 150 lies above cameras at height 100, so it is behind both
         // marking cameras and gives no pairs, leaving only two points.
         auto gcp = controlPointsWithMarks(scene, {{0, 0, 0}, {20, 0, 0}, {10, 10, 150}}, {0, 1});
         LogCapture log;
         EXPECT_FALSE(scene.alignSceneToGcp(gcp));
         EXPECT_TRUE(log.contains(
             "INFO - 2 GCP point(s) is not enough to transform the scene. At least 3 required"));
         EXPECT_FALSE(scene.isModified());
       }},
      {"three control points on a line: the warning, then the transform, true",
       [] {
         Scene scene = sceneLookingDown({{0, 0, 100}, {30, 0, 100}, {0, 30, 100}}, -0.05, {100, 100, 0});
         // Absolute points on the line x = y; controlPointsWithMarks takes the offset (100, 100,
         // 0) off before projecting.
         auto gcp = controlPointsWithMarks(scene, {{100, 100, 0}, {110, 110, 0}, {120, 120, 0}}, {0, 1, 2});
         gcp->points.push_back(GroundControlPoint({0, 0, 0}, "single", true));
         gcp->points.back().views = {makeGcpMark(0, {10, 10})};  // one mark: skipped
         LogCapture log;
         // The collinearity only warns; the four points still yield three usable ones, because the
         // one with a single mark is skipped.
         EXPECT_TRUE(scene.alignSceneToGcp(gcp));
         EXPECT_TRUE(log.contains(
             "WARN - GCP data is close to a line, the rotation along this axis is not well defined"));
         EXPECT_TRUE(log.contains("INFO - 3 GCP point(s) used to transform the scene"));
         EXPECT_TRUE(log.containsPart("INFO - Transform: "));
         EXPECT_TRUE(scene.isModified());
       }},
      {"calc3DGcpError: the triangulated point; one mark gives nothing; a mark beyond the cameras is skipped",
       [] {
         const Scene scene = sceneLookingDown({{0, 0, 100}, {30, 0, 100}}, -0.05, {100, 100, 0});
         // The absolute point (110, 95, 3) less offset (100, 100, 0) is the relative (10, -5, 3)
         // that calc3DGcpError must return.
         auto gcp = controlPointsWithMarks(scene, {{110, 95, 3}}, {0, 1});
         std::vector<TiePointView> marks = gcp->points[0].views;
         // The scene has only cameras 0 and 1, so this mark names no camera and is skipped with a
         // warning.
         marks.push_back(makeGcpMark(2, {1, 1}));
         LogCapture log;
         const std::optional<Eigen::Vector3d> point = scene.calc3DGcpError(marks);
         ASSERT_TRUE(point);
         EXPECT_NEAR((*point - Eigen::Vector3d(10, -5, 3)).norm(), 0, 1e-6);
         EXPECT_TRUE(log.containsPart("WARN - GCP mark in camera 2 skipped"));
         EXPECT_FALSE(scene.calc3DGcpError({marks[0]}));
         EXPECT_TRUE(log.contains("WARN - Cannot triangulate a point from 1 views"));
         // Dropping the mark in a missing camera leaves one usable view, too few to triangulate.
         EXPECT_FALSE(scene.calc3DGcpError({marks[0], marks[2]}));
       }},
  };
  for (const ControlPointExample& example : examples) {
    SCOPED_TRACE(example.name);
    example.check();
  }
}

// Three exact control points carry a moved generator scene back into place.
TEST(SceneControlPoints, GeneratorSceneOntoThreeControlPoints) {
  SyntheticSceneOptions options = flightBlockOptions(3, 10);
  options.controlPoints = 3;
  const SyntheticScene survey = makeSyntheticScene(options);
  Scene scene = survey.trueScene;
  Transform moved;
  moved.rotation = Eigen::AngleAxisd(0.3, Eigen::Vector3d(0.2, -1, 0.5).normalized()).toRotationMatrix();
  moved.translation = {40, -25, 12};
  moved.scale = 1.6;
  // The transform rotates 0.3 rad about a tilted axis, scales by 1.6 and shifts by (40, -25, 12),
  // so the scene no longer matches the control points.
  scene.applyTransform(moved);

  // A copy, so the extra mark below leaves survey.controlPoints intact for the checks at the end.
  auto gcp = std::make_shared<GroundControl>(survey.controlPoints);
  for (const GroundControlPoint& point : gcp->points) ASSERT_GE(point.views.size(), 2u);
  // The index equals the camera count, one past the last camera, so alignment must skip this mark;
  // the log shows it as camera 30.
  gcp->points[0].views.push_back(makeGcpMark(scene.cameras().size(), {10, 10}));
  LogCapture log;
  ASSERT_TRUE(scene.alignSceneToGcp(gcp));
  EXPECT_TRUE(log.containsPart("WARN - GCP mark in camera 30 skipped"));
  for (const GroundControlPoint& point : survey.controlPoints.points) {
    const std::optional<Eigen::Vector3d> triangulated = scene.calc3DGcpError(point.views);
    ASSERT_TRUE(triangulated);
    // calc3DGcpError gives a relative position, so the offset is added before comparing with the
    // absolute control point.
    EXPECT_LT((*triangulated + scene.offset() - point.position).norm(), 1e-5);
  }
  // getCameraCentre is compared with absolute true centres directly, without adding the offset.
  for (size_t i = 0; i < survey.trueCentres.size(); ++i)
    EXPECT_LT((scene.getCameraCentre(int(i)) - survey.trueCentres[i]).norm(), 1e-5) << "camera " << i;
}

}  // namespace
