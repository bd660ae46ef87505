// Normal-aware smoothing of a dense cloud and Poisson meshing:
//
//   smoothing  smart3dSmoothing(10, 1.0, no normal smoothing) on a wavy
//              surface with normals, noise and lifted outliers, beside
//              Open3D 0.16's PointCloud::EstimateNormals with
//              KDTreeSearchParamKNN(11) on the same cloud: the same k-nearest
//              queries, each followed by a small per-point solve. Both on one
//              thread (Open3D's OpenMP limited to 1 before it starts: our
//              smoothing runs in its caller's thread).  (target 1.5 x)
//   poisson    tools/poissonrecon at depth 9 on points of a sphere with
//              normals; seconds per million points.
//
//   smart3d_smoothing_vs_open3d [smoothing|poisson|all [size [runs]]]
//       size: points (default 10000000 for smoothing, 200000 for poisson)
//
// Prints the median times, the ratio and the result quality of each side:
// outliers removed and height error for ours, normal error for Open3D; for
// the mesh its size and largest distance from the sphere.

#include "bench/MedianTime.h"
#include "core/CommandRunner.h"
#include "core/Log.h"
#include "layers/tests/TestSelectableLayer.h"

#include <open3d/geometry/KDTreeSearchParam.h>
#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/TriangleMesh.h>
#include <open3d/io/TriangleMeshIO.h>

#include <omp.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace {

struct Surface {
  std::vector<osg::Vec3> points;
  std::vector<osg::Vec3> normals;  // the true ones
  std::vector<float> trueZ;
  std::vector<bool> outlier;
};

// z = 0.5 sin(x / 3) cos(y / 4) on a square of 0.1 spacing, heights with
// 0.01 noise, every 1000th point lifted by 3.
Surface wavySurface(size_t count) {
  Surface s;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> uniform(0, 1);
  std::normal_distribution<float> noise(0, 0.01f);
  const float side = std::sqrt(float(count)) * 0.1f;
  s.points.reserve(count);
  s.normals.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const float x = uniform(random) * side, y = uniform(random) * side;
    const float z = 0.5f * std::sin(x / 3) * std::cos(y / 4);
    const float dzdx = 0.5f / 3 * std::cos(x / 3) * std::cos(y / 4);
    const float dzdy = -0.5f / 4 * std::sin(x / 3) * std::sin(y / 4);
    osg::Vec3 normal(-dzdx, -dzdy, 1);
    normal.normalize();
    const bool lifted = i % 1000 == 999;
    s.points.emplace_back(x, y, z + noise(random) + (lifted ? 3.0f : 0.0f));
    s.normals.push_back(normal);
    s.trueZ.push_back(z);
    s.outlier.push_back(lifted);
  }
  return s;
}

class BenchLayer : public TestSelectableLayer {
 public:
  BenchLayer() : TestSelectableLayer(Options{true, false, true, GL_POINTS}) {}
  void fill(const Surface& s) {
    getVertices()->assign(s.points.begin(), s.points.end());
    getNormals()->assign(s.normals.begin(), s.normals.end());
    selection.assign(s.points.size(), false);
    osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
    points->resize(s.points.size());
    for (size_t i = 0; i < s.points.size(); ++i) (*points)[i] = unsigned(i);
  }
  void deleteIndices(std::vector<size_t> indices) override {
    deleted = indices;
    TestSelectableLayer::deleteIndices(std::move(indices));
  }
  std::vector<size_t> deleted;  // by the last smoothing
};

double rmsHeightError(const osg::Vec3Array& points, const Surface& s, const std::vector<size_t>& kept) {
  double sum = 0;
  size_t count = 0;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (s.outlier[kept[k]]) continue;
    const double e = points[k].z() - s.trueZ[kept[k]];
    sum += e * e;
    ++count;
  }
  return std::sqrt(sum / double(std::max<size_t>(count, 1)));
}

