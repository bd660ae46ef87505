// Saving and loading a binary PLY point cloud with colours and normals,
// ours (writePlyFile, readPlyGeode) beside Open3D 0.16's WritePointCloud and
// ReadPointCloud, one thread each (Open3D's OpenMP limited to 1 before it
// starts). Target: at most 1.0 x for both.
//
//   ply_io_vs_open3d [points [runs [folder]]]
//       points: default 20000000; runs: default 3; folder: default the
//       system's temporary folder
//
// Each side saves the same cloud to its own file; both loads read the one
// file we wrote (float x y z, float normals, uchar colours), so they parse
// the same bytes. Prints the median times, the ratios, and per load the
// points read with the largest coordinate and colour error against the
// cloud.

#include "bench/MedianTime.h"
#include "core/Log.h"
#include "pointcloud/PlyFiles.h"

#include <open3d/geometry/PointCloud.h>
#include <open3d/io/PointCloudIO.h>
#include <open3d/utility/Parallel.h>
#include <osg/Geode>
#include <osg/Geometry>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// Three parallel arrays: index i of each describes the same point, and makeCloud keeps all three
// at the same length.
struct Cloud {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
};

// The fixed seed 11 makes every run build the same cloud, so times and errors compare across runs.
Cloud makeCloud(size_t n) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-1000, 1000);
  std::uniform_int_distribution<int> byte(0, 255);
  Cloud cloud;
  cloud.vertices->resize(n);
  cloud.normals->resize(n);
  cloud.colors->resize(n);
  for (size_t i = 0; i < n; ++i) {
    (*cloud.vertices)[i].set(coordinate(random), coordinate(random), coordinate(random) * 0.05f);
    // The z component is fixed at 500 while x and y stay within ±1000, so the vector is never zero
    // before normalising and every normal points upward.
    osg::Vec3 normal(coordinate(random), coordinate(random), 500);
    normal.normalize();
    (*cloud.normals)[i] = normal;
    (*cloud.colors)[i].set(byte(random), byte(random), byte(random), 255);
  }
  return cloud;
}

// Copies the cloud into Open3D's double vectors and scales the colours into 0 to 1, where Open3D
// keeps them; a byte of 255 becomes 1.0.
std::shared_ptr<open3d::geometry::PointCloud> open3dCloud(const Cloud& cloud) {
  auto points = std::make_shared<open3d::geometry::PointCloud>();
  const size_t n = cloud.vertices->size();
  points->points_.resize(n);
  points->normals_.resize(n);
  points->colors_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const osg::Vec3& v = (*cloud.vertices)[i];
    const osg::Vec3& m = (*cloud.normals)[i];
    const osg::Vec4ub& c = (*cloud.colors)[i];
    points->points_[i] = Eigen::Vector3d(v.x(), v.y(), v.z());
    points->normals_[i] = Eigen::Vector3d(m.x(), m.y(), m.z());
    points->colors_[i] = Eigen::Vector3d(c.r(), c.g(), c.b()) / 255.0;
  }
  return points;
}

// Both errors become INFINITY when the loader returned a different number of points than the cloud
// holds.
struct LoadQuality {
  size_t points = 0;
  double coordinateError = 0;  // metres
  double colorError = 0;       // of 255
};

// Largest absolute per-axis difference over all points; the callers pass n as 0 when the loaded
// arrays are missing or disagree in length, which lands in the mismatch branch unless the cloud
// itself is empty.
template <class Point, class Color>
LoadQuality compare(const Cloud& cloud, size_t n, Point point, Color color) {
  LoadQuality quality;
  quality.points = n;
  if (n != cloud.vertices->size()) {
    quality.coordinateError = quality.colorError = INFINITY;
    return quality;
  }
  for (size_t i = 0; i < n; ++i) {
    const osg::Vec3& v = (*cloud.vertices)[i];
    const osg::Vec4ub& c = (*cloud.colors)[i];
    const Eigen::Vector3d p = point(i);
    const Eigen::Vector3d k = color(i);
    quality.coordinateError = std::max({quality.coordinateError, std::fabs(p.x() - v.x()), std::fabs(p.y() - v.y()),
                                        std::fabs(p.z() - v.z())});
    quality.colorError = std::max({quality.colorError, std::fabs(k.x() - c.r()), std::fabs(k.y() - c.g()),
                                   std::fabs(k.z() - c.b())});
  }
  return quality;
}

