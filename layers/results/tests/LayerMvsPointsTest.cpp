// The dense point layer: its arrays kept in step with the vertices (a crop
// into the layer too), its selections, the view angles and the report of a
// picked point, and its "&Mvs" submenu.

#include "FakeResultLayersHost.h"
#include "TestMvsLayers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>

namespace {

// NaN scores feed the selection table below, where every "below" comparison with NaN is false, so
// a point with NaN scores is never selected by a score rule.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// Called after each change to a layer: every array reported by arrayLengths() must have exactly
// one entry per vertex, and expectConsistent then checks the layer's other invariants.
void expectArraysAtVertexCount(const TestMvsLayer& layer) {
  const size_t n = layer.getVertices()->size();
  for (const size_t length : layer.arrayLengths()) EXPECT_EQ(length, n);
  expectConsistent(layer);
}

// A scene whose estimated cameras have these centres (scene frame), each
// looking down; unestimated cameras may be mixed in.
std::shared_ptr<Scene> sceneWithCentres(const std::vector<Eigen::Vector3d>& centres, bool withUnestimated = false,
                                        const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
  // The offset is set before any camera is added. With withUnestimated, a default camera is pushed
  // ahead of each estimated one, so the estimated cameras sit at odd positions. Tests that use
  // this still expect image numbers 0, 1, 2 to resolve to the estimated cameras in order.
  auto scene = std::make_shared<Scene>();
  scene->setOffset(offset);
  for (const Eigen::Vector3d& centre : centres) {
    if (withUnestimated) scene->cameras().emplace_back();  // not estimated: no image number
    SceneCamera camera;
    camera.rotation = Eigen::Vector3d(1, -1, -1).asDiagonal();
    camera.setCentre(centre);
    camera.estimated = true;
    scene->cameras().push_back(camera);
  }
  return scene;
}

double degrees(double cosine) { return std::acos(cosine) * 180.0 / kPi; }

// Each test gets fresh fakes. Tests steer the layer by changing fields on them, such as
// hosts.pointCloud.processRunning or the model offset.
class MvsLayer : public ::testing::Test {
 protected:
  FakeHosts hosts;
  FakeResultLayersHost results;
};

// --- Arrays ---------------------------------------------------------------------------

TEST_F(MvsLayer, AddVertexGivesDefaults) {
  // addVertex is the only source of these entries here. Each score defaults to 1.0, both view
  // lists start empty, and the selected flag is stored as given.
  TestMvsLayer layer(nullptr, false, true);
  layer.addVertex(osg::Vec3(1, 2, 3), true, osg::Vec4ub(1, 2, 3, 255));
  EXPECT_EQ(layer.getCorrelation(), std::vector<float>{1.0f});
  EXPECT_EQ(layer.getDScale(), std::vector<float>{1.0f});
  EXPECT_EQ(layer.getAScale(), std::vector<float>{1.0f});
  EXPECT_EQ(layer.getAvgScale(), std::vector<float>{1.0f});
  EXPECT_TRUE(layer.getViews()[0].empty());
  EXPECT_TRUE(layer.getBadViews()[0].empty());
  EXPECT_EQ(layer.getSelection(), std::vector<bool>{true});
  expectArraysAtVertexCount(layer);
}

// Point i has correlation 0.1 * i, views {i} and bad views {i, i}, so every surviving entry shows
// which original index it came from.
TEST_F(MvsLayer, DeleteIndicesRemovesTheEntriesOfEveryArray) {
  std::vector<MvsPoint> points;
  for (unsigned i = 0; i < 5; ++i)
    points.push_back({osg::Vec3(float(i), 0, 0), {0.1f * float(i), 0.2f, 0.3f, 0.4f}, {i}, {i, i}});
  auto layer = makeMvsLayer(points);
  // The indices arrive unsorted and with a duplicate. Index 3 is removed once and index 1 once,
  // leaving the points that were 0, 2 and 4, in order, in all six arrays.
  layer->deleteIndices({3, 1, 3});
  expectArraysAtVertexCount(*layer);
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}));
  EXPECT_EQ(layer->getCorrelation(), (std::vector<float>{0.0f, 0.2f, 0.4f}));
  EXPECT_EQ(layer->getViews(), (std::vector<std::vector<unsigned int>>{{0}, {2}, {4}}));
  EXPECT_EQ(layer->getBadViews(), (std::vector<std::vector<unsigned int>>{{0, 0}, {2, 2}, {4, 4}}));

  layer->deleteIndices({7});  // past the end: nothing
  EXPECT_EQ(layer->getCorrelation().size(), 3u);

  // While a process runs, a call made without a StepDeletion is refused and the count stays at 3.
  hosts.pointCloud.processRunning = true;
  layer->deleteIndices({0});
  EXPECT_EQ(layer->getVertices()->size(), 3u);
  hosts.pointCloud.processRunning = false;

  // A layer made with editable false ignores deletions entirely, so both the vertices and the
  // arrays stay at 5.
  auto fixed = makeMvsLayer(points, nullptr, /*editable=*/false);
  fixed->deleteIndices({0});
  EXPECT_EQ(fixed->getVertices()->size(), 5u);
  EXPECT_EQ(fixed->getCorrelation().size(), 5u);
}

