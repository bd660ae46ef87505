// Cutting a mesh layer to a rectangle: the plane helpers, the cases of a
// tile's edge and corners, and random meshes cut to random rectangles.
#include "pointcloud/LayerPointCloud.h"

#include "camera/DelaunayTriangulation.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/CropGeometry.h"
#include "pointcloud/PointCloudMetaTypes.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Triangle = std::array<unsigned, 3>;

// Default Bounds are not valid, and a crop to them copies the whole source, so every test that
// needs a cut builds its rectangle here.
Bounds boundsOf(double minX, double minY, double maxX, double maxY) {
  Bounds bounds;
  bounds.minX = minX, bounds.minY = minY, bounds.maxX = maxX, bounds.maxY = maxY;
  bounds.valid = true;
  return bounds;
}

// A mesh layer (true colours, no normals) of the vertices and triangles.
std::shared_ptr<TestCloud> meshOf(const std::vector<osg::Vec3>& vertices, const std::vector<Triangle>& triangles,
                                  bool withTriangles = true) {
  // Every vertex gets the same grey true colour; the triangle array is created only when
  // withTriangles is true, so false with no triangles gives a source lacking the array altogether.
  auto mesh = std::make_shared<TestCloud>(true, false, false, true);
  for (const osg::Vec3& v : vertices) mesh->addVertex(v, false, osg::Vec4ub(9, 9, 9, 255));
  if (withTriangles) mesh->getOrCreateTriangles();
  for (const Triangle& t : triangles) mesh->addTriangle(t[0], t[1], t[2]);
  return mesh;
}

// The tiling step's piece: a new layer without colours or normals.
std::shared_ptr<TestCloud> newPiece() { return std::make_shared<TestCloud>(false, false, false, true); }

// Reads the GL_TRIANGLES index list three at a time; a layer without that primitive set gives no
// triangles.
std::vector<Triangle> trianglesOf(const LayerSimpleGeometry& layer) {
  std::vector<Triangle> out;
  const osg::DrawElementsUInt* triangles = layer.getPrimitiveSet(GL_TRIANGLES);
  if (!triangles) return out;
  for (size_t i = 0; i + 2 < triangles->size(); i += 3)
    out.push_back({(*triangles)[i], (*triangles)[i + 1], (*triangles)[i + 2]});
  return out;
}

std::vector<osg::Vec2> texCoordsOf(const LayerSimpleGeometry& layer) {
  const osg::Vec2Array* texCoords = layer.getTexCoords();
  return texCoords ? std::vector<osg::Vec2>(texCoords->begin(), texCoords->end()) : std::vector<osg::Vec2>();
}

// Twice the signed x-y area of a triangle of the layer's vertices, in double.
double signedArea2(const std::vector<osg::Vec3>& v, const Triangle& t) {
  // Positive for a counter-clockwise triangle in x-y; widened to double so the area sums in the
  // random tests do not carry float rounding of the products.
  const double ax = v[t[0]].x(), ay = v[t[0]].y();
  return (double(v[t[1]].x()) - ax) * (double(v[t[2]].y()) - ay) -
         (double(v[t[1]].y()) - ay) * (double(v[t[2]].x()) - ax);
}

}  // namespace

// --- The plane helpers ----------------------------------------------------------------

