/*
 * Checks TriangleBuckets, which groups a mesh's triangles for a grid and records, per group, the
 * triangles' box in space and the range of cells they reach. A random terrain with stray
 * triangles, a NaN corner and an out-of-range index is built per seed. The tests check that each
 * usable triangle sits in exactly one bucket. They also check that FindRenderBoundsData::run and
 * trianglesReaching give the same results with buckets as with a scan of every triangle, over many
 * cameras and grids, including buckets built for another grid.
 */
#include "products/TriangleBuckets.h"

#include "FootprintFixtures.h"
#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "georef/HeightMap.h"
#include "georef/TriangleRowSpans.h"
#include "products/FindRenderBoundsData.h"
#include "products/TrianglesReaching.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Photo size and focal length shared by every camera in these tests.
constexpr int kBucketWidth = 800, kBucketHeight = 600;
constexpr double kBucketFocalPx = 700;

using Terrain = FootprintMesh;

// A 100 m x 100 m rolling terrain of 1.25 m cells with random bumps, random
// triangles scattered over and beyond it, one triangle with an index beyond
// the vertices and one with a NaN corner, all in a shuffled order.
Terrain makeTerrain(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> bump(-0.5f, 0.5f), position(-30.0f, 130.0f), height(-3.0f, 12.0f);
  Terrain mesh;
  // 81 vertices a side, spaced 1.25 m, span 0 to 100 m.
  const int n = 81;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x = i * 1.25f, y = j * 1.25f;
      mesh.vertices.insert(mesh.vertices.end(), {x, y, 4 * std::sin(x / 13) * std::cos(y / 17) + bump(random)});
    }
  std::vector<std::array<unsigned, 3>> triangles = gridTriangles(n);
  // Each stray triangle's corners lie within 1.5 m of a point anywhere from -30 to 130 m, so some
  // of them fall off the terrain.
  for (int t = 0; t < 200; ++t) {
    const unsigned first = unsigned(mesh.vertexCount());
    const float x = position(random), y = position(random);
    for (int c = 0; c < 3; ++c)
      mesh.vertices.insert(mesh.vertices.end(), {x + 3 * bump(random), y + 3 * bump(random), height(random)});
    triangles.push_back({first, first + 1, first + 2});
  }
  // The vertex count here is 81 x 81 + 600 = 7161; 1 << 30 lies far past any vertex.
  const unsigned nanCorner = unsigned(mesh.vertexCount());
  mesh.vertices.insert(mesh.vertices.end(), {50, 50, std::nanf("")});
  triangles.push_back({0, 1, nanCorner});
  triangles.push_back({0, 1, 1u << 30});
  // Triangles enter the mesh in a random order, so grid neighbours are not adjacent in the list.
  appendShuffled(triangles, random, mesh.triangles);
  return mesh;
}

Eigen::Matrix4d projectionFrom(const Eigen::Vector3d& centre, double tiltDeg, bool lookingUp) {
  return makeCameraViewProjectionMatrix(makeFootprintCamera(centre, tiltDeg, lookingUp), kBucketWidth, kBucketHeight, kBucketFocalPx,
                                        kBucketFocalPx, 1.0, 100.0);
}

}  // namespace