// While a step runs, only the thread holding the step's StepDeletion
// deletes (the step's own noise reduction); a user's edit from another
// thread is refused, also while the step holds it; after it, refused again.
TEST_F(MvsLayer, WhileAStepRunsOnlyTheStepsOwnThreadDeletes) {
  std::vector<MvsPoint> points;
  for (unsigned i = 0; i < 5; ++i) points.push_back({osg::Vec3(float(i), 0, 0), {0.1f * float(i), 0, 0, 0}, {i}, {}});
  auto layer = makeMvsLayer(points);
  hosts.pointCloud.processRunning = true;
  {
    // The StepDeletion lives only inside this block. Its owner is this test thread.
    LayerMvsPoints::StepDeletion own(*layer);
    // The deletion runs on a second thread and is joined before the count is checked, so the
    // refused call has finished when the test asserts that 5 points remain.
    std::thread user([&] { layer->deleteIndices({0}); });
    user.join();
    EXPECT_EQ(layer->getVertices()->size(), 5u);
    // The owning thread may delete. Indices 1 and 3 go, and correlation 0.1 * i leaves {0, 0.2,
    // 0.4}.
    layer->deleteIndices({1, 3});
    expectArraysAtVertexCount(*layer);
    EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}));
    EXPECT_EQ(layer->getCorrelation(), (std::vector<float>{0.0f, 0.2f, 0.4f}));
  }
  // With the StepDeletion destroyed and processRunning still true, the same thread is refused
  // again and the count stays 3.
  layer->deleteIndices({0});
  EXPECT_EQ(layer->getVertices()->size(), 3u);
  hosts.pointCloud.processRunning = false;
}

// copyFrom appends rather than replaces. The count goes 1 → 4 with the plain cloud, then → 5 with
// the dense layer, then doubles to 10 when the layer copies itself.
TEST_F(MvsLayer, CopyFromPlainAndDenseLayers) {
  auto layer = makeMvsLayer({{osg::Vec3(0, 0, 0), {0.5f, 0.5f, 0.5f, 0.5f}, {1}, {}}});
  auto plain = makeCloud(3);
  // The plain cloud carries no dense data, so its three points get correlation 1 and empty view
  // lists: {0.5, 1, 1, 1}.
  ASSERT_TRUE(layer->copyFrom(plain.get()));
  expectArraysAtVertexCount(*layer);
  EXPECT_EQ(layer->getCorrelation(), (std::vector<float>{0.5f, 1, 1, 1}));
  EXPECT_TRUE(layer->getViews()[3].empty());

  auto dense = makeMvsLayer({{osg::Vec3(9, 9, 9), {0.25f, 0.5f, 0.75f, 0.125f}, {4, 2}, {7}}});
  ASSERT_TRUE(layer->copyFrom(dense.get()));
  expectArraysAtVertexCount(*layer);
  EXPECT_EQ(layer->getCorrelation().back(), 0.25f);
  EXPECT_EQ(layer->getAvgScale().back(), 0.125f);
  EXPECT_EQ(layer->getViews().back(), (std::vector<unsigned int>{4, 2}));
  EXPECT_EQ(layer->getBadViews().back(), (std::vector<unsigned int>{7}));

  // Copying from itself appends a copy of all 5 points. Index 9 is the copy of index 4, the dense
  // point with views {4, 2}.
  ASSERT_TRUE(layer->copyFrom(layer.get()));  // from itself: doubles
  expectArraysAtVertexCount(*layer);
  EXPECT_EQ(layer->getCorrelation().size(), 10u);
  EXPECT_EQ(layer->getViews()[9], (std::vector<unsigned int>{4, 2}));

  // A null source returns false and leaves all ten entries untouched.
  EXPECT_FALSE(layer->copyFrom(nullptr));
  EXPECT_EQ(layer->getCorrelation().size(), 10u);
}

