/*
 * Tests two LayerSimpleGeometry operations on triangle meshes: removeSortedIndices, which deletes
 * listed positions from an index list, and cleanBoundaryTriangles, which removes triangles on the
 * mesh boundary for a given radius and goes on with those newly exposed. Small helpers build
 * layers from vertex and triangle lists, read the triangles back and lay out square grids. The
 * last test compares the result on random Delaunay meshes with a brute-force loop that repeats the
 * edge test until nothing changes.
 */
#include "layers/LayerSimpleGeometry.h"

#include "camera/DelaunayTriangulation.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Triangle = std::array<unsigned, 3>;

// A mesh layer of the given vertices and triangles, flag cleared.
std::unique_ptr<TestGeometryLayer> makeMesh(const std::vector<osg::Vec3>& vertices,
                                            const std::vector<Triangle>& triangles) {
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  for (const osg::Vec3& v : vertices) layer->addVertex(v);
  // The triangle set is created even when the list is empty, so such a layer counts as having
  // triangles, unlike a bare point layer.
  layer->getOrCreateTriangles();
  for (const Triangle& t : triangles) layer->addTriangle(t[0], t[1], t[2]);
  // Cleared so the tests can see that cleanBoundaryTriangles sets the flag.
  layer->setModified(false);
  return layer;
}

// Reads the GL_TRIANGLES set back three indices at a time; a trailing partial triple is dropped,
// and a layer without the set gives an empty list.
std::vector<Triangle> layerTriangles(const LayerSimpleGeometry& layer) {
  std::vector<Triangle> result;
  if (const osg::DrawElementsUInt* set = layer.getPrimitiveSet(GL_TRIANGLES))
    for (size_t t = 0; t + 2 < set->size(); t += 3) result.push_back({(*set)[t], (*set)[t + 1], (*set)[t + 2]});
  return result;
}

// A grid of columns x rows unit squares at (x0, 0), two triangles each.
void addGrid(int columns, int rows, float x0, std::vector<osg::Vec3>& vertices, std::vector<Triangle>& triangles) {
  // Indices start after the vertices already present, so several grids can share one pair of
  // lists. Vertices go row by row, (columns + 1) per row; for example, 3 x 2 gives 12 vertices and
  // 12 triangles, with vertex (c, r) at index r * 4 + c.
  const unsigned first = unsigned(vertices.size());
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= columns; ++c) vertices.emplace_back(x0 + c, r, 0);
  const auto at = [&](int c, int r) { return first + unsigned(r * (columns + 1) + c); };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // Each square is split along its diagonal from (c, r) to (c + 1, r + 1).
      triangles.push_back({at(c, r), at(c + 1, r), at(c + 1, r + 1)});
      triangles.push_back({at(c, r), at(c + 1, r + 1), at(c, r + 1)});
    }
}

}  // namespace

