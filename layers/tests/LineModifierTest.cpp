/*
 * Checks that LineModifier turns its list of LineArrays polylines into one unlit osg::Geometry
 * with per-vertex colours and a single GL_LINES DrawElementsUInt of vertex pairs. The helper
 * line() builds a polyline along the x axis and drawn() reads back what the geometry would draw. A
 * list assigned straight to `lines` is drawn only after update(), while setLines() shows its list
 * at once. Rebuilds keep the vertex and colour arrays and replace the index set, and the static
 * helpers copy or count polylines without touching any geometry.
 */
#include "layers/LineModifier.h"

#include "layers/testing/OpaqueColours.h"

#include <gtest/gtest.h>

#include <osg/Geometry>
#include <osg/StateSet>

#include <string>
#include <vector>

namespace {

// A polyline of vertices at x = first, first + 1, ... and the given colours.
LineArrays line(float first, int vertexCount, std::vector<osg::Vec4ub> colors = {}) {
  // Colours are appended as given, so a polyline may hold fewer or more colours than vertices; the
  // cases below rely on that.
  LineArrays l;
  for (int i = 0; i < vertexCount; ++i) l.vertices->push_back(osg::Vec3(first + i, 0, 0));
  for (const osg::Vec4ub& c : colors) l.colors->push_back(c);
  return l;
}

// The drawn state of the geometry: vertex x positions, vertex colours and line indices.
struct Drawn {
  std::vector<float> xs;
  std::vector<osg::Vec4ub> colors;
  std::vector<unsigned> indices;
};

// Expects exactly one primitive set. The indices stay empty when it is not a DrawElementsUInt, so
// an index check then fails instead of reading a wrong type.
Drawn drawn(LineModifier& modifier) {
  osg::Geometry* geometry = modifier.getGeometry();
  Drawn result;
  const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
  const auto* colors = dynamic_cast<const osg::Vec4ubArray*>(geometry->getColorArray());
  for (const osg::Vec3& v : *vertices) result.xs.push_back(v.x());
  result.colors.assign(colors->begin(), colors->end());
  EXPECT_EQ(geometry->getNumPrimitiveSets(), 1u);
  const auto* set = dynamic_cast<const osg::DrawElementsUInt*>(geometry->getPrimitiveSet(0));
  EXPECT_NE(set, nullptr);
  if (set) {
    EXPECT_EQ(set->getMode(), static_cast<GLenum>(GL_LINES));
    result.indices.assign(set->begin(), set->end());
  }
  return result;
}

}  // namespace