// The operations run in order on one layer, each starting from what the previous one plus its
// addVertex left. They shrink or grow the vertex count in different ways, from 0 to 7 points, and
// the arrays must follow every time.
TEST_F(MvsLayer, BaseOperationsBringTheArraysToTheVertexCount) {
  auto layer = makeMvsLayer({{osg::Vec3(0, 0, 0), {0.5f, 0.5f, 0.5f, 0.5f}, {1, 2}, {3}},
                             {osg::Vec3(1, 0, 0), {0.5f, 0.5f, 0.5f, 0.5f}, {1, 2}, {3}}});
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"setVertices (osg array, longer)", [&] { layer->setVertices(vec3Array({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}})); }},
      {"setVertices (double, colour)",
       [&] { layer->setVertices(std::vector<Eigen::Vector3d>(5, Eigen::Vector3d(1, 2, 3)), osg::Vec4ub(1, 2, 3, 255)); }},
      {"setVertices (const array, colours)",
       [&] { layer->setVertices(static_cast<const osg::Vec3Array*>(vec3Array({{4, 4, 4}}).get()), std::vector<osg::Vec4ub>()); }},
      {"setColors (more colours)", [&] { layer->setColors(vec4ubArray(4, osg::Vec4ub(9, 9, 9, 255))); }},
      {"ensureNElements", [&] { layer->ensureNElements(6); }},
      {"setWorldVertices", [&] { layer->setWorldVertices(vec3dArray({{100, 200, 3}, {101, 201, 4}})); }},
      {"assignFrom a plain layer", [&] { layer->assignFrom(makeCloud(7).get()); }},
      {"assignFrom nothing", [&] { layer->assignFrom(makeCloud(0).get()); }},
  };
  // After each operation the layer must already be at the vertex count. The addVertex that follows
  // must then grow every array by one default entry, with correlation 1.0.
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    operation();
    expectArraysAtVertexCount(*layer);
    layer->addVertex(osg::Vec3(5, 5, 5), false);
    expectArraysAtVertexCount(*layer);
    EXPECT_EQ(layer->getCorrelation().back(), 1.0f);
  }
}

// --- Selections -----------------------------------------------------------------------

TEST_F(MvsLayer, SelectionsTable) {
  // The score order is correlation, D-scale, A-scale, Avg-scale. For example, point 0 has D-scale
  // 0.25, which is why it is the only one below 0.5 on that rule.
  const std::vector<MvsPoint> points = {
      {osg::Vec3(0, 0, 0), {0.5f, 0.25f, 0.75f, 0.75f}, {0, 1, 2}, {}},
      {osg::Vec3(1, 0, 0), {0.25f, 0.5f, 0.25f, 0.75f}, {0}, {1}},
      {osg::Vec3(2, 0, 0), {kNaN, kNaN, kNaN, kNaN}, {}, {}},
      {osg::Vec3(3, 0, 0), {0.75f, 0.75f, 0.75f, 0.25f}, {0, 1}, {2, 3}},
      {osg::Vec3(4, 0, 0), {1, 1, 1, 1}, {}, {}},  // as addVertex leaves it
  };
  struct Case {
    const char* name;
    std::function<void(LayerMvsPoints&)> select;
    std::vector<bool> expected;
  };
  // Each rule uses a strict comparison. Point 0's correlation of exactly 0.5 is not selected at
  // 0.5. For the ratio rule, points 1 and 3 have good/bad ratios of 1/1 and 2/2, equal to 1, so
  // they are selected at 1.5 and at 1e300 but not at 1.0. Points with no bad views are never
  // selected, even at 1e300.
  const Case cases[] = {
      {"correlation below 0.5 (equal and NaN not)", [](LayerMvsPoints& l) { l.selectPointsWithLowCorrelation(0.5); },
       {false, true, false, false, false}},
      {"D-scale below 0.5", [](LayerMvsPoints& l) { l.selectPointsWithLowDScale(0.5); },
       {true, false, false, false, false}},
      {"A-scale below 0.5", [](LayerMvsPoints& l) { l.selectPointsWithLowAScale(0.5); },
       {false, true, false, false, false}},
      {"Avg-scale below 0.5", [](LayerMvsPoints& l) { l.selectPointsWithLowAvgScale(0.5); },
       {false, false, false, true, false}},
      {"fewer than 1 view", [](LayerMvsPoints& l) { l.selectPointsWithLessThanNViews(1); },
       {false, false, true, false, true}},
      {"fewer than 3 views", [](LayerMvsPoints& l) { l.selectPointsWithLessThanNViews(3); },
       {false, true, true, true, true}},
      {"fewer than -1 views", [](LayerMvsPoints& l) { l.selectPointsWithLessThanNViews(-1); },
       {false, false, false, false, false}},
      {"more than 0 bad views", [](LayerMvsPoints& l) { l.selectPointsWithMoreThanNBadViews(0); },
       {false, true, false, true, false}},
      {"more than 1 bad view", [](LayerMvsPoints& l) { l.selectPointsWithMoreThanNBadViews(1); },
       {false, false, false, true, false}},
      {"ratio below 1.5", [](LayerMvsPoints& l) { l.selectPointsWithGoodBadViewRatio(1.5); },
       {false, true, false, true, false}},
      {"ratio below 1 (equal not)", [](LayerMvsPoints& l) { l.selectPointsWithGoodBadViewRatio(1.0); },
       {false, false, false, false, false}},
      {"ratio below infinity", [](LayerMvsPoints& l) { l.selectPointsWithGoodBadViewRatio(1e300); },
       {false, true, false, true, false}},
  };
  // Each case builds a fresh layer so earlier selections cannot leak in. The preselected copy
  // shows the rule only sets flags: points 0 and 4 stay selected whatever the rule finds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = makeMvsLayer(points);
    c.select(*layer);
    EXPECT_EQ(selectionOf(*layer), c.expected);

    // Adds to the selection and never clears a flag.
    auto preselected = makeMvsLayer(points);
    preselected->selectOne(0);
    preselected->selectOne(4);
    c.select(*preselected);
    std::vector<bool> added = c.expected;
    added[0] = added[4] = true;
    EXPECT_EQ(selectionOf(*preselected), added);
  }
}

