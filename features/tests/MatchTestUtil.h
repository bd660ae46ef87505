#pragma once
// Test helpers of the matching tests: feature lists, counting filters and
// raw file bytes.

#include "core/MatchPreFilter.h"
#include "features/ImageFeature.h"
#include "features/MatchPostFilter.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// A list of `count` features with empty descriptors and the given orientations.
inline ImageFeaturesPtr featuresWithOrientations(const std::vector<float>& orientations) {
  auto list = std::make_shared<ImageFeatures>(orientations.size());
  for (size_t i = 0; i < orientations.size(); ++i) (*list)[i].orientation = orientations[i];
  return list;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Refuses the listed pairs (either order) and counts its calls; clones share
// the counter.
class RefusingPreFilter : public MatchPreFilter {
 public:
  explicit RefusingPreFilter(std::vector<std::pair<size_t, size_t>> refused,
                             std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0))
      : refused_(std::move(refused)), calls_(std::move(calls)) {}
  RefusingPreFilter* clone() const override { return new RefusingPreFilter(*this); }
  bool accept(size_t a, size_t b) const override {
    ++*calls_;
    for (const auto& pair : refused_) {
      if ((pair.first == a && pair.second == b) || (pair.first == b && pair.second == a)) return false;
    }
    return true;
  }
  int calls() const { return *calls_; }

 private:
  std::vector<std::pair<size_t, size_t>> refused_;
  std::shared_ptr<std::atomic<int>> calls_;
};

// Keeps the entries whose key is even, and counts its calls.
class EvenKeyPostFilter : public MatchPostFilter {
 public:
  EvenKeyPostFilter() : calls_(std::make_shared<std::atomic<int>>(0)) {}
  EvenKeyPostFilter* clone() const override { return new EvenKeyPostFilter(*this); }
  PairMatches apply(const PairMatches& matches, size_t, size_t) const override {
    ++*calls_;
    PairMatches kept;
    for (const auto& entry : matches) {
      if (entry.first % 2 == 0) kept.insert(entry);
    }
    return kept;
  }
  int calls() const { return *calls_; }

 private:
  std::shared_ptr<std::atomic<int>> calls_;
};