TEST(CropGeometry, TextureCoordinatesAcrossTheRectangle) {
  struct Case {
    const char* name;
    Bounds bounds;
    double x, y, u, v;
  };
  // With x from 0 to 10 and y from -10 to 0, (1, -1) maps to u = 1 / 10 = 0.1 and v = (-1 + 10) /
  // 10 = 0.9; points beyond clamp into [0, 1], invalid bounds give (0, 0), and a zero-width
  // rectangle gives u 0 while v still runs, 1 / 4 = 0.25.
  const Bounds unit = boundsOf(0, -10, 10, 0);
  const Case cases[] = {
      {"inside", unit, 1, -1, 0.1, 0.9},
      {"lower-left corner", unit, 0, -10, 0, 0},
      {"upper-right corner", unit, 10, 0, 1, 1},
      {"beyond clamps", unit, -3, 7, 0, 1},
      {"bounds not valid", Bounds{}, 5, 5, 0, 0},
      {"no width", boundsOf(2, 0, 2, 4), 3, 1, 0, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::Vector2d uv = cropTexCoord(c.bounds, c.x, c.y);
    EXPECT_DOUBLE_EQ(uv.x(), c.u);
    EXPECT_DOUBLE_EQ(uv.y(), c.v);
  }
}

TEST(CropGeometry, BorderCrossings) {
  struct Case {
    const char* name;
    Eigen::Vector3d inside, outside;
    bool found;
    int side;
    Eigen::Vector3d crossing;
  };
  const Bounds bounds = boundsOf(0, 0, 10, 10);
  // Sides are numbered left 0, top 1, right 2, bottom 3. In the left case the segment reaches x 0
  // halfway, so y stays 5 and z halves to 2. Past a corner the side crossed first wins: from (8,
  // 9) to (12, 12) y reaches 10 a third of the way, at x 9.333, before x reaches 10. At an exact
  // tie the right side is reported. An outside end within the rectangle finds nothing and leaves
  // the crossing untouched.
  const Case cases[] = {
      {"left", {2, 5, 0}, {-2, 5, 4}, true, 0, {0, 5, 2}},
      {"top", {5, 8, 0}, {5, 12, 8}, true, 1, {5, 10, 4}},
      {"right", {8, 2, 1}, {12, 6, 1}, true, 2, {10, 4, 1}},
      {"bottom", {5, 2, 0}, {7, -2, 0}, true, 3, {6, 0, 0}},
      {"past a corner, top crossed first", {8, 9, 0}, {12, 12, 0}, true, 1, {9.3333333333333333, 10, 0}},
      {"past a corner, right crossed first", {9, 8, 0}, {12, 11, 0}, true, 2, {10, 9, 0}},
      {"through the corner: right, tested before top", {8, 8, 0}, {12, 12, 0}, true, 2, {10, 10, 0}},
      {"outside end within the rectangle", {1, 1, 0}, {2, 2, 0}, false, -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::Vector3d crossing(-1, -1, -1);
    int side = -1;
    ASSERT_EQ(findBorderCrossing(bounds, c.inside, c.outside, crossing, side), c.found);
    if (!c.found) {
      EXPECT_EQ(crossing, Eigen::Vector3d(-1, -1, -1));
      continue;
    }
    EXPECT_EQ(side, c.side);
    EXPECT_LT((crossing - c.crossing).norm(), 1e-12);
  }
}

TEST(CropGeometry, CornerTestAndCornerHeight) {
  // The three points project around the origin in x-y; a point exactly on a corner gives a zero
  // cross product and counts as outside.
  const Eigen::Vector3d a(1, -1, 5), b(-1, -1, 5), c(1, 2, 5);
  EXPECT_TRUE(projectsIntoTriangle(a, b, c, {0, 0, 0}));
  EXPECT_TRUE(projectsIntoTriangle(a, c, b, {0, 0, 0}));  // either winding
  EXPECT_FALSE(projectsIntoTriangle(a, b, c, {5, 5, 0}));
  EXPECT_FALSE(projectsIntoTriangle(a, b, c, {1, -1, 0}));  // a corner: a zero product

  LogCapture log;
  // The plane through the three points is z = 1 + 2x + 3y, so at (2, 3) the height is 1 + 4 + 9 =
  // 14, and the log records the call and the result to sixteen decimals.
  const Eigen::Vector3d slope = findCropCorner({0, 0, 1}, {1, 0, 3}, {0, 1, 4}, 2, 3);
  EXPECT_LT((slope - Eigen::Vector3d(2, 3, 1 + 2 * 2 + 3 * 3)).norm(), 1e-12);
  EXPECT_TRUE(log.contains("INFO - Find corner: "));
  EXPECT_TRUE(log.contains("INFO - result = (2.0000000000000000, 3.0000000000000000, 14.0000000000000000)"));
  // A vertical plane has no height over the corner: the mean height.
  const Eigen::Vector3d vertical = findCropCorner({0, 0, 0}, {1, 0, 3}, {0, 0, 6}, 5, 5);
  EXPECT_EQ(vertical, Eigen::Vector3d(5, 5, 3));
}

// --- The crop's cases -----------------------------------------------------------------

TEST(LayerPointCloudCrop, WorkedCornerExample) {
  FakeHosts hosts;
  LogCapture log;
  // Only (1, -1) lies in x 0 to 10, y -10 to 0; its edges leave the rectangle at (0, -1) and (1,
  // 0), and the corner (0, 0) lies inside the triangle, so it is added last at the flat height 5.
  // Kept vertices come first, then crossings, then corners, and the two new triangles cover the
  // kept quarter.
  auto source = meshOf({{1, -1, 5}, {-1, -1, 5}, {1, 2, 5}}, {{0, 1, 2}});
  auto piece = newPiece();
  piece->assignFromCrop(source, boundsOf(0, -10, 10, 0));

  const std::vector<osg::Vec3> expected{{1, -1, 5}, {0, -1, 5}, {1, 0, 5}, {0, 0, 5}};
  EXPECT_EQ(verticesOf(*piece), expected);
  const std::vector<osg::Vec2> texCoords = texCoordsOf(*piece);
  ASSERT_EQ(texCoords.size(), 4u);
  EXPECT_FLOAT_EQ(texCoords[0].x(), 0.1f);
  EXPECT_FLOAT_EQ(texCoords[0].y(), 0.9f);
  EXPECT_EQ(texCoords[3], osg::Vec2(0, 1));
  EXPECT_EQ(trianglesOf(*piece), (std::vector<Triangle>{{0, 2, 1}, {1, 2, 3}}));
  EXPECT_TRUE(log.contains("INFO - AssignFromCrop"));
  EXPECT_TRUE(log.contains("INFO - AssignFromCrop-2"));
  EXPECT_TRUE(log.contains("INFO - HasOnePointIn"));
  EXPECT_TRUE(log.contains("INFO - Normal corner case"));
  expectConsistent(*piece);
  EXPECT_EQ(verticesOf(*source).size(), 3u);  // the source is only read
}

TEST(LayerPointCloudCrop, EdgeCases) {
  struct Case {
    std::string name;
    std::vector<osg::Vec3> vertices;
    std::vector<Triangle> triangles;
    Bounds bounds;
    std::vector<osg::Vec3> expectedVertices;
    std::vector<Triangle> expectedTriangles;
    std::vector<std::string> logged;  // lines expected in the log
  };
  const Bounds tile = boundsOf(0, 0, 10, 10);
  // The 0.005 and 0.02 cases show a vertex counts as inside within a small margin between those
  // distances. In the 0.02 case the edge to (5, 1, 2) reaches x 0 at 0.02 / 5.02 of its length, z
  // 1.00398, and the edge to (5, 5, 3) at 5 / 5.02, y 1.01594. Crossings on opposite sides, left 0
  // and right 2, get no corner and a warning naming both sides.
  const std::vector<Case> cases{
      {"bounds not valid copy everything",
       {{-5, -5, 1}, {50, 0, 2}, {0, 50, 3}, {1, 1, 4}},
       {{0, 1, 2}, {1, 3, 2}},
       Bounds{},
       {{-5, -5, 1}, {50, 0, 2}, {0, 50, 3}, {1, 1, 4}},
       {{0, 1, 2}, {1, 3, 2}},
       {}},
      {"a vertex 0.005 outside stays unchanged",
       {{-0.005f, 1, 1}, {5, 1, 2}, {5, 5, 3}},
       {{0, 1, 2}},
       tile,
       {{-0.005f, 1, 1}, {5, 1, 2}, {5, 5, 3}},
       {{0, 1, 2}},
       {}},
      {"a vertex 0.02 outside is dropped and its triangle cut",
       {{-0.02f, 1, 1}, {5, 1, 2}, {5, 5, 3}},
       {{1, 2, 0}},
       tile,
       {{5, 1, 2}, {5, 5, 3}, {0, 1, 1.0039841f}, {0, 1.0159363f, 1.0079681f}},
       {{0, 1, 2}, {1, 3, 2}},
       {}},
      {"two corners beyond one side: one triangle, no corner",
       {{5, 5, 0}, {-5, 4, 0}, {-5, 6, 0}},
       {{0, 1, 2}},
       tile,
       {{5, 5, 0}, {0, 4.5f, 0}, {0, 5.5f, 0}},
       {{0, 2, 1}},
       {}},
      {"crossings on opposite sides get no corner",
       {{0.5f, 5, 0}, {-5, 4, 0}, {6, 7, 0}},
       {{0, 1, 2}},
       boundsOf(0, 0, 1, 10),
       {{0.5f, 5, 0}, {0, 4.9090909f, 0}, {1, 5.1818182f, 0}},
       {{0, 2, 1}},
       {"WARN - TODO: Double or triple corner tringle case: 0, 2"}},
      {"a corner beyond the cut triangle takes the plane across the far edge",
       // N (0.1, 9.9) inside, P (-1, 5) and O (5, 11) outside; the corner
       // (0, 10) lies behind N, and Q P O with Q (12, 14, 6) gives its height
       // (the plane is z = -1.5 (y - x - 6)).
       {{0.1f, 9.9f, 0}, {-1, 5, 0}, {5, 11, 0}, {12, 14, 6}},
       {{0, 1, 2}, {1, 3, 2}},
       tile,
       {{0.1f, 9.9f, 0}, {0, 9.4545455f, 0}, {0.5454545f, 10, 0}, {0, 10, -6}},
       {{0, 1, 2}, {1, 2, 3}},
       {"INFO - HasOnePointIn", "INFO - Special opposite corner case", "INFO - Opposite triangle is bad"}},
      {"no triangle across the far edge leaves the corner open",
       {{0.1f, 9.9f, 0}, {-1, 5, 0}, {5, 11, 0}},
       {{0, 1, 2}},
       tile,
       {{0.1f, 9.9f, 0}, {0, 9.4545455f, 0}, {0.5454545f, 10, 0}},
       {{0, 1, 2}},
       {"INFO - Special opposite corner case", "WARN - No corner triangle found"}},
      {"a source without triangles gives its kept points",
       {{1, 1, 0}, {20, 1, 0}, {2, 2, 0}},
       {},
       tile,
       {{1, 1, 0}, {2, 2, 0}},
       {},
       {}},
      {"a triangle naming a vertex past the end is skipped",
       {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}},
       {{0, 1, 2}, {0, 1, 7}},
       tile,
       {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}},
       {{0, 1, 2}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    LogCapture log;
    auto piece = newPiece();
    // Only the case whose name starts with "a source without" builds its source with no triangle
    // array; rfind at position 0 tests that prefix.
    piece->assignFromCrop(meshOf(c.vertices, c.triangles, c.name.rfind("a source without", 0) != 0), c.bounds);
    const std::vector<osg::Vec3> vertices = verticesOf(*piece);
    ASSERT_EQ(vertices.size(), c.expectedVertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
      EXPECT_LT((vertices[i] - c.expectedVertices[i]).length(), 1e-5f) << i;
    EXPECT_EQ(trianglesOf(*piece), c.expectedTriangles);
    for (const std::string& line : c.logged) EXPECT_TRUE(log.contains(QString::fromStdString(line))) << line;
    // Every texture coordinate lies in the unit square for a valid rectangle and is zero when the
    // bounds are not valid.
    for (const osg::Vec2& uv : texCoordsOf(*piece)) {
      if (c.bounds.valid) {
        EXPECT_TRUE(uv.x() >= 0 && uv.x() <= 1 && uv.y() >= 0 && uv.y() <= 1);
      } else {
        EXPECT_EQ(uv, osg::Vec2(0, 0));
      }
    }
    expectConsistent(*piece);
  }
}


TEST(LayerPointCloudCrop, SharedCutEdgeGivesOneBorderVertex) {
  FakeHosts hosts;
  // Two triangles on the edge (5, 5)-(15, 5), which leaves the tile at x 10.
  auto source = meshOf({{5, 5, 0}, {15, 5, 2}, {5, 8, 0}, {5, 2, 0}}, {{0, 1, 2}, {0, 3, 1}});
  auto piece = newPiece();
  piece->assignFromCrop(source, boundsOf(0, 0, 10, 10));
  const std::vector<osg::Vec3> vertices = verticesOf(*piece);
  size_t onEdge = 0;
  for (const osg::Vec3& v : vertices)
    if (v == osg::Vec3(10, 5, 1)) ++onEdge;
  EXPECT_EQ(onEdge, 1u);
  EXPECT_EQ(vertices.size(), 3u + 1u + 2u);  // three kept, the shared one, one more per triangle
  expectConsistent(*piece);
}

TEST(LayerPointCloudCrop, OffsetArraysAndSelection) {
  FakeHosts hosts;
  // Layer coordinates plus (1000, 2000, 50) are world coordinates.
  const Eigen::Vector3d offset(1000, 2000, 50);
  auto source = meshOf({{1, 1, 0}, {3, 1, 0}, {1, 3, 0}, {30, 30, 0}}, {{0, 1, 2}});
  source->selectNone();
  auto piece = std::make_shared<TestCloud>(true, true, false, true);
  piece->addVertex(osg::Vec3(7, 7, 7), true, osg::Vec4ub(1, 2, 3, 4), osg::Vec3(0, 0, 1));
  piece->addVertex(osg::Vec3(8, 8, 8), true);
  piece->addVertex(osg::Vec3(9, 9, 9), true);
  piece->addVertex(osg::Vec3(9, 9, 9), true);
  piece->addVertex(osg::Vec3(9, 9, 9), true);
  // In layer coordinates the tile is (0, 0) to (4, 4), so the three small vertices are kept at u
  // and v of 1/4 or 3/4, and (30, 30) is dropped with no triangle cut. The piece's own five
  // vertices, colour and normal are replaced: arrays shrink to three, colours become opaque black,
  // normals zero, and the selection is cleared.
  piece->assignFromCrop(source, boundsOf(1000, 2000, 1004, 2004), &offset);

  EXPECT_EQ(verticesOf(*piece), (std::vector<osg::Vec3>{{1, 1, 0}, {3, 1, 0}, {1, 3, 0}}));
  EXPECT_EQ(texCoordsOf(*piece), (std::vector<osg::Vec2>{{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}}));
  EXPECT_EQ(trueColorsOf(*piece), std::vector<osg::Vec4ub>(3, osg::Vec4ub(0, 0, 0, 255)));
  EXPECT_EQ(std::vector<osg::Vec3>(piece->getNormals()->begin(), piece->getNormals()->end()),
            std::vector<osg::Vec3>(3, osg::Vec3(0, 0, 0)));
  EXPECT_EQ(piece->getSelection(), std::vector<bool>(3, false));
  EXPECT_EQ(trianglesOf(*piece), (std::vector<Triangle>{{0, 1, 2}}));
  EXPECT_TRUE(piece->isModified());
  expectConsistent(*piece);

  // Without the offset the tile lies far from the mesh: nothing is kept.
  auto empty = newPiece();
  empty->assignFromCrop(source, boundsOf(1000, 2000, 1004, 2004));
  EXPECT_TRUE(verticesOf(*empty).empty());
  EXPECT_TRUE(trianglesOf(*empty).empty());
}

TEST(LayerPointCloudCrop, MissingArraysAndCroppingItself) {
  FakeHosts hosts;
  LogCapture log;
  auto source = meshOf({{1, 1, 0}, {3, 1, 0}, {1, 3, 0}, {30, 30, 0}}, {{0, 1, 2}, {1, 3, 2}});
  auto piece = newPiece();
  // A null source empties the piece and stops after the first log line, before any texture
  // coordinates are made.
  piece->assignFromCrop(nullptr, boundsOf(0, 0, 10, 10));
  EXPECT_TRUE(verticesOf(*piece).empty());
  EXPECT_EQ(piece->getTexCoords(), nullptr);  // nothing created
  EXPECT_TRUE(log.contains("INFO - AssignFromCrop"));
  EXPECT_FALSE(log.contains("INFO - AssignFromCrop-2"));

  // A layer cut to a tile of itself reads what it held before.
  source->assignFromCrop(source, boundsOf(0, 0, 10, 10));
  const std::vector<osg::Vec3> vertices = verticesOf(*source);
  // Three kept, two where (3, 1)-(30, 30) and (1, 3)-(30, 30) leave the
  // tile, and the corner (10, 10) between them.
  ASSERT_EQ(vertices.size(), 6u);
  EXPECT_EQ(vertices[5], osg::Vec3(10, 10, 0));
  EXPECT_EQ(trianglesOf(*source).size(), 4u);
  expectConsistent(*source);
}

TEST(LayerPointCloudCrop, ReachedByNameWithAndWithoutOffset) {
  FakeHosts hosts;
  // Registers the argument types, the shared pointer, Bounds and the offset pointer, that
  // invokeMethod needs to pass them by name.
  registerPointCloudMetaTypes();
  auto source = meshOf({{1, 1, 0}, {3, 1, 0}, {1, 3, 0}}, {{0, 1, 2}});
  std::shared_ptr<LayerPointCloud> from = source;
  auto piece = newPiece();
  ASSERT_TRUE(QMetaObject::invokeMethod(piece.get(), "assignFromCrop", Q_ARG(std::shared_ptr<LayerPointCloud>, from),
                                        Q_ARG(Bounds, boundsOf(0, 0, 4, 4))));
  EXPECT_EQ(verticesOf(*piece).size(), 3u);
  // World coordinates are layer coordinates plus the offset, so a shift of -2 in x moves the tile
  // to layer x 2 to 6.
  const Eigen::Vector3d shift(-2, 0, 0);
  const Eigen::Vector3d* offset = &shift;
  ASSERT_TRUE(QMetaObject::invokeMethod(piece.get(), "assignFromCrop", Q_ARG(std::shared_ptr<LayerPointCloud>, from),
                                        Q_ARG(Bounds, boundsOf(0, 0, 4, 4)), Q_ARG(const Eigen::Vector3d*, offset)));
  // Only (3, 1) lies at a world x of 0 or more; its triangle is cut at x 0.
  ASSERT_EQ(verticesOf(*piece).size(), 3u);
  EXPECT_EQ(verticesOf(*piece)[0], osg::Vec3(3, 1, 0));
}

// --- Random meshes cut to random rectangles ------------------------------------------

namespace {

struct RandomMesh {
  std::vector<osg::Vec3> vertices;
  std::vector<Triangle> triangles;
};

// A grid of nx x ny vertices one unit apart from (x0, y0), random heights,
// each cell split along a random diagonal, triangles counter-clockwise.
RandomMesh randomGridMesh(int nx, int ny, float x0, float y0, std::mt19937& random) {
  // Heights span -20 to 20; x and y are whole steps from the origin, so every vertex lies on the
  // unit grid that randomSide keeps clear of.
  std::uniform_real_distribution<float> height(-20, 20);
  std::bernoulli_distribution flip(0.5);
  RandomMesh mesh;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) mesh.vertices.emplace_back(x0 + float(i), y0 + float(j), height(random));
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      // a, b, c and d are the cell's lower-left, lower-right, upper-left and upper-right vertices;
      // both splits list their triangles counter-clockwise, for example a (0, 0), b (1, 0), d (1,
      // 1).
      const unsigned a = unsigned(j * nx + i), b = a + 1, c = a + unsigned(nx), d = c + 1;
      if (flip(random)) {
        mesh.triangles.push_back({a, b, d});
        mesh.triangles.push_back({a, d, c});
      } else {
        mesh.triangles.push_back({a, b, c});
        mesh.triangles.push_back({b, d, c});
      }
    }
  return mesh;
}

// A side at a multiple of 1/64 (exact in single precision) between low and
// high, with a fraction of at least 1/64 from the unit grid.
double randomSide(int low, int high, std::mt19937& random) {
  // The whole part runs from low to high - 1 and the fraction from 1/64 to 63/64, so with low 3
  // and high 4 the side lies between 3.015625 and 3.984375, never on a grid line.
  return std::uniform_int_distribution<int>(low, high - 1)(random) +
         std::uniform_int_distribution<int>(1, 63)(random) / 64.0;
}

// Distance from p to the segment a-b in space.
double distanceToSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const Eigen::Vector3d ab = b - a;
  // The projection of p onto the line is clamped to the segment's ends, so a point past b is
  // measured to b.
  const double t = std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0.0, 1.0);
  return (a + ab * t - p).norm();
}