TEST_F(MvsLayer, TwoCameraPointsInNonGaps) {
  LogCapture log;
  // Only points with fewer than three views are candidates. Each is selected when its horizontal
  // distance to a point with three or more views is at most the radius. Point 1 is exactly 2 from
  // point 0, point 3 is √2 ≈ 1.41 away, and point 2 is 2.01 from point 0 and 2.51 from point 4.
  auto layer = makeMvsLayer({
      {osg::Vec3(0, 0, 0), {}, {0, 1, 2}, {}},    // well seen: never selected
      {osg::Vec3(0, 2, 50), {}, {0, 1}, {}},      // exactly at the radius (height ignored)
      {osg::Vec3(-2.01f, 0, 0), {}, {0}, {}},     // just outside
      {osg::Vec3(1, 1, 0), {}, {}, {}},           // no views, inside
      {osg::Vec3(0.5f, 0, 0), {}, {0, 1, 2, 3}, {}},
  });
  layer->select2CameraPointsInNonGaps(2.0f);
  EXPECT_EQ(selectionOf(*layer), (std::vector<bool>{false, true, false, true, false}));
  EXPECT_TRUE(log.contains("INFO - selected 2 of 5 points into gaps"));

  log.clear();
  // Both points have fewer than three views and there is no well-seen point to be near, so neither
  // is chosen even though they coincide.
  auto fewViews = makeMvsLayer({{osg::Vec3(0, 0, 0), {}, {0, 1}, {}}, {osg::Vec3(0, 0, 0), {}, {0}, {}}});
  fewViews->select2CameraPointsInNonGaps(2.0f);
  EXPECT_EQ(selectionOf(*fewViews), (std::vector<bool>{false, false}));
  EXPECT_TRUE(log.contains("INFO - selected 0 of 2 points into gaps"));
}

TEST_F(MvsLayer, EmptyLayersLogBothCountsZero) {
  LogCapture log;
  TestMvsLayer layer(nullptr, false, true);
  layer.select2CameraPointsInNonGaps(2.0f);
  EXPECT_TRUE(log.contains("INFO - selected 0 of 0 points into gaps"));
  log.clear();
  // Even on an empty layer this call leaves both angle attributes in place, shown by the non-null
  // checks that follow.
  layer.selectWorstMvsPoints(2.0f, 0.98f);
  EXPECT_TRUE(log.contains("INFO - selected 0 of 0 points into gaps"));
  for (auto name : {"mvsMinCosAngle", "mvsMaxCosAngle"}) EXPECT_NE(layer.floatAttribute(name), nullptr);
}

// --- View angles ------------------------------------------------------------------------

// Cameras 100 above the origin: at x = 0, 10 (5.71 degrees from the point at
// the origin) and 30 (16.70 degrees).
std::shared_ptr<Scene> threeCameraScene(bool withUnestimated = false,
                                        const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
  // From the origin, camera 1 is atan(10/100) = 5.71° off the vertical camera 0, and camera 2 is
  // atan(30/100) = 16.70°. The pair (1, 2) is 16.70 − 5.71 ≈ 10.99°.
  return sceneWithCentres({{0, 0, 100}, {10, 0, 100}, {30, 0, 100}}, withUnestimated, offset);
}

