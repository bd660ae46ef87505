// Cutting a textured grid mesh to a tile of a sixteenth of its area, as the
// combined-orthophoto tiling does, against Open3D 0.16's TriangleMesh::Crop
// with the same box, both on one thread (Open3D's OpenMP limited to 1
// before it starts). Target: ours at most 1.0 x Open3D's time.
//
//   mesh_crop_vs_open3d [vertices [runs]]     (default 10000000 vertices, 3 runs)
//
// The two do different work at the tile's edge: Open3D keeps the triangles
// whose three corners lie in the box, ours also cuts the border triangles
// and fills the corners, so that the piece covers the tile, and gives every
// vertex its texture coordinate in the tile; Open3D's crop drops texture
// coordinates (with a warning), so its mesh gets none. Printed beside
// the times: each result's triangle count and x-y area, and the tile's.

#include "bench/MedianTime.h"
#include "core/Log.h"
#include "pointcloud/LayerPointCloud.h"

#include <open3d/geometry/BoundingVolume.h>
#include <open3d/geometry/TriangleMesh.h>
#include <open3d/utility/Parallel.h>

#include <omp.h>

#include <osg/Geometry>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>

namespace {

using open3d::geometry::TriangleMesh;

struct GridMesh {
  size_t side = 0;  // vertices per row and column, one metre apart
  std::vector<osg::Vec3> vertices;
  std::vector<GLuint> triangles;  // counter-clockwise, diagonals alternating
  std::vector<osg::Vec2> texCoords;
};

GridMesh makeGrid(size_t count) {
  GridMesh grid;
  grid.side = std::max<size_t>(2, size_t(std::llround(std::sqrt(double(count)))));
  const size_t n = grid.side;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> height(0, 30);
  grid.vertices.reserve(n * n);
  grid.texCoords.reserve(n * n);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) {
      grid.vertices.emplace_back(float(i), float(j), height(random));
      grid.texCoords.emplace_back(float(i) / float(n - 1), float(j) / float(n - 1));
    }
  grid.triangles.reserve((n - 1) * (n - 1) * 6);
  for (size_t j = 0; j + 1 < n; ++j)
    for (size_t i = 0; i + 1 < n; ++i) {
      const GLuint a = GLuint(j * n + i), b = a + 1, c = a + GLuint(n), d = c + 1;
      if ((i + j) % 2 == 0) {
        grid.triangles.insert(grid.triangles.end(), {a, b, d, a, d, c});
      } else {
        grid.triangles.insert(grid.triangles.end(), {a, b, c, b, d, c});
      }
    }
  return grid;
}

std::shared_ptr<LayerPointCloud> layerOf(const GridMesh& grid) {
  auto layer = std::make_shared<LayerPointCloud>(false, false, false, false);
  layer->getVertices()->assign(grid.vertices.begin(), grid.vertices.end());
  layer->getOrCreateTexCoords()->assign(grid.texCoords.begin(), grid.texCoords.end());
  layer->getOrCreateTriangles()->assign(grid.triangles.begin(), grid.triangles.end());
  layer->ensureNElements(grid.vertices.size());
  return layer;
}

// The same mesh for Open3D (texture coordinates left out, see above).
std::shared_ptr<TriangleMesh> open3dMeshOf(const GridMesh& grid) {
  auto mesh = std::make_shared<TriangleMesh>();
  mesh->vertices_.reserve(grid.vertices.size());
  for (const osg::Vec3& v : grid.vertices) mesh->vertices_.emplace_back(v.x(), v.y(), v.z());
  mesh->triangles_.reserve(grid.triangles.size() / 3);
  for (size_t k = 0; k < grid.triangles.size(); k += 3)
    mesh->triangles_.emplace_back(int(grid.triangles[k]), int(grid.triangles[k + 1]), int(grid.triangles[k + 2]));
  return mesh;
}

// Sum of the triangles' signed x-y areas.
template <class Corner>
double xyArea(size_t triangleCount, const Corner& corner) {
  double area = 0;
  for (size_t t = 0; t < triangleCount; ++t) {
    const Eigen::Vector2d a = corner(t, 0), b = corner(t, 1), c = corner(t, 2);
    area += ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())) / 2;
  }
  return area;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMP_NUM_THREADS", "1", 1);
  omp_set_num_threads(1);
  currentLogLevel = static_cast<int>(LogLevel::Off);
  const long long requested = argc > 1 ? std::atoll(argv[1]) : 10000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  const GridMesh grid = makeGrid(requested > 0 ? size_t(requested) : 10000000);
  const double extent = double(grid.side - 1);
  // A quarter of the width and of the height, its sides between grid lines.
  Bounds tile;
  tile.minX = std::floor(extent * 0.375) + 0.3;
  tile.minY = std::floor(extent * 0.375) + 0.6;
  tile.maxX = tile.minX + extent / 4;
  tile.maxY = tile.minY + extent / 4;
  tile.valid = true;
  std::printf("threads: ours 1, Open3D %d (OpenMP)\n", open3d::utility::EstimateMaxThreads());
  std::printf("grid mesh %zu x %zu: %zu vertices, %zu triangles; tile %.1f x %.1f m, area %.1f m2\n", grid.side,
              grid.side, grid.vertices.size(), grid.triangles.size() / 3, tile.maxX - tile.minX,
              tile.maxY - tile.minY, (tile.maxX - tile.minX) * (tile.maxY - tile.minY));

  const std::shared_ptr<LayerPointCloud> source = layerOf(grid);
  const std::shared_ptr<TriangleMesh> mesh = open3dMeshOf(grid);
  const open3d::geometry::AxisAlignedBoundingBox box(
      Eigen::Vector3d(tile.minX, tile.minY, -std::numeric_limits<double>::max()),
      Eigen::Vector3d(tile.maxX, tile.maxY, std::numeric_limits<double>::max()));

  std::shared_ptr<LayerPointCloud> piece;
  std::shared_ptr<TriangleMesh> cropped;
  const auto [ours, theirs] = medianSecondsAlternating(
      runs, [&] { piece = std::make_shared<LayerPointCloud>(false, false, false, false); },
      [&] { piece->assignFromCrop(source, tile); }, [&] { cropped.reset(); },
      [&] { cropped = mesh->Crop(box); });

  const osg::Vec3Array& vertices = *piece->getVertices();
  const osg::DrawElementsUInt& triangles = *piece->getPrimitiveSet(GL_TRIANGLES);
  const double ourArea = xyArea(triangles.size() / 3, [&](size_t t, int c) {
    const osg::Vec3& v = vertices[triangles[3 * t + c]];
    return Eigen::Vector2d(v.x(), v.y());
  });
  const double theirArea = xyArea(cropped->triangles_.size(), [&](size_t t, int c) {
    return Eigen::Vector2d(cropped->vertices_[cropped->triangles_[t][c]].head<2>());
  });
  std::printf("  %-26s %8.3f s  %zu vertices, %zu triangles, x-y area %.3f m2\n", "assignFromCrop", ours,
              vertices.size(), triangles.size() / 3, ourArea);
  std::printf("  %-26s %8.3f s  %zu vertices, %zu triangles, x-y area %.3f m2\n", "TriangleMesh::Crop", theirs,
              cropped->vertices_.size(), cropped->triangles_.size(), theirArea);
  std::printf("  ratio ours / Open3D:       %8.2f x (target at most 1.0 x)\n", ours / theirs);
  return 0;
}
