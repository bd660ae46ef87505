// Stray points: selection by the k-th neighbour's squared distance and
// removal with the threshold taken from the cloud itself.
#include "pointcloud/LayerPointCloud.h"

#include "core/testing/LogCapture.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Third-nearest-neighbour squared distances in this grid are 1 for inner and edge points, 2 for
// the four corners and 100.5 for the raised point; the cases below rely on these values.
class StrayPoints : public ::testing::Test {
 protected:
  // A cloud of exactly these points (no colours needed).
  std::unique_ptr<TestCloud> cloudOf(const std::vector<osg::Vec3>& points, bool editable = true) {
    // Passing editable = false gives a locked layer, which removal may only select in.
    auto cloud = std::make_unique<TestCloud>(true, false, false, editable);
    for (const osg::Vec3& p : points) cloud->addVertex(p, false);
    return cloud;
  }
  // A 10 x 10 grid 1 m apart with one point 10 m above its middle.
  static std::vector<osg::Vec3> gridWithRaisedPoint() {
    std::vector<osg::Vec3> points;
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j) points.emplace_back(float(i), float(j), 0.0f);
    // Centred above the four middle grid points at horizontal squared distance 0.5, so its nearest
    // squared distance is 100 + 0.5.
    points.emplace_back(4.5f, 4.5f, 10.0f);
    return points;
  }
  static std::vector<size_t> selected(const LayerPointCloud& cloud) {
    std::vector<size_t> indices;
    for (size_t i = 0; i < cloud.getSelection().size(); ++i)
      if (cloud.getSelection()[i]) indices.push_back(i);
    return indices;
  }

  // Declared before host because members initialise in declaration order and host is constructed
  // from model.
  FakeLayerModelHost model;
  FakePointCloudHost host{model};
  LogCapture log;
};

}  // namespace

TEST_F(StrayPoints, RemovesTheRaisedPointAndTheFourCorners) {
  const std::vector<osg::Vec3> points = gridWithRaisedPoint();
  auto cloud = cloudOf(points);
  // Logs the threshold taken from the cloud, then drops the raised point and the four corners,
  // keeping the rest in their original order.
  cloud->removeStrayPoints();
  EXPECT_TRUE(log.contains("INFO - distAt95percent = 1"));
  std::vector<osg::Vec3> expected = points;
  expected.pop_back();
  for (const osg::Vec3& corner : {osg::Vec3(0, 0, 0), osg::Vec3(0, 9, 0), osg::Vec3(9, 0, 0), osg::Vec3(9, 9, 0)})
    expected.erase(std::find(expected.begin(), expected.end(), corner));
  EXPECT_EQ(verticesOf(*cloud), expected);
  expectConsistent(*cloud);
}

TEST_F(StrayPoints, SelectionCases) {
  struct Case {
    const char* name;
    std::vector<osg::Vec3> points;
    int neighbours;
    double radius;
    std::vector<size_t> selected;
  };
  // Selection keeps points whose k-th nearest squared distance is at least the radius. With k = 0
  // a point counts itself at distance 0. With fewer points than k, all are selected. A negative k
  // warns and selects nothing.
  const std::vector<Case> cases = {
      // The corners' third nearest other point lies at squared distance 2.
      {"equality selects", gridWithRaisedPoint(), 3, 2.0, {0, 9, 90, 99, 100}},
      {"just above", gridWithRaisedPoint(), 3, 2.0001, {100}},
      {"nearest itself", {{0, 0, 0}, {1, 0, 0}}, 0, 0.0, {0, 1}},
      // Four coincident points far away: each has three others at distance 0.
      {"coincident cluster",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {50, 50, 50}, {50, 50, 50}, {50, 50, 50}, {50, 50, 50}},
       3,
       100.0,
       {}},
      {"fewer points than neighbours", {{0, 0, 0}, {1, 0, 0}}, 3, 1e30, {0, 1}},
      {"negative count", gridWithRaisedPoint(), -1, 0.0, {}},
      {"empty", {}, 3, 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cloud = cloudOf(c.points);
    // Non-empty clouds start fully selected, so each result shows that selectStrayPoints replaces
    // the selection rather than adding to it.
    if (!c.points.empty()) cloud->setSelection(std::vector<bool>(c.points.size(), true));
    cloud->selectStrayPoints(c.neighbours, c.radius);
    EXPECT_EQ(selected(*cloud), c.selected);
    // Selecting never removes or adds vertices.
    EXPECT_EQ(cloud->getVertices()->size(), c.points.size());
  }
  EXPECT_TRUE(log.containsPart("WARN - Neighbour count -1 is negative"));
}

TEST_F(StrayPoints, RemovalKeepsSmallCloudsAndLockedLayers) {
  // With three points, removal neither removes nor selects anything.
  auto few = cloudOf({{0, 0, 0}, {1, 0, 0}, {5, 5, 5}});
  few->removeStrayPoints();
  EXPECT_EQ(few->getVertices()->size(), 3u);
  EXPECT_TRUE(selected(*few).empty());

  // A locked layer keeps all 101 points; removal only selects the same five it would otherwise
  // remove.
  auto locked = cloudOf(gridWithRaisedPoint(), false);
  locked->removeStrayPoints();
  EXPECT_EQ(locked->getVertices()->size(), 101u);
  EXPECT_EQ(selected(*locked), (std::vector<size_t>{0, 9, 90, 99, 100}));

  auto empty = cloudOf({});
  // Cleared so the check sees only this call: an empty cloud logs nothing.
  log.clear();
  empty->removeStrayPoints();
  EXPECT_TRUE(log.lines().isEmpty());
}