TEST_F(MvsLayer, LowAngleSelection) {
  // The scene is built with unestimated cameras interleaved. The expected angles still match
  // centres 0, 10 and 30, so view numbers count estimated cameras only.
  const std::shared_ptr<Scene> scene = threeCameraScene(/*withUnestimated=*/true);
  auto layer = makeMvsLayer({
                                {osg::Vec3(0, 0, 0), {}, {0, 1}, {}},     // 5.7: both rules
                                {osg::Vec3(0, 0, 0), {}, {0, 2}, {}},     // 16.7: neither
                                {osg::Vec3(0, 0, 0), {}, {0}, {}},        // one view: min cos 1
                                {osg::Vec3(0, 0, 0), {}, {0, 1, 2}, {}},  // widest 16.7, narrowest 5.7
                            },
                            scene);
  // mvsMinCosAngle holds the cosine of a point's widest pair angle and mvsMaxCosAngle that of its
  // narrowest. A point is chosen when either angle falls under its threshold. Point 1, at 16.7°
  // for its only pair, clears both 16 and 8. Point 3 is caught only by its 5.7° narrowest pair.
  // Point 2, whose widest angle reads 0°, is caught only by the other rule.
  layer->selectLowAngleMvsPoints(16, 8);
  EXPECT_EQ(selectionOf(*layer), (std::vector<bool>{true, false, true, true}));
  const std::vector<float>& minCos = *layer->floatAttribute("mvsMinCosAngle");
  const std::vector<float>& maxCos = *layer->floatAttribute("mvsMaxCosAngle");
  EXPECT_NEAR(degrees(minCos[0]), std::atan(0.1) * 180 / kPi, 1e-3);
  EXPECT_NEAR(degrees(minCos[1]), std::atan(0.3) * 180 / kPi, 1e-3);
  // A point with one view has no pair. It gets min cos 1 and max cos 0, which read as a widest
  // angle of 0° and a narrowest of 90°.
  EXPECT_EQ(minCos[2], 1.0f);
  EXPECT_EQ(maxCos[2], 0.0f);
  EXPECT_NEAR(degrees(minCos[3]), std::atan(0.3) * 180 / kPi, 1e-3);
  EXPECT_NEAR(degrees(maxCos[3]), std::atan(0.1) * 180 / kPi, 1e-3);

  // Points added afterwards hold 0 and stay unselected: the angles are not
  // computed again.
  layer->selectNone();
  // The new point gets two views through setPatch. Its stored min cos of 0 reads as a 90° widest
  // angle, so it escapes both thresholds, while points 0, 2 and 3 are reselected from their stored
  // angles.
  layer->addVertex(osg::Vec3(0, 0, 0), false);
  layer->setPatch(4, {1, 1, 1, 1}, {0, 1}, {});
  layer->selectLowAngleMvsPoints(16, 8);
  EXPECT_EQ(selectionOf(*layer), (std::vector<bool>{true, false, true, true, false}));
  EXPECT_EQ((*layer->floatAttribute("mvsMinCosAngle"))[4], 0.0f);
}

TEST_F(MvsLayer, WithoutSceneTheLowAngleCommandDoesNothing) {
  // With no scene the command selects nothing and does not create the angle attribute.
  auto layer = makeMvsLayer({{osg::Vec3(0, 0, 0), {}, {0}, {}}});
  layer->selectLowAngleMvsPoints(16, 8);
  EXPECT_EQ(selectionOf(*layer), std::vector<bool>{false});
  EXPECT_EQ(layer->floatAttribute("mvsMinCosAngle"), nullptr);

  // A scene that is gone counts as none.
  std::shared_ptr<Scene> scene = threeCameraScene();
  // The layer holds the scene weakly. Once the only shared_ptr is reset, getScene returns null and
  // the command behaves as with no scene.
  auto orphan = makeMvsLayer({{osg::Vec3(0, 0, 0), {}, {0}, {}}}, scene);
  scene.reset();
  EXPECT_EQ(orphan->getScene(), nullptr);
  orphan->selectLowAngleMvsPoints(16, 8);
  EXPECT_EQ(selectionOf(*orphan), std::vector<bool>{false});
}

TEST_F(MvsLayer, CameraCentresFollowTheOffsets) {
  // The scene stores centres relative to its offset, the layer points
  // relative to the world offset; the angle must not depend on either.
  hosts.model.setOffset(Eigen::Vector3d(1000, 2000, 0));
  // The scene origin in layer coordinates is the scene offset minus the world offset: (1100 −
  // 1000, 1950 − 2000, 10 − 0) = (100, −50, 10). A point there sees the cameras exactly as the
  // origin does in the unshifted scene.
  const std::shared_ptr<Scene> scene = threeCameraScene(false, Eigen::Vector3d(1100, 1950, 10));
  // The origin of the scene frame in layer coordinates: (100, -50, 10).
  auto layer = makeMvsLayer({{osg::Vec3(100, -50, 10), {}, {0, 1}, {}}}, scene);
  layer->computeMvsCosAngles();
  EXPECT_NEAR(degrees((*layer->floatAttribute("mvsMinCosAngle"))[0]), std::atan(0.1) * 180 / kPi, 1e-3);
}

