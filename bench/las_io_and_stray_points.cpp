// LAS files and stray points:
//
//   las    writes and reads a LAS file of points with colours and classes,
//          printing millions of points per minute each way (target at least
//          50) and the largest coordinate error after the round trip
//   stray  removeStrayPoints on a noisy surface with planted outliers beside
//          Open3D 0.16's PointCloud::RemoveStatisticalOutliers(3, 2.0) on
//          the same cloud, both on the parallel-for pool's thread count
//          (OpenMP's for Open3D), printing both times, the ratio (target at
//          most 1.0 x) and the points each removes, planted ones among them
//
//   las_io_and_stray_points [las|stray|all [size]]
//       size: points (default 50000000 for las, 10000000 for stray)
//
// The LAS file goes to the temporary folder and is removed afterwards.

#include "core/ParallelFor.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/LasFormat.h"
#include "pointcloud/LayerPointCloud.h"

#include <open3d/geometry/PointCloud.h>

#include <omp.h>
#include <unistd.h>

#include <QDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Measures elapsed wall time on the steady clock, which never goes backwards, and returns it as a
// double in seconds.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void benchLas(long long size) {
  // A size of zero or less falls back to 50,000,000 points; this includes the 0 that main passes
  // when no size is given.
  const size_t n = size > 0 ? size_t(size) : 50000000;
  std::printf("las: %zu points with colours and classes\n", n);
  std::mt19937 random(1);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Eigen::Vector3d> points(n);
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray(n);
  std::vector<unsigned char> classes(n);
  // The grid side is floor(sqrt(n)) + 1, so columns i % side and rows i / side cover all n points
  // in a near-square block; for n = 10, side is 4 and the rows run from 0 to 2.
  const size_t side = size_t(std::sqrt(double(n))) + 1;
  for (size_t i = 0; i < n; ++i) {
    points[i] = Eigen::Vector3d(430000 + double(i % side) * 0.25 + 0.1 * unit(random),
                                5800000 + double(i / side) * 0.25 + 0.1 * unit(random), 100 + 30 * unit(random));
    (*colors)[i].set(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 255);
    // Classes cycle through the values 0 to 18.
    classes[i] = uint8_t(i % 19);
  }
  // The process id in the name keeps concurrent runs from writing to the same file.
  const BPath file = BPath(QDir::tempPath().toStdString()) / ("pelimbra_bench_" + std::to_string(getpid()) + ".las");

  auto start = std::chrono::steady_clock::now();
  const bool written = writeLasFile(file, points, colors.get(), &classes);
  const double writeSeconds = secondsSince(start);

  LasHeaderInfo header;
  LasPoints read;
  start = std::chrono::steady_clock::now();
  // When the write fails, the read is skipped and ok stays false, so the failure line reports it.
  const bool ok = written && readLasData(file, header, read);
  const double readSeconds = secondsSince(start);
  std::error_code ignored;
  // The file is removed before the result is checked, so a failed run leaves nothing behind; the
  // error_code overload reports problems instead of throwing.
  std::filesystem::remove(file, ignored);
  // The size check comes before the per-index loop below, which reads read.xyz, rgb and classes at
  // index n - 1.
  if (!ok || read.size() != n) {
    std::printf("  FAILED: written %d, read %zu points\n", int(written), read.size());
    return;
  }
  double largestError = 0;
  size_t wrongColours = 0, wrongClasses = 0;
  // Whether the read colours fit in eight bits is decided once; lasColorByte uses it to turn each
  // stored channel back into a byte before comparing.
  const bool eightBit = lasColorsFitInEightBits(read);
  for (size_t i = 0; i < n; ++i) {
    // read.xyz is flat, with three values per point, so point i, axis a sits at 3 * i + a.
    for (int a = 0; a < 3; ++a) largestError = std::max(largestError, std::abs(read.xyz[3 * i + a] - points[i][a]));
    for (int c = 0; c < 3; ++c) wrongColours += lasColorByte(read.rgb[3 * i + c], eightBit) != (*colors)[i][c];
    wrongClasses += read.classes[i] != classes[i];
  }
  // Rate in million points per minute is millions / seconds * 60; for example, 50 million points
  // written in 30 s gives 100.
  const double millions = double(n) / 1e6;
  std::printf("  write %8.3f s  %8.1f million points per minute (target at least 50)\n", writeSeconds,
              millions / writeSeconds * 60);
  std::printf("  read  %8.3f s  %8.1f million points per minute (target at least 50)\n", readSeconds,
              millions / readSeconds * 60);
  std::printf("  largest coordinate error %.6f m, wrong colour channels %zu, wrong classes %zu\n", largestError,
              wrongColours, wrongClasses);
}