Eigen::Vector3d widen(const osg::Vec3& v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

// The height of the plane through the triangle at (x, y); NaN for a
// vertical one.
double planeHeight(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2, double x,
                   double y) {
  const Eigen::Vector3d n = (p1 - p0).cross(p2 - p0);
  if (n.z() == 0) return std::nan("");
  // Solves n . (q - p0) = 0 for the z of q; a zero z component of the normal means the triangle
  // stands vertical in x-y.
  return p0.z() - (n.x() * (x - p0.x()) + n.y() * (y - p0.y())) / n.z();
}

struct CutSummary {
  double area = 0;  // signed x-y area of all triangles
  // Added vertices lying on two sides at once.
  size_t corners = 0;
  // Added vertices on a side that are not corners.
  size_t borderVertices = 0;
};

// The checks that hold for any mesh: cut and corner triangles
// counter-clockwise, texture coordinates at each vertex's place, border
// vertices on a cut source edge, corner vertices on the plane of a source
// triangle near the corner, one selection flag per vertex.
CutSummary checkPiece(const RandomMesh& mesh, const LayerPointCloud& piece, const Bounds& bounds) {
  CutSummary summary;
  const std::vector<osg::Vec3> vertices = verticesOf(piece);
  const std::vector<osg::Vec2> texCoords = texCoordsOf(piece);
  EXPECT_EQ(texCoords.size(), vertices.size());
  EXPECT_EQ(piece.getSelection().size(), vertices.size());

  std::vector<bool> kept(mesh.vertices.size());
  size_t keptCount = 0;
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const osg::Vec3& v = mesh.vertices[i];
    kept[i] = v.x() >= bounds.minX && v.x() <= bounds.maxX && v.y() >= bounds.minY && v.y() <= bounds.maxY;
    if (kept[i]) {
      // Kept source vertices must come first in the piece, in source order.
      EXPECT_EQ(vertices.at(keptCount++), v);
    }
  }
  // Each triangle edge with one end kept and one dropped is a cut edge; every border vertex must
  // lie on one of them.
  std::vector<std::pair<unsigned, unsigned>> cutEdges;
  for (const Triangle& t : mesh.triangles)
    for (int e = 0; e < 3; ++e) {
      const unsigned a = t[e], b = t[(e + 1) % 3];
      if (kept[a] != kept[b]) cutEdges.emplace_back(a, b);
    }

  const double width = bounds.maxX - bounds.minX, height = bounds.maxY - bounds.minY;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Eigen::Vector3d p = widen(vertices[i]);
    EXPECT_NEAR(texCoords[i].x(), (p.x() - bounds.minX) / width, 1e-6) << i;
    EXPECT_NEAR(texCoords[i].y(), (p.y() - bounds.minY) / height, 1e-6) << i;
    // Vertices past the kept ones were added by the crop: either a rectangle corner or a border
    // crossing.
    if (i < keptCount) continue;
    const bool corner = (p.x() == bounds.minX || p.x() == bounds.maxX) && (p.y() == bounds.minY || p.y() == bounds.maxY);
    if (corner) {
      ++summary.corners;
      bool onPlane = false;
      for (const Triangle& t : mesh.triangles) {
        const Eigen::Vector3d a = widen(mesh.vertices[t[0]]), b = widen(mesh.vertices[t[1]]),
                              c = widen(mesh.vertices[t[2]]);
        // Only triangles whose first vertex is within 6 of the corner in x-y are tried, and the
        // corner height must match one of their planes to 1e-4.
        if ((a.head<2>() - p.head<2>()).norm() > 6) continue;
        if (std::abs(planeHeight(a, b, c, p.x(), p.y()) - p.z()) < 1e-4) onPlane = true;
      }
      EXPECT_TRUE(onPlane) << "corner " << i;
      continue;
    }
    ++summary.borderVertices;
    const bool onSide = p.x() == bounds.minX || p.x() == bounds.maxX || p.y() == bounds.minY || p.y() == bounds.maxY;
    EXPECT_TRUE(onSide) << i;
    double nearest = 1e9;
    for (const auto& [a, b] : cutEdges)
      nearest = std::min(nearest, distanceToSegment(p, widen(mesh.vertices[a]), widen(mesh.vertices[b])));
    EXPECT_LT(nearest, 1e-4) << "border vertex " << i;
  }

  for (const Triangle& t : trianglesOf(piece)) {
    const double area2 = signedArea2(vertices, t);
    summary.area += area2 / 2;
    // A triangle using any added vertex was built by the crop and must run counter-clockwise, a
    // non-negative signed area.
    const bool cut = t[0] >= keptCount || t[1] >= keptCount || t[2] >= keptCount;
    if (cut) {
      EXPECT_GE(area2, 0) << t[0] << " " << t[1] << " " << t[2];
    }
  }
  expectConsistent(piece);
  return summary;
}

