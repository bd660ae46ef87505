// Normal-aware smoothing of clouds with normals.
#include "layers/SelectableGeometry.h"

#include "core/testing/LogCapture.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestSelectableLayer.h"

#include <gtest/gtest.h>

namespace {

// A 5 x 5 patch of unit spacing at height 0 with upright normals; vertex 12
// is the centre.
std::unique_ptr<TestSelectableLayer> flatPatch(bool withNormals = true) {
  // The third option follows withNormals, so flatPatch(false) builds the same grid but with no
  // normals for the smoothing to use.
  auto layer = std::make_unique<TestSelectableLayer>(TestSelectableLayer::Options{true, true, withNormals, GL_POINTS});
  // Rows set y and columns set x, so vertex r*5+c sits at (c, r, 0). The centre (2, 2) is 2*5+2 =
  // 12, and its right-hand neighbour (3, 2) is 13.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) layer->addVertex(osg::Vec3(float(c), float(r), 0), false, osg::Vec4ub(0, 0, 0, 255),
                                                 osg::Vec3(0, 0, 1));
  return layer;
}

// Copies the vertex values, so a later comparison against the live array sees any move the
// smoothing made.
std::vector<osg::Vec3> positions(SelectableGeometry& layer) {
  return std::vector<osg::Vec3>(layer.getVertices()->begin(), layer.getVertices()->end());
}

// Both passes run on a flat patch with upright normals. No point is offset from its neighbours'
// plane, so none is moved, removed or selected.
TEST(Smart3dSmoothing, APlaneStaysAsItIs) {
  FakeLayerModelHost host;
  auto layer = flatPatch();
  const std::vector<osg::Vec3> before = positions(*layer);
  LogCapture log;
  layer->smart3dSmoothing(10, 1.0, false);
  EXPECT_EQ(positions(*layer), before);
  EXPECT_TRUE(log.contains("INFO - Filtering points"));
  EXPECT_TRUE(log.contains("INFO - Removed 0 noisey points"));
  layer->smart3dSmoothing2(10, 45, true);
  EXPECT_EQ(positions(*layer), before);
  EXPECT_EQ(layer->getNumSelected(), 0u);
}

TEST(Smart3dSmoothing, ALiftedPointIsDeletedWithItsLabelAndAttributes) {
  FakeLayerModelHost host;
  auto layer = flatPatch();
  (*layer->getVertices())[12].z() = 2;
  // The centre now stands 2 above its neighbours' plane, more than the threshold 1.0, so it is
  // deleted. The label on vertex 13 must then follow its vertex down to index 12.
  layer->addLabel(VertexLabel(12, "lifted"));
  layer->addLabel(VertexLabel(13, "flat"));
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign(25, 2);
  (*classes)[12] = 7;
  ASSERT_TRUE(layer->addVertexAttribute("Class", classes));
  LogCapture log;
  layer->smart3dSmoothing(10, 1.0, false);
  ASSERT_EQ(layer->getVertices()->size(), 24u);
  for (const osg::Vec3& v : *layer->getVertices()) EXPECT_EQ(v.z(), 0);  // the flat points keep their place
  // The attribute vector shrinks with the vertices: the lone 7 at index 12 goes, leaving 24 twos.
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), std::vector<unsigned char>(24, 2));
  ASSERT_EQ(layer->getLabels().size(), 1u);
  EXPECT_EQ(layer->getLabels()[0].text, "flat");
  EXPECT_EQ(layer->getLabels()[0].vertexIndex, 12);
  // The selection flags are resized to the new vertex count as well.
  EXPECT_EQ(layer->getSelection().size(), 24u);
  EXPECT_TRUE(log.contains("INFO - Removed 1 noisey points"));
}

TEST(Smart3dSmoothing, AMedianOffsetOfExactlyTheThresholdIsNotNoisy) {
  FakeLayerModelHost host;
  auto layer = flatPatch();
  (*layer->getVertices())[12].z() = -1;
  // Lowered by exactly 1.0, the centre's median offset equals the threshold. It is kept and pulled
  // back to z = 0, not deleted.
  layer->smart3dSmoothing(10, 1.0, false);
  ASSERT_EQ(layer->getVertices()->size(), 25u);
  EXPECT_EQ((*layer->getVertices())[12].z(), 0);  // moved onto the plane
}

TEST(Smart3dSmoothing, NormalsChangeOnlyWhenAsked) {
  FakeLayerModelHost host;
  for (bool smoothNormals : {false, true}) {
    SCOPED_TRACE(smoothNormals);
    auto layer = flatPatch();
    (*layer->getNormals())[12] = osg::Vec3(0, 1, 1);
    // Each run gives the centre the same tilted normal; only the third argument decides whether
    // normals are rewritten.
    layer->smart3dSmoothing(10, 1.0, smoothNormals);
    const osg::Vec3 normal = (*layer->getNormals())[12];
    if (smoothNormals) {
      // The mean of the neighbours' normals, some of them smoothed already.
      EXPECT_NEAR(normal.length(), 1, 1e-6);
      // With smoothing, the centre's normal comes out unit length and nearly upright, since every
      // neighbour's normal points up.
      EXPECT_NEAR(normal.z(), 1, 0.01);
    } else {
      // Without smoothing, the unnormalised (0, 1, 1) stays exactly as set.
      EXPECT_EQ(normal, osg::Vec3(0, 1, 1));
    }
  }
}

