/*
 * Tests the vertex-editing operations of selectable layers: deleting by index, by flag and by
 * selection, and cutting triangles along a region polygon. Each test keeps a FakeLayerModelHost
 * alive, which counts selection-change notifications, and builds a TestSelectableLayer. After
 * editing it, the test checks that the vertices, the per-vertex arrays, the selection, the
 * GL_TRIANGLES and GL_POINTS index lists and the vertex labels were all renumbered together.
 * Helpers read the triangle list back as index triples and measure winding, so cuts can be checked
 * to keep triangles counter-clockwise. The last test runs seeded random deletions and cuts on a
 * grid and rechecks every array after each round.
 */
#include "core/testing/LogCapture.h"
#include "layers/ScreenSearch.h"
#include "layers/TextLabel.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestSelectableLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

using Triangles = std::vector<std::array<unsigned, 3>>;

// Reads the GL_TRIANGLES list as triples and returns an empty list when the layer has none.
// Because of the i + 2 < size test, trailing indices that do not make a full triple are left out.
Triangles editedTrianglesOf(SelectableGeometry& layer) {
  Triangles out;
  const osg::DrawElementsUInt* t = layer.getPrimitiveSet(GL_TRIANGLES);
  if (!t) return out;
  for (size_t i = 0; i + 2 < t->size(); i += 3) out.push_back({(*t)[i], (*t)[i + 1], (*t)[i + 2]});
  return out;
}

// Twice the signed area of the triangle in x and y.
float signedArea(const osg::Vec3Array& v, const std::array<unsigned, 3>& t) {
  // Both edges start at corner 0 and z is ignored, so the result is positive for counter-clockwise
  // order seen from +z. For (0,0), (1,0), (0,1) it is 1·1 − 0·0 = 1.
  const osg::Vec3 a = v[t[1]] - v[t[0]], b = v[t[2]] - v[t[0]];
  return a.x() * b.y() - a.y() * b.x();
}

// The four-vertex example: a unit square of two triangles, a point list and
// labels on vertices 1 and 3.
std::unique_ptr<TestSelectableLayer> squareMesh(bool editable = true) {
  // The first option is the editable flag; DeleteIndicesEdgeCases passes false to check that edits
  // do nothing.
  auto layer = std::make_unique<TestSelectableLayer>(TestSelectableLayer::Options{editable, true, false, GL_TRIANGLES});
  const osg::Vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const osg::Vec3& c : corners) layer->addVertex(c, false);
  // Adds the GL_POINTS list beside the triangles, so deletions must renumber both lists.
  // DeletingVertexOneOfTheSquare expects it to hold 0, 1, 2 after one vertex goes.
  layer->getOrCreatePoints();
  layer->addTriangle(0, 1, 2);
  layer->addTriangle(0, 2, 3);
  layer->addLabel(VertexLabel(1, "one"));
  layer->addLabel(VertexLabel(3, "three"));
  return layer;
}

// Wraps the corners in a vertex array, the form the cut and region-selection calls take.
osg::ref_ptr<osg::Vec3Array> polygon(std::initializer_list<osg::Vec3> corners) { return new osg::Vec3Array(corners.begin(), corners.end()); }

}  // namespace

// Deleting vertex 1 shifts the indices above it down by one (2 → 1, 3 → 2). Triangle (0,1,2) used
// vertex 1 and is dropped, and (0,2,3) becomes (0,1,2). The label on 1 is removed, while "three"
// moves to index 2 with its text node placed at (0,1,0). The selection shrinks to three entries
// and one selection change is counted.
TEST(SelectableGeometryEdit, DeletingVertexOneOfTheSquare) {
  FakeLayerModelHost host;
  auto layer = squareMesh();
  layer->deleteIndices({1});
  EXPECT_EQ(layer->getVertices()->size(), 3u);
  EXPECT_EQ(editedTrianglesOf(*layer), (Triangles{{0, 1, 2}}));
  const osg::DrawElementsUInt* points = layer->getPrimitiveSet(GL_POINTS);
  EXPECT_EQ(std::vector<unsigned>(points->begin(), points->end()), (std::vector<unsigned>{0, 1, 2}));
  ASSERT_EQ(layer->getLabels().size(), 1u);
  EXPECT_EQ(layer->getLabels()[0].vertexIndex, 2);
  EXPECT_EQ(layer->getLabels()[0].text, "three");
  EXPECT_EQ(layer->getLabelTexts()[0]->getPosition(), osg::Vec3(0, 1, 0));
  EXPECT_EQ(layer->getSelectionSize(), 3u);
  EXPECT_EQ(host.selectionChangedCount, 1);
}