std::shared_ptr<TestCloud> layerOf(const RandomMesh& mesh) { return meshOf(mesh.vertices, mesh.triangles); }

}  // namespace

TEST(LayerPointCloudCrop, RandomGridMeshesKeepTheRectanglesArea) {
  FakeHosts hosts;
  std::mt19937 random(37);
  // The fixed seed makes the 60 trials the same on every run.
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int nx = std::uniform_int_distribution<int>(6, 30)(random);
    const int ny = std::uniform_int_distribution<int>(6, 30)(random);
    const float x0 = float(std::uniform_int_distribution<int>(-50, 50)(random));
    const float y0 = float(std::uniform_int_distribution<int>(-50, 50)(random));
    const RandomMesh mesh = randomGridMesh(nx, ny, x0, y0, random);
    // Two cells or more each way, inside the grid.
    const int left = std::uniform_int_distribution<int>(0, nx - 4)(random);
    const int right = std::uniform_int_distribution<int>(left + 2, nx - 2)(random);
    const int bottom = std::uniform_int_distribution<int>(0, ny - 4)(random);
    const int top = std::uniform_int_distribution<int>(bottom + 2, ny - 2)(random);
    const Bounds bounds = boundsOf(x0 + randomSide(left, left + 1, random), y0 + randomSide(bottom, bottom + 1, random),
                                   x0 + randomSide(right, right + 1, random), y0 + randomSide(top, top + 1, random));
    auto piece = newPiece();
    piece->assignFromCrop(layerOf(mesh), bounds);
    const CutSummary summary = checkPiece(mesh, *piece, bounds);
    const double area = (bounds.maxX - bounds.minX) * (bounds.maxY - bounds.minY);
    // The tolerance is relative, 1e-9 of the rectangle's area, since the sum is in double.
    EXPECT_NEAR(summary.area, area, 1e-9 * area);
    // Each corner of the rectangle is a vertex (a cut through a corner
    // may make it twice).
    EXPECT_GE(summary.corners, 4u);
    const std::vector<osg::Vec3> vertices = verticesOf(*piece);
    for (const double x : {bounds.minX, bounds.maxX})
      for (const double y : {bounds.minY, bounds.maxY})
        EXPECT_TRUE(std::any_of(vertices.begin(), vertices.end(),
                                [&](const osg::Vec3& v) { return v.x() == x && v.y() == y; }))
            << x << " " << y;
  }
}

