/*
 * Checks HeightMap from its cell-aligned bounds through triangle rendering to raster output, and
 * runs the same shared-edge meshes through HeightGrid::addTriangle for comparison. setBounds must
 * succeed first: it fixes x0, y0 and the cell counts and fills every cell with kHeightMapEmpty;
 * renderTriangles then writes heights sampled at cell centres, keeping the higher value where
 * triangles overlap. HeightMap stores row 0 at the south, cell (i, k) centred at x0 + (k + 0.5)
 * cellSize, y0 + (i + 0.5) cellSize, whereas HeightGrid stores row 0 at the north.
 */
#include "georef/HeightMap.h"

#include "core/testing/LogCapture.h"
#include "georef/HeightGrid.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

Bounds makeBounds(double minX, double minY, double maxX, double maxY) {
  Bounds b;
  b.extend(minX, minY);
  b.extend(maxX, maxY);
  return b;
}

// Two triangles covering the square [0, size]^2 at height z.
struct Square {
  std::vector<float> vertices;
  std::vector<unsigned> triangles{0, 1, 2, 0, 2, 3};
  // Corners in order (0, 0), (size, 0), (size, size), (0, size); the triangles split the square
  // along the diagonal from corner 0 to corner 2.
  Square(float size, float z) : vertices{0, 0, z, size, 0, z, size, size, z, 0, size, z} {}
};

}  // namespace

TEST(HeightMapGeometry, CellEdgesOnWorldMultiples) {
  struct Case {
    const char* what;
    Bounds bounds;
    bool withOffset;
    Eigen::Vector3d offset;
    double cellSize;
    double x0, y0;
    size_t cols, rows;
  };
  // Worked case: with offset 1000.3 the local span 5..7 is 1005.3..1007.3 in world terms, snapped
  // to 1005..1008, so x0 = 1005 - 1000.3 = 4.7 and 3 columns. Half cells: x 0.2..1.2 snaps to
  // 0..1.5 and y -0.7..0.1 to -1..0.5, 3 cells each.
  const Case cases[] = {
      {"offset 1000.3", makeBounds(5, 0, 7, 2), true, {1000.3, 0, 0}, 1, 4.7, 0, 3, 2},
      {"whole multiples", makeBounds(0, 0, 10, 10), false, {}, 1, 0, 0, 10, 10},
      {"half cells", makeBounds(0.2, -0.7, 1.2, 0.1), false, {}, 0.5, 0, -1, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    HeightMap map;
    // The middle arguments are the height range; the last is an optional world offset to which the
    // cell edges are aligned.
    ASSERT_TRUE(map.setBounds(c.bounds, 1, 2, c.cellSize, c.withOffset ? &c.offset : nullptr));
    EXPECT_NEAR(map.x0, c.x0, 1e-9);
    EXPECT_NEAR(map.y0, c.y0, 1e-9);
    EXPECT_EQ(map.nCols, c.cols);
    EXPECT_EQ(map.nRows, c.rows);
    ASSERT_EQ(map.heights.size(), c.rows);
    EXPECT_EQ(map.heights[0].size(), c.cols);
    EXPECT_EQ(map.heights[0][0], kHeightMapEmpty);
    EXPECT_TRUE(log.contains(QString("INFO - Height map size = (%1, %2)").arg(c.cols).arg(c.rows)));
  }
}

TEST(HeightMapGeometry, RefusesBadCellSizesAndExtents) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Bounds bounds;
    double cellSize;
  };
  // Each must leave the map without rows and log a warning; the last asks for 1e12 columns.
  const Case cases[] = {
      {"zero cell", makeBounds(0, 0, 1, 1), 0},
      {"negative cell", makeBounds(0, 0, 1, 1), -1},
      {"NaN cell", makeBounds(0, 0, 1, 1), nan},
      {"infinite extent", makeBounds(0, 0, inf, 1), 1},
      {"too many cells", makeBounds(0, 0, 1e9, 1e9), 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    HeightMap map;
    EXPECT_FALSE(map.setBounds(c.bounds, 0, 1, c.cellSize, nullptr));
    EXPECT_TRUE(map.heights.empty());
    EXPECT_EQ(map.nRows, 0u);
    EXPECT_TRUE(log.containsPart("WARN - Height map:"));
  }
}