// Positions are ascending; a repeated one removes once, and one past the end is ignored. For
// example, on 10..15 the positions {3, 3, 4} remove 13 and 14, leaving 10, 11, 12, 15.
TEST(RemoveSortedIndices, DeletesThePositionsInOnePass) {
  struct Case {
    std::string name;
    std::vector<size_t> positions;
    std::vector<unsigned> expected;
  };
  const std::vector<Case> cases{
      {"the first three", {0, 1, 2}, {13, 14, 15}},
      {"a repeated position", {3, 3, 4}, {10, 11, 12, 15}},
      {"no positions", {}, {10, 11, 12, 13, 14, 15}},
      {"a position past the end is ignored", {5, 40}, {10, 11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    osg::ref_ptr<osg::DrawElementsUInt> list = new osg::DrawElementsUInt(GL_TRIANGLES);
    for (unsigned v = 10; v < 16; ++v) list->push_back(v);
    LayerSimpleGeometry::removeSortedIndices(list.get(), c.positions);
    EXPECT_EQ(std::vector<unsigned>(list->begin(), list->end()), c.expected);
  }
  LayerSimpleGeometry::removeSortedIndices(nullptr, {0});  // nothing to do, no crash
}

TEST(CleanBoundaryTriangles, Cases) {
  const float h = 0.8660254f;  // height of the unit equilateral triangle
  struct Case {
    std::string name;
    std::vector<osg::Vec3> vertices;
    std::vector<Triangle> triangles;
    double radius;
    std::vector<Triangle> kept;
  };
  // A triangle with a boundary edge is removed when its apex is close enough to that edge for the
  // radius: an apex 0.5 above a 10-long edge goes, one 2 above stays, and the unit equilateral
  // triangle goes at radius 0.5 and stays at 0.51. A closed surface has no boundary edge, and a
  // triangle with a repeated corner has no apex, so both are kept.
  std::vector<Case> cases{
      {"apex inside the lens of a long boundary edge", {{0, 0, 0}, {10, 0, 0}, {5, 0.5f, 0}}, {{0, 1, 2}}, 10, {}},
      {"apex outside the lens", {{0, 0, 0}, {10, 0, 0}, {5, 2, 0}}, {{0, 1, 2}}, 10, {{0, 1, 2}}},
      {"lone equilateral triangle, edges of twice the radius", {{0, 0, 0}, {1, 0, 0}, {0.5f, h, 0}}, {{0, 1, 2}},
       0.5, {}},
      {"lone equilateral triangle, larger radius", {{0, 0, 0}, {1, 0, 0}, {0.5f, h, 0}}, {{0, 1, 2}}, 0.51,
       {{0, 1, 2}}},
      {"closed tetrahedron without boundary stays at radius 0",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}},
       0,
       {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}},
      {"repeated corner: no apex, kept", {{0, 0, 0}, {10, 0, 0}}, {{0, 0, 1}}, 10, {{0, 0, 1}}},
  };
  {
    // At radius 0 the whole 3 x 2 grid goes: removing the boundary triangles exposes the next ones
    // until none is left.
    Case grid{"radius 0 removes everything reachable from the boundary", {}, {}, 0, {}};
    addGrid(3, 2, 0, grid.vertices, grid.triangles);
    cases.push_back(grid);
  }
  cases.push_back(
      // Only the first triangle starts with its long edge on the boundary; the
      // two thin ones on its other long edges are reached by peeling.
      {"a thin strip peeled in one call",
       {{0, 0, 0}, {10, 0, 0}, {5, 0.1f, 0}, {2.5f, 0.15f, 0}, {7.5f, 0.15f, 0}},
       {{0, 1, 2}, {0, 2, 3}, {2, 1, 4}},
       10,
       {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = makeMesh(c.vertices, c.triangles);
    layer->cleanBoundaryTriangles(c.radius);
    EXPECT_EQ(layerTriangles(*layer), c.kept);
    // Only triangles are removed; the vertex array keeps its size, and the flag is set.
    EXPECT_EQ(layer->getVertices()->size(), c.vertices.size());
    EXPECT_TRUE(layer->isModified());
  }
}

TEST(CleanBoundaryTriangles, LogsItsCountsAndKeepsTheOrder) {
  std::vector<osg::Vec3> vertices;
  std::vector<Triangle> triangles;
  // The four slivers are appended after the grid, each with its apex 0.5 above a lone 10-long
  // edge, so radius 10 removes them and none of the grid's triangles.
  addGrid(8, 6, 0, vertices, triangles);  // 96 fat triangles
  for (int k = 0; k < 4; ++k) {
    const unsigned first = unsigned(vertices.size());
    vertices.emplace_back(100 + 20 * k, 0, 0);
    vertices.emplace_back(110 + 20 * k, 0, 0);
    vertices.emplace_back(105 + 20 * k, 0.5f, 0);
    triangles.push_back({first, first + 1, first + 2});
  }
  auto layer = makeMesh(vertices, triangles);
  LogCapture log;
  layer->cleanBoundaryTriangles(10);
  // Index counts: (96 + 4) * 3 = 300 before, 4 * 3 = 12 removed, 288 after.
  const QStringList expected{"INFO - Cleaning boundry triangles: Radius = 10", "INFO - finding tris",
                             "INFO - Removing 4 triangles", "INFO - Triangle indices to remove: 12",
                             "INFO - Triangle indices before: 300", "INFO - Triangle indices after: 288"};
  EXPECT_EQ(log.lines(), expected);
  // Survivors keep their original order, so the first 96 triangles are the expected result.
  triangles.resize(96);
  EXPECT_EQ(layerTriangles(*layer), triangles);
}

// A layer with no triangle set only warns and stays unmodified; an empty set still runs, logs zero
// removals and sets the flag.
TEST(CleanBoundaryTriangles, WithoutOrWithEmptyTriangleSet) {
  {
    auto layer = TestGeometryLayer::points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    LogCapture log;
    layer->cleanBoundaryTriangles(1);
    EXPECT_EQ(log.lines(), QStringList{"WARN - No trianges in layer"});
    EXPECT_FALSE(layer->isModified());
  }
  {
    auto layer = makeMesh({{0, 0, 0}}, {});
    LogCapture log;
    layer->cleanBoundaryTriangles(1);
    EXPECT_TRUE(log.contains("INFO - Removing 0 triangles"));
    EXPECT_TRUE(layer->isModified());
  }
}

// The fixture's folder gives delaunayTriangulate a working directory.
class CleanBoundaryTrianglesDelaunay : public TempFolderTest {};

// Brute force: remove any triangle with a boundary edge (one remaining user)
// whose test holds, until none does.
TEST_F(CleanBoundaryTrianglesDelaunay, EqualsTheFixpointOfRepeatedBoundaryTests) {
  // A fixed seed, so every run triangulates the same 300 points.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 100);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<Eigen::Vector2d> points(300);
    // Odd trials squash y to 0.3 of its range, giving a flatter cloud; the radii over the four
    // trials are 4, 10, 16 and 22.
    for (Eigen::Vector2d& p : points) p = {coordinate(random), coordinate(random) * (trial % 2 ? 0.3 : 1.0)};
    std::vector<IndexTriangle> delaunay;
    ASSERT_TRUE(delaunayTriangulate(path("work"), points, delaunay));
    std::vector<osg::Vec3> vertices;
    for (const Eigen::Vector2d& p : points) vertices.emplace_back(float(p.x()), float(p.y()), 0);
    std::vector<Triangle> triangles;
    for (const IndexTriangle& t : delaunay) triangles.push_back({unsigned(t[0]), unsigned(t[1]), unsigned(t[2])});
    const double radius = 4 + 6 * trial;

    osg::ref_ptr<osg::Vec3Array> vertexArray = new osg::Vec3Array(vertices.begin(), vertices.end());
    // Every triangle is listed under each of its three edges, once, before any removal.
    std::map<Edge, std::vector<size_t>> users;
    for (size_t t = 0; t < triangles.size(); ++t)
      for (const Edge& e : {makeEdge(triangles[t][0], triangles[t][1]), makeEdge(triangles[t][0], triangles[t][2]),
                            makeEdge(triangles[t][1], triangles[t][2])})
        users[e].push_back(t);
    std::vector<bool> removed(triangles.size(), false);
    // Passes repeat until one removes nothing. An edge is on the boundary when exactly one of its
    // triangles is still present, and a triangle goes at its first boundary edge whose test holds.
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t t = 0; t < triangles.size(); ++t) {
        if (removed[t]) continue;
        const int corners[3] = {int(triangles[t][0]), int(triangles[t][1]), int(triangles[t][2])};
        for (const Edge& e : {makeEdge(corners[0], corners[1]), makeEdge(corners[0], corners[2]),
                              makeEdge(corners[1], corners[2])}) {
          const auto& list = users[e];
          const size_t remaining = size_t(std::count_if(list.begin(), list.end(), [&](size_t u) { return !removed[u]; }));
          if (remaining == 1 && testEdgeTriangle(*vertexArray, e, corners, radius)) {
            removed[t] = changed = true;
            break;
          }
        }
      }
    }
    std::vector<Triangle> expected;
    for (size_t t = 0; t < triangles.size(); ++t)
      if (!removed[t]) expected.push_back(triangles[t]);
    // At least one triangle must be removed, or the comparison would prove nothing.
    EXPECT_LT(expected.size(), triangles.size());

    auto layer = makeMesh(vertices, triangles);
    layer->cleanBoundaryTriangles(radius);
    // The comparison includes order, so the survivors must come out in their original order.
    EXPECT_EQ(layerTriangles(*layer), expected);
  }
}
