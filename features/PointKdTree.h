#pragma once
// Nearest-neighbour index over the first two or three coordinates of a
// point array: one exact k-d tree (FLANN's single-tree index, leaf size 10,
// reordered data), Euclidean distances reported squared.
//
// Built once per operation and queried point by point; each query leaves
// its answer in the public result vectors, nearest first, ties by ascending
// index. The vectors keep their capacity between queries, so a query costs
// its results, not the size of the cloud. A query at an indexed point finds
// that point itself at distance 0.
//
//   PointKdTree tree;
//   tree.build(layer.getVertices(), 3);            // any array of float xyz
//   tree.knnSearch(&(*vertices)[i][0], k + 1);
//   for (size_t n = 0; n < tree.indices.size(); ++n) use(tree.indices[n], tree.dists[n]);
//
// Not thread-safe: the result vectors are the tree's own.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class PointKdTree {
 public:
  PointKdTree();
  ~PointKdTree();
  PointKdTree(const PointKdTree&) = delete;
  PointKdTree& operator=(const PointKdTree&) = delete;

  // Indexes `count` points stored as consecutive (x, y, z) float triples,
  // using their first `dims` coordinates (1 to 3; another value logs an
  // ERROR and leaves the tree without index). Replaces an earlier index and
  // empties the results.
  void build(const float* xyzPoints, size_t count, int dims);
  // The same for an array of three-float vectors (osg::Vec3Array,
  // std::vector<Eigen::Vector3f>); null indexes nothing.
  template <class Vec3Array>
  void build(const Vec3Array* points, int dims) {
    static_assert(sizeof((*points)[0]) == 3 * sizeof(float), "points of three floats");
    const bool empty = !points || points->empty();
    build(empty ? nullptr : reinterpret_cast<const float*>(&(*points)[0]), empty ? 0 : points->size(), dims);
  }

  // The k nearest indexed points of `point` (at least `dims` floats), or all
  // of them when there are fewer: `indices` and `dists` hold exactly that
  // many entries. Does nothing before a build.
  void knnSearch(const float* point, int k);
  // The same into the caller's vectors; only reads the tree, so several
  // threads may query one tree at once.
  void knnSearch(const float* point, int k, std::vector<int>& resultIndices, std::vector<float>& resultDists) const;
  // Every indexed point whose squared distance from `point` is at most
  // `bound` (a squared radius), nearest first; returns their number, 0
  // before a build.
  int radiusSearch(const float* point, float bound);

  int numPoints = 0;
  std::vector<float> data;    // numPoints x dims coordinates, point after point
  std::vector<int> indices;   // result: point indices, nearest first
  std::vector<float> dists;   // result: squared distances beside `indices`
  std::vector<float> query;   // the last query point (dims values)
  struct Index;               // the FLANN index over `data`
  std::shared_ptr<Index> index;
  int dims = 3;

 private:
  std::vector<std::pair<float, int>> found_;  // radius results before sorting
};
