#pragma once
// Synthetic descriptor lists for matcher tests and benchmarks: photo 0 holds
// random byte descriptors; every later photo holds a random permutation of
// them, each byte moved by at most `noise` units, with a `distractorShare`
// of the entries replaced by unrelated random descriptors.
// Deterministic for a seed.

#include "features/ImageFeature.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

inline std::vector<ImageFeaturesPtr> syntheticDescriptorPhotos(size_t photos, size_t featuresPerPhoto, int noise,
                                                               double distractorShare, unsigned seed,
                                                               size_t length = 128) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  std::uniform_real_distribution<double> unit(0, 1);
  auto randomDescriptor = [&] {
    std::vector<uint8_t> d(length);
    for (auto& b : d) b = uint8_t(byte(random));
    return d;
  };
  std::vector<ImageFeaturesPtr> result;
  auto base = std::make_shared<ImageFeatures>(featuresPerPhoto);
  for (ImageFeature& f : *base) f.descriptor = randomDescriptor();
  result.push_back(base);
  for (size_t p = 1; p < photos; ++p) {
    std::vector<size_t> order(featuresPerPhoto);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    auto list = std::make_shared<ImageFeatures>(featuresPerPhoto);
    for (size_t i = 0; i < featuresPerPhoto; ++i) {
      if (unit(random) < distractorShare) {
        (*list)[i].descriptor = randomDescriptor();
        continue;
      }
      std::vector<uint8_t> d = (*base)[order[i]].descriptor;
      for (auto& b : d) b = uint8_t(std::clamp(int(b) + jitter(random), 0, 255));
      (*list)[i].descriptor = std::move(d);
    }
    result.push_back(list);
  }
  return result;
}

// Squared Euclidean distance of two byte descriptors.
inline float squaredDescriptorDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = int(a[i]) - int(b[i]);
    sum += d * d;
  }
  return float(sum);
}