TEST(HeightMapRendering, TiltedPlaneGivesHeightsAtCellCentres) {
  // z = 0.5 x + 0.25 y over [0, 4]^2, cells of 0.5.
  std::vector<float> vertices;
  for (float y : {0.0f, 4.0f})
    for (float x : {0.0f, 4.0f}) vertices.insert(vertices.end(), {x, y, 0.5f * x + 0.25f * y});
  // Vertices come out as (0, 0), (4, 0), (0, 4), (4, 4), so the triangles meet on the diagonal;
  // cell (0, 0), centred at (0.25, 0.25), must hold 0.125 + 0.0625 = 0.1875.
  const std::vector<unsigned> triangles{0, 1, 3, 0, 3, 2};
  HeightMap map;
  ASSERT_TRUE(map.setBounds(makeBounds(0, 0, 4, 4), 0, 3, 0.5, nullptr));
  map.renderTriangles(vertices.data(), 4, triangles.data(), triangles.size());
  ASSERT_EQ(map.nRows, 8u);
  for (size_t i = 0; i < 8; ++i)
    for (size_t k = 0; k < 8; ++k) {
      const double x = (k + 0.5) * 0.5, y = (i + 0.5) * 0.5;
      EXPECT_NEAR(map.heights[i][k], 0.5 * x + 0.25 * y, 1e-5) << i << " " << k;
    }
  // rowMutexes is null again once renderTriangles returns.
  EXPECT_EQ(map.rowMutexes, nullptr);
}

TEST(HeightMapRendering, FineMeshOfRisingSlopeKeepsCentreHeights) {
  // Triangles smaller than a cell, rising east and north: the clamped edge
  // heights of neighbouring triangles must not raise the covered cells.
  std::vector<float> vertices;
  std::vector<unsigned> triangles;
  const int n = 13;  // 12 squares of 0.25 over [0, 3]
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x = 0.25f * float(i), y = 0.25f * float(j);
      vertices.insert(vertices.end(), {x, y, 2 * x + y});
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const unsigned a = unsigned(j * n + i);
      // Each square is split along its diagonal from corner a to a + n + 1.
      triangles.insert(triangles.end(), {a, a + 1, a + n + 1, a, a + n + 1, a + n});
    }
  HeightMap map;
  ASSERT_TRUE(map.setBounds(makeBounds(0, 0, 3, 3), 0, 9, 0.5, nullptr));
  // Several small triangles touch each cell, and since overlaps keep the higher value, any edge
  // height above the centre's would show here.
  map.renderTriangles(vertices.data(), vertices.size() / 3, triangles.data(), triangles.size());
  for (size_t i = 0; i < map.nRows; ++i)
    for (size_t k = 0; k < map.nCols; ++k)
      EXPECT_NEAR(map.heights[i][k], 2 * (k + 0.5) * 0.5 + (i + 0.5) * 0.5, 1e-5) << i << " " << k;
}

