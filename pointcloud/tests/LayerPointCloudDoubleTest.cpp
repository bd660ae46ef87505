/*
 * Checks a point layer that stores double-precision world positions next to its float render
 * vertices. With an offset set on the fake model host, the float vertices are the world positions
 * less that offset, and world reads come back from the doubles. Each test builds FakeHosts before
 * any layer, so the layers find that offset. The tests follow the two arrays through adding,
 * copying, deleting and assigning to confirm that they keep the same length and stay separate.
 */
#include "layers/testing/OpaqueColours.h"
#include "pointcloud/LayerPointCloudDouble.h"

#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

namespace {

// Returns a copy of the layer's world positions, filled through getWorldVertices' output argument.
std::vector<Eigen::Vector3d> worldOf(const LayerSimpleGeometry& layer) {
  std::vector<Eigen::Vector3d> world;
  layer.getWorldVertices(world);
  return world;
}

// Returns a copy of the layer's double array, so later edits to the layer do not change it.
std::vector<osg::Vec3d> doublesOf(const LayerPointCloudDouble& layer) {
  return std::vector<osg::Vec3d>(layer.getDoubleVertices()->begin(), layer.getDoubleVertices()->end());
}

// Offset (1000, 2000, 0) turns world 1000.25 into float 0.25. The world read still gives the exact
// 1000.25, and no point-cloud offset is pushed to the host.
TEST(LayerPointCloudDouble, KeepsTheWorldPointsWhole) {
  FakeHosts hosts;
  hosts.model.setOffset(Eigen::Vector3d(1000, 2000, 0));
  LayerPointCloudDouble layer(true, false, false, true);
  layer.setDoubleVertices(vec3dArray({{1000.25, 2000.5, 3}}), kBlack);
  EXPECT_EQ(verticesOf(layer), (std::vector<osg::Vec3>{{0.25f, 0.5f, 3}}));
  EXPECT_EQ(worldOf(layer), (std::vector<Eigen::Vector3d>{{1000.25, 2000.5, 3}}));
  EXPECT_EQ(trueColorsOf(layer), (std::vector<osg::Vec4ub>{kBlack}));
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
}

// Without an offset the layer does not set one on the model. The float vertex is only the rounded
// 123456.789f, but the world x is the exact double, so world reads come from the doubles.
TEST(LayerPointCloudDouble, NoOffsetStaysUnset) {
  FakeHosts hosts;
  LayerPointCloudDouble layer(true, false, false, true);
  layer.setDoubleVertices(vec3dArray({{123456.789, 1.5, 2}}), kBlack);
  EXPECT_FALSE(hosts.model.offsetSet);
  EXPECT_EQ(verticesOf(layer), (std::vector<osg::Vec3>{{123456.789f, 1.5f, 2}}));
  EXPECT_EQ(worldOf(layer)[0].x(), 123456.789);
}

// A float vertex added under offset 100 is stored as world 101. With its flag set it is shown in
// red.
TEST(LayerPointCloudDouble, PointsAddedOrCopiedAreStoredAsWorldPositions) {
  FakeHosts hosts;
  hosts.model.setOffset(Eigen::Vector3d(100, 0, 0));
  LayerPointCloudDouble layer(true, false, false, true);
  layer.addVertex(osg::Vec3(1, 2, 3), true);
  EXPECT_EQ(doublesOf(layer), (std::vector<osg::Vec3d>{{101, 2, 3}}));
  EXPECT_EQ(shownColorsOf(layer)[0], osg::Vec4ub(255, 0, 0, 255));

  // A float-only cloud's points are shifted by the offset in the same way, so (1, 2, 1) becomes
  // (101, 2, 1).
  auto single = makeCloud(2);  // (0, 0, 0), (1, 2, 1)
  ASSERT_TRUE(layer.copyFrom(single.get()));
  EXPECT_EQ(doublesOf(layer), (std::vector<osg::Vec3d>{{101, 2, 3}, {100, 0, 0}, {101, 2, 1}}));

  LayerPointCloudDouble other(true, false, false, true);
  other.setDoubleVertices(vec3dArray({{100.125, 0.5, 7}}), kBlack);
  ASSERT_TRUE(layer.copyFrom(&other));
  // Copying from another double layer takes its doubles as they are, not its floats plus an
  // offset.
  EXPECT_EQ(doublesOf(layer).back(), osg::Vec3d(100.125, 0.5, 7));  // the other's doubles, whole

  // Through copySelectionTo the target's own addVertex keeps the copy.
  auto target = std::make_shared<LayerPointCloudDouble>(true, false, false, true);
  // Only vertex 1 of the plain cloud is selected, so the target receives just that point, shifted
  // to world 101.
  single->selectOne(1);
  single->copySelectionTo(target);
  EXPECT_EQ(doublesOf(*target), (std::vector<osg::Vec3d>{{101, 2, 1}}));
  // However the points arrived, the world and float arrays keep the same length.
  EXPECT_EQ(worldOf(layer).size(), verticesOf(layer).size());
}

TEST(LayerPointCloudDouble, DeleteIndicesFollowsTheVertices) {
  FakeHosts hosts;
  LayerPointCloudDouble layer(true, false, false, true);
  layer.setDoubleVertices(vec3dArray({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), kBlack);
  // The repeated index 2 and the out-of-range 9 are ignored, so only vertices 0 and 2 go, from
  // both arrays alike.
  layer.deleteIndices({2, 0, 2, 9});
  EXPECT_EQ(doublesOf(layer), (std::vector<osg::Vec3d>{{1, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(verticesOf(layer), (std::vector<osg::Vec3>{{1, 0, 0}, {3, 0, 0}}));

  // With the fourth constructor flag false, deleteIndices leaves both arrays unchanged.
  LayerPointCloudDouble locked(true, false, false, false);
  locked.setDoubleVertices(vec3dArray({{0, 0, 0}}), kBlack);
  locked.deleteIndices({0});
  EXPECT_EQ(doublesOf(locked).size(), 1u);
  EXPECT_EQ(verticesOf(locked).size(), 1u);
}

TEST(LayerPointCloudDouble, AssignFromOnlyFromADoubleLayer) {
  FakeHosts hosts;
  LayerPointCloudDouble layer(true, false, false, true);
  layer.setDoubleVertices(vec3dArray({{5, 5, 5}}), kBlack);
  auto plain = makeCloud(3);
  // A source that is not a double layer is ignored, so the doubles and floats stay as they were.
  layer.assignFrom(plain.get());
  EXPECT_EQ(doublesOf(layer), (std::vector<osg::Vec3d>{{5, 5, 5}}));
  EXPECT_EQ(verticesOf(layer), (std::vector<osg::Vec3>{{5, 5, 5}}));

  LayerPointCloudDouble source(true, false, false, true);
  source.setDoubleVertices(vec3dArray({{1, 2, 3}, {4, 5, 6}}), osg::Vec4ub(9, 9, 9, 255));
  layer.assignFrom(&source);
  EXPECT_EQ(doublesOf(layer), doublesOf(source));
  EXPECT_EQ(verticesOf(layer), verticesOf(source));
  // Later deletions in one leave the other whole.
  source.deleteIndices({0});
  EXPECT_EQ(doublesOf(layer).size(), 2u);
}

}  // namespace