void smoothing(size_t size, int runs) {
  std::printf("smart3dSmoothing(10, 1.0) of %zu points beside EstimateNormals(KNN 11)\n", size);
  const Surface surface = wavySurface(size);
  BenchLayer layer;
  auto cloud = std::make_shared<open3d::geometry::PointCloud>();
  const auto [ours, theirs] = medianSecondsAlternating(
      runs, [&] { layer.fill(surface); }, [&] { layer.smart3dSmoothing(10, 1.0, false); },
      [&] {
        cloud->points_.clear();
        cloud->normals_.clear();
        for (const osg::Vec3& p : surface.points) cloud->points_.emplace_back(p.x(), p.y(), p.z());
      },
      [&] { cloud->EstimateNormals(open3d::geometry::KDTreeSearchParamKNN(11), false); });

  // Quality: which points went, and how far the heights lie from the truth.
  std::vector<bool> deleted(surface.points.size(), false);
  for (size_t i : layer.deleted) deleted[i] = true;
  std::vector<size_t> kept;
  for (size_t i = 0; i < deleted.size(); ++i)
    if (!deleted[i]) kept.push_back(i);
  size_t outliersLeft = 0, outliers = 0;
  for (bool o : surface.outlier) outliers += o;
  for (size_t k : kept) outliersLeft += surface.outlier[k];
  osg::ref_ptr<osg::Vec3Array> noisy = new osg::Vec3Array(surface.points.begin(), surface.points.end());
  std::vector<size_t> all(surface.points.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  double angleSum = 0;
  for (size_t i = 0; i < cloud->normals_.size(); ++i) {
    const osg::Vec3& t = surface.normals[i];
    const double c = std::fabs(cloud->normals_[i].dot(Eigen::Vector3d(t.x(), t.y(), t.z())));
    angleSum += std::acos(std::min(1.0, c)) * 180 / M_PI;
  }
  std::printf("  ours      %8.3f s  removed %zu of %zu points (%zu of %zu outliers left); height error rms %.4f"
              " -> %.4f\n",
              ours, surface.points.size() - layer.getVertices()->size(), surface.points.size(), outliersLeft,
              outliers, rmsHeightError(*noisy, surface, all), rmsHeightError(*layer.getVertices(), surface, kept));
  std::printf("  Open3D    %8.3f s  normals: mean error %.2f degrees\n", theirs,
              angleSum / double(std::max<size_t>(cloud->normals_.size(), 1)));
  std::printf("  ratio ours / Open3D: %.2f x (target at most 1.5 x)\n", ours / theirs);
}

void poisson(size_t size) {
  std::printf("poissonrecon --depth 9 on %zu points of a sphere\n", size);
  QTemporaryDir folder;
  const std::string points = folder.filePath("points.ply").toStdString();
  const std::string mesh = folder.filePath("mesh.ply").toStdString();
  {
    std::mt19937 random(5);
    std::normal_distribution<float> gauss;
    std::ofstream out(points, std::ios::binary);
    out << "ply\r\nformat binary_little_endian 1.0\r\nelement vertex " << size
        << "\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n"
        << "property float nx\r\nproperty float ny\r\nproperty float nz\r\ncomment offset 0 0 0\r\nend_header\r\n";
    for (size_t i = 0; i < size; ++i) {
      Eigen::Vector3f p(gauss(random), gauss(random), gauss(random));
      p.normalize();
      const Eigen::Vector3f onSphere = p * 10.0f;  // radius 10
      out.write(reinterpret_cast<const char*>(onSphere.data()), 12);
      out.write(reinterpret_cast<const char*>(p.data()), 12);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const int status =
      runCommand({PELIMBRA_POISSONRECON, "--in", points, "--out", mesh, "--depth", "9"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  open3d::geometry::TriangleMesh read;
  if (status != 0 || !open3d::io::ReadTriangleMesh(mesh, read)) {
    std::printf("  poissonrecon failed (status %d)\n", status);
    return;
  }
  double worst = 0;
  for (const Eigen::Vector3d& v : read.vertices_) worst = std::max(worst, std::fabs(v.norm() - 10));
  std::printf("  %.2f s, %.2f s per million points; %zu vertices, %zu triangles, largest distance from the "
              "sphere %.4f (radius 10)\n",
              seconds, seconds / (double(size) / 1e6), read.vertices_.size(), read.triangles_.size(), worst);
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
  std::printf("threads: ours 1, Open3D %d (OpenMP)\n", omp_get_max_threads());
  const bool all = std::strcmp(what, "all") == 0;
  if (all || std::strcmp(what, "smoothing") == 0) smoothing(size > 0 ? size_t(size) : 10000000, runs);
  if (all || std::strcmp(what, "poisson") == 0) poisson(size > 0 ? size_t(size) : 200000);
  return 0;
}