TEST_F(MvsLayer, ImageNumbersBeyondTheEstimatedCameras) {
  LogCapture log;
  const std::shared_ptr<Scene> scene = threeCameraScene();  // the layer holds it weakly
  // The views {0, 999, 1} form the pairs (0, 999), (0, 1) and (999, 1). Two of them name 999 with
  // only 3 estimated cameras, giving the warning count of 2. The single bad view 999 is still
  // counted in the report.
  auto layer = makeMvsLayer({{osg::Vec3(0, 0, 0), {0.5f, 1, 1, 1}, {0, 999, 1}, {999}}}, scene);
  ASSERT_EQ(layer->getScene(), scene);
  layer->computeMvsCosAngles();
  // Only the pair (0, 1) counts.
  EXPECT_NEAR(degrees((*layer->floatAttribute("mvsMinCosAngle"))[0]), std::atan(0.1) * 180 / kPi, 1e-3);
  EXPECT_TRUE(log.contains(
      "WARN - computeMvsCosAngles: 2 view pairs name image numbers beyond the 3 estimated cameras and were skipped"));

  log.clear();
  // The picked-point report gives camera counts and correlation, then one Cos Angle line per
  // usable pair. The same two out-of-range pairs are warned about again here.
  layer->selectedOne(0);
  EXPECT_TRUE(log.contains("INFO - Num cams: 3"));
  EXPECT_TRUE(log.contains("INFO - Num bad cams: 1"));
  EXPECT_TRUE(log.contains("INFO - Correlation: 0.5"));
  EXPECT_EQ(log.lines().filter("Cos Angle: ").size(), 1);
  EXPECT_TRUE(log.containsPart("WARN - selectedOne: 2 view pairs"));
}

TEST_F(MvsLayer, SelectedOneReportsEveryPair) {
  LogCapture log;
  const std::shared_ptr<Scene> scene = threeCameraScene();
  // Views {0, 1, 2} give three pairs, reported as (0, 1), (0, 2), (1, 2). Each cosine is printed
  // with 6 significant digits; only the first two are checked.
  auto layer = makeMvsLayer({{osg::Vec3(0, 0, 0), {0.25f, 1, 1, 1}, {0, 1, 2}, {}}}, scene);
  layer->selectedOne(0);
  const QStringList lines = log.lines();
  EXPECT_TRUE(lines.contains("INFO - Correlation: 0.25"));
  const QStringList pairs = lines.filter("INFO - Cos Angle: ");
  ASSERT_EQ(pairs.size(), 3);
  // (0, 1), (0, 2), (1, 2), in this order.
  EXPECT_EQ(pairs[0], "INFO - Cos Angle: " + QString::number(std::cos(std::atan(0.1)), 'g', 6));
  EXPECT_EQ(pairs[1], "INFO - Cos Angle: " + QString::number(std::cos(std::atan(0.3)), 'g', 6));

  log.clear();
  // Without a scene, the report stops after the point's index and position: no camera lines
  // appear.
  auto withoutScene = makeMvsLayer({{osg::Vec3(0, 0, 0), {}, {0, 1}, {}}});
  withoutScene->selectedOne(0);
  EXPECT_TRUE(log.containsPart("INFO - Point 0 at"));
  EXPECT_FALSE(log.containsPart("Num cams"));
}

TEST_F(MvsLayer, WorstPoints) {
  LogCapture log;
  // Each point is compared with neighbours within the radius of 2 using the min cos values set
  // below. Point 0 (1.0) has point 1 at 0.979, under 0.98 × 1.0, so it is chosen. Point 2 (1.0)
  // has point 3 at exactly 0.98, which the strict test rejects. Point 4's only lower neighbour is
  // 5 units away.
  auto layer = makeMvsLayer({
      {osg::Vec3(0, 0, 0), {}, {}, {}},   // a neighbour 2.1 % below: selected
      {osg::Vec3(1, 0, 0), {}, {}, {}},
      {osg::Vec3(10, 0, 0), {}, {}, {}},  // a neighbour exactly 2 % below: not
      {osg::Vec3(11, 0, 0), {}, {}, {}},
      {osg::Vec3(20, 0, 0), {}, {}, {}},  // far from any lower one
      {osg::Vec3(25, 0, 0), {}, {}, {}},
  });
  // The angles are supplied directly rather than computed, so the expected selection depends only
  // on these six values.
  layer->setFloatAttribute("mvsMinCosAngle", {1.0f, 0.979f, 1.0f, 0.98f, 0.5f, 0.1f});
  layer->selectWorstMvsPoints(2.0f, 0.98f);
  EXPECT_EQ(selectionOf(*layer), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_TRUE(log.contains("INFO - selected 1 of 6 points into gaps"));
  EXPECT_NE(layer->floatAttribute("mvsMaxCosAngle"), nullptr);

  // Without a scene every angle is 0: nothing is selected.
  log.clear();
  // This layer has no scene, so every stored angle cosine is 0. No neighbour is then below 0.98 ×
  // 0.
  auto plain = makeMvsLayer({{osg::Vec3(0, 0, 0), {}, {0, 1}, {}}, {osg::Vec3(1, 0, 0), {}, {0, 1}, {}}});
  plain->selectWorstMvsPoints(2.0f, 0.98f);
  EXPECT_EQ(selectionOf(*plain), (std::vector<bool>{false, false}));
  EXPECT_TRUE(log.contains("INFO - selected 0 of 2 points into gaps"));
}

// --- Crop -----------------------------------------------------------------------------

// A 4 x 4 grid of points one unit apart, height x + y, two counter-clockwise
// triangles per cell; a dense layer with scores 0.25, views {0, 1} and bad
// view {2} when `dense`, otherwise a plain mesh.
std::shared_ptr<LayerPointCloud> gridMesh(bool dense, std::shared_ptr<Scene> scene = nullptr) {
  // Vertex (x, y) has index 4y + x. For example, the cell at a = 0 gives triangles (0, 1, 5) and
  // (0, 5, 4). The 3 × 3 cells give 18 triangles over 16 vertices.
  std::shared_ptr<LayerPointCloud> mesh;
  if (dense) {
    std::vector<MvsPoint> points;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        points.push_back({osg::Vec3(float(x), float(y), float(x + y)), {0.25f, 0.25f, 0.25f, 0.25f}, {0, 1}, {2}});
    mesh = makeMvsLayer(points, std::move(scene));
  } else {
    mesh = makeCloud(0, CloudOptions{true, true});
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) mesh->addVertex(osg::Vec3(float(x), float(y), float(x + y)), false);
  }
  // The triangle list is created before any addTriangle call.
  mesh->getOrCreateTriangles();
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 3; ++x) {
      const unsigned a = 4 * y + x;
      mesh->addTriangle(a, a + 1, a + 5);
      mesh->addTriangle(a, a + 5, a + 4);
    }
  return mesh;
}

