/*
 * Matches the features of image r against every later image: row r's descriptors are indexed once
 * in a FLANN k-d forest, each partner's descriptors query it for their two nearest neighbours, and
 * a ratio test decides which queries become matches in rowMatches[p].
 */
#include "FormerFlannRowMatcher.h"

#include <flann/flann.hpp>

#include <algorithm>
#include <limits>

void formerFlannMatchRow(const std::vector<ImageFeaturesPtr>& features, size_t r, float ratio, MatchRow& rowMatches) {
  const ImageFeatures& rowList = *features[r];
  if (rowList.empty()) return;
  const size_t length = rowList.front().descriptor.size();
  // rowMatches only grows; entries for images up to r are left as they were.
  if (rowMatches.size() < features.size()) rowMatches.resize(features.size());
  const size_t n = rowList.size();
  // FLANN takes a row-major n by length matrix, so the descriptors are copied into one contiguous
  // buffer.
  std::vector<int> rowDescriptors(n * length);
  for (size_t i = 0; i < n; ++i) {
    std::copy(rowList[i].descriptor.begin(), rowList[i].descriptor.end(), rowDescriptors.begin() + i * length);
  }
  flann::Index<flann::L2<int>> index(flann::Matrix<int>(rowDescriptors.data(), n, length),
                                     flann::KDTreeIndexParams(4));
  index.buildIndex();
  // 32 checks, no approximation slack, sorted results, so column 0 holds the nearest and column 1
  // the second nearest.
  const flann::SearchParams search(32, 0.0f, true);

  std::vector<int> queries;
  std::vector<size_t> nearest;
  std::vector<float> distances;
  for (size_t p = r + 1; p < features.size(); ++p) {
    PairMatches& pair = rowMatches[p];
    pair.clear();
    const ImageFeatures& partner = *features[p];
    const size_t m = partner.size();
    if (m == 0) continue;
    queries.resize(m * length);
    for (size_t q = 0; q < m; ++q) {
      std::copy(partner[q].descriptor.begin(), partner[q].descriptor.end(), queries.begin() + q * length);
    }
    // Unfilled slots keep these maxima, so the index check below rejects them.
    nearest.assign(m * 2, std::numeric_limits<size_t>::max());
    distances.assign(m * 2, std::numeric_limits<float>::max());
    flann::Matrix<size_t> nearestMatrix(nearest.data(), m, 2);
    flann::Matrix<float> distanceMatrix(distances.data(), m, 2);
    index.knnSearch(flann::Matrix<int>(queries.data(), m, length), nearestMatrix, distanceMatrix, 2, search);
    for (size_t q = 0; q < m; ++q) {
      const float d1 = distances[2 * q];
      const float d2 = distances[2 * q + 1];
      // With ratio 0.8, d1 = 50 and d2 = 100, 50 < 80 keeps the match, keyed by the row feature's
      // index with the distance and the partner's query index.
      if (d1 < ratio * d2 && nearest[2 * q] < n) pair.emplace(nearest[2 * q], FeatureMatch{d1, q});
    }
  }
}
