/*
 * Tests a layer that places each point of a source layer at its true colour, read as a position
 * with one unit per channel step, and that passes selections and deletions back to that source.
 * Each test makes FakeHosts first, so the layer's host calls reach fakes the test can set, such as
 * the running-process flag and the list of added layers. redAndBlue gives a two-point source whose
 * colours become the points (255, 0, 0) and (0, 0, 255).
 */
#include "layers/testing/OpaqueColours.h"
#include "pointcloud/LayerColorSpace.h"

#include "core/testing/LogCapture.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<TestCloud> redAndBlue() {
  auto source = std::make_unique<TestCloud>(true, false, false, true);
  source->addVertex(osg::Vec3(10, 0, 0), false, kRed);
  source->addVertex(osg::Vec3(20, 0, 0), false, kBlue);
  return source;
}

TEST(LayerColorSpace, PointsSitAtTheirColours) {
  FakeHosts hosts;
  // The offset shows that colour positions ignore it: red stays at (255, 0, 0) and does not move
  // to (755, 500, 0).
  hosts.model.setOffset(Eigen::Vector3d(500, 500, 0));  // not applied
  auto source = redAndBlue();
  LayerColorSpace space(source.get(), false, true);
  EXPECT_EQ(verticesOf(space), (std::vector<osg::Vec3>{{255, 0, 0}, {0, 0, 255}}));
  EXPECT_EQ(shownColorsOf(space), (std::vector<osg::Vec4ub>{kRed, kBlue}));
  EXPECT_EQ(trueColorsOf(space), (std::vector<osg::Vec4ub>{kRed, kBlue}));

  // A source without true colours gives an empty layer.
  auto plain = makeCloud(3, {false});
  LayerColorSpace empty(plain.get(), false, true);
  EXPECT_TRUE(verticesOf(empty).empty());
}

TEST(LayerColorSpace, TheCommandAddsItAsTheCurrentLayer) {
  FakeHosts hosts;
  hosts.pointCloud.vertexBuffers = true;
  auto source = redAndBlue();
  // The command is found by name through Qt's meta-object system; it hands the new layer to the
  // host, and the pair's second member, true, adds it as the current layer.
  ASSERT_TRUE(QMetaObject::invokeMethod(source.get(), "createColorSpaceBuddyLayer"));
  ASSERT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
  EXPECT_TRUE(hosts.pointCloud.addedLayers[0].second);
  auto* space = dynamic_cast<LayerColorSpace*>(hosts.pointCloud.addedLayers[0].first.get());
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->getName(), "Color space");
  EXPECT_EQ(space->getSource(), source.get());
  EXPECT_TRUE(space->isDynamic());
  EXPECT_TRUE(space->isEditable());
}

TEST(LayerColorSpace, SelectionIsMirroredToTheSource) {
  FakeHosts hosts;
  auto source = redAndBlue();
  LayerColorSpace space(source.get(), false, true);
  space.selectOne(0);  // the red point
  EXPECT_EQ(source->getSelection(), (std::vector<bool>{true, false}));
  EXPECT_EQ(shownColorsOf(*source)[0], osg::Vec4ub(255, 0, 0, 255));  // tinted red stays red
  EXPECT_EQ(shownColorsOf(*source)[1], kBlue);
}

TEST(LayerColorSpace, DeletionReachesTheSourceUnlessAProcessRuns) {
  FakeHosts hosts;
  LogCapture log;
  auto source = redAndBlue();
  LayerColorSpace space(source.get(), false, true);

  hosts.pointCloud.processRunning = true;
  space.deleteIndices({0});
  EXPECT_EQ(verticesOf(space).size(), 2u);
  EXPECT_EQ(verticesOf(*source).size(), 2u);

  hosts.pointCloud.processRunning = false;
  // Called by name here to show deleteIndices is invokable with a std::vector<size_t>; index 0 is
  // the red point, so the source loses its vertex at (10, 0, 0).
  ASSERT_TRUE(QMetaObject::invokeMethod(&space, "deleteIndices", Q_ARG(std::vector<size_t>, std::vector<size_t>{0})));
  EXPECT_EQ(verticesOf(space), (std::vector<osg::Vec3>{{0, 0, 255}}));
  EXPECT_EQ(verticesOf(*source), (std::vector<osg::Vec3>{{20, 0, 0}}));

  // A source whose points changed since: refused, nothing deleted.
  source->addVertex(osg::Vec3(30, 0, 0));
  // The counts no longer match, 2 in the source against 1 here, so the layer warns and deletes
  // nothing on either side.
  space.deleteIndices({0});
  EXPECT_TRUE(log.containsPart("WARN - The source layer now has 2 points, not the 1 of its colour space"));
  EXPECT_EQ(verticesOf(space).size(), 1u);
  EXPECT_EQ(verticesOf(*source).size(), 2u);
}

TEST(LayerColorSpace, ActsWithoutSourceOnceItIsGone) {
  FakeHosts hosts;
  auto source = redAndBlue();
  LayerColorSpace space(source.get(), false, true);
  // Destroying the source clears the layer's link to it; selection and deletion then act on the
  // layer alone.
  source.reset();
  EXPECT_EQ(space.getSource(), nullptr);
  space.selectAll();
  space.deleteIndices({1});
  EXPECT_EQ(verticesOf(space), (std::vector<osg::Vec3>{{255, 0, 0}}));
  space.update();  // no source: nothing
  EXPECT_EQ(verticesOf(space).size(), 1u);
}

}  // namespace
