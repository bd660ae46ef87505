/*
 * Tests DescriptorKdForest in three ways: against OpenCV's FLANN k-d tree index built with the
 * same seed, on small hand-made sets with ties, and on descriptors long enough that squared
 * distances pass 32 bits. Each forest has 4 trees and is queried through a Searcher with 32
 * checks.
 */
#include "features/DescriptorKdForest.h"

#include "features/tests/SyntheticDescriptors.h"

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Concatenates the descriptors in feature order, so feature i starts at byte i * length.
std::vector<uint8_t> bytesOf(const ImageFeatures& list) {
  std::vector<uint8_t> bytes;
  for (const ImageFeature& feature : list) bytes.insert(bytes.end(), feature.descriptor.begin(), feature.descriptor.end());
  return bytes;
}

// Noisy descriptors and many unrelated ones: the answers of 32 checks depend
// on the trees. Short descriptors make equal distances common.
TEST(DescriptorKdForest, AnswersAsOpenCvsFlannForestBuiltWithTheSameSeed) {
  struct Case {
    size_t length;
    int noise;
    uint64_t seed;
  };
  const Case cases[] = {{128, 40, 0x5eed}, {128, 40, 7}, {16, 10, 0x5eed + 3}, {3, 2, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << ", seed " << c.seed);
    const auto photos = syntheticDescriptorPhotos(2, 1500, c.noise, 0.3, unsigned(c.seed), c.length);
    const std::vector<uint8_t> rowBytes = bytesOf(*photos[0]);
    const DescriptorKdForest forest(rowBytes, c.length, 4, c.seed);
    DescriptorKdForest::Searcher searcher(forest);

    // The reference index works on ints, so the bytes are widened.
    std::vector<int> rowValues(rowBytes.begin(), rowBytes.end());
    // The reference draws its random choices from cv::theRNG. The case seed is set before the
    // build and the caller's generator restored after it.
    const cv::RNG callersGenerator = cv::theRNG();
    cv::theRNG() = cv::RNG(c.seed);
    cvflann::KDTreeIndex<cvflann::L2<int>> reference(cvflann::Matrix<int>(rowValues.data(), 1500, c.length),
                                                     cvflann::KDTreeIndexParams(4));
    reference.buildIndex();
    cv::theRNG() = callersGenerator;

    size_t differing = 0;
    size_t notExact = 0;
    for (const ImageFeature& query : *photos[1]) {
      std::vector<int> queryValues(query.descriptor.begin(), query.descriptor.end());
      int indices[2] = {-1, -1};
      float distances[2] = {0, 0};
      cvflann::Matrix<int> nearest(indices, 1, 2);
      cvflann::Matrix<float> nearestDistances(distances, 1, 2);
      reference.knnSearch(cvflann::Matrix<int>(queryValues.data(), 1, c.length), nearest, nearestDistances, 2,
                          cvflann::SearchParams(32, 0.0f, true));
      const TwoNearest found = searcher.search(query.descriptor.data(), 32);
      // A query counts as differing if the nearest index or either distance disagrees; the second
      // index is not compared here.
      differing += found.nearest != indices[0] || found.nearestDistance != distances[0] ||
                   found.secondDistance != distances[1];
      // The reported nearest distance must equal the exact squared distance to the feature it
      // names.
      notExact += found.nearestDistance !=
                  squaredDescriptorDistance((*photos[0])[size_t(found.nearest)].descriptor, query.descriptor);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(notExact, 0u);
  }
}

TEST(DescriptorKdForest, SmallSetsAndTies) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // descriptors of length 2
    std::vector<uint8_t> query;
    TwoNearest expected;
  };
  // Marks a missing second neighbour, together with index -1.
  const float none = std::numeric_limits<float>::max();
  // In "two", the query (0, 0) is 100 from (10, 0) and 2 from (1, 1). In "the query itself", (77,
  // 3) is 123² + 4² = 15145 from (200, 7), nearer than (9, 9) or (0, 0).
  const Case cases[] = {
      {"one descriptor: no second", {3, 4}, {0, 0}, {0, 25, -1, none}},
      {"two", {10, 0, 1, 1}, {0, 0}, {1, 2, 0, 100}},
      {"equally close: the lower index first", {5, 5, 1, 1, 1, 1}, {1, 1}, {1, 0, 2, 0}},
      {"the query itself", {9, 9, 200, 7, 0, 0, 77, 3}, {200, 7}, {1, 0, 3, 15145}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DescriptorKdForest forest(c.bytes, 2, 4, 1);
    DescriptorKdForest::Searcher searcher(forest);
    const TwoNearest found = searcher.search(c.query.data(), 32);
    EXPECT_EQ(found.nearest, c.expected.nearest);
    EXPECT_EQ(found.nearestDistance, c.expected.nearestDistance);
    EXPECT_EQ(found.second, c.expected.second);
    EXPECT_EQ(found.secondDistance, c.expected.secondDistance);
  }
}

// Long descriptors: the squared distance passes 2^31 and is still summed
// exactly (rounded only to float at the end).
TEST(DescriptorKdForest, LongDescriptorsSumBeyondThirtyTwoBits) {
  const size_t length = 40000;
  std::vector<uint8_t> bytes(2 * length, 0);
  std::fill(bytes.begin() + length, bytes.end(), 255);
  const DescriptorKdForest forest(bytes, length, 4, 1);
  DescriptorKdForest::Searcher searcher(forest);
  const std::vector<uint8_t> query(length, 0);
  const TwoNearest found = searcher.search(query.data(), 32);
  EXPECT_EQ(found.nearest, 0);
  EXPECT_EQ(found.nearestDistance, 0.0f);
  EXPECT_EQ(found.second, 1);
  // 40000 · 255² = 2,601,000,000, which is above 2^31 = 2,147,483,648.
  EXPECT_EQ(found.secondDistance, float(int64_t(length) * 255 * 255));
}

}  // namespace