// Same fakes as MvsLayer, plus a temporary folder whose path() names the patch files written by
// the crop test.
class MvsLayerCrop : public TempFolderTest {
 protected:
  FakeHosts hosts;
  FakeResultLayersHost results;
};

// The crop replaces every point: whatever the dense layer held before, its
// six arrays end at the new vertex count with scores 1.0 and empty lists,
// and every scan of the arrays stays within them.
TEST_F(MvsLayerCrop, CropIntoADenseLayerLeavesTheArraysAtTheNewCount) {
  const std::shared_ptr<Scene> scene = threeCameraScene();
  Bounds bounds;
  bounds.minX = 0.5, bounds.minY = 0.5, bounds.maxX = 2.5, bounds.maxY = 2.5;  // cuts edges and corners
  bounds.valid = true;
  struct Case {
    const char* name;
    std::function<std::shared_ptr<TestMvsLayer>()> destination;  // null: a dense mesh cropping itself
  };
  // Every destination starts with non-default entries: scores 0.25–0.75, three views and one bad
  // view. Only the crop can reset them to 1.0 and empty lists.
  const auto denseOf = [&scene](size_t count) {
    std::vector<MvsPoint> points(count, {osg::Vec3(1, 1, 1), {0.25f, 0.5f, 0.75f, 0.5f}, {0, 1, 2}, {1}});
    std::shared_ptr<TestMvsLayer> layer = makeMvsLayer(points, scene);
    layer->computeMvsCosAngles();  // angle attributes that must follow too
    return layer;
  };
  const Case cases[] = {
      {"an empty dense layer", [&scene] { return std::make_shared<TestMvsLayer>(scene, false, true); }},
      {"a dense layer of more points", [&] { return denseOf(40); }},
      {"a dense layer of fewer points", [&] { return denseOf(2); }},
      {"a dense mesh cropping itself", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source is dense only when the case has no destination, because the dense grid then crops
    // into itself and is cast to the test layer type.
    std::shared_ptr<LayerPointCloud> source = gridMesh(!c.destination, scene);
    const std::shared_ptr<TestMvsLayer> layer =
        c.destination ? c.destination() : std::static_pointer_cast<TestMvsLayer>(source);
    // Only the empty case starts with no arrays. This confirms each case begins in the state its
    // name claims.
    ASSERT_EQ(layer->getCorrelation().empty(), c.name == std::string("an empty dense layer"));
    layer->assignFromCrop(source, bounds);

    // The 4 points inside, the 14 points where cut edges cross the border
    // and the 4 corners.
    const size_t n = layer->getVertices()->size();
    EXPECT_EQ(n, 22u);
    expectArraysAtVertexCount(*layer);
    EXPECT_EQ(layer->getCorrelation(), std::vector<float>(n, 1.0f));
    EXPECT_EQ(layer->getDScale(), std::vector<float>(n, 1.0f));
    EXPECT_EQ(layer->getAScale(), std::vector<float>(n, 1.0f));
    EXPECT_EQ(layer->getAvgScale(), std::vector<float>(n, 1.0f));
    EXPECT_EQ(layer->getViews(), std::vector<std::vector<unsigned int>>(n));
    EXPECT_EQ(layer->getBadViews(), std::vector<std::vector<unsigned int>>(n));

    // Every scan, then the patch file holding one record per vertex.
    layer->selectPointsWithLowCorrelation(2);
    layer->selectPointsWithLowDScale(2);
    layer->selectPointsWithLowAScale(2);
    layer->selectPointsWithLowAvgScale(2);
    layer->selectPointsWithLessThanNViews(3);
    layer->selectPointsWithMoreThanNBadViews(0);
    layer->selectPointsWithGoodBadViewRatio(2);
    layer->select2CameraPointsInNonGaps(5);
    layer->computeMvsCosAngles();
    layer->selectLowAngleMvsPoints(16, 8);
    layer->selectWorstMvsPoints(5, 0.98f);
    // Index n − 1 is the last point after the crop, so the report reads the final entry of each
    // array.
    layer->selectedOne(n - 1);
    EXPECT_EQ(selectionOf(*layer), std::vector<bool>(n, true));  // every point has fewer than 3 views
    expectArraysAtVertexCount(*layer);

    // Each case writes its own file so one case's output is never read by another. The reload must
    // give the same vertices and the default scores and lists.
    const BPath file = path(std::string("crop ") + c.name + ".patch");
    ASSERT_TRUE(layer->savePatchFile(file, nullptr));
    TestMvsLayer loaded(nullptr, false, true);
    ASSERT_TRUE(loaded.loadPatchFile(file, false, false, nullptr));
    EXPECT_EQ(verticesOf(loaded), verticesOf(*layer));
    EXPECT_EQ(loaded.getCorrelation(), std::vector<float>(n, 1.0f));
    EXPECT_EQ(loaded.getViews(), std::vector<std::vector<unsigned int>>(n));
  }

  // A crop that does not take place (no source) keeps the points and their entries.
  const std::shared_ptr<TestMvsLayer> kept = denseOf(3);
  kept->assignFromCrop(nullptr, bounds);
  expectArraysAtVertexCount(*kept);
  EXPECT_EQ(kept->getCorrelation(), std::vector<float>(3, 0.25f));
  EXPECT_EQ(kept->getViews(), std::vector<std::vector<unsigned int>>(3, {0, 1, 2}));
}

// --- The submenu ------------------------------------------------------------------------

TEST_F(MvsLayer, MvsSubmenuHoldsTheSevenActions) {
  TestMvsLayer layer(nullptr, false, true);
  QMenu* menu = hosts.pointCloud.menuToken();
  // addLayerActions creates two submenus in this order, and the "&Mvs" one hangs off the menu
  // passed in.
  layer.addLayerActions(menu);
  ASSERT_EQ(hosts.pointCloud.submenus.size(), 2u);
  EXPECT_EQ(hosts.pointCloud.submenus[0].title, "Color Points Using ...");
  EXPECT_EQ(hosts.pointCloud.submenus[1].title, "&Mvs");
  EXPECT_EQ(hosts.pointCloud.submenus[1].parent, menu);
  QMenu* mvs = hosts.pointCloud.submenus[1].menu;

  struct Expected {
    const char* text;
    const char* tip;
    const char* slot;
  };
  // The last action's tip differs from its text; every other action uses its text as its tip.
  const Expected expected[] = {
      {"Select points with less than N views", "Select points with less than N views",
       "selectPointsWithLessThanNViews()"},
      {"Select points with more than N bad views", "Select points with more than N bad views",
       "selectPointsWithMoreThanNBadViews()"},
      {"Select points with good-bad view ratio", "Select points with good-bad view ratio",
       "selectPointsWithGoodBadViewRatio()"},
      {"Select points with low correlation", "Select points with low correlation", "selectPointsWithLowCorrelation()"},
      {"Select 2 camera points in non-gaps", "Select 2 camera points in non-gaps", "select2CameraPointsInNonGaps()"},
      {"Select worst Mvs Points", "Select worst Mvs Points", "selectWorstMvsPoints()"},
      {"Select low angle MVS points", "Select low angle features", "selectLowAngleMvsPoints()"},
  };
  std::vector<size_t> inMvs;
  // The actions are gathered in creation order and filtered to those placed in the Mvs submenu, so
  // k lines up with the expected table.
  for (size_t i = 0; i < hosts.pointCloud.actions.size(); ++i)
    if (hosts.pointCloud.actions[i].menu == mvs) inMvs.push_back(i);
  ASSERT_EQ(inMvs.size(), std::size(expected));
  for (size_t k = 0; k < inMvs.size(); ++k) {
    const FakePointCloudHost::Action& action = hosts.pointCloud.actions[inMvs[k]];
    SCOPED_TRACE(expected[k].text);
    EXPECT_EQ(action.text, expected[k].text);
    EXPECT_EQ(action.tip, expected[k].tip);
    EXPECT_EQ(action.slot.substr(1), expected[k].slot);  // SLOT() puts a code digit first
    EXPECT_EQ(action.receiver.data(), &results.controller);
    EXPECT_EQ(action.action->parent(), &layer);
    // Each action is triggered once. The controller's count of 7 afterwards shows every trigger
    // reached it once.
    EXPECT_TRUE(hosts.pointCloud.trigger(inMvs[k]));
  }
  EXPECT_EQ(results.controller.calls, 7);
}

}  // namespace