namespace {

// A mesh of 1 x 1 squares, each cut into two triangles along one
// diagonal, over [x0, x0 + n] x [y0, y0 + n]: a ridge along x0 + n / 2,
// rising 0.5 per unit from the west and falling 0.3 to the east (heightAt,
// exact at every point of the mesh, as it varies with x alone and bends
// only on a line of corners).
struct GridMesh {
  std::vector<float> vertices;
  std::vector<unsigned> triangles;
  double x0, n;
  Bounds bounds;  // of the vertices
  float minZ = 0, maxZ = 0;
  size_t vertexCount() const { return vertices.size() / 3; }
  // With n = 12 and x0 = 0 the ridge is at x = 6: x = 4 gives 3 - 1 = 2 and x = 8 gives 3 - 0.6 =
  // 2.4. The ridge lies on a vertex column, so every triangle is planar and interpolation
  // reproduces heightAt exactly.
  double heightAt(double x) const {
    const double fromRidge = x - x0 - n / 2;
    return 3 + (fromRidge < 0 ? 0.5 * fromRidge : -0.3 * fromRidge);
  }
  GridMesh(int size, double originX, double originY, bool otherDiagonal = false) : x0(originX), n(size) {
    for (int j = 0; j <= size; ++j)
      for (int i = 0; i <= size; ++i)
        vertices.insert(vertices.end(), {float(x0 + i), float(originY + j), float(heightAt(x0 + i))});
    const unsigned row = unsigned(size + 1);
    for (unsigned j = 0; j < unsigned(size); ++j)
      for (unsigned i = 0; i < unsigned(size); ++i) {
        const unsigned a = j * row + i;
        // The other diagonal runs from a + 1 to a + row, sloping the shared edges the other way.
        if (otherDiagonal)
          triangles.insert(triangles.end(), {a, a + 1, a + row, a + 1, a + row + 1, a + row});
        else
          triangles.insert(triangles.end(), {a, a + 1, a + row + 1, a, a + row + 1, a + row});
      }
    // These bounds and z range are what the tests pass to setBounds.
    bounds = getVertexBounds(vertices.data(), vertexCount(), minZ, maxZ);
  }
};

// Meshes whose horizontal, vertical and diagonal edges fall on cell
// centres, on cell edges, a rounding above or below either, and in between.
struct SharedEdgeCase {
  const char* what;
  double x0, y0, cellSize;
  bool otherDiagonal;
};
// With cells of 0.1, origin 0 puts the mesh's unit lines on cell edges and 0.05 on centres; the
// large origins check float vertices against the grid lines.
const SharedEdgeCase kSharedEdgeCases[] = {
    {"edges on cell edges", 0, 0, 0.1, false},
    {"edges on cell centres", 0.05, 0.05, 0.1, false},
    {"edges a third into cells", 1.0 / 30, 2.0 / 30, 0.1, true},
    {"far from the origin", 2345.0, -1789.0, 0.1, false},
    {"far, other diagonal", 2345.0, 5012.0, 0.1, true},
    {"float rounding of the grid lines", 731.3, 417.7, 0.1, false},
    {"cells of a quarter", 12.125, -3.375, 0.25, true},
};

}  // namespace

