// The tie points of a scene against a reference surface: the SRTM grouping
// by nearest reference vertex and the scene's ground-reference pairs.
#include "pointcloud/LayerPointCloud.h"

#include "core/testing/LogCapture.h"
#include "georef/GroundHeightModel.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A gently sloping ground, as an elevation model would give it.
struct SlopedGround : GroundHeightModel {
  // At the reference vertex (10, 10) this gives 100 + 1 + 0.5 = 101.5.
  double getHeight(double x, double y) const override { return 100.0 + 0.1 * x + 0.05 * y; }
};

// The reference layer: the ground sampled every 10 units on a 5 x 5 grid
// from (0, 0).
std::unique_ptr<TestCloud> referenceLayer(const GroundHeightModel& ground) {
  auto layer = std::make_unique<TestCloud>(true, false, false, true);
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 5; ++col) {
      // The grid spans 0 to 40 on both axes, so (10, 10) and (40, 40) are reference vertices.
      const double x = 10.0 * col, y = 10.0 * row;
      layer->addVertex(osg::Vec3(float(x), float(y), float(ground.getHeight(x, y))), false);
    }
  return layer;
}

// Only the position of each tie point is set.
std::shared_ptr<Scene> sceneWithTiePoints(const std::vector<Eigen::Vector3d>& positions) {
  auto scene = std::make_shared<Scene>();
  for (const Eigen::Vector3d& position : positions) {
    TiePoint point;
    point.position = position;
    scene->tiePoints().push_back(point);
  }
  return scene;
}

// A layer holding two earlier points, selected, with normals.
std::unique_ptr<TestCloud> targetLayer() {
  // The two old points are selected, so the tests can see them replaced and the selection cleared.
  auto layer = makeCloud(2, CloudOptions{true, true});
  layer->selectAll();
  return layer;
}

// Every point must have a white backup colour, no selection and a zero normal, and GL_POINTS must
// list index i at place i.
void expectWhiteUnselectedPoints(const LayerPointCloud& layer) {
  const size_t n = layer.getVertices()->size();
  ASSERT_EQ(layer.getBackupColors()->size(), n);
  for (const osg::Vec4ub& color : *layer.getBackupColors()) EXPECT_EQ(color, osg::Vec4ub(255, 255, 255, 255));
  EXPECT_EQ(layer.getSelection(), std::vector<bool>(n, false));
  ASSERT_EQ(layer.getNormals()->size(), n);
  for (const osg::Vec3& normal : *layer.getNormals()) EXPECT_EQ(normal, osg::Vec3(0, 0, 0));
  ASSERT_EQ(layer.getPrimitiveSet(GL_POINTS)->size(), n);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ((*layer.getPrimitiveSet(GL_POINTS))[i], i);
}

class GroundMatching : public ::testing::Test {
 protected:
  FakeHosts hosts;
  LogCapture log;
  SlopedGround ground;
  std::unique_ptr<TestCloud> reference = referenceLayer(ground);
};

}  // namespace

TEST_F(GroundMatching, SrtmMatchPutsOnePointAtTheMeanOfEachGroup) {
  // Three tie points nearest to the reference vertex (10, 10), one nearest
  // to (40, 40); the other reference vertices gain none.
  const auto scene = sceneWithTiePoints({{9, 11, 101}, {11, 9, 103}, {10, 10.5, 105}, {39, 41, 110}});
  auto layer = targetLayer();
  // Group means: x (9 + 11 + 10) / 3 = 10, y (11 + 9 + 10.5) / 3 ≈ 10.1667, z (101 + 103 + 105) /
  // 3 = 103. The single point near (40, 40) stays as it is, and z comes from the tie points, not
  // the reference.
  ASSERT_TRUE(layer->updateSRTMMatch(scene.get(), reference.get()));
  const std::vector<osg::Vec3> vertices = verticesOf(*layer);
  ASSERT_EQ(vertices.size(), 2u);
  EXPECT_NEAR(vertices[0].x(), 10.0f, 1e-5);
  EXPECT_NEAR(vertices[0].y(), 10.1667f, 1e-4);
  EXPECT_NEAR(vertices[0].z(), 103.0f, 1e-5);
  EXPECT_EQ(vertices[1], osg::Vec3(39, 41, 110));
  expectWhiteUnselectedPoints(*layer);
  EXPECT_TRUE(log.contains("INFO - Updating SRTM matching layer"));
  EXPECT_TRUE(log.contains("INFO - srtmVertexArray->size() == 25"));
  EXPECT_TRUE(log.contains("INFO - New vertices = 2"));
}

TEST_F(GroundMatching, SrtmMatchSubtractsTheOffsetFromTheTiePoints) {
  const auto scene = sceneWithTiePoints({{1009, 2011, 151}, {1011, 2009, 153}});
  const Eigen::Vector3d offset(1000, 2000, 50);
  auto layer = targetLayer();
  // After subtracting the offset, the tie points are (9, 11, 101) and (11, 9, 103), whose mean is
  // (10, 10, 102).
  ASSERT_TRUE(layer->updateSRTMMatch(scene.get(), reference.get(), &offset));
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{osg::Vec3(10, 10, 102)}));
}

