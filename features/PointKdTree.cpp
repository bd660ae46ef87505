/*
 * Builds an exact FLANN k-d tree over a compacted copy of the first `dims` coordinates of each
 * point, then answers k-nearest and radius queries through two custom result sets. Both result
 * sets hand the tree a pruning bound a hair above the real limit. The k-nearest set then decides
 * equal distances by ascending index, and the radius results are sorted afterwards. Queries do
 * nothing until build has made an index, and the non-const queries share the member vectors
 * `indices`, `dists`, `query` and `found_`.
 */
#include "features/PointKdTree.h"

#include "core/Log.h"

#include <flann/flann.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

struct PointKdTree::Index {
  explicit Index(const flann::Matrix<float>& points) : tree(points, flann::KDTreeSingleIndexParams(10, true)) {
    tree.buildIndex();
  }
  flann::KDTreeSingleIndex<flann::L2<float>> tree;
};

namespace {

// The tree keeps a candidate only when its distance is below worstDist();
// answering the next float above the real limit admits distances equal to
// it, which the tie rule and the inclusive radius need.
float justAbove(float distance) { return std::nextafter(distance, std::numeric_limits<float>::infinity()); }

// The k best (distance, index) pairs, kept sorted in the tree's result
// vectors by insertion.
class NearestResults : public flann::ResultSet<float> {
 public:
  NearestResults(std::vector<int>& indices, std::vector<float>& dists) : indices_(indices), dists_(dists) {}

  size_t count() const { return count_; }
  bool full() const override { return count_ == indices_.size(); }
  float worstDist() const override {
    return full() ? justAbove(dists_.back()) : std::numeric_limits<float>::infinity();
  }
  void addPoint(float distance, size_t index) override {
    const int i = static_cast<int>(index);
    // Because worstDist sits just above the last distance, a candidate at an equal distance
    // reaches this point, and the index tie-break decides it: with dists {1, 4}, indices {7, 2},
    // the candidate (4, 1) precedes (4, 2) and replaces it.
    if (full() && !before(distance, i, dists_.back(), indices_.back())) return;
    // When full, the worst slot is overwritten, which evicts it. Otherwise the count grows. The
    // loop then shifts later entries down until the new pair sits in order.
    size_t slot = full() ? count_ - 1 : count_++;
    for (; slot > 0 && before(distance, i, dists_[slot - 1], indices_[slot - 1]); --slot) {
      dists_[slot] = dists_[slot - 1];
      indices_[slot] = indices_[slot - 1];
    }
    dists_[slot] = distance;
    indices_[slot] = i;
  }

 private:
  static bool before(float d1, int i1, float d2, int i2) { return d1 < d2 || (d1 == d2 && i1 < i2); }

  std::vector<int>& indices_;
  std::vector<float>& dists_;
  size_t count_ = 0;
};

// Every point within the bound, unsorted.
class RadiusResults : public flann::ResultSet<float> {
 public:
  RadiusResults(std::vector<std::pair<float, int>>& found, float bound) : found_(found), limit_(justAbove(bound)) {}

  // Reporting full from the start makes the tree prune with `limit_` at once, instead of treating
  // the set as still collecting.
  bool full() const override { return true; }
  float worstDist() const override { return limit_; }
  void addPoint(float distance, size_t index) override { found_.emplace_back(distance, static_cast<int>(index)); }

 private:
  std::vector<std::pair<float, int>>& found_;
  float limit_;
};

}  // namespace

PointKdTree::PointKdTree() = default;

PointKdTree::~PointKdTree() = default;

void PointKdTree::build(const float* xyzPoints, size_t count, int dimensions) {
  index.reset();
  indices.clear();
  dists.clear();
  if (dimensions < 1 || dimensions > 3) {
    LOG_ERROR("PointKdTree: cannot index " << dimensions << " coordinates per point");
    return;
  }
  dims = dimensions;
  numPoints = static_cast<int>(count);
  data.clear();
  data.reserve(count * size_t(dims));
  // The input stride is always three floats, whatever `dims` is; only the first `dims` values of
  // each triple are kept.
  for (size_t i = 0; i < count; ++i) data.insert(data.end(), xyzPoints + 3 * i, xyzPoints + 3 * i + dims);
  query.assign(size_t(dims), 0.0f);
  // With zero points no index is made, so every later query returns early with empty or unchanged
  // results.
  if (count > 0) index = std::make_shared<Index>(flann::Matrix<float>(data.data(), count, size_t(dims)));
}

void PointKdTree::knnSearch(const float* point, int k) {
  if (!index) return;
  // A negative k gives zero results, and a k above numPoints gives every point.
  const size_t wanted = size_t(std::clamp(k, 0, numPoints));
  indices.resize(wanted);
  dists.resize(wanted);
  query.assign(point, point + dims);
  if (wanted == 0) return;
  NearestResults results(indices, dists);
  index->tree.findNeighbors(results, query.data(), flann::SearchParams(32, 0.0f, true));
  // Fewer than asked when coordinates are not numbers: no unfilled entries.
  indices.resize(results.count());
  dists.resize(results.count());
}

// This overload never touches `query` or the member result vectors, which is what lets several
// threads query at once.
void PointKdTree::knnSearch(const float* point, int k, std::vector<int>& resultIndices,
                            std::vector<float>& resultDists) const {
  resultIndices.clear();
  resultDists.clear();
  if (!index) return;
  const size_t wanted = size_t(std::clamp(k, 0, numPoints));
  resultIndices.resize(wanted);
  resultDists.resize(wanted);
  if (wanted == 0) return;
  NearestResults results(resultIndices, resultDists);
  index->tree.findNeighbors(results, point, flann::SearchParams(32, 0.0f, true));
  resultIndices.resize(results.count());
  resultDists.resize(results.count());
}

int PointKdTree::radiusSearch(const float* point, float bound) {
  indices.clear();
  dists.clear();
  // The results are already cleared here, so a query before build leaves them empty. knnSearch
  // instead returns before touching them.
  if (!index) return 0;
  query.assign(point, point + dims);
  found_.clear();
  RadiusResults results(found_, bound);
  index->tree.findNeighbors(results, query.data(), flann::SearchParams(64, 0.0f, true));
  // Pairs sort by distance, then by index, giving nearest first with ties in ascending index
  // order.
  std::sort(found_.begin(), found_.end());
  for (const auto& [distance, i] : found_) {
    dists.push_back(distance);
    indices.push_back(i);
  }
  return static_cast<int>(indices.size());
}
