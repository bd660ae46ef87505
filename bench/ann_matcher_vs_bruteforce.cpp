// Feature matching of a batch: the matcher's core (AnnFeatureMatcher::
// matchRow: a k-d forest of 4 randomised trees seeded per row, 32 checks)
// beside its former core (Debian's FLANN, trees shuffled from
// std::random_device) and OpenCV's exhaustive cv::BFMatcher, all on the same
// descriptors and the same workers, one task per row photo matching it
// against every later photo, all with the squared-distance ratio test 0.65
// and the first-come rule.
//
//   ann_matcher_vs_bruteforce [photos [features [noise [distractors [runs]]]]]
//       default 30 8000 20 0.2 5
//   ann_matcher_vs_bruteforce --features <folder> [runs]
//       the feature cache files (*.MivuFeatures) of a project's "features"
//       folder, in name order: the descriptors of real photos
//   ann_matcher_vs_bruteforce --once current|former <either form above>
//       one run of one core and nothing else (for callgrind)
//
// Synthetic photos: photo 0 holds random byte descriptors; the others a
// permutation of them with every byte moved by at most `noise` and a share
// of unrelated descriptors.
//
// The two cores run alternately `runs` times (the machine's load falls on
// both alike); printed are the median CPU time (the process's, all workers)
// and wall time of each, the recall of the brute-force ratio matches for
// each (the former core's changes from run to run: median and range), and
// the speed-up of the matcher's core over brute force. The exit status is 1
// when the matcher's core gave other matches in another run.

#include "FormerFlannRowMatcher.h"

#include "core/Timer.h"
#include "core/WorkerPool.h"
#include "features/AnnFeatureMatcher.h"
#include "features/FeatureFile.h"
#include "features/tests/SyntheticDescriptors.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using RowCore = std::function<void(size_t r, MatchRow& row)>;

struct CoreRun {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  MatchTable table;
};

