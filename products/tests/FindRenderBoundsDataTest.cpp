/*
 * Checks that FindRenderBoundsData finds the ground rectangle, in whole grid cells, whose cell
 * centres project into a 640 x 480 photo. The helpers build a mesh, take the grid area from its
 * vertex bounds and build a view-projection matrix from a camera. `search` then runs the class
 * and, on request, an independent brute-force scan over the same grid. One test compares the two
 * over random meshes, cameras and cell sizes; the others check a known nadir footprint, rejection
 * of points behind the camera, and skipping of broken triangles.
 */
#include "products/FindRenderBoundsData.h"

#include "FootprintFixtures.h"
#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "georef/HeightMap.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Shared by the projection and both searches; at 50 m height a 500 px focal length gives 0.1 m
// pixels, so 640 x 480 pixels cover 64 m x 48 m.
constexpr int kBoundsWidth = 640, kBoundsHeight = 480;
constexpr double kBoundsFocalPx = 500;

using Mesh = FootprintMesh;

// A 100 m x 100 m terrain of random heights on a regular grid, plus a few
// random triangles scattered over it, in a shuffled order.
Mesh makeRandomMesh(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> height(0.0f, 5.0f), position(-20.0f, 120.0f);
  Mesh mesh;
  // 21 vertices per side at 5 m spacing span 0..100 m in x and y.
  const int n = 21;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) mesh.vertices.insert(mesh.vertices.end(), {i * 5.0f, j * 5.0f, height(random)});
  std::vector<std::array<unsigned, 3>> triangles = gridTriangles(n);
  // Corners drawn from -20..120 m can fall outside the grid and so widen the area the search must
  // cover.
  for (int t = 0; t < 30; ++t) {
    // Vertices are packed x, y, z floats, so dividing by 3 gives the index of the next vertex.
    const unsigned first = unsigned(mesh.vertices.size() / 3);
    for (int c = 0; c < 3; ++c) mesh.vertices.insert(mesh.vertices.end(), {position(random), position(random), height(random)});
    triangles.push_back({first, first + 1, first + 2});
  }
  appendShuffled(triangles, random, mesh.triangles);
  return mesh;
}

SceneCamera makeCamera(const Eigen::Vector3d& centre, double tiltDeg, bool lookingUp = false) {
  return makeFootprintCamera(centre, tiltDeg, lookingUp);
}

Eigen::Matrix4d projectionOf(const SceneCamera& camera) {
  return makeCameraViewProjectionMatrix(camera, kBoundsWidth, kBoundsHeight, kBoundsFocalPx, kBoundsFocalPx, 1.0, 100.0);
}

// The search without any skipping: every reachable cell of every triangle.
Bounds bruteForceBounds(const Mesh& mesh, const Bounds& area, double cellSize, int nCols, int nRows,
                        const Eigen::Matrix4d& projection) {
  long long minCol = LLONG_MAX, maxCol = -1, minRow = LLONG_MAX, maxRow = -1;
  for (size_t t = 0; t < mesh.triangles.size() / 3; ++t) {
    struct Corner {
      double gx, gy, z;
    } c[3];
    for (int k = 0; k < 3; ++k) {
      const float* v = &mesh.vertices[3 * mesh.triangles[3 * t + size_t(k)]];
      // Grid units put cell centres at n + 0.5, which the row and column loops below rely on.
      c[k] = {(v[0] - area.minX) / cellSize, (v[1] - area.minY) / cellSize, v[2]};
    }
    // After sorting, c[0] to c[2] is the long edge spanning every row, and c[1] splits the other
    // side into two short edges.
    std::sort(c, c + 3, [](const Corner& a, const Corner& b) { return a.gy < b.gy; });
    // Rows run from the one holding the lowest corner to the last centre not above the top corner,
    // e.g. gy 3.7..6.2 gives rows 3, 4, 5.
    for (double row = std::max(0.0, std::floor(c[0].gy - 0.5)); row < std::min(double(nRows), std::floor(c[2].gy - 0.5) + 1);
         ++row) {
      // Clamping keeps row 3 in that example sampling at 3.7, so triangles thinner than a row
      // still get a sample.
      const double s = std::clamp(row + 0.5, c[0].gy, c[2].gy);
      double xL = lerpClamped(c[2].gy, c[2].gx, c[0].gy, c[0].gx, s), zL = lerpClamped(c[2].gy, c[2].z, c[0].gy, c[0].z, s);
      const Corner& from = s < c[1].gy ? c[0] : c[1];  // the short edge that holds s
      const Corner& to = s < c[1].gy ? c[1] : c[2];
      double xS = lerpClamped(from.gy, from.gx, to.gy, to.gx, s), zS = lerpClamped(from.gy, from.z, to.gy, to.z, s);
      // The swap keeps xL as the left end and its z paired with it.
      if (xS < xL) std::swap(xS, xL), std::swap(zS, zL);
      for (double col = std::max(0.0, std::floor(xL - 0.5)); col < std::min(double(nCols), std::floor(xS - 0.5) + 1); ++col) {
        const float z = float(lerpClamped(xL, zL, xS, zS, col + 0.5));
        const Eigen::Vector3d q = projectPointWithDepth(
            projection, {area.minX + (col + 0.5) * cellSize, area.minY + (row + 0.5) * cellSize, double(z)});
        // Only negative depth is kept; the negated test also drops NaN.
        if (!(q.z() < 0)) continue;
        // Truncation gives the pixel index, which must lie in 0..width-1 and 0..height-1.
        const double u = std::trunc(q.x()), v = std::trunc(q.y());
        if (!(u >= 0 && u < kBoundsWidth && v >= 0 && v < kBoundsHeight)) continue;
        minCol = std::min(minCol, (long long)col), maxCol = std::max(maxCol, (long long)col);
        minRow = std::min(minRow, (long long)row), maxRow = std::max(maxRow, (long long)row);
      }
    }
  }
  Bounds result;
  if (maxCol < 0) return result;
  // The result spans from the low corner of the first cell to the far corner of the last cell.
  result.extend(area.minX + minCol * cellSize, area.minY + minRow * cellSize);
  result.extend(area.minX + (maxCol + 1) * cellSize, area.minY + (maxRow + 1) * cellSize);
  return result;
}