TEST(SelectableGeometryEdit, DeleteIndicesEdgeCases) {
  FakeLayerModelHost host;
  {
    auto layer = squareMesh();
    // An empty index list deletes nothing; the host's count of selection changes is still exactly
    // one.
    layer->deleteIndices({});
    EXPECT_EQ(layer->getVertices()->size(), 4u);
    EXPECT_EQ(editedTrianglesOf(*layer).size(), 2u);
    EXPECT_EQ(layer->getLabelTexts().size(), 2u);
    EXPECT_EQ(host.selectionChangedCount, 1);
  }
  {
    LogCapture log;
    auto layer = squareMesh();
    layer->addLabel(VertexLabel(9, "outside"));
    // The repeated 3 removes only one vertex, and 17, beyond the four vertices, is only reported
    // in the warning. The label on 3 goes, while the out-of-range label on 9 keeps its index.
    layer->deleteIndices({3, 3, 17});
    EXPECT_TRUE(log.containsPart("WARN - deleteIndices: 1 indices beyond the 4 vertices"));
    EXPECT_EQ(layer->getVertices()->size(), 3u);
    ASSERT_EQ(layer->getLabels().size(), 2u);
    EXPECT_EQ(layer->getLabels()[1].vertexIndex, 9);  // outside: stays as it was
  }
  {
    // On a layer built as not editable, every delete and cut path listed here, including a Cut
    // region selection, leaves vertices, triangles and labels untouched.
    auto layer = squareMesh(false);
    layer->selectAll();
    layer->deleteSelection();
    layer->deleteIndices({0});
    layer->deleteByFlag({true, true, true, true});
    layer->cutIndices(polygon({{-1, -1, 0}, {0.5f, -1, 0}, {0.5f, 2, 0}}), osg::Matrixd(), {0});
    layer->selectRegion(polygon({{-1, -1, 0}, {0.5f, -1, 0}, {0.5f, 2, 0}}), osg::Matrixd(), Selection::Cut);
    EXPECT_EQ(layer->getVertices()->size(), 4u);
    EXPECT_EQ(editedTrianglesOf(*layer).size(), 2u);
    EXPECT_EQ(layer->getLabels().size(), 2u);
  }
}

// A true flag deletes its vertex. Removing vertex 1 also removes 11 from the "Class" attribute,
// drops the label "one" and moves the label on 3 to index 2.
TEST(SelectableGeometryEdit, DeleteByFlagKeepsAttributesAndLabelsInStep) {
  FakeLayerModelHost host;
  auto layer = squareMesh();
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign({10, 11, 12, 13});
  layer->getVertexAttributes().add("Class", classes);
  layer->deleteByFlag({false, true, false, false});
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{10, 12, 13}));
  ASSERT_EQ(layer->getLabels().size(), 1u);
  EXPECT_EQ(layer->getLabels()[0].vertexIndex, 2);

  LogCapture log;
  // Two flags for three vertices are rejected with a warning. The one triangle left from the first
  // deletion, (0,2,3) renumbered to (0,1,2), survives.
  layer->deleteByFlag({true, false});
  EXPECT_TRUE(log.containsPart("WARN - deleteByFlag: 2 flags for 3 vertices"));
  EXPECT_EQ(layer->getVertices()->size(), 3u);
  EXPECT_EQ(editedTrianglesOf(*layer).size(), 1u);
}

// Cutting one triangle along a region removes the corners inside it and adds a vertex where the
// outline crosses each edge. One corner inside gives 3 − 1 + 2 = 4 vertices and a four-sided
// remainder split into two triangles. Two corners inside give 3 − 2 + 2 = 3 vertices and one
// triangle. An outline that crosses no edge leaves everything as it was, and a region covering all
// three corners removes the whole triangle.
TEST(SelectableGeometryEdit, CuttingOneTriangle) {
  FakeLayerModelHost host;
  const osg::Matrixd identity;
  struct Case {
    const char* name;
    osg::ref_ptr<osg::Vec3Array> region;
    size_t vertices;   // after the cut
    size_t triangles;  // after the cut
  };
  // Triangle (0, 0), (1, 0), (0, 1), counter-clockwise.
  const Case cases[] = {
      {"one corner inside", polygon({{-1, -1, 0}, {1.5f, -1, 0}, {-1, 1.5f, 0}}), 4, 2},
      {"two corners inside", polygon({{1.5f, -1, 0}, {3, -1, 0}, {-1, 3, 0}, {-1, 1.5f, 0}}), 3, 1},
      {"outline crossing no corner", polygon({{0.2f, 0.2f, 0}, {0.3f, 0.2f, 0}, {0.3f, 0.3f, 0}}), 3, 1},
      {"all inside", polygon({{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}}), 0, 0},
  };
  // The selection is expected to match the new vertex count, and every remaining triangle must
  // keep positive signed area.
  for (const Case& c : cases) {
    TestSelectableLayer layer(TestSelectableLayer::Options{true, true, false, GL_TRIANGLES});
    layer.addVertex(osg::Vec3(0, 0, 0), false);
    layer.addVertex(osg::Vec3(1, 0, 0), false);
    layer.addVertex(osg::Vec3(0, 1, 0), false);
    layer.addTriangle(0, 1, 2);
    layer.selectRegion(c.region, identity, Selection::Cut);
    EXPECT_EQ(layer.getVertices()->size(), c.vertices) << c.name;
    EXPECT_EQ(editedTrianglesOf(layer).size(), c.triangles) << c.name;
    EXPECT_EQ(layer.getSelectionSize(), c.vertices) << c.name;
    for (const auto& t : editedTrianglesOf(layer)) EXPECT_GT(signedArea(*layer.getVertices(), t), 0.0f) << c.name;
  }
}

