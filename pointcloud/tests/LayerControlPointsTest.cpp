// The control-point layer: positions under the world-offset rule, state
// colours, labels, and deletions that reach the batch.
#include "layers/testing/OpaqueColours.h"
#include "pointcloud/LayerControlPoints.h"

#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/tests/FakeLayerBatch.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <osg/Geometry>

namespace {

// Yellow marks the current point and magenta an active point with at least one mark; blue and cyan
// come from the shared opaque colours.
const osg::Vec4ub kYellow(255, 255, 0, 255);
const osg::Vec4ub kMagenta(255, 0, 255, 255);

// Gives the point one view per mark, for image indices from 0, each at image position (10, 20);
// the number of views decides between blue and magenta for an active point.
GroundControlPoint controlPoint(const Eigen::Vector3d& position, const std::string& name, bool active,
                                size_t marks) {
  GroundControlPoint point(position, name, active);
  for (size_t m = 0; m < marks; ++m) point.views.push_back(makeGcpMark(m, Eigen::Vector2d(10, 20)));
  return point;
}

class ControlPointLayer : public ::testing::Test {
 protected:
  // The layer reads its points through the batch, and the fake host reports this batch and this
  // layer as the batch's own; without that last link the layer has no current point, as the colour
  // test shows.
  ControlPointLayer() {
    batch.groundControl = std::make_shared<GroundControl>();
    layer = std::make_unique<LayerControlPoints>(&batch);
    hosts.pointCloud.batch = &batch;
    hosts.pointCloud.batchLayer = layer.get();
  }
  void setPoints(const std::vector<GroundControlPoint>& points) {
    batch.groundControl->points = points;
    batch.groundControl->rebuildNameIndex();
  }
  std::vector<osg::Vec4ub> trueColors() const {
    // Backup colours hold the state colours; a layer without them yields an empty list.
    const osg::Vec4ubArray* colors = layer->getBackupColors();
    return colors ? std::vector<osg::Vec4ub>(colors->begin(), colors->end()) : std::vector<osg::Vec4ub>();
  }

  FakeHosts hosts;
  FakeLayerBatch batch;
  std::unique_ptr<LayerControlPoints> layer;
};

}  // namespace

