#pragma once
// Approximate two nearest neighbours of byte descriptors: a forest of
// randomised k-d trees searched best bin first (the FLANN k-d forest of Muja
// and Lowe, "Fast approximate nearest neighbors with automatic algorithm
// configuration", 2009).
//
// Each tree is built over its own random order of the descriptors: a node
// splits at the mean of one of the five dimensions of largest variance,
// drawn at random (mean and variances estimated over the node's first 101
// descriptors in that order); a leaf holds one descriptor. A search descends
// every tree once, then keeps descending from the closest branch not yet
// taken, in all trees, until `checks` descriptors have been compared (each at
// most once) and two have been found. Distances are squared Euclidean,
// summed exactly in integers and reported as float.
//
// Every random choice comes from an OpenCV generator (cv::RNG) seeded by the
// caller: the same descriptors and seed give the same trees, and so the same
// answers, in every run and on any thread. They are the trees and answers of
// OpenCV's FLANN forest (cvflann::KDTreeIndex) built while the calling
// thread's generator is seeded so, searched with the same checks.
//
//   DescriptorKdForest forest(rowDescriptors, 128, 4, seed);
//   DescriptorKdForest::Searcher searcher(forest);   // one per thread
//   const TwoNearest found = searcher.search(query, 32);
//
// The forest is read-only once built: several searchers may use it at once.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// The answer of one search. With one indexed descriptor the second stays
// absent: index -1 at the largest float.
struct TwoNearest {
  int nearest = -1;  // index of the closest descriptor found
  float nearestDistance = std::numeric_limits<float>::max();
  int second = -1;  // the next closest one
  float secondDistance = std::numeric_limits<float>::max();
};

class DescriptorKdForest {
 public:
  // Indexes the descriptors: `bytes` holds them one after another, `length`
  // bytes each (length at least 1). `trees` at least 1.
  DescriptorKdForest(std::vector<uint8_t> bytes, size_t length, int trees, uint64_t seed);

  size_t size() const { return count_; }
  size_t length() const { return length_; }

  // The search state of one thread: the queue of branches and the marks of
  // compared descriptors, kept from query to query so that a query allocates
  // nothing.
  class Searcher {
   public:
    explicit Searcher(const DescriptorKdForest& forest);
    // The two nearest descriptors found for `query` (`length()` bytes) after
    // at least `checks` comparisons (fewer when the forest holds fewer).
    // The nearest is the lower index when two are equally close.
    TwoNearest search(const uint8_t* query, int checks);

   private:
    struct Branch {
      float lowerBound;  // squared distance below which nothing under `node` lies
      int node;
    };
    struct FartherFirst;
    void descend(int node, float lowerBound);
    void compare(int index);

    const DescriptorKdForest& forest_;
    std::vector<uint32_t> comparedInQuery_;  // per descriptor, the query that last compared it
    uint32_t query_ = 0;                      // the current query's number
    std::vector<Branch> branches_;            // a binary heap, closest on top
    const uint8_t* queryBytes_ = nullptr;
    int checks_ = 0;
    int compared_ = 0;
    TwoNearest found_;
    // The second distance once two were found, else the largest float: a
    // branch or descriptor that is not closer cannot improve the answer.
    float worst_ = std::numeric_limits<float>::max();
  };

 private:
  struct Builder;  // the random construction of the trees
  struct Node {
    int dimension;     // split dimension; in a leaf, the descriptor's index
    float splitValue;  // the mean of the node's descriptors in that dimension
    int lower;         // child below the split value; -1 in a leaf
    int upper;         // child at or above it
  };
  float squaredDistance(int index, const uint8_t* query) const;
  const uint8_t* descriptor(int index) const { return bytes_.data() + size_t(index) * length_; }

  std::vector<uint8_t> bytes_;
  size_t length_;
  size_t count_;
  std::vector<Node> nodes_;  // every tree, each node before its children
  std::vector<int> roots_;
};