TEST(TriangleBuckets, EveryUsableTriangleInExactlyOneBucketWithTheCellsItReaches) {
  const Terrain mesh = makeTerrain(1);
  const float* v = mesh.vertices.data();
  // A grid that cuts the terrain on the west and south.
  const double originX = 10.2, originY = 20.7, cellSize = 0.5;
  const int nCols = 200, nRows = 150;
  const TriangleBuckets buckets(v, mesh.vertexCount(), mesh.triangles.data(), mesh.triangles.size(), originX,
                                originY, cellSize, nCols, nRows);
  ASSERT_TRUE(buckets.usable());
  // More than 20 buckets shows that the mesh really is split.
  EXPECT_GT(buckets.buckets.size(), 20u);
  std::vector<int> seen(mesh.triangles.size() / 3, 0);
  for (const TriangleBucket& bucket : buckets.buckets) {
    // Every triangle walked: the cells the bucket reaches.
    double minColumn = INFINITY, maxColumn = -1, minRow = INFINITY, maxRow = -1;
    for (size_t n = bucket.first; n < bucket.end; ++n) {
      GridCorner corners[3];
      for (int c = 0; c < 3; ++c) {
        const float* corner = v + 3 * size_t(mesh.triangles[3 * buckets.triangleNumbers[n] + unsigned(c)]);
        // Corners are converted to grid units, so x 10.7 becomes column (10.7 - 10.2) / 0.5 = 1.0.
        corners[c] = {(corner[0] - originX) / cellSize, (corner[1] - originY) / cellSize, corner[2]};
      }
      forEachTriangleRowSpan(corners, nRows, nCols, [&](const TriangleRowSpan& span) {
        minRow = std::min(minRow, span.row);
        maxRow = std::max(maxRow, span.row);
        minColumn = std::min(minColumn, span.firstColumn);
        // A span's last column is columnEnd - 1.
        maxColumn = std::max(maxColumn, span.columnEnd - 1);
      });
    }
    EXPECT_EQ(bucket.maxColumn, maxColumn);
    // A bucket that reaches no cell is checked only for maxColumn -1.
    if (maxColumn >= 0) {
      EXPECT_EQ(bucket.minColumn, minColumn);
      EXPECT_EQ(bucket.minRow, minRow);
      EXPECT_EQ(bucket.maxRow, maxRow);
    }
    // Triangle numbers within a bucket must be in ascending order.
    EXPECT_TRUE(std::is_sorted(buckets.triangleNumbers.get() + bucket.first,
                               buckets.triangleNumbers.get() + bucket.end));
    for (size_t n = bucket.first; n < bucket.end; ++n) {
      const unsigned t = buckets.triangleNumbers[n];
      ++seen[t];
      for (int c = 0; c < 3; ++c) {
        const float* corner = v + 3 * size_t(mesh.triangles[3 * t + unsigned(c)]);
        // Every corner must lie inside the bucket's box in x, y and z.
        EXPECT_TRUE(corner[0] >= bucket.minX && corner[0] <= bucket.maxX && corner[1] >= bucket.minY &&
                    corner[1] <= bucket.maxY && corner[2] >= bucket.minZ && corner[2] <= bucket.maxZ);
      }
    }
  }
  // Only the triangle with the NaN corner is set aside as non-finite.
  ASSERT_EQ(buckets.nonFinite.size(), 1u);
  ++seen[buckets.nonFinite[0]];
  // All but the triangle with an index beyond the vertices.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(seen.size() - 1));
  // The triangle with the out-of-range index appears nowhere.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 1);
}

TEST(TriangleBuckets, SearchesFindWhatTheSearchOfEveryTriangleFinds) {
  struct Case {
    const char* name;
    Eigen::Vector3d centre;
    double tiltDeg;
    bool lookingUp;
    bool seesSomething;
  };
  // seesSomething is whether the render bounds come out valid; looking away or standing 1000 m off
  // finds nothing.
  const Case cases[] = {
      {"nadir over the middle", {50, 50, 80}, 0, false, true},
      {"nadir over a corner", {0, 100, 30}, 0, false, true},
      {"nadir over the west edge", {-5, 50, 35}, 0, false, true},
      {"high above, seeing everything", {50, 50, 400}, 0, false, true},
      {"low, close to the ground", {50, 50, 12}, 0, false, true},
      {"oblique 60 degrees", {50, 110, 30}, 60, false, true},
      {"oblique -45 degrees from outside", {50, -40, 30}, -45, false, true},
      {"looking away", {50, 50, 30}, 0, true, false},
      {"beside the mesh", {1000, 1000, 50}, 0, false, false},
  };
  for (const unsigned seed : {1u, 2u}) {
    const Terrain mesh = makeTerrain(seed);
    float minZ = 0, maxZ = 0;
    // minZ and maxZ receive the vertices' height range, which the height maps below use.
    const Bounds area = getVertexBounds(mesh.vertices.data(), mesh.vertexCount(), minZ, maxZ);
    for (const double cellSize : {0.5, 1.3}) {
      // Columns are rounded up to cover the bounds; for example, 100.4 m at 0.5 m gives
      // ceil(200.8) = 201.
      const int nCols = int(std::ceil((area.maxX - area.minX) / cellSize));
      const int nRows = int(std::ceil((area.maxY - area.minY) / cellSize));
      // One set of buckets per grid is reused for all nine cameras.
      const TriangleBuckets buckets(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                    mesh.triangles.size(), area.minX, area.minY, cellSize, nCols, nRows);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) + " cell " + std::to_string(cellSize));
        const Eigen::Matrix4d projection = projectionFrom(c.centre, c.tiltDeg, c.lookingUp);
        FindRenderBoundsData everyTriangle(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                           mesh.triangles.size(), area, cellSize, nCols, nRows, projection, kBucketWidth,
                                           kBucketHeight);
        everyTriangle.run();
        FindRenderBoundsData bucketed(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                      mesh.triangles.size(), area, cellSize, nCols, nRows, projection, kBucketWidth,
                                      kBucketHeight);
        // The bucketed run must give exactly the bounds of the plain run.
        bucketed.run(buckets);
        expectSameBounds(bucketed.renderBounds, everyTriangle.renderBounds);
        EXPECT_EQ(bucketed.renderBounds.valid, c.seesSomething);
        if (!everyTriangle.renderBounds.valid) continue;

        HeightMap map;
        ASSERT_TRUE(map.setBounds(everyTriangle.renderBounds, minZ, maxZ, cellSize, nullptr));
        const std::vector<unsigned> all = trianglesReaching(map, mesh.vertices.data(), mesh.vertexCount(),
                                                            mesh.triangles.data(), mesh.triangles.size());
        // The bucketed and full lists must be identical, in order as well as content.
        EXPECT_EQ(trianglesReaching(map, buckets), all);
        // A non-empty list keeps the comparison from passing on two empty results.
        EXPECT_FALSE(all.empty());
      }
    }
  }
}