// The offset is subtracted only when one was set and offset-to-origin is on: (510, 620, 35) minus
// (500, 600, 0) gives (10, 20, 35); otherwise the stored position is used as it is.
TEST_F(ControlPointLayer, PlacesPointsByTheOffsetToOriginSetting) {
  struct Case {
    const char* name;
    bool offsetSet;
    bool offsetToOrigin;
    osg::Vec3 expected;
  };
  const Case cases[] = {
      {"offset subtracted", true, true, osg::Vec3(10, 20, 35)},
      {"setting off", true, false, osg::Vec3(510, 620, 35)},
      {"no offset ever set", false, true, osg::Vec3(510, 620, 35)},
  };
  setPoints({controlPoint({510, 620, 35}, "A", true, 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts.model.offsetSet = c.offsetSet;
    hosts.model.offset = c.offsetSet ? Eigen::Vector3d(500, 600, 0) : Eigen::Vector3d::Zero();
    hosts.pointCloud.offsetToOriginOn = c.offsetToOrigin;
    layer->update();
    ASSERT_EQ(layer->getVertices()->size(), 1u);
    EXPECT_EQ((*layer->getVertices())[0], c.expected);
    EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());  // never sets the offset
  }
}

TEST_F(ControlPointLayer, ColoursByStateWithTheCurrentPointWinning) {
  setPoints({controlPoint({0, 0, 0}, "marked", true, 2), controlPoint({1, 0, 0}, "unmarked", true, 0),
             controlPoint({2, 0, 0}, "inactive", false, 1), controlPoint({3, 0, 0}, "current", false, 0)});
  // Index 3 is current, so it shows yellow although inactive; the others show their state: two
  // marks magenta, no marks blue, inactive cyan.
  batch.currentGcp = 3;
  layer->update();
  EXPECT_EQ(trueColors(), (std::vector<osg::Vec4ub>{kMagenta, kBlue, kCyan, kYellow}));
  // Shown as they are: nothing is selected after an update.
  const osg::Vec4ubArray* shown = layer->getColorArray();
  EXPECT_EQ(std::vector<osg::Vec4ub>(shown->begin(), shown->end()), trueColors());

  // A first mark turns an active point magenta; another current point.
  batch.groundControl->points[1].views.push_back(makeGcpMark(0, Eigen::Vector2d(1, 1)));
  // Point 0 now takes yellow, point 1 with its new mark turns magenta, and point 3 falls back to
  // inactive cyan.
  batch.currentGcp = 0;
  layer->update();
  EXPECT_EQ(trueColors(), (std::vector<osg::Vec4ub>{kYellow, kMagenta, kCyan, kCyan}));

  // A layer no batch owns has no current point.
  hosts.pointCloud.batchLayer = nullptr;
  layer->update();
  EXPECT_EQ(trueColors()[0], kMagenta);
}

TEST_F(ControlPointLayer, LabelsNamedPointsAndDropsTheSelection) {
  setPoints({controlPoint({0, 0, 0}, "P1", true, 0), controlPoint({1, 0, 0}, "", true, 0),
             controlPoint({2, 0, 0}, "P3", true, 0)});
  layer->update();
  // The selection made here is dropped by the next update, which also leaves the layer unmodified.
  layer->selectAll();
  layer->update();
  // Only named points get labels, each keeping its point's index, so the unnamed point 1 is
  // skipped and P3 stays at 2.
  ASSERT_EQ(layer->getLabels().size(), 2u);
  EXPECT_EQ(layer->getLabels()[0].vertexIndex, 0);
  EXPECT_EQ(layer->getLabels()[0].text, "P1");
  EXPECT_EQ(layer->getLabels()[1].vertexIndex, 2);
  EXPECT_EQ(layer->getLabels()[1].text, "P3");
  EXPECT_EQ(layer->getLabelTexts().size(), 2u);
  EXPECT_EQ(layer->getSelection(), std::vector<bool>(3, false));
  EXPECT_EQ(layer->getNumSelected(), 0u);
  EXPECT_FALSE(layer->isModified());

  // Fewer points: the labels follow the set.
  setPoints({controlPoint({0, 0, 0}, "", true, 0)});
  layer->update();
  EXPECT_TRUE(layer->getLabels().empty());
  EXPECT_EQ(layer->getVertices()->size(), 1u);
}

TEST_F(ControlPointLayer, EmptySetGivesAnEmptyLayer) {
  setPoints({controlPoint({0, 0, 0}, "A", true, 0)});
  layer->update();
  // Going from one point to none must clear vertices, the point primitive set and the selection
  // alike.
  setPoints({});
  layer->update();
  EXPECT_EQ(layer->getVertices()->size(), 0u);
  EXPECT_EQ(layer->getPrimitiveSet(GL_POINTS)->size(), 0u);
  EXPECT_TRUE(layer->getSelection().empty());
}

TEST_F(ControlPointLayer, DeletionReachesTheBatchOnlyWhenIdle) {
  setPoints({controlPoint({0, 0, 0}, "A", true, 0), controlPoint({1, 0, 0}, "B", true, 0),
             controlPoint({2, 0, 0}, "C", true, 0)});
  layer->update();

  hosts.pointCloud.processRunning = true;
  layer->deleteIndices({1});
  EXPECT_EQ(layer->getVertices()->size(), 3u);
  EXPECT_TRUE(batch.deletions.empty());

  hosts.pointCloud.processRunning = false;
  // Once idle, the indices go to the batch unchanged and the layer drops its vertex, so C at (2,
  // 0, 0) moves to index 1.
  layer->deleteIndices({1});
  ASSERT_EQ(batch.deletions.size(), 1u);
  EXPECT_EQ(batch.deletions[0], std::vector<size_t>{1});
  ASSERT_EQ(layer->getVertices()->size(), 2u);
  EXPECT_EQ((*layer->getVertices())[1], osg::Vec3(2, 0, 0));
  EXPECT_EQ(batch.groundControl->points.size(), 2u);

  // Without a control-point set, or without a batch: nothing.
  batch.groundControl.reset();
  layer->deleteIndices({0});
  EXPECT_EQ(layer->getVertices()->size(), 2u);
  LayerControlPoints orphan(nullptr);
  orphan.updateFrom(GroundControl());
  orphan.update();
  orphan.deleteIndices({0});
  EXPECT_EQ(batch.deletions.size(), 1u);
}

TEST_F(ControlPointLayer, AnyPointLayerTakesControlPointsAndDropsItsNormals) {
  // updateFrom works on any point layer: five points with normals and a selection are replaced by
  // one point per control point, normals are removed, colours follow the state rules, and
  // selection and point indices are rebuilt for the new count.
  auto cloud = makeCloud(5, CloudOptions{true, true});
  cloud->selectAll();
  GroundControl groundControl;
  groundControl.points = {controlPoint({7, 8, 9}, "N", true, 1)};
  cloud->updateFrom(groundControl);
  ASSERT_EQ(cloud->getVertices()->size(), 1u);
  EXPECT_EQ((*cloud->getVertices())[0], osg::Vec3(7, 8, 9));
  EXPECT_EQ(cloud->getNormals(), nullptr);
  EXPECT_EQ((*cloud->getBackupColors())[0], kMagenta);
  EXPECT_EQ(cloud->getSelection(), std::vector<bool>{false});
  EXPECT_EQ(std::vector<GLuint>(cloud->getPrimitiveSet(GL_POINTS)->begin(), cloud->getPrimitiveSet(GL_POINTS)->end()),
            std::vector<GLuint>{0});
}
