// The layer's whole-mesh edits against Open3D 0.16's TriangleMesh, both on
// one thread (Open3D's OpenMP limited to 1 before it starts):
//
//   duplicates  removeDuplicateVertices, 10 % exact copies, with colours,
//               beside RemoveDuplicatedVertices                (target 1.0 x)
//   merge       mergeClosePoints at a radius where about 10 % of the points
//               have a neighbour, beside MergeCloseVertices     (target 1.5 x)
//   split       splitLargeTriangles on a grid mesh with a limit that
//               splits every edge once, beside SubdivideMidpoint(1)
//                                                               (target 2.0 x)
//
//   mesh_ops_vs_open3d [duplicates|merge|split|all [size [runs]]]
//       size: points (default 10000000), for split vertices (default 1000000)
//
// Our side works on a layer whose deleteIndices removes the vertices, as
// an editable layer does. Prints the median times, the ratio and the
// vertex (and triangle) counts each side ends with; for split also each
// side's longest edge.

#include "bench/MedianTime.h"
#include "core/Log.h"
#include "layers/tests/TestLayers.h"

#include <open3d/geometry/TriangleMesh.h>
#include <open3d/utility/Parallel.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using open3d::geometry::TriangleMesh;

struct Cloud {
  std::vector<osg::Vec3> points;
  std::vector<osg::Vec4ub> colors;
};

void fillLayer(EditableTestLayer& layer, const Cloud& cloud) {
  layer.getVertices()->assign(cloud.points.begin(), cloud.points.end());
  if (layer.getColorArray()) layer.getColorArray()->assign(cloud.colors.begin(), cloud.colors.end());
}

std::shared_ptr<TriangleMesh> meshOf(const Cloud& cloud) {
  auto mesh = std::make_shared<TriangleMesh>();
  mesh->vertices_.reserve(cloud.points.size());
  for (const osg::Vec3& p : cloud.points) mesh->vertices_.emplace_back(p.x(), p.y(), p.z());
  for (const osg::Vec4ub& c : cloud.colors) mesh->vertex_colors_.emplace_back(c.r() / 255.0, c.g() / 255.0, c.b() / 255.0);
  return mesh;
}

void report(const char* ours, double oursSeconds, const char* theirs, double theirSeconds, double target,
            const std::string& oursResult, const std::string& theirResult) {
  std::printf("  %-28s %8.3f s  %s\n", ours, oursSeconds, oursResult.c_str());
  std::printf("  %-28s %8.3f s  %s\n", theirs, theirSeconds, theirResult.c_str());
  std::printf("  ratio ours / Open3D:         %8.2f x (target at most %.1f x)\n", oursSeconds / theirSeconds, target);
}

std::string vertices(size_t n) { return std::to_string(n) + " vertices"; }

void duplicates(size_t count, int runs) {
  std::printf("removeDuplicateVertices, %zu points of which 10 %% copies\n", count);
  Cloud cloud;
  std::mt19937 random(2);
  std::uniform_real_distribution<float> unit(0, 100);
  std::uniform_int_distribution<int> channel(0, 255);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && i % 10 == 0) {
      cloud.points.push_back(cloud.points[std::uniform_int_distribution<size_t>(0, i - 1)(random)]);
    } else {
      cloud.points.emplace_back(unit(random), unit(random), unit(random));
    }
    cloud.colors.emplace_back(channel(random), channel(random), channel(random), 255);
  }

  EditableTestLayer layer;
  std::shared_ptr<TriangleMesh> mesh;
  const auto [ours, theirs] = medianSecondsAlternating(
      runs, [&] { fillLayer(layer, cloud); }, [&] { layer.removeDuplicateVertices(); },
      [&] { mesh = meshOf(cloud); }, [&] { mesh->RemoveDuplicatedVertices(); });
  report("removeDuplicateVertices", ours, "RemoveDuplicatedVertices", theirs, 1.0,
         vertices(layer.getVertices()->size()), vertices(mesh->vertices_.size()));
}

void merge(size_t count, int runs) {
  // About 10 % of the points have a neighbour within the radius: the
  // expected count in the ball, lambda = n 4/3 pi r^3, with 1 - exp(-lambda)
  // = 0.1.
  const double radius = std::cbrt(-std::log(0.9) * 3 / (4 * M_PI * double(count)));
  std::printf("mergeClosePoints, %zu points in the unit cube, radius %.3g\n", count, radius);
  Cloud cloud;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0, 1);
  for (size_t i = 0; i < count; ++i) cloud.points.emplace_back(unit(random), unit(random), unit(random));
  cloud.colors.assign(count, osg::Vec4ub(90, 120, 150, 255));

  EditableTestLayer layer;
  std::shared_ptr<TriangleMesh> mesh;
  const auto [ours, theirs] = medianSecondsAlternating(
      runs, [&] { fillLayer(layer, cloud); }, [&] { layer.mergeClosePoints(radius, false); },
      [&] { mesh = meshOf(cloud); }, [&] { mesh->MergeCloseVertices(radius); });
  report("mergeClosePoints", ours, "MergeCloseVertices", theirs, 1.5, vertices(layer.getVertices()->size()),
         vertices(mesh->vertices_.size()) + " (groups the neighbours of a seed, not a centre)");
}