TEST(LineModifier, BuildsOneUnlitGeometry) {
  osg::ref_ptr<LineModifier> modifier = new LineModifier;
  ASSERT_EQ(modifier->getNumDrawables(), 1u);
  osg::Geometry* geometry = modifier->getGeometry();
  ASSERT_EQ(modifier->getDrawable(0), geometry);
  EXPECT_EQ(geometry->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
  EXPECT_EQ(geometry->getColorArray()->getBinding(), osg::Array::BIND_PER_VERTEX);
  EXPECT_EQ(geometry->getVertexArray()->getNumElements(), 0u);
  EXPECT_TRUE(modifier->lines.empty());
}

// Worked case "one vertex between two polylines": the vertices 0, 1 | 5 | 10, 11 get indices 0, 1
// | 2 | 3, 4, so the segments are (0, 1) and (3, 4). Vertex 2 stays in the arrays but no index
// names it. Missing colours come out black, and a single colour is spread over the whole polyline.
TEST(LineModifier, UpdateDrawsEachPolylineAsSegments) {
  struct Case {
    const char* name;
    std::vector<LineArrays> lines;
    std::vector<float> xs;
    std::vector<osg::Vec4ub> colors;
    std::vector<unsigned> indices;
  };
  const std::vector<Case> cases = {
      {"no polylines", {}, {}, {}, {}},
      {"empty polyline", {line(0, 0)}, {}, {}, {}},
      {"one vertex: no segment, no index", {line(0, 1, {kRed})}, {0}, {kRed}, {}},
      {"three vertices", {line(0, 3, {kRed, kRed, kRed})}, {0, 1, 2}, {kRed, kRed, kRed}, {0, 1, 1, 2}},
      {"one colour for all", {line(0, 3, {kGreen})}, {0, 1, 2}, {kGreen, kGreen, kGreen}, {0, 1, 1, 2}},
      {"two colours, three vertices", {line(0, 3, {kRed, kGreen})}, {0, 1, 2}, {kRed, kGreen, kBlack}, {0, 1, 1, 2}},
      {"no colours", {line(0, 2)}, {0, 1}, {kBlack, kBlack}, {0, 1}},
      {"two polylines are not joined",
       {line(0, 3), line(10, 2)},
       {0, 1, 2, 10, 11},
       {kBlack, kBlack, kBlack, kBlack, kBlack},
       {0, 1, 1, 2, 3, 4}},
      {"one vertex between two polylines",
       {line(0, 2), line(5, 1), line(10, 2)},
       {0, 1, 5, 10, 11},
       {kBlack, kBlack, kBlack, kBlack, kBlack},
       {0, 1, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh modifier for each case, so no arrays are left over from an earlier case.
    osg::ref_ptr<LineModifier> modifier = new LineModifier;
    modifier->lines = c.lines;
    modifier->update();
    const Drawn result = drawn(*modifier);
    EXPECT_EQ(result.xs, c.xs);
    EXPECT_EQ(result.colors, c.colors);
    EXPECT_EQ(result.indices, c.indices);
  }
}

TEST(LineModifier, RebuildReusesTheArraysAndReplacesTheIndexSet) {
  osg::ref_ptr<LineModifier> modifier = new LineModifier;
  osg::Geometry* geometry = modifier->getGeometry();
  const osg::Array* vertices = geometry->getVertexArray();
  const osg::Array* colors = geometry->getColorArray();

  // setLines draws at once: four vertices give the segments (0,1), (1,2), (2,3).
  modifier->setLines({line(0, 4)});
  const osg::PrimitiveSet* first = geometry->getPrimitiveSet(0);
  EXPECT_EQ(drawn(*modifier).indices, (std::vector<unsigned>{0, 1, 1, 2, 2, 3}));

  modifier->lines.pop_back();
  modifier->lines.push_back(line(7, 2));
  // Assigning to `lines` alone leaves the previous four vertices on screen until update().
  EXPECT_EQ(drawn(*modifier).xs.size(), 4u);  // not shown before update
  modifier->update();
  EXPECT_EQ(drawn(*modifier).xs, (std::vector<float>{7, 8}));
  // The vertex and colour arrays are refilled in place, while the primitive set is a new object.
  EXPECT_EQ(geometry->getVertexArray(), vertices);
  EXPECT_EQ(geometry->getColorArray(), colors);
  EXPECT_NE(geometry->getPrimitiveSet(0), first);
  // The bound is recomputed from the new vertices, so it reaches x = 8.
  EXPECT_TRUE(modifier->getBound().contains(osg::Vec3(8, 0, 0)));
}

// Copying a LineArrays copies its array pointers, so the modifier draws the caller's own arrays.
// The single red colour is applied to both vertices.
TEST(LineModifier, SetLinesSharesTheCallersArrays) {
  std::vector<LineArrays> lines{line(0, 2, {kRed})};
  osg::ref_ptr<LineModifier> modifier = new LineModifier;
  modifier->setLines(lines);
  ASSERT_EQ(modifier->lines.size(), 1u);
  EXPECT_EQ(modifier->lines[0].vertices, lines[0].vertices);
  EXPECT_EQ(modifier->lines[0].colors, lines[0].colors);
  EXPECT_EQ(drawn(*modifier).colors, (std::vector<osg::Vec4ub>{kRed, kRed}));
}

// copyLines appends a copy to the list and returns a pointer to that element. The arrays are new
// but hold equal contents, extra colours included, and a later change to the source does not reach
// the copy.
TEST(LineModifier, CopyLinesCopiesDeeply) {
  const LineArrays source = line(3, 2, {kRed, kGreen, kBlack});  // more colours than vertices
  std::vector<LineArrays> list{line(0, 1)};
  LineArrays* copy = LineModifier::copyLines(list, source);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(copy, &list.back());
  EXPECT_NE(copy->vertices, source.vertices);
  EXPECT_NE(copy->colors, source.colors);
  EXPECT_EQ(std::vector<osg::Vec3>(copy->vertices->begin(), copy->vertices->end()),
            std::vector<osg::Vec3>(source.vertices->begin(), source.vertices->end()));
  EXPECT_EQ(std::vector<osg::Vec4ub>(copy->colors->begin(), copy->colors->end()),
            (std::vector<osg::Vec4ub>{kRed, kGreen, kBlack}));
  source.vertices->push_back(osg::Vec3(9, 9, 9));
  EXPECT_EQ(copy->vertices->size(), 2u);
}

TEST(LineModifier, CountLineVertices) {
  EXPECT_EQ(LineModifier::countLineVertices({}), 0u);
  // Sums the vertices of every polyline: 3 + 0 + 1 + 5 = 9.
  EXPECT_EQ(LineModifier::countLineVertices({line(0, 3), line(0, 0), line(0, 1), line(0, 5)}), 9u);
}

// Both arrays exist from construction on, so code can push into them without a null check.
TEST(LineArrays, StartsWithTwoEmptyArrays) {
  LineArrays l;
  ASSERT_NE(l.vertices, nullptr);
  ASSERT_NE(l.colors, nullptr);
  EXPECT_TRUE(l.vertices->empty());
  EXPECT_TRUE(l.colors->empty());
  LineArrays shared = l;  // a copy shares the arrays
  EXPECT_EQ(shared.vertices, l.vertices);
}

// setSingleColor cuts the colour array, shared by copies, to one entry in place, whatever its size
// was before. update() then gives every vertex that colour.
TEST(LineArrays, SetSingleColorLeavesExactlyOneColour) {
  struct Case {
    const char* name;
    std::vector<osg::Vec4ub> before;
  };
  const Case cases[] = {{"empty", {}}, {"one", {kRed}}, {"per vertex", {kRed, kGreen, kBlue}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineArrays l = line(0, 3, c.before);
    const osg::Vec4ubArray* colors = l.colors.get();
    l.setSingleColor(kCyan);
    EXPECT_EQ(l.colors.get(), colors);  // the same array, which copies share
    ASSERT_EQ(l.colors->size(), 1u);
    EXPECT_EQ((*l.colors)[0], kCyan);
    osg::ref_ptr<LineModifier> modifier = new LineModifier;
    modifier->lines = {l};
    modifier->update();
    EXPECT_EQ(drawn(*modifier).colors, std::vector<osg::Vec4ub>(3, kCyan));
  }
}
