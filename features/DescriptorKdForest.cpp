#include "features/DescriptorKdForest.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>

namespace {

// Mean and variances of a node are estimated over this many descriptors.
constexpr int kSampledDescriptors = 101;
// The split dimension is drawn among this many of largest variance.
constexpr int kCandidateDimensions = 5;
// A block of this many bytes sums to less than 2^31.
constexpr size_t kDistanceBlock = 32768;

}  // namespace

// The construction follows FLANN's randomised k-d tree step for step, with
// its generator calls in the same order: the trees equal those of
// cvflann::KDTreeIndex built while OpenCV's generator holds the same seed.
struct DescriptorKdForest::Builder {
  DescriptorKdForest& forest;
  cv::RNG rng;
  std::vector<float> mean;
  std::vector<float> variance;

  Builder(DescriptorKdForest& f, uint64_t seed)
      : forest(f), rng(seed), mean(f.length_), variance(f.length_) {}

  // The subtree over order[0 .. count); returns its root.
  int divide(int* order, int count) {
    const int node = int(forest.nodes_.size());
    forest.nodes_.push_back({order[0], 0.0f, -1, -1});
    if (count == 1) return node;
    int dimension = 0;
    float splitValue = 0;
    const int lowerCount = split(order, count, dimension, splitValue);
    const int lower = divide(order, lowerCount);
    const int upper = divide(order + lowerCount, count - lowerCount);
    forest.nodes_[size_t(node)] = {dimension, splitValue, lower, upper};
    return node;
  }

  // Chooses the split of order[0 .. count), reorders it so that the lower
  // part comes first, and returns the lower part's size.
  int split(int* order, int count, int& dimension, float& splitValue) {
    const size_t length = forest.length_;
    std::fill(mean.begin(), mean.end(), 0.0f);
    std::fill(variance.begin(), variance.end(), 0.0f);
    const int sampled = std::min(kSampledDescriptors, count);
    for (int j = 0; j < sampled; ++j) {
      const uint8_t* v = forest.descriptor(order[j]);
      for (size_t k = 0; k < length; ++k) mean[k] += float(v[k]);
    }
    for (size_t k = 0; k < length; ++k) mean[k] /= float(sampled);
    for (int j = 0; j < sampled; ++j) {
      const uint8_t* v = forest.descriptor(order[j]);
      for (size_t k = 0; k < length; ++k) {
        const float d = float(v[k]) - mean[k];
        variance[k] += d * d;
      }
    }
    dimension = pickDimension();
    splitValue = mean[size_t(dimension)];

    // order[0 .. below) under the split value, [below .. notAbove) at it.
    auto valueAt = [&](int i) { return float(forest.descriptor(order[i])[dimension]); };
    int left = 0;
    int right = count - 1;
    for (;;) {
      while (left <= right && valueAt(left) < splitValue) ++left;
      while (left <= right && valueAt(right) >= splitValue) --right;
      if (left > right) break;
      std::swap(order[left], order[right]);
      ++left;
      --right;
    }
    const int below = left;
    right = count - 1;
    for (;;) {
      while (left <= right && valueAt(left) <= splitValue) ++left;
      while (left <= right && valueAt(right) > splitValue) --right;
      if (left > right) break;
      std::swap(order[left], order[right]);
      ++left;
      --right;
    }
    const int notAbove = left;

    // Descriptors at the split value go to the smaller side; when every
    // descriptor lies on one side (all equal in the sample's terms), the
    // middle keeps the tree balanced.
    if (below == count || notAbove == 0) return count / 2;
    if (below > count / 2) return below;
    if (notAbove < count / 2) return notAbove;
    return count / 2;
  }

  // One of the kCandidateDimensions largest variances, drawn at random.
  int pickDimension() {
    int candidates = 0;
    size_t largest[kCandidateDimensions];
    for (size_t i = 0; i < variance.size(); ++i) {
      if (candidates < kCandidateDimensions || variance[i] > variance[largest[candidates - 1]]) {
        if (candidates < kCandidateDimensions) {
          largest[candidates++] = i;
        } else {
          largest[candidates - 1] = i;
        }
        for (int j = candidates - 1; j > 0 && variance[largest[j]] > variance[largest[j - 1]]; --j) {
          std::swap(largest[j], largest[j - 1]);
        }
      }
    }
    // FLANN's rand_int(candidates) on OpenCV's generator.
    const double unit = double(rng.next() & INT_MAX) / (double(INT_MAX) + 1.0);
    return int(largest[int(double(candidates) * unit)]);
  }
};