void split(size_t count, int runs) {
  const auto side = static_cast<unsigned>(std::lround(std::sqrt(double(count))));
  std::printf("splitLargeTriangles, grid mesh of %u x %u vertices, spacing 1, limit 0.9\n", side, side);
  std::vector<osg::Vec3> points;
  std::vector<unsigned> corners;
  for (unsigned y = 0; y < side; ++y)
    for (unsigned x = 0; x < side; ++x) points.emplace_back(float(x), float(y), 0);
  for (unsigned y = 0; y + 1 < side; ++y) {
    for (unsigned x = 0; x + 1 < side; ++x) {
      const unsigned a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
      corners.insert(corners.end(), {a, b, c, a, c, d});
    }
  }

  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  std::shared_ptr<TriangleMesh> mesh;
  std::shared_ptr<TriangleMesh> subdivided;
  const auto [ours, theirs] = medianSecondsAlternating(
      runs,
      [&] {
        // Fresh arrays, as a layer just loaded has them.
        layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
        layer->getVertices()->assign(points.begin(), points.end());
        layer->getPrimitiveSet(GL_TRIANGLES)->assign(corners.begin(), corners.end());
      },
      [&] { layer->splitLargeTriangles(0.9); },
      [&] {
        subdivided = nullptr;
        mesh = std::make_shared<TriangleMesh>();
        for (const osg::Vec3& p : points) mesh->vertices_.emplace_back(p.x(), p.y(), p.z());
        for (size_t k = 0; k < corners.size(); k += 3)
          mesh->triangles_.emplace_back(int(corners[k]), int(corners[k + 1]), int(corners[k + 2]));
      },
      [&] { subdivided = mesh->SubdivideMidpoint(1); });
  // The quality of a refinement: its longest edge (at most the limit).
  double oursLongest = 0;
  const osg::Vec3Array& ourVertices = *layer->getVertices();
  const osg::DrawElementsUInt& ourCorners = *layer->getPrimitiveSet(GL_TRIANGLES);
  for (size_t k = 0; k + 2 < ourCorners.size(); k += 3)
    for (int e = 0; e < 3; ++e)
      oursLongest = std::max<double>(
          oursLongest, (ourVertices[ourCorners[k + size_t(e)]] - ourVertices[ourCorners[k + size_t(e + 1) % 3]]).length());
  double theirLongest = 0;
  for (const Eigen::Vector3i& t : subdivided->triangles_)
    for (int e = 0; e < 3; ++e)
      theirLongest = std::max(theirLongest, (subdivided->vertices_[size_t(t[e])] - subdivided->vertices_[size_t(t[(e + 1) % 3])]).norm());
  const auto longest = [](double length) {
    char text[64];
    std::snprintf(text, sizeof text, ", longest edge %.3f", length);
    return std::string(text);
  };
  report("splitLargeTriangles", ours, "SubdivideMidpoint(1)", theirs, 2.0,
         vertices(layer->getVertices()->size()) + ", " +
             std::to_string(layer->getPrimitiveSet(GL_TRIANGLES)->size() / 3) + " triangles" + longest(oursLongest),
         vertices(subdivided->vertices_.size()) + ", " + std::to_string(subdivided->triangles_.size()) + " triangles" +
             longest(theirLongest));
}

}  // namespace

int main(int argc, char** argv) {
  // Open3D sizes its OpenMP teams from the environment when it first asks.
  setenv("OMP_NUM_THREADS", "1", 1);
  omp_set_num_threads(1);
  currentLogLevel = static_cast<int>(LogLevel::Off);
  const char* what = argc > 1 ? argv[1] : "all";
  const long long size = argc > 2 ? std::atoll(argv[2]) : 0;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  std::printf("threads: ours 1, Open3D %d (OpenMP)\n", open3d::utility::EstimateMaxThreads());
  const bool all = std::strcmp(what, "all") == 0;
  if (all || std::strcmp(what, "duplicates") == 0) duplicates(size > 0 ? size_t(size) : 10000000, runs);
  if (all || std::strcmp(what, "merge") == 0) merge(size > 0 ? size_t(size) : 10000000, runs);
  if (all || std::strcmp(what, "split") == 0) split(size > 0 ? size_t(size) : 1000000, runs);
  return 0;
}