// Every row on the pool; CPU time is the process's, summed over the workers.
CoreRun runRows(WorkerPool& pool, size_t photos, const RowCore& core) {
  CoreRun run;
  run.table.assign(photos, MatchRow(photos));
  const double cpuStart = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (size_t r = 0; r < photos; ++r) {
    pool.schedule([&run, &core, r] { core(r, run.table[r]); });
  }
  pool.wait();
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = processCpuSeconds() - cpuStart;
  return run;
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

// The share of the exhaustive ratio matches that `table` holds with the same
// partner.
double recall(const MatchTable& exhaustive, const MatchTable& table) {
  size_t truth = 0, found = 0;
  for (size_t r = 0; r < exhaustive.size(); ++r) {
    for (size_t p = r + 1; p < exhaustive.size(); ++p) {
      for (const auto& [feature, match] : exhaustive[r][p]) {
        ++truth;
        const auto it = table[r][p].find(feature);
        found += it != table[r][p].end() && it->second.matched == match.matched;
      }
    }
  }
  return truth ? double(found) / double(truth) : 0.0;
}

// The descriptor lists of the feature cache files in `folder`, in name
// order; empty when a file does not read or holds no descriptors.
std::vector<ImageFeaturesPtr> featureFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".MivuFeatures") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<ImageFeaturesPtr> lists;
  for (const auto& path : paths) {
    bool ok = false;
    ImageFeaturesPtr list = loadFeatureFile(path, &ok);
    if (!ok || list->empty() || list->front().descriptor.empty()) return {};
    lists.push_back(list);
  }
  return lists;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string once;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--once") == 0) {
    once = argv[2];
    first = 3;
  }
  auto argument = [&](int i) { return first + i < argc ? argv[first + i] : nullptr; };
  const float ratio = 0.65f;
  std::vector<ImageFeaturesPtr> lists;
  std::string input;
  int runs = 5;
  if (argument(0) && std::strcmp(argument(0), "--features") == 0 && argument(1)) {
    lists = featureFiles(argument(1));
    if (lists.empty()) {
      std::fprintf(stderr, "No feature files with descriptors in %s\n", argument(1));
      return 2;
    }
    if (argument(2)) runs = std::atoi(argument(2));
    size_t total = 0;
    for (const auto& list : lists) total += list->size();
    input = std::to_string(lists.size()) + " photos of " + std::to_string(total / lists.size()) +
            " features on average from " + argument(1);
  } else {
    const size_t photos = argument(0) ? size_t(std::atoi(argument(0))) : 30;
    const size_t features = argument(1) ? size_t(std::atoi(argument(1))) : 8000;
    const int noise = argument(2) ? std::atoi(argument(2)) : 20;
    const double distractors = argument(3) ? std::atof(argument(3)) : 0.2;
    if (argument(4)) runs = std::atoi(argument(4));
    lists = syntheticDescriptorPhotos(photos, features, noise, distractors, 7);
    input = std::to_string(photos) + " photos of " + std::to_string(features) + " features, noise " +
            std::to_string(noise) + ", " + std::to_string(int(distractors * 100 + 0.5)) + " % distractors";
  }
  runs = std::max(1, runs);
  const size_t photos = lists.size();

  const RowCore current = [&](size_t r, MatchRow& row) {
    AnnFeatureMatcher::matchRow(lists, r, ratio, {}, nullptr, row);
  };
  const RowCore former = [&](size_t r, MatchRow& row) { formerFlannMatchRow(lists, r, ratio, row); };
  WorkerPool pool(workerThreadCount());
  if (!once.empty()) {
    runRows(pool, photos, once == "former" ? former : current);
    return 0;
  }

  std::printf("%s; %zu workers, %d runs of each core\n", input.c_str(), pool.size(), runs);
  std::vector<CoreRun> currentRuns, formerRuns;
  for (int i = 0; i < runs; ++i) {
    currentRuns.push_back(runRows(pool, photos, current));
    formerRuns.push_back(runRows(pool, photos, former));
  }

  std::vector<cv::Mat> descriptors;
  for (const auto& list : lists) descriptors.push_back(floatDescriptors(*list));
  cv::setNumThreads(1);  // parallel over rows, as the cores
  const CoreRun exhaustive =
      runRows(pool, photos, [&](size_t r, MatchRow& row) { bruteForceRow(descriptors, r, ratio, row); });

  auto cpu = [](const std::vector<CoreRun>& v) {
    std::vector<double> s;
    for (const CoreRun& run : v) s.push_back(run.cpuSeconds);
    return median(s);
  };
  auto wall = [](const std::vector<CoreRun>& v) {
    std::vector<double> s;
    for (const CoreRun& run : v) s.push_back(run.wallSeconds);
    return median(s);
  };
  std::vector<double> formerRecalls;
  for (const CoreRun& run : formerRuns) formerRecalls.push_back(recall(exhaustive.table, run.table));
  bool sameEveryRun = true;
  for (const CoreRun& run : currentRuns) sameEveryRun = sameEveryRun && run.table == currentRuns.front().table;
  const double currentRecall = recall(exhaustive.table, currentRuns.front().table);

  std::printf("                          CPU s     wall s   recall of the brute-force ratio matches\n");
  std::printf("matcher core:          %8.3f   %8.3f   %.3f %% (%s in every run)\n", cpu(currentRuns),
              wall(currentRuns), 100 * currentRecall, sameEveryRun ? "the same" : "NOT the same");
  std::printf("former core (FLANN):   %8.3f   %8.3f   %.3f %% (median; %.3f to %.3f %%)\n", cpu(formerRuns),
              wall(formerRuns), 100 * median(formerRecalls),
              100 * *std::min_element(formerRecalls.begin(), formerRecalls.end()),
              100 * *std::max_element(formerRecalls.begin(), formerRecalls.end()));
  std::printf("cv::BFMatcher:         %8.3f   %8.3f   100 %%\n", exhaustive.cpuSeconds, exhaustive.wallSeconds);
  std::printf("CPU time, matcher core over former core: %.3f (target at most 1)\n",
              cpu(currentRuns) / cpu(formerRuns));
  std::printf("speed-up over brute force: %.1f x wall, %.1f x CPU (target 5 x)\n",
              exhaustive.wallSeconds / wall(currentRuns), exhaustive.cpuSeconds / cpu(currentRuns));
  return sameEveryRun ? 0 : 1;
}