void benchStray(long long size) {
  const size_t n = size > 0 ? size_t(size) : 10000000;
  // Open3D's OpenMP thread count is set to the pool's size so both removals run on the same number
  // of threads.
  const int threads = int(parallelForPool().size());
  omp_set_num_threads(threads);
  std::printf("stray: %zu points on a noisy surface, 0.1 %% planted outliers; threads: ours %d, Open3D %d (OpenMP)\n",
              n, threads, threads);
  std::mt19937 random(2);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> noise(0, 0.02);
  const size_t side = size_t(std::sqrt(double(n))) + 1;
  std::vector<osg::Vec3> points(n);
  std::vector<bool> planted(n, false);
  for (size_t i = 0; i < n; ++i) {
    // Points sit on a 0.1 m grid with up to 0.03 m jitter, built the same way as in benchLas.
    const double x = double(i % side) * 0.1 + 0.03 * unit(random), y = double(i / side) * 0.1 + 0.03 * unit(random);
    double z = std::sin(x * 0.05) * 3 + std::cos(y * 0.07) * 2 + noise(random);
    // About one point in a thousand is planted, moved up or down by 1 to 5 m; that is 50 to 250
    // times the 0.02 m noise.
    if (unit(random) < 0.001) {
      planted[i] = true;
      z += (unit(random) < 0.5 ? -1 : 1) * (1 + 4 * unit(random));
    }
    points[i].set(float(x), float(y), float(z));
  }
  const size_t plantedCount = size_t(std::count(planted.begin(), planted.end(), true));

  FakeLayerModelHost host;
  LayerPointCloud layer(true, false, false, true);
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(points.begin(), points.end());
  layer.setVertices(vertices.get(), osg::Vec4ub(0, 0, 0, 255));
  // The surviving vertices tell which were removed: each point is unique.
  auto start = std::chrono::steady_clock::now();
  layer.removeStrayPoints();
  const double oursSeconds = secondsSince(start);
  // Removed points are those missing from the layer after the call.
  const size_t oursRemoved = n - layer.getVertices()->size();
  size_t oursPlanted = 0;
  {
    size_t k = 0;
    const osg::Vec3Array& kept = *layer.getVertices();
    for (size_t i = 0; i < n; ++i) {
      // This two-pointer walk needs the survivors in their original order: a kept vertex equal to
      // point i advances k, and any other point counts as removed.
      if (k < kept.size() && kept[k] == points[i]) {
        ++k;
      } else if (planted[i]) {
        ++oursPlanted;
      }
    }
  }

  open3d::geometry::PointCloud cloud;
  cloud.points_.reserve(n);
  // The same float coordinates are widened to doubles for Open3D.
  for (const osg::Vec3& p : points) cloud.points_.emplace_back(p.x(), p.y(), p.z());
  start = std::chrono::steady_clock::now();
  // Open3D uses 3 neighbours and a 2.0 standard-deviation ratio and returns the filtered cloud
  // together with the indices it kept.
  const auto [filtered, keptIndices] = cloud.RemoveStatisticalOutliers(3, 2.0);
  const double theirSeconds = secondsSince(start);
  std::vector<bool> keptByOpen3d(n, false);
  for (size_t i : keptIndices) keptByOpen3d[i] = true;
  size_t theirPlanted = 0;
  // A planted point counts as caught only when its index is missing from keptIndices.
  for (size_t i = 0; i < n; ++i) theirPlanted += planted[i] && !keptByOpen3d[i];

  std::printf("  removeStrayPoints              %8.3f s  removes %zu points, %zu of %zu planted\n", oursSeconds,
              oursRemoved, oursPlanted, plantedCount);
  std::printf("  RemoveStatisticalOutliers(3,2) %8.3f s  removes %zu points, %zu of %zu planted\n", theirSeconds,
              n - keptIndices.size(), theirPlanted, plantedCount);
  // A value above 1 means removeStrayPoints was slower than Open3D.
  std::printf("  ratio ours / Open3D: %.2f x (target at most 1.0 x)\n", oursSeconds / theirSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "all";
  const long long size = argc > 2 ? std::atoll(argv[2]) : 0;
  // Any word other than las, stray or all runs neither benchmark; the same size goes to both.
  const bool all = std::strcmp(what, "all") == 0;
  if (all || std::strcmp(what, "las") == 0) benchLas(size);
  if (all || std::strcmp(what, "stray") == 0) benchStray(size);
  return 0;
}
