#pragma once
// Test helper for the footprint searches: cameras over a test mesh and the
// comparison of two search results.

#include "camera/Bounds.h"
#include "camera/SceneCamera.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

// A camera at `centre` looking straight down, then tilted by tiltDeg about
// the x axis; or, lookingUp, straight up.
inline SceneCamera makeFootprintCamera(const Eigen::Vector3d& centre, double tiltDeg, bool lookingUp = false) {
  SceneCamera camera;
  const Eigen::Matrix3d down = Eigen::Vector3d(1, -1, -1).asDiagonal();
  const Eigen::Matrix3d tilt = Eigen::AngleAxisd(tiltDeg * M_PI / 180, Eigen::Vector3d::UnitX()).toRotationMatrix();
  camera.rotation = lookingUp ? Eigen::Matrix3d::Identity() : Eigen::Matrix3d(tilt * down);
  camera.setCentre(centre);
  return camera;
}

// The same corners, bit for bit, and the same validity.
inline void expectSameBounds(const Bounds& actual, const Bounds& expected) {
  EXPECT_EQ(actual.valid, expected.valid);
  EXPECT_EQ(actual.minX, expected.minX);
  EXPECT_EQ(actual.minY, expected.minY);
  EXPECT_EQ(actual.maxX, expected.maxX);
  EXPECT_EQ(actual.maxY, expected.maxY);
}

// A mesh: x y z floats per vertex, three vertex indices per triangle.
struct FootprintMesh {
  std::vector<float> vertices;
  std::vector<unsigned> triangles;
  size_t vertexCount() const { return vertices.size() / 3; }
};

// Two triangles per cell of an n x n grid of vertices numbered row by row.
inline std::vector<std::array<unsigned, 3>> gridTriangles(int n) {
  std::vector<std::array<unsigned, 3>> triangles;
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const unsigned a = unsigned(j * n + i), b = a + 1, c = a + unsigned(n), d = c + 1;
      triangles.push_back({a, b, d});
      triangles.push_back({a, d, c});
    }
  return triangles;
}

// The triangles shuffled and appended to an index list, three per triangle.
inline void appendShuffled(std::vector<std::array<unsigned, 3>> triangles, std::mt19937& random,
                           std::vector<unsigned>& indices) {
  std::shuffle(triangles.begin(), triangles.end(), random);
  for (const auto& t : triangles) indices.insert(indices.end(), t.begin(), t.end());
}