void printLoad(const char* who, const LoadQuality& q) {
  std::printf("  %-7s points read %zu, largest coordinate error %.3g m, largest colour error %.3g\n", who, q.points,
              q.coordinateError, q.colorError);
}

}  // namespace

int main(int argc, char** argv) {
  // The environment variable only reaches an OpenMP runtime that has not yet started, and
  // omp_set_num_threads covers one that has, so both are set.
  setenv("OMP_NUM_THREADS", "1", 1);
  omp_set_num_threads(1);
  // Logging is switched off so that no messages are printed inside the timed saves and loads.
  currentLogLevel = static_cast<int>(LogLevel::Off);
  // A missing, non-numeric or non-positive count falls back to 20000000 points; runs is held at 1
  // or more.
  const long long size = argc > 1 ? std::atoll(argv[1]) : 0;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::filesystem::path folder = argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path();
  const size_t n = size > 0 ? size_t(size) : 20000000;
  const BPath ours = folder / "ply_io_bench_ours.ply";
  const BPath theirs = folder / "ply_io_bench_open3d.ply";
  std::printf("threads: ours 1, Open3D %d (OpenMP); %zu points with normals and colours, median of %d runs\n",
              open3d::utility::EstimateMaxThreads(), n, runs);

  const Cloud cloud = makeCloud(n);
  const std::shared_ptr<open3d::geometry::PointCloud> points = open3dCloud(cloud);

  // With 27 bytes per point (six floats and three colour bytes) the default 20 million points make
  // files of about 540 MB each.
  const auto [saveOurs, saveTheirs] = medianSecondsAlternating(
      runs, nullptr, [&] { writePlyFile(ours, true, cloud.vertices, cloud.normals, cloud.colors, nullptr); }, nullptr,
      [&] { open3d::io::WritePointCloud(theirs.string(), *points, open3d::io::WritePointCloudOption(false)); });
  std::printf("save   ours %.3f s  Open3D %.3f s  ratio %.2f x  (files %.0f MB and %.0f MB)\n", saveOurs, saveTheirs,
              saveOurs / saveTheirs, std::filesystem::file_size(ours) / 1e6, std::filesystem::file_size(theirs) / 1e6);

  osg::ref_ptr<osg::Geode> geode;
  open3d::geometry::PointCloud loaded;
  // Clearing the result before each load means a failed read leaves an empty geode or cloud rather
  // than the previous run's data.
  const auto [loadOurs, loadTheirs] = medianSecondsAlternating(
      runs, [&] { geode = nullptr; }, [&] { geode = readPlyGeode(ours, false, nullptr, false, nullptr); },
      [&] { loaded = open3d::geometry::PointCloud(); }, [&] { open3d::io::ReadPointCloud(ours.string(), loaded); });
  std::printf("load   ours %.3f s  Open3D %.3f s  ratio %.2f x  (both read our file)\n", loadOurs, loadTheirs,
              loadOurs / loadTheirs);

  // Assumes the reader's first drawable keeps vertices as a Vec3Array and colours as a
  // Vec4ubArray, the types the cloud was written from.
  const osg::Geometry* geometry = geode ? geode->getDrawable(0)->asGeometry() : nullptr;
  const auto* vertices = geometry ? static_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
  const auto* colors = geometry ? static_cast<const osg::Vec4ubArray*>(geometry->getColorArray()) : nullptr;
  printLoad("ours", compare(
                        cloud, vertices && colors && colors->size() == vertices->size() ? vertices->size() : 0,
                        [&](size_t i) { return Eigen::Vector3d((*vertices)[i].x(), (*vertices)[i].y(), (*vertices)[i].z()); },
                        [&](size_t i) { return Eigen::Vector3d((*colors)[i].r(), (*colors)[i].g(), (*colors)[i].b()); }));
  printLoad("Open3D", compare(
                          cloud, loaded.colors_.size() == loaded.points_.size() ? loaded.points_.size() : 0,
                          [&](size_t i) { return loaded.points_[i]; },
                          [&](size_t i) { return Eigen::Vector3d(loaded.colors_[i] * 255.0); }));
  // Removing the files after each run keeps a default run from leaving about a gigabyte behind in
  // the folder.
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
  return 0;
}