TEST(Smart3dSmoothing, WithoutNormalsOrNeighboursNothingChanges) {
  FakeLayerModelHost host;
  {
    LogCapture log;
    auto layer = flatPatch(false);
    (*layer->getVertices())[12].z() = 2;
    // Without normals, neither pass moves or deletes the lifted point. Each call logs the same
    // INFO line once, hence the count of 2.
    layer->smart3dSmoothing(10, 1.0, false);
    layer->smart3dSmoothing2(10, 45, false);
    EXPECT_EQ(layer->getVertices()->size(), 25u);
    EXPECT_EQ((*layer->getVertices())[12].z(), 2);
    EXPECT_EQ(log.lines().count("INFO - Layer need normals to perform smart3dSmoothing"), 2);
  }
  LogCapture log;
  auto layer = flatPatch();
  (*layer->getVertices())[12].z() = 2;
  // Zero neighbours give a WARN and no move, even when normals are present.
  layer->smart3dSmoothing(0, 1.0, false);
  EXPECT_EQ((*layer->getVertices())[12].z(), 2);
  EXPECT_TRUE(log.containsPart("WARN - "));
}

// Point 1 has a zero normal. Point 0's only neighbour is point 1, whose normals sum to zero, so
// point 0 stays at z = 5. Point 1 is moved onto the plane through (0, 0, 5) with normal (0, 0, 1).
// Its offset of 5 is below the threshold 10, so nothing is deleted.
TEST(Smart3dSmoothing, NeighbourNormalsSummingToZeroLeaveThePointAlone) {
  FakeLayerModelHost host;
  auto layer = std::make_unique<TestSelectableLayer>(TestSelectableLayer::Options{true, true, true, GL_POINTS});
  layer->addVertex(osg::Vec3(0, 0, 5), false, osg::Vec4ub(0, 0, 0, 255), osg::Vec3(0, 0, 1));
  layer->addVertex(osg::Vec3(1, 0, 0), false, osg::Vec4ub(0, 0, 0, 255), osg::Vec3(0, 0, 0));
  layer->smart3dSmoothing(1, 10.0, false);
  ASSERT_EQ(layer->getVertices()->size(), 2u);
  EXPECT_EQ((*layer->getVertices())[1].z(), 5);  // moved along the other's normal
  EXPECT_EQ((*layer->getVertices())[0].z(), 5);
}

// Each case lifts the centre to 0.5, gives it its own normal and passes 45 as the angle. An
// agreeing centre is moved onto the plane. One facing away from all 10 neighbours is selected as
// an outlier and left at 0.5. With only 1 or 2 neighbours, the same centre is neither selected nor
// moved. Outliers are only selected: no vertex is deleted and no normal changes.
TEST(Smart3dSmoothing2, AgreementCounts) {
  FakeLayerModelHost host;
  struct Case {
    const char* name;
    int neighbours;
    osg::Vec3 centreNormal;
    bool outlier;
    float centreZ;  // after smoothing, lifted to 0.5 before
  };
  const Case cases[] = {
      {"agreeing with its neighbours", 10, {0, 0, 1}, false, 0},
      {"facing away from all: 1 of 3 agrees", 10, {0, 0, -1}, true, 0.5f},
      {"1 neighbour needs 1 agreeing point", 1, {0, 0, -1}, false, 0.5f},
      {"2 neighbours need 1 agreeing point", 2, {0, 0, -1}, false, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = flatPatch();
    (*layer->getVertices())[12].z() = 0.5f;
    (*layer->getNormals())[12] = c.centreNormal;
    // Vertex 0 is expected to be unselected afterwards, so the pass replaces the selection rather
    // than adding to it.
    layer->selectOne(0);  // the earlier selection is replaced
    layer->smart3dSmoothing2(c.neighbours, 45, false);
    std::vector<bool> expected(25, false);
    expected[12] = c.outlier;
    EXPECT_EQ(layer->getSelection(), expected);
    EXPECT_FLOAT_EQ((*layer->getVertices())[12].z(), c.centreZ);
    EXPECT_EQ((*layer->getNormals())[12], c.centreNormal);
    EXPECT_EQ(layer->getVertices()->size(), 25u);
  }
}

TEST(Smart3dSmoothing2, AMaskLimitsTheMovedPoints) {
  FakeLayerModelHost host;
  auto layer = flatPatch();
  (*layer->getVertices())[12].z() = 0.5f;
  (*layer->getVertices())[6].z() = 0.5f;
  // Vertices 6 and 12 are both lifted, but the mask admits only 12. It moves to 0, while 6 keeps
  // 0.5.
  std::vector<bool> mask(25, false);
  mask[12] = true;
  layer->smart3dSmoothing2(10, 45, true, &mask);
  EXPECT_EQ((*layer->getVertices())[12].z(), 0);
  EXPECT_EQ((*layer->getVertices())[6].z(), 0.5f);
}

}  // namespace