TEST(TriangleBuckets, TrianglesReachingMapsAtAndBeyondTheEdges) {
  const Terrain mesh = makeTerrain(3);
  const TriangleBuckets buckets(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                mesh.triangles.size(), 0, 0, 1.0, 100, 100);
  const Bounds extents[] = {
      {-40, -40, 140, 140, true},  // everything
      {49.3, 49.7, 50.1, 50.2, true},  // a few cells in the middle
      {-3, 20, 2, 60, true},  // across the west edge
      {95, 95, 110, 110, true},  // over the north-east corner
      {300, 300, 320, 310, true},  // beyond the mesh
  };
  for (const Bounds& extent : extents) {
    // One quarter of the bucket cell size and twice it.
    for (const double cellSize : {0.25, 2.0}) {
      SCOPED_TRACE(std::to_string(extent.minX) + ", " + std::to_string(extent.minY) + " cell " +
                   std::to_string(cellSize));
      HeightMap map;
      ASSERT_TRUE(map.setBounds(extent, 0, 10, cellSize, nullptr));
      // No stray corner lies past 131.5 m, so the extent beyond the mesh must give the same result
      // both ways with no triangles.
      EXPECT_EQ(trianglesReaching(map, buckets),
                trianglesReaching(map, mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                  mesh.triangles.size()));
    }
  }
}

TEST(TriangleBuckets, BucketsOfAnotherGridFallBackToTheFullSearch) {
  const Terrain mesh = makeTerrain(4);
  float minZ = 0, maxZ = 0;
  const Bounds area = getVertexBounds(mesh.vertices.data(), mesh.vertexCount(), minZ, maxZ);
  // Buckets built for 2 m cells, while the searches below use 0.7 m cells.
  const TriangleBuckets otherGrid(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                  mesh.triangles.size(), area.minX, area.minY, 2.0, 100, 100);
  const Eigen::Matrix4d projection = projectionFrom({30, 60, 35}, 20, false);
  // The same count serves as both columns and rows.
  const int n = int(std::ceil((area.maxX - area.minX) / 0.7));
  FindRenderBoundsData everyTriangle(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                     mesh.triangles.size(), area, 0.7, n, n, projection, kBucketWidth, kBucketHeight);
  everyTriangle.run();
  FindRenderBoundsData bucketed(mesh.vertices.data(), mesh.vertexCount(), mesh.triangles.data(),
                                mesh.triangles.size(), area, 0.7, n, n, projection, kBucketWidth, kBucketHeight);
  bucketed.run(otherGrid);
  // Valid bounds keep the comparison from passing on two empty results.
  ASSERT_TRUE(everyTriangle.renderBounds.valid);
  expectSameBounds(bucketed.renderBounds, everyTriangle.renderBounds);
}
