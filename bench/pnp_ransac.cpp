// Camera resection with outliers: our parallel PnP-RANSAC against OpenCV's
// cv::solvePnPRansac (SOLVEPNP_ITERATIVE, confidence 0.99) on the same data.
//
//   pnp_ransac [correspondences=2000] [outlierRatio=0.4]
//     runs itself once per setting (1 thread, 2 threads, all threads), one
//     process each, and prints the times.
//   pnp_ransac --threads K [correspondences] [outlierRatio]
//     one setting: our time on a pool of K threads beside OpenCV's.

#include "bench/MedianTime.h"
#include "core/CommandRunner.h"
#include "core/WorkerPool.h"
#include "general/SolvePnPRansac.h"
#include "general/tests/PnpScene.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

int runSetting(int threads, int count, double outlierRatio) {
  const PnpScene scene = makePnpScene(count, 11, false, 0.5, outlierRatio);
  const float threshold = 2.0f;
  const double confidence = 0.99;
  const int runs = 15;
  cv::setNumThreads(threads);

  // OpenCV: its own iteration ceiling, from which it adapts to the inliers found.
  int cvInliers = 0;
  const double opencv = medianSeconds(runs, [&] {
    cv::Mat rvec, tvec, inliers;
    cv::solvePnPRansac(scene.objectPoints, scene.imagePoints, scene.K, cv::noArray(), rvec, tvec, false, 100,
                       threshold, confidence, inliers, cv::SOLVEPNP_ITERATIVE);
    cvInliers = inliers.rows;
  });
  // The samples OpenCV draws: its adaptive count for the inlier ratio it found
  // (5-point samples for the iterative method).
  const double inlierRatio = double(cvInliers) / count;
  const int cvIterations = std::min(
      100, int(std::lround(std::log(1 - confidence) / std::log(1 - std::pow(inlierRatio, 5)))));

  WorkerPool pool(static_cast<size_t>(threads));
  int ourInliers = 0;
  const double ours = medianSeconds(runs, [&] {
    cv::Mat rvec, tvec;
    std::vector<int> inliers;
    MyCvSolvePnPRansacOnPool(pool, scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false,
                             cvIterations, threshold, 0, inliers, true, std::numeric_limits<uint64_t>::max());
    ourInliers = int(inliers.size());
  });
  std::printf("threads %2d: ours %8.2f ms (%d iterations, %d inliers)  OpenCV %8.2f ms (~%d samples, %d inliers)"
              "  ratio %.2f\n",
              threads, ours * 1e3, cvIterations, ourInliers, opencv * 1e3, cvIterations, cvInliers, ours / opencv);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--threads") {
    const int count = argc > 3 ? std::atoi(argv[3]) : 2000;
    const double outliers = argc > 4 ? std::atof(argv[4]) : 0.4;
    return runSetting(std::max(1, std::atoi(argv[2])), count, outliers);
  }
  const std::string count = argc > 1 ? argv[1] : "2000";
  const std::string outliers = argc > 2 ? argv[2] : "0.4";
  const int all = int(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("PnP-RANSAC on %s correspondences, %s outliers, threshold 2 px, confidence 0.99\n", count.c_str(),
              outliers.c_str());
  std::fflush(stdout);
  for (int threads : {1, 2, all})
    if (runCommand({argv[0], "--threads", std::to_string(threads), count, outliers}) != 0) return 1;
  return 0;
}