DescriptorKdForest::DescriptorKdForest(std::vector<uint8_t> bytes, size_t length, int trees, uint64_t seed)
    : bytes_(std::move(bytes)), length_(std::max<size_t>(1, length)), count_(bytes_.size() / length_) {
  if (count_ == 0) return;
  const int count = int(count_);
  nodes_.reserve(size_t(std::max(1, trees)) * (2 * count_ - 1));
  std::vector<int> order(count_);
  for (int i = 0; i < count; ++i) order[size_t(i)] = i;
  Builder builder(*this, seed);
  for (int t = 0; t < std::max(1, trees); ++t) {
    // Each tree starts from a shuffle of the order the previous one left.
    cv::randShuffle(order, 1.0, &builder.rng);
    roots_.push_back(builder.divide(order.data(), count));
  }
}

float DescriptorKdForest::squaredDistance(int index, const uint8_t* query) const {
  const uint8_t* indexed = descriptor(index);
  int64_t total = 0;
  for (size_t start = 0; start < length_; start += kDistanceBlock) {
    const size_t end = std::min(length_, start + kDistanceBlock);
    int32_t sum = 0;
    for (size_t k = start; k < end; ++k) {
      const int d = int(indexed[k]) - int(query[k]);
      sum += d * d;
    }
    total += sum;
  }
  return float(total);
}

DescriptorKdForest::Searcher::Searcher(const DescriptorKdForest& forest)
    : forest_(forest), comparedInQuery_(forest.count_, 0) {}

// The heap order of the branch queue: the smallest lower bound on top (as
// FLANN's heap, so that equal bounds leave it in the same order).
struct DescriptorKdForest::Searcher::FartherFirst {
  bool operator()(const Branch& a, const Branch& b) const { return b.lowerBound < a.lowerBound; }
};

TwoNearest DescriptorKdForest::Searcher::search(const uint8_t* query, int checks) {
  found_ = TwoNearest();
  worst_ = std::numeric_limits<float>::max();
  if (forest_.roots_.empty()) return found_;
  if (++query_ == 0) {
    std::fill(comparedInQuery_.begin(), comparedInQuery_.end(), 0);
    query_ = 1;
  }
  queryBytes_ = query;
  checks_ = checks;
  compared_ = 0;
  branches_.clear();
  auto done = [&] { return compared_ >= checks_ && found_.second >= 0; };
  for (int root : forest_.roots_) {
    descend(root, 0.0f);
    if (done()) break;
  }
  while (!branches_.empty() && !done()) {
    std::pop_heap(branches_.begin(), branches_.end(), FartherFirst());
    const Branch branch = branches_.back();
    branches_.pop_back();
    descend(branch.node, branch.lowerBound);
  }
  return found_;
}

void DescriptorKdForest::Searcher::descend(int node, float lowerBound) {
  // The answer changes only at the leaf: the bound, the nodes and the query
  // are held in locals, not read again after each store into the queue.
  const float worst = worst_;
  if (worst < lowerBound) return;
  const bool full = found_.second >= 0;
  const Node* nodes = forest_.nodes_.data();
  const uint8_t* query = queryBytes_;
  while (nodes[node].lower >= 0) {
    const Node& split = nodes[node];
    // The farther side lies at least the squared distance to the split
    // plane further away (FLANN adds it without correcting for an earlier
    // split in the same dimension).
    const float offset = float(query[split.dimension]) - split.splitValue;
    const float farBound = lowerBound + offset * offset;
    const int nearer = offset < 0 ? split.lower : split.upper;
    const int farther = offset < 0 ? split.upper : split.lower;
    if (farBound < worst || !full) {
      // Filled in place: a branch built aside and copied in whole stalls
      // on reading its two halves back as one.
      Branch& branch = branches_.emplace_back();
      branch.lowerBound = farBound;
      branch.node = farther;
      std::push_heap(branches_.begin(), branches_.end(), FartherFirst());
    }
    node = nearer;
  }
  compare(nodes[node].dimension);
}

void DescriptorKdForest::Searcher::compare(int index) {
  if (comparedInQuery_[size_t(index)] == query_) return;
  if (compared_ >= checks_ && found_.second >= 0) return;
  comparedInQuery_[size_t(index)] = query_;
  ++compared_;
  const float distance = forest_.squaredDistance(index, queryBytes_);
  if (distance >= worst_) return;
  if (found_.nearest < 0) {
    found_.nearest = index;
    found_.nearestDistance = distance;
    return;
  }
  if (distance < found_.nearestDistance || (distance == found_.nearestDistance && index < found_.nearest)) {
    found_.second = found_.nearest;
    found_.secondDistance = found_.nearestDistance;
    found_.nearest = index;
    found_.nearestDistance = distance;
  } else {
    found_.second = index;
    found_.secondDistance = distance;
  }
  worst_ = found_.secondDistance;
}