// The surviving vertices keep their order, and the crossing vertices are appended after them. So
// old 1, 2, 3 become 0, 1, 2, and the crossings on edges 0-1 and 0-2 become 3 and 4. The crossing
// on edge 0-1 lies halfway along it, so its colour is interpolated to (200 + 100) / 2 = 150. The
// test expects only the two surviving corners of the cut triangle to end up selected.
TEST(SelectableGeometryEdit, CutOneCornerInsideSplitsInTheOrderGiven) {
  FakeLayerModelHost host;
  TestSelectableLayer layer(TestSelectableLayer::Options{true, true, false, GL_TRIANGLES});
  layer.addVertex(osg::Vec3(0, 0, 0), false, osg::Vec4ub(200, 0, 0, 255));
  layer.addVertex(osg::Vec3(1, 0, 0), false, osg::Vec4ub(100, 0, 0, 255));
  layer.addVertex(osg::Vec3(0, 1, 0), false, osg::Vec4ub(100, 0, 0, 255));
  layer.addVertex(osg::Vec3(5, 5, 0), false);  // untouched
  layer.addTriangle(0, 1, 2);
  // The outline crosses edge 0-1 at x = 0.5 and edge 0-2 at y = 0.5.
  layer.cutIndices(polygon({{-1, -1, 0}, {0.5f, -1, 0}, {0.5f, 0.5f, 0}, {-1, 0.5f, 0}}), osg::Matrixd(), {0});
  // Old 1, 2, 3 become 0, 1, 2; X1 (edge 0-1) is 3, X2 (edge 0-2) is 4.
  EXPECT_EQ(editedTrianglesOf(layer), (Triangles{{3, 0, 1}, {1, 4, 3}}));
  const osg::Vec3Array& v = *layer.getVertices();
  EXPECT_EQ(v[3], osg::Vec3(0.5f, 0, 0));
  EXPECT_EQ(v[4], osg::Vec3(0, 0.5f, 0));
  EXPECT_EQ((*layer.getColorArray())[3], osg::Vec4ub(150, 0, 0, 255));
  EXPECT_EQ(layer.getSelection(), (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(host.selectionChangedCount, 1);
}

// A one-point region crosses no edge. The cut logs a warning and falls back to the edge midpoints
// (0.8/2 = 0.4 on each edge), removes vertex 0 and appends the two new vertices at 2 and 3.
TEST(SelectableGeometryEdit, ClickCutFindsNoCrossingAndCutsHalfway) {
  FakeLayerModelHost host;
  LogCapture log;
  TestSelectableLayer layer(TestSelectableLayer::Options{true, true, false, GL_TRIANGLES});
  layer.addVertex(osg::Vec3(0, 0, 0), false);
  layer.addVertex(osg::Vec3(0.8f, 0, 0), false);
  layer.addVertex(osg::Vec3(0, 0.8f, 0), false);
  layer.addTriangle(0, 1, 2);
  layer.cutRegion(polygon({{0.001f, 0.001f, 0}}), osg::Matrixd());
  EXPECT_TRUE(log.contains("WARN - Couldn't find edge intersection!!!"));
  ASSERT_EQ(layer.getVertices()->size(), 4u);
  EXPECT_EQ((*layer.getVertices())[2], osg::Vec3(0.4f, 0, 0));
  EXPECT_EQ((*layer.getVertices())[3], osg::Vec3(0, 0.4f, 0));
}

// The default options give a point layer with no triangles, so cutRegion removes nothing, even
// though the vertex lies inside the region, and sends no selection change.
TEST(SelectableGeometryEdit, CutOnAPointLayerChangesNothing) {
  FakeLayerModelHost host;
  TestSelectableLayer layer;
  layer.addVertex(osg::Vec3(0, 0, 0), false);
  layer.cutRegion(polygon({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}), osg::Matrixd());
  EXPECT_EQ(layer.getVertices()->size(), 1u);
  EXPECT_EQ(host.selectionChangedCount, 0);
}

// Builds a 20 × 20 grid spaced 0.1 apart from −1 to 0.9, with two triangles per cell, colours,
// normals, texture coordinates and a "Class" attribute. The generator is seeded, so every run sees
// the same deletions and cuts.
TEST(SelectableGeometryEdit, RandomDeletionsAndCutsKeepEverythingInStep) {
  FakeLayerModelHost host;
  std::mt19937 random(20261213);
  TestSelectableLayer layer(TestSelectableLayer::Options{true, true, true, GL_TRIANGLES});
  layer.getOrCreateTexCoords();
  auto classes = MyDynamicTypes::makeDynamicVector();
  layer.getVertexAttributes().add("Class", classes);
  constexpr int kSide = 20;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      layer.addVertex(osg::Vec3(x / 10.0f - 1, y / 10.0f - 1, 0), false,
                      osg::Vec4ub(x * 10, y * 10, 0, 255), osg::Vec3(0, 0, 1), osg::Vec2(x, y));
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      const unsigned i = y * kSide + x;
      layer.addTriangle(i, i + 1, i + kSide + 1);
      layer.addTriangle(i, i + kSide + 1, i + kSide);
    }
  // Puts 30 labels on every 13th vertex, 0 to 377, each with a distinct text so the text can serve
  // as a map key below.
  for (int i = 0; i < 30; ++i) layer.addLabel(VertexLabel(i * 13, "L" + std::to_string(i)));
  // Label text per vertex position, to check that labels follow their vertex.
  std::map<std::string, osg::Vec3> labelPositions;
  // Records where each label starts, so the test can later check that the label still sits on that
  // vertex after renumbering.
  for (const VertexLabel& l : layer.getLabels()) labelPositions[l.text] = (*layer.getVertices())[l.vertexIndex];

  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  std::vector<osg::Vec3> removedPositions;  // grid points are distinct
  for (int round = 0; round < 12; ++round) {
    const size_t count = layer.getVertices()->size();
    if (count == 0) break;
    std::set<size_t> removed;
    // Even rounds delete five random indices, which may repeat. Odd rounds cut a small four-sided
    // region about 0.28 wide around a random centre.
    if (round % 2 == 0) {
      std::vector<size_t> indices;
      for (int k = 0; k < 5; ++k) indices.push_back(random() % count);
      removed.insert(indices.begin(), indices.end());
      // Positions are read before the call because deleteIndices renumbers the vertices. Vertices
      // removed by cuts are not recorded.
      for (size_t i : removed) removedPositions.push_back((*layer.getVertices())[i]);
      layer.deleteIndices(indices);
    } else {
      const float cx = coordinate(random), cy = coordinate(random);
      layer.cutRegion(polygon({{cx - 0.15f, cy - 0.12f, 0}, {cx + 0.13f, cy - 0.14f, 0}, {cx + 0.11f, cy + 0.16f, 0},
                               {cx - 0.12f, cy + 0.1f, 0}}),
                      osg::Matrixd());
    }
    // After every round, each per-vertex array and the selection must have exactly as many entries
    // as there are vertices.
    const size_t n = layer.getVertices()->size();
    EXPECT_EQ(layer.getColorArray()->size(), n);
    EXPECT_EQ(layer.getNormals()->size(), n);
    EXPECT_EQ(layer.getTexCoords()->size(), n);
    EXPECT_EQ(layer.getVertexAttributeVector("Class")->size(), n);
    EXPECT_EQ(layer.getSelectionSize(), n);
    // No triangle may point past the end of the vertex array or at a position that was deleted.
    for (const auto& t : editedTrianglesOf(layer))
      for (unsigned c : t) {
        ASSERT_LT(c, n);
        const osg::Vec3& corner = (*layer.getVertices())[c];
        EXPECT_TRUE(std::find(removedPositions.begin(), removedPositions.end(), corner) == removedPositions.end());
      }
    // Every remaining label must still point at a vertex in range, at the position recorded for
    // its text.
    for (const VertexLabel& l : layer.getLabels()) {
      ASSERT_LT(size_t(l.vertexIndex), n);
      EXPECT_EQ((*layer.getVertices())[l.vertexIndex], labelPositions[l.text]) << l.text;
    }
  }
}