Bounds search(const Mesh& mesh, const Eigen::Matrix4d& projection, double cellSize, Bounds* expected) {
  float minZ = 0, maxZ = 0;
  const Bounds area = getVertexBounds(mesh.vertices.data(), mesh.vertices.size() / 3, minZ, maxZ);
  // A partial last cell counts, e.g. 100 m at 1.3 m gives ceil(76.9) = 77 columns.
  const int nCols = int(std::ceil((area.maxX - area.minX) / cellSize));
  const int nRows = int(std::ceil((area.maxY - area.minY) / cellSize));
  FindRenderBoundsData data(mesh.vertices.data(), mesh.vertices.size() / 3, mesh.triangles.data(),
                            mesh.triangles.size(), area, cellSize, nCols, nRows, projection, kBoundsWidth, kBoundsHeight);
  data.run();
  // The brute-force bounds are computed only when the caller asks for them.
  if (expected) *expected = bruteForceBounds(mesh, area, cellSize, nCols, nRows, projection);
  return data.renderBounds;
}

}  // namespace

TEST(FindRenderBoundsData, EqualsTheSearchWithoutSkipping) {
  struct Case {
    const char* name;
    Eigen::Vector3d centre;
    double tiltDeg;
    bool lookingUp;
    bool seesSomething;
  };
  const Case cases[] = {
      {"nadir", {50, 50, 60}, 0, false, true},
      {"nadir over the corner", {5, 95, 40}, 0, false, true},
      {"tilted 60 degrees", {50, 100, 40}, 60, false, true},
      {"tilted -60 degrees", {50, 0, 40}, -60, false, true},
      {"looking away", {50, 50, 30}, 0, true, false},
      {"beside the mesh", {1000, 1000, 50}, 0, false, false},
  };
  // Three seeds, six cameras and two cell sizes give 36 comparisons.
  for (unsigned seed : {1u, 2u, 3u}) {
    const Mesh mesh = makeRandomMesh(seed);
    for (const Case& c : cases) {
      for (double cellSize : {0.5, 1.3}) {
        SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) + " cell " + std::to_string(cellSize));
        Bounds expected;
        const Bounds actual = search(mesh, projectionOf(makeCamera(c.centre, c.tiltDeg, c.lookingUp)), cellSize, &expected);
        expectSameBounds(actual, expected);
        EXPECT_EQ(actual.valid, c.seesSomething);
        if (!c.seesSomething) {
          // An empty result must also keep minX at its default of zero.
          EXPECT_EQ(actual.minX, 0.0);
        }
      }
    }
  }
}

TEST(FindRenderBoundsData, NadirFootprintMatchesTheViewCone) {
  // A flat plane at z = 0 under a camera 50 m up: the photo covers
  // 640 x 480 pixels of 0.1 m around the centre.
  Mesh mesh;
  mesh.vertices = {-100, -100, 0, 200, -100, 0, 200, 200, 0, -100, 200, 0};
  mesh.triangles = {0, 1, 2, 0, 2, 3};
  // With 1 m cells, the 1 m tolerance allows the edges to round out to whole cells.
  const Bounds bounds = search(mesh, projectionOf(makeCamera({50, 50, 50}, 0)), 1.0, nullptr);
  ASSERT_TRUE(bounds.valid);
  EXPECT_NEAR(bounds.minX, 50 - 32, 1.0);
  EXPECT_NEAR(bounds.maxX, 50 + 32, 1.0);
  EXPECT_NEAR(bounds.minY, 50 - 24, 1.0);
  EXPECT_NEAR(bounds.maxY, 50 + 24, 1.0);
}

TEST(FindRenderBoundsData, SurfaceBehindTheCameraIsNotSeen) {
  // The plane lies below a camera that looks up: its points would be
  // mirrored into the middle of the photo.
  Mesh mesh;
  mesh.vertices = {0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0};
  mesh.triangles = {0, 1, 2, 0, 2, 3};
  const Eigen::Matrix4d projection = projectionOf(makeCamera({50, 50, 50}, 0, true));
  const Eigen::Vector2d mirrored = projectPoint(projection, {50, 50, 0});
  // The mirrored point lands at the image centre, so only the depth test can keep it out.
  EXPECT_NEAR(mirrored.x(), kBoundsWidth / 2.0, 1e-6);
  EXPECT_FALSE(search(mesh, projection, 1.0, nullptr).valid);
}

TEST(FindRenderBoundsData, SkipsBrokenTriangles) {
  Mesh mesh;
  mesh.vertices = {0, 0, 0, 100, 0, 0, 100, 100, std::nanf(""), 0, 100, 0};
  // Vertex 2 has a NaN height, and the second triangle uses index 7 although only 4 vertices are
  // passed, so neither triangle can add a cell.
  mesh.triangles = {0, 1, 2, 0, 7, 3};
  FindRenderBoundsData data(mesh.vertices.data(), 4, mesh.triangles.data(), mesh.triangles.size(), {0, 0, 100, 100, true},
                            1.0, 100, 100, projectionOf(makeCamera({50, 50, 50}, 0)), kBoundsWidth, kBoundsHeight);
  data.run();
  EXPECT_FALSE(data.renderBounds.valid);
}