// TempFolderTest provides the path used as the triangulator's work folder.
class LayerPointCloudCropDelaunay : public TempFolderTest {};

TEST_F(LayerPointCloudCropDelaunay, CutTrianglesRunCounterClockwiseOnTheirEdges) {
  FakeHosts hosts;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0, 40);
  std::uniform_real_distribution<float> height(-5, 5);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<Eigen::Vector2d> points;
    RandomMesh mesh;
    for (int i = 0; i < 400; ++i) {
      points.emplace_back(place(random), place(random));
      // Each point is rounded to float and written back, so the triangulation sees the same x and
      // y the layer stores.
      mesh.vertices.emplace_back(float(points.back().x()), float(points.back().y()), height(random));
      points.back() = Eigen::Vector2d(mesh.vertices.back().x(), mesh.vertices.back().y());
    }
    std::vector<IndexTriangle> triangles;
    ASSERT_TRUE(delaunayTriangulate(path("work"), points, triangles));
    for (const IndexTriangle& t : triangles) mesh.triangles.push_back({unsigned(t[0]), unsigned(t[1]), unsigned(t[2])});

    // Sides over 0.01 from every vertex.
    const auto side = [&](int low, int high, bool alongX) {
      for (;;) {
        const double s = randomSide(low, high, random);
        bool clear = true;
        // A candidate side is redrawn until every vertex lies more than 0.01 from it along that
        // axis.
        for (const osg::Vec3& v : mesh.vertices) clear = clear && std::abs((alongX ? v.x() : v.y()) - s) > 0.01;
        if (clear) return s;
      }
    };
    // The left and bottom sides fall in 5 to 15 and the right and top in 25 to 35, inside the 0 to
    // 40 square of points.
    const Bounds bounds = boundsOf(side(5, 15, true), side(5, 15, false), side(25, 35, true), side(25, 35, false));
    auto piece = newPiece();
    piece->assignFromCrop(layerOf(mesh), bounds);
    const CutSummary summary = checkPiece(mesh, *piece, bounds);
    // A cut through 400 scattered points is expected to cross more than ten source edges.
    EXPECT_GT(summary.borderVertices, 10u);
  }
}
