// Stray points: vertices whose k-th nearest other vertex lies far away,
// found with one k-d tree queried in parallel.
#include "pointcloud/LayerPointCloud.h"

#include "core/Log.h"
#include "core/ParallelFor.h"
#include "features/PointKdTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Per vertex the squared distance of entry `rank` of its rank + 1 nearest
// neighbours (the vertex itself first): its rank-th nearest other vertex;
// the largest float when there is no such vertex.
std::vector<float> rankDistances(const PointKdTree& tree, const osg::Vec3Array& vertices, int rank) {
  std::vector<float> distances(vertices.size(), std::numeric_limits<float>::max());
  parallelForRange(0, int(vertices.size()), [&](int begin, int end) {
    std::vector<int> indices;
    std::vector<float> dists;
    for (int i = begin; i < end; ++i) {
      tree.knnSearch(vertices[size_t(i)].ptr(), rank + 1, indices, dists);
      if (dists.size() > size_t(rank)) distances[size_t(i)] = dists[size_t(rank)];
    }
  });
  return distances;
}

void selectAtLeast(std::vector<bool>& selection, const std::vector<float>& distances, double radius) {
  for (size_t i = 0; i < distances.size() && i < selection.size(); ++i)
    if (double(distances[i]) >= radius) selection[i] = true;
}

}  // namespace

void LayerPointCloud::selectStrayPoints(int numNeighbours, double radius) {
  selectNone();
  if (numNeighbours < 0) {
    LOG_WARN("Neighbour count " << numNeighbours << " is negative: no stray points selected");
    return;
  }
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->empty()) return;
  PointKdTree tree;
  tree.build(vertices, 3);
  selectAtLeast(selection, rankDistances(tree, *vertices, numNeighbours), radius);
}

void LayerPointCloud::removeStrayPoints() {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->empty()) return;
  constexpr int rank = 3;
  // One tree serves both passes: the distances are those the selection
  // compares with.
  PointKdTree tree;
  tree.build(vertices, 3);
  const std::vector<float> distances = rankDistances(tree, *vertices, rank);
  const size_t n = distances.size();
  const size_t position = std::min(n - 1, static_cast<size_t>(0.95 * double(n)));
  std::vector<float> sorted = distances;
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(position), sorted.end());
  const float d = sorted[position];
  LOG_INFO("distAt95percent = " << d);
  const float threshold = 2 * d;  // in single precision, as the distances

  selectNone();
  selectAtLeast(selection, distances, double(threshold));
  deleteSelection();
}
