/*
 * Checks trianglesReaching against full rendering: the triangle list it returns, rendered into a
 * second height map with the same bounds and cell size, must give exactly the heights that
 * rendering every triangle gives.
 */
#include "products/TrianglesReaching.h"

#include "georef/HeightMap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(TrianglesReaching, MapFromTheKeptTrianglesEqualsTheMapFromAll) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> position(0.0f, 100.0f), height(0.0f, 10.0f), size(-3.0f, 3.0f);
  std::vector<float> vertices;
  std::vector<unsigned> triangles;
  for (unsigned t = 0; t < 3000; ++t) {
    const float x = position(random), y = position(random);
    // Each triangle is three fresh vertices within 3 units of a random centre in a 100 by 100
    // square, so few of them touch the bounds below.
    for (int c = 0; c < 3; ++c) vertices.insert(vertices.end(), {x + size(random), y + size(random), height(random)});
    triangles.insert(triangles.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  triangles.insert(triangles.end(), {0, 1, 99999});  // an index beyond the vertices
  const size_t vertexCount = vertices.size() / 3;
  for (const double cellSize : {0.3, 1.0}) {
    SCOPED_TRACE(cellSize);
    HeightMap all, kept;
    const Bounds area{40.05, 20.1, 61.3, 47.7, true};
    ASSERT_TRUE(all.setBounds(area, 0, 10, cellSize, nullptr));
    ASSERT_TRUE(kept.setBounds(area, 0, 10, cellSize, nullptr));
    all.renderTriangles(vertices.data(), vertexCount, triangles.data(), triangles.size());
    const std::vector<unsigned> reaching =
        trianglesReaching(kept, vertices.data(), vertexCount, triangles.data(), triangles.size());
    // The bounds cover about 6% of the square, so most triangles must be dropped.
    EXPECT_LT(reaching.size(), triangles.size() / 2);
    kept.renderTriangles(vertices.data(), vertexCount, reaching.data(), reaching.size());
    EXPECT_EQ(kept.heights, all.heights);
  }
}
