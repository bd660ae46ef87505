// Fixed-radius neighbours in the plane: our uniform grid (FixedRadiusSearch2d)
// against nanoflann's 2-D k-d tree (KDTreeSingleIndexAdaptor, leaf size 10),
// each built once over the cloud and then queried once per point, both on
// one thread, both returning indices with squared distances unsorted.
//
//   radius_grid_vs_nanoflann [points [neighbours [runs]]]    default 10000000 10 3
//
// The points are uniform in the unit square; the radius is chosen so that a
// query finds about `neighbours` points (itself included). Prints the median
// time of build plus queries for each side, the ratio (target at most 1.0)
// and the neighbours found by each (nanoflann leaves out a point exactly at
// the radius, the grid keeps it).

#include "bench/MedianTime.h"
#include "layers/FixedRadiusSearch2d.h"

#include "core/Log.h"

#include <nanoflann.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

struct CloudAdaptor {
  const osg::Vec3Array& points;
  size_t kdtree_get_point_count() const { return points.size(); }
  float kdtree_get_pt(size_t i, size_t axis) const { return points[i][int(axis)]; }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};

using PlaneTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, CloudAdaptor>, CloudAdaptor, 2>;

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? size_t(std::atoll(argv[1])) : 10000000;
  const double neighbours = argc > 2 ? std::atof(argv[2]) : 10;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  currentLogLevel = static_cast<int>(LogLevel::Off);

  osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
  points->reserve(count);
  std::mt19937 random(1);
  std::uniform_real_distribution<float> unit(0, 1);
  for (size_t i = 0; i < count; ++i) points->push_back(osg::Vec3(unit(random), unit(random), unit(random)));
  const auto radius = static_cast<float>(std::sqrt(neighbours / (M_PI * double(count))));
  std::printf("%zu points, radius %.3g (about %.0f neighbours), threads: 1 on each side\n", count, radius, neighbours);

  size_t gridFound = 0;
  size_t treeFound = 0;
  const CloudAdaptor cloud{*points};
  const auto [gridSeconds, treeSeconds] = medianSecondsAlternating(
      runs, nullptr,
      [&] {
    FixedRadiusSearch2d grid;
    grid.build(points.get(), radius);
    std::vector<int> indices;
    std::vector<float> distances;
    gridFound = 0;
    for (const osg::Vec3& p : *points) gridFound += size_t(grid.findNeighbours(p, radius, indices, distances));
      },
      nullptr,
      [&] {
    PlaneTree tree(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    std::vector<std::pair<uint32_t, float>> matches;
    const nanoflann::SearchParams unsorted(32, 0, false);
    treeFound = 0;
    for (const osg::Vec3& p : *points) treeFound += tree.radiusSearch(p.ptr(), radius * radius, matches, unsorted);
      });

  std::printf("FixedRadiusSearch2d:        %8.3f s  (%zu neighbours found)\n", gridSeconds, gridFound);
  std::printf("nanoflann radiusSearch:     %8.3f s  (%zu neighbours found)\n", treeSeconds, treeFound);
  std::printf("ratio grid / nanoflann:     %8.2f x (target at most 1.0 x)\n", gridSeconds / treeSeconds);
  return 0;
}
