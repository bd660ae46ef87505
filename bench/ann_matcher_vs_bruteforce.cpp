// Feature matching of a batch: our FLANN matcher (k-d forest of 4 trees, 32
// checks) against OpenCV's exhaustive cv::BFMatcher, both on all cores, one
// task per row photo matching it against every later photo, both with the
// squared-distance ratio test 0.65 and the first-come rule.
//
//   ann_matcher_vs_bruteforce [photos [features [noise [distractors]]]]
//       default 30 8000 20 0.2
//
// Photo 0 holds random byte descriptors; the others a permutation of them
// with every byte moved by at most `noise` and a share of unrelated
// descriptors. Prints both times, the speed-up and the recall of the
// brute-force ratio matches.

#include "core/WorkerPool.h"
#include "features/AnnFeatureMatcher.h"
#include "features/tests/SyntheticDescriptors.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

cv::Mat floatDescriptors(const ImageFeatures& list) {
  cv::Mat m(int(list.size()), int(list.front().descriptor.size()), CV_32F);
  for (int i = 0; i < m.rows; ++i)
    for (int j = 0; j < m.cols; ++j) m.at<float>(i, j) = list[size_t(i)].descriptor[size_t(j)];
  return m;
}

void bruteForceRow(const std::vector<cv::Mat>& descriptors, size_t r, float ratio, MatchRow& row) {
  cv::BFMatcher matcher(cv::NORM_L2);
  for (size_t p = r + 1; p < descriptors.size(); ++p) {
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(descriptors[p], descriptors[r], knn, 2);
    for (const auto& pair : knn) {
      if (pair.size() < 2) continue;
      const float d1 = pair[0].distance * pair[0].distance;
      const float d2 = pair[1].distance * pair[1].distance;
      if (d1 < ratio * d2) row[p].emplace(size_t(pair[0].trainIdx), FeatureMatch{d1, size_t(pair[0].queryIdx)});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t photos = argc > 1 ? size_t(std::atoi(argv[1])) : 30;
  const size_t features = argc > 2 ? size_t(std::atoi(argv[2])) : 8000;
  const int noise = argc > 3 ? std::atoi(argv[3]) : 20;
  const double distractors = argc > 4 ? std::atof(argv[4]) : 0.2;
  const float ratio = 0.65f;
  std::printf("%zu photos of %zu features, noise %d, %.0f %% distractors, %zu threads\n", photos, features, noise,
              distractors * 100, workerThreadCount());
  const auto lists = syntheticDescriptorPhotos(photos, features, noise, distractors, 7);

  WorkerPool pool(workerThreadCount());
  MatchTable ours(photos, MatchRow(photos));
  auto start = std::chrono::steady_clock::now();
  for (size_t r = 0; r < photos; ++r) {
    pool.schedule([&, r] { AnnFeatureMatcher::matchRow(lists, r, ratio, {}, nullptr, ours[r]); });
  }
  pool.wait();
  const double oursSeconds = secondsSince(start);

  std::vector<cv::Mat> descriptors;
  for (const auto& list : lists) descriptors.push_back(floatDescriptors(*list));
  cv::setNumThreads(1);  // parallel over rows, as ours
  MatchTable exhaustive(photos, MatchRow(photos));
  start = std::chrono::steady_clock::now();
  for (size_t r = 0; r < photos; ++r) {
    pool.schedule([&, r] { bruteForceRow(descriptors, r, ratio, exhaustive[r]); });
  }
  pool.wait();
  const double bruteSeconds = secondsSince(start);

  size_t truth = 0, found = 0;
  for (size_t r = 0; r < photos; ++r) {
    for (size_t p = r + 1; p < photos; ++p) {
      for (const auto& [feature, match] : exhaustive[r][p]) {
        ++truth;
        const auto it = ours[r][p].find(feature);
        found += it != ours[r][p].end() && it->second.matched == match.matched;
      }
    }
  }
  std::printf("FLANN matcher:     %8.2f s\n", oursSeconds);
  std::printf("cv::BFMatcher:     %8.2f s\n", bruteSeconds);
  std::printf("speed-up:          %8.1f x (target 5 x)\n", bruteSeconds / oursSeconds);
  std::printf("recall of brute-force ratio matches: %.2f %% (%zu of %zu)\n", truth ? 100.0 * found / truth : 0.0,
              found, truth);
  return 0;
}