TEST_F(GroundMatching, MissingInputsEmptyTheLayer) {
  const auto scene = sceneWithTiePoints({{0, 0, 0}});
  const auto noTiePoints = sceneWithTiePoints({});
  auto empty = std::make_unique<TestCloud>(true, false, false, true);
  struct Case {
    const char* name;
    const Scene* scene;
    const LayerSimpleGeometry* reference;
    bool srtmResult;
  };
  // A missing scene or reference layer returns false and no tie points returns true, but all three
  // drop the layer's two old points.
  const Case cases[] = {
      {"no scene", nullptr, reference.get(), false},
      {"no reference layer", scene.get(), nullptr, false},
      {"no tie points", noTiePoints.get(), reference.get(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = targetLayer();
    log.clear();
    EXPECT_EQ(layer->updateSRTMMatch(c.scene, c.reference), c.srtmResult);
    EXPECT_TRUE(layer->getVertices()->empty());
    EXPECT_TRUE(layer->getSelection().empty());
    EXPECT_TRUE(log.contains("INFO - New vertices = 0"));
  }
  // An empty reference array: every tie point is left out with a WARN.
  auto layer = targetLayer();
  // It still returns true, and since no tie point has a nearest vertex, the layer stays empty and
  // a warning is logged.
  EXPECT_TRUE(layer->updateSRTMMatch(scene.get(), empty.get()));
  EXPECT_TRUE(layer->getVertices()->empty());
  EXPECT_TRUE(log.contains("WARN - -1 >= 0"));
}

TEST_F(GroundMatching, GroundReferenceMatchRaisesTheTiePointsByTheirPairs) {
  // Squared horizontal distances 2 and 4 from (10, 10) and 6 from (20, 20):
  // within the default 5.0 only the first two count.
  const auto scene = sceneWithTiePoints({{11, 11, 100}, {12, 10, 104}, {21, 22.2360679, 90}});
  auto layer = targetLayer();
  std::vector<floatIntPair> output;
  // The first two tie points form one pair at (10, 10): 101.5 − (100 + 104) / 2 = −0.5, tagged
  // with tie point 0.
  ASSERT_TRUE(layer->updateGroundReferenceMatch(scene.get(), reference.get(), output));
  const float referenceZ = float(ground.getHeight(10, 10));
  ASSERT_EQ(output.size(), 1u);
  EXPECT_FLOAT_EQ(output[0].first, referenceZ - 102.0f);
  EXPECT_EQ(output[0].second, 0);
  // One vertex per pair, at its tie point raised by the difference.
  const std::vector<osg::Vec3> vertices = verticesOf(*layer);
  ASSERT_EQ(vertices.size(), 1u);
  EXPECT_EQ(vertices[0].x(), 11.0f);
  EXPECT_EQ(vertices[0].y(), 11.0f);
  // Tie point 0 raised by −0.5 gives the vertex (11, 11, 99.5).
  EXPECT_NEAR(vertices[0].z(), 100.0f + output[0].first, 1e-4);
  expectWhiteUnselectedPoints(*layer);
  EXPECT_TRUE(log.contains("INFO - Updating ground reference matching layer"));
  EXPECT_TRUE(log.contains("INFO - New vertices = 1"));

  // A larger radius takes in the third tie point too.
  output.clear();
  ASSERT_TRUE(layer->updateGroundReferenceMatch(scene.get(), reference.get(), output, 7.0));
  ASSERT_EQ(output.size(), 2u);
  EXPECT_EQ(layer->getVertices()->size(), 2u);
  // The third tie point's group is tagged with its index, 2.
  EXPECT_EQ(output[1].second, 2);
}

TEST_F(GroundMatching, GroundReferenceMatchPlacesPointsLessTheOffset) {
  const Eigen::Vector3d offset(1000, 2000, 50);
  const auto scene = sceneWithTiePoints({{1010, 2010, 150}});
  auto layer = targetLayer();
  std::vector<floatIntPair> output;
  // Less the offset, the tie point is (10, 10, 100), so the difference is 101.5 − 100 = 1.5 and
  // the vertex lands at 101.5.
  ASSERT_TRUE(layer->updateGroundReferenceMatch(scene.get(), reference.get(), output, 5.0, &offset));
  ASSERT_EQ(output.size(), 1u);
  const float expectedZ = float(100.0 + output[0].first);
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{osg::Vec3(10, 10, expectedZ)}));
  EXPECT_NEAR(expectedZ, ground.getHeight(10, 10), 1e-4);  // raised onto the reference
}

TEST_F(GroundMatching, GroundReferenceMatchFailsWithoutSceneOrReference) {
  const auto scene = sceneWithTiePoints({{10, 10, 0}});
  auto empty = std::make_unique<TestCloud>(true, false, false, true);
  // A null reference and one without vertices both fail, empty the layer and add no output.
  for (const LayerSimpleGeometry* ref : {static_cast<const LayerSimpleGeometry*>(nullptr),
                                         static_cast<const LayerSimpleGeometry*>(empty.get())}) {
    auto layer = targetLayer();
    std::vector<floatIntPair> output;
    EXPECT_FALSE(layer->updateGroundReferenceMatch(scene.get(), ref, output));
    EXPECT_TRUE(layer->getVertices()->empty());
    EXPECT_TRUE(output.empty());
  }
  auto layer = targetLayer();
  std::vector<floatIntPair> output;
  // A null scene fails the same way and empties the layer.
  EXPECT_FALSE(layer->updateGroundReferenceMatch(nullptr, reference.get(), output));
  EXPECT_TRUE(layer->getVertices()->empty());
}