TEST(HeightMapRendering, TrianglesSharingAnEdgeLeaveNoCellBetweenThem) {
  // Every cell whose centre lies inside the mesh holds the surface's height.
  for (const SharedEdgeCase& c : kSharedEdgeCases) {
    SCOPED_TRACE(c.what);
    const GridMesh mesh(12, c.x0, c.y0, c.otherDiagonal);
    const Bounds& bounds = mesh.bounds;
    LogCapture log;
    HeightMap map;
    ASSERT_TRUE(map.setBounds(bounds, mesh.minZ, mesh.maxZ, c.cellSize, nullptr));
    map.renderTriangles(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(), mesh.triangles.size());
    int empty = 0, wrong = 0;
    for (size_t i = 0; i < map.nRows; ++i)
      for (size_t k = 0; k < map.nCols; ++k) {
        const double x = map.x0 + (double(k) + 0.5) * c.cellSize, y = map.y0 + (double(i) + 0.5) * c.cellSize;
        // Only centres strictly inside are checked, since rim cells may hold clamped edge heights;
        // 1e-3 absorbs float rounding at coordinates in the thousands.
        if (!(x > bounds.minX && x < bounds.maxX && y > bounds.minY && y < bounds.maxY)) continue;
        if (map.heights[i][k] == kHeightMapEmpty)
          ++empty;
        else if (std::abs(map.heights[i][k] - mesh.heightAt(x)) > 1e-3)
          ++wrong;
      }
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(HeightGridRaster, TrianglesSharingAnEdgeFillEachCentreFromItsOwnTriangle) {
  // The same meshes into a height grid of the same cells: every cell whose
  // centre lies inside the mesh holds the surface's height there, none
  // takes a neighbour's plane carried past their shared edge (the ridge
  // shows it), and none outside the mesh is written.
  for (const SharedEdgeCase& c : kSharedEdgeCases) {
    SCOPED_TRACE(c.what);
    const GridMesh mesh(12, c.x0, c.y0, c.otherDiagonal);
    const Bounds& bounds = mesh.bounds;
    HeightGrid grid;
    // The grid starts one cell beyond the floored bounds and takes 3 cells more than the mesh
    // width, e.g. 12 / 0.1 = 120 gives 123, leaving empty cells around the mesh.
    const double gridX0 = std::floor(bounds.minX / c.cellSize) * c.cellSize - c.cellSize;
    const double gridY0 = std::floor(bounds.minY / c.cellSize) * c.cellSize - c.cellSize;
    const size_t cells = size_t(std::ceil(mesh.n / c.cellSize)) + 3;
    grid.setGeometry(gridX0, gridY0, cells, cells, c.cellSize, false);
    grid.noDataValue = -2000;
    grid.heights.assign(cells, std::vector<double>(cells, -2000));
    for (size_t t = 0; t < mesh.triangles.size(); t += 3)
      grid.addTriangle(&mesh.vertices[3 * mesh.triangles[t]], &mesh.vertices[3 * mesh.triangles[t + 1]],
                       &mesh.vertices[3 * mesh.triangles[t + 2]]);
    int empty = 0, wrong = 0, outside = 0;
    for (size_t r = 0; r < cells; ++r)
      for (size_t k = 0; k < cells; ++k) {
        const double x = gridX0 + (double(k) + 0.5) * c.cellSize;
        // HeightGrid's row 0 is northern, so the centre's y counts rows from the bottom as cells -
        // 1 - r.
        const double y = gridY0 + (double(cells - 1 - r) + 0.5) * c.cellSize;
        const double h = grid.heights[r][k];
        const bool inside = x > bounds.minX && x < bounds.maxX && y > bounds.minY && y < bounds.maxY;
        // A centre exactly on the boundary may be written or left empty, but a written value must
        // still match the surface.
        const bool onRim = !inside && x >= bounds.minX && x <= bounds.maxX && y >= bounds.minY && y <= bounds.maxY;
        if (inside && h == -2000)
          ++empty;
        else if ((inside || onRim) && h != -2000 && std::abs(h - mesh.heightAt(x)) > 1e-3)
          ++wrong;
        else if (!inside && !onRim && h != -2000)
          ++outside;
      }
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside, 0);
  }
}

TEST(HeightMapRendering, RimCellsTakeEdgeHeights) {
  // One triangle whose corners lie inside cells: the cells around its rim
  // whose centres it misses still get its clamped edge heights.
  const std::vector<float> vertices{0.6f, 0.6f, 1, 1.4f, 0.6f, 2, 0.6f, 1.4f, 3};
  const std::vector<unsigned> triangles{0, 1, 2};
  HeightMap map;
  ASSERT_TRUE(map.setBounds(makeBounds(0, 0, 3, 3), 1, 3, 1, nullptr));
  map.renderTriangles(vertices.data(), 3, triangles.data(), 3);
  EXPECT_NE(map.heights[0][0], kHeightMapEmpty);  // centre (0.5, 0.5) outside the triangle
  EXPECT_EQ(map.heights[2][2], kHeightMapEmpty);
}

TEST(HeightMapRendering, OverlapKeepsHigherWhateverTheOrder) {
  for (bool lowFirst : {true, false}) {
    SCOPED_TRACE(lowFirst);
    // Both squares cover the same four cells at heights 1 and 5; the result must be 5 whichever is
    // drawn first.
    Square low(2, 1), high(2, 5);
    std::vector<float> vertices = lowFirst ? low.vertices : high.vertices;
    const std::vector<float>& second = lowFirst ? high.vertices : low.vertices;
    vertices.insert(vertices.end(), second.begin(), second.end());
    const std::vector<unsigned> triangles{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    HeightMap map;
    ASSERT_TRUE(map.setBounds(makeBounds(0, 0, 4, 4), 1, 5, 1, nullptr));
    map.renderTriangles(vertices.data(), 8, triangles.data(), triangles.size());
    EXPECT_EQ(map.heights[0][0], 5.0f);
    EXPECT_EQ(map.heights[1][1], 5.0f);
    EXPECT_EQ(map.heights[3][3], kHeightMapEmpty);  // no triangle reaches it
  }
}

TEST(HeightMapRendering, SkipsTrianglesWithBadIndicesOrCorners) {
  Square square(2, 3);
  square.vertices.insert(square.vertices.end(), {std::numeric_limits<float>::quiet_NaN(), 0, 9});
  // Index 99 exceeds the 5 vertices and vertex 4 has a NaN x, so only the third triangle renders
  // and renderTriangle returns false for the first two.
  const std::vector<unsigned> triangles{0, 1, 99, 0, 1, 4, 0, 1, 2};
  HeightMap map;
  ASSERT_TRUE(map.setBounds(makeBounds(0, 0, 2, 2), 0, 9, 1, nullptr));
  map.renderTriangles(square.vertices.data(), 5, triangles.data(), triangles.size());
  EXPECT_EQ(map.heights[0][1], 3.0f);     // the good triangle
  EXPECT_FALSE(map.renderTriangle(0));    // index 99
  EXPECT_FALSE(map.renderTriangle(1));    // NaN corner
}

TEST(HeightMapRendering, RowBandsGiveTheMapOfOneTriangleAtATime) {
  // Random triangles from slivers to ones across the whole map, some beyond
  // it, at random heights, over maps of a few rows to many: the parallel
  // rasterisation by row bands equals rasterising the triangles one after
  // another on one thread with the same coverage flags.
  std::mt19937 random(17);
  // Positions span -10..110 while the area spans roughly 3..101, so some triangles lie partly or
  // wholly off the map.
  std::uniform_real_distribution<float> position(-10.0f, 110.0f), height(-5.0f, 20.0f);
  std::exponential_distribution<float> size(0.2f);
  std::vector<float> vertices;
  std::vector<unsigned> triangles;
  for (unsigned t = 0; t < 2000; ++t) {
    const float x = position(random), y = position(random);
    for (int c = 0; c < 3; ++c) {
      std::uniform_real_distribution<float> spread(-size(random), size(random));
      vertices.insert(vertices.end(), {x + spread(random), y + spread(random), height(random)});
    }
    triangles.insert(triangles.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  const size_t vertexCount = vertices.size() / 3;
  // From 0.37 to 45, the map goes from hundreds of rows down to a handful, changing how rows
  // divide into bands.
  for (const double cellSize : {0.37, 2.0, 45.0}) {
    SCOPED_TRACE(cellSize);
    HeightMap banded, single;
    const Bounds area = makeBounds(3.3, -2.1, 97.4, 101.2);
    ASSERT_TRUE(banded.setBounds(area, -5, 20, cellSize, nullptr));
    ASSERT_TRUE(single.setBounds(area, -5, 20, cellSize, nullptr));
    banded.renderTriangles(vertices.data(), vertexCount, triangles.data(), triangles.size());

    // The reference sets the mesh pointers and counts directly, gives centreCovered one zeroed
    // flag per cell, renders each triangle in order on this thread, then releases the flags.
    single.vertices = vertices.data();
    single.vertexCount = vertexCount;
    single.triangles = triangles.data();
    single.indexCount = triangles.size();
    single.centreCovered.reset(new unsigned char[single.nRows * single.nCols]());
    for (size_t t = 0; t < triangles.size() / 3; ++t) single.renderTriangle(t);
    single.centreCovered.reset();
    EXPECT_EQ(banded.heights, single.heights);
  }
}

TEST(HeightMapOutput, GeoTransformBothOrientations) {
  HeightMap map;
  ASSERT_TRUE(map.setBounds(makeBounds(2, 3, 6, 5), 0, 1, 1, nullptr));
  const Eigen::Vector3d offset(1000, 2000, 7);
  // North-up starts at the top edge, 5 + 2000 = 2005, with pixel height -1; south-up starts at 3 +
  // 2000 with +1; without an offset the local corner is used. The offset's z does not enter.
  EXPECT_EQ(map.getGeoTransform(true, &offset), (std::array<double, 6>{1002, 1, 0, 2005, 0, -1}));
  EXPECT_EQ(map.getGeoTransform(false, &offset), (std::array<double, 6>{1002, 1, 0, 2003, 0, 1}));
  EXPECT_EQ(map.getGeoTransform(false, nullptr), (std::array<double, 6>{2, 1, 0, 3, 0, 1}));
}

TEST(HeightMapOutput, ImagesFlipAndMarkEmptyCells) {
  HeightMap map;
  ASSERT_TRUE(map.setBounds(makeBounds(0, 0, 2, 2), 10, 20, 1, nullptr));
  map.heights[0][0] = 10;  // south-west
  map.heights[1][1] = 20;  // north-east
  cv::Mat image;
  // North-up output flips rows, so the southern map row lands in image row 1; empty cells become
  // -2000.
  map.toImage(image, CV_32F, true);
  ASSERT_EQ(image.type(), CV_32FC1);
  EXPECT_EQ(image.at<float>(1, 0), 10.0f);  // south row at the bottom
  EXPECT_EQ(image.at<float>(0, 1), 20.0f);
  EXPECT_EQ(image.at<float>(0, 0), -2000.0f);
  // Unflipped 16-bit output maps the range 10..20 to 1..65535 and empty cells to 0.
  map.toImage(image, CV_16U, false);
  ASSERT_EQ(image.type(), CV_16UC1);
  EXPECT_EQ(image.at<std::uint16_t>(0, 0), 1);  // minHeight
  EXPECT_EQ(image.at<std::uint16_t>(1, 1), 65535);  // maxHeight
  EXPECT_EQ(image.at<std::uint16_t>(0, 1), 0);  // empty
  cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(3));
  // An 8-bit target is left as it was.
  map.toImage(untouched, CV_8U, false);
  EXPECT_EQ(untouched.at<uchar>(0, 0), 3);
}

TEST(HeightMapHelpers, LerpClampedAndVertexBounds) {
  // Arguments are two points and a position: a zero-length span gives the first value, and
  // positions beyond the span clamp to the end values, e.g. -1 gives 0.
  EXPECT_EQ(lerpClamped(1, 5, 1, 9, 3), 5);
  EXPECT_EQ(lerpClamped(0, 0, 2, 4, 1), 2);
  EXPECT_EQ(lerpClamped(0, 0, 2, 4, -1), 0);
  EXPECT_EQ(lerpClamped(0, 0, 2, 4, 5), 4);
  const std::vector<float> vertices{1, 2, 3, -1, 5, 0, 4, 0, 7};
  float minZ = -9, maxZ = -9;
  const Bounds b = getVertexBounds(vertices.data(), 3, minZ, maxZ);
  EXPECT_TRUE(b.valid);
  EXPECT_EQ(b.minX, -1);
  EXPECT_EQ(b.maxY, 5);
  EXPECT_EQ(minZ, 0);
  EXPECT_EQ(maxZ, 7);
  // No vertices yields invalid bounds and sets maxZ to 0.
  EXPECT_FALSE(getVertexBounds(nullptr, 0, minZ, maxZ).valid);
  EXPECT_EQ(maxZ, 0);
}

TEST(HeightGridGeometry, SetGeometryTouchesOnlyTheGeometry) {
  HeightGrid grid;
  grid.noDataValue = -2000;
  grid.heights.assign(1, std::vector<double>(1, 4));
  // Only the six layout fields change; heights and noDataValue stay as they were.
  grid.setGeometry(1.5, -2, 7, 3, 0.5, true);
  EXPECT_EQ(grid.x0, 1.5);
  EXPECT_EQ(grid.y0, -2);
  EXPECT_EQ(grid.nCols, 7u);
  EXPECT_EQ(grid.nRows, 3u);
  EXPECT_EQ(grid.cellSize, 0.5);
  EXPECT_TRUE(grid.cellCentred);
  EXPECT_EQ(grid.noDataValue, -2000);
  EXPECT_EQ(grid.heights[0][0], 4);
}
