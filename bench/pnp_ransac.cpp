// Camera resection with outliers: our parallel PnP-RANSAC against OpenCV's
// cv::solvePnPRansac (SOLVEPNP_ITERATIVE, confidence 0.99) on the same 40
// seeded scenes. A run found the pose when its camera centre lies within 1 %
// of the scene depth of the true centre; the output shows for each side how
// many of the 40 runs did, beside the median time of a run (over five rounds
// of the 40, for steadier times). Ours draws as
// many samples as OpenCV's adaptive count for the inliers it found; when ours
// then finds the pose less often, it runs again with twice and four times as
// many, so that the time ratio can be read at equal success.
//
//   pnp_ransac [correspondences=2000] [outlierRatio=0.4]
//     runs itself once per setting (1 thread, 2 threads, all threads), one
//     process each, and prints the results.
//   pnp_ransac --threads K [correspondences] [outlierRatio]
//     one setting: ours on a pool of K threads beside OpenCV with K threads.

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

constexpr int kRuns = 40;
constexpr int kRounds = 5;  // timing only
constexpr float kThresholdPx = 2.0f;
constexpr double kConfidence = 0.99;

struct Scene {
  PnpScene pnp;
  cv::Vec3d centre;  // true camera centre in the world
  double depth = 0;  // mean depth of the points in the true camera
};

std::vector<Scene> makeScenes(int count, double outlierRatio) {
  std::vector<Scene> scenes;
  for (unsigned seed = 1; seed <= unsigned(kRuns); ++seed) {
    Scene scene;
    scene.pnp = makePnpScene(count, seed, false, 0.5, outlierRatio);
    cv::Matx33d R;
    cv::Rodrigues(scene.pnp.rvec, R);
    scene.centre = -(R.t() * scene.pnp.tvec);
    for (const cv::Point3f& p : scene.pnp.objectPoints)
      scene.depth += (R * cv::Vec3d(p.x, p.y, p.z) + scene.pnp.tvec)[2];
    scene.depth /= count;
    scenes.push_back(std::move(scene));
  }
  return scenes;
}

bool foundPose(const Scene& scene, const cv::Mat& rvec, const cv::Mat& tvec) {
  if (rvec.total() != 3 || tvec.total() != 3) return false;
  cv::Matx33d R;
  cv::Rodrigues(cv::Vec3d(rvec.reshape(1, 3)), R);
  const cv::Vec3d centre = -(R.t() * cv::Vec3d(tvec.reshape(1, 3)));
  return cv::norm(centre - scene.centre) < 0.01 * scene.depth;
}

struct SideResult {
  double medianSeconds = 0;
  int found = 0;
  int medianSamples = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run per scene, kRounds times over all scenes; `work` returns whether it
// found the pose. Success counts the first round, the time is the median of
// all runs.
SideResult runSide(const std::vector<Scene>& scenes, const std::vector<int>& samples,
                   const std::function<bool(const Scene&, size_t index, int samples)>& work) {
  std::vector<double> seconds;
  SideResult result;
  for (int round = 0; round < kRounds; ++round)
    for (size_t i = 0; i < scenes.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const bool found = work(scenes[i], i, samples[i]);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (round == 0) result.found += found;
    }
  result.medianSeconds = median(seconds);
  result.medianSamples = int(median(std::vector<double>(samples.begin(), samples.end())));
  return result;
}

int runSetting(int threads, int count, double outlierRatio) {
  const std::vector<Scene> scenes = makeScenes(count, outlierRatio);
  cv::setNumThreads(threads);

  // OpenCV: its own iteration ceiling, from which it adapts to the inliers
  // found. The samples it draws follow from the inlier ratio it found
  // (5-point samples for the iterative method); ours draws as many.
  std::vector<int> cvSamples(scenes.size(), 0), noSamples(scenes.size(), 0);
  const SideResult opencv = runSide(scenes, noSamples, [&](const Scene& scene, size_t index, int) {
    cv::Mat rvec, tvec, inliers;
    cv::solvePnPRansac(scene.pnp.objectPoints, scene.pnp.imagePoints, scene.pnp.K, cv::noArray(), rvec, tvec, false,
                       100, kThresholdPx, kConfidence, inliers, cv::SOLVEPNP_ITERATIVE);
    const double inlierRatio = double(inliers.rows) / count;
    cvSamples[index] = std::clamp(
        int(std::lround(std::log(1 - kConfidence) / std::log(1 - std::pow(inlierRatio, 5)))), 1, 100);
    return foundPose(scene, rvec, tvec);
  });
  std::vector<double> cvSampleCounts(cvSamples.begin(), cvSamples.end());
  const int cvMedianSamples = int(median(cvSampleCounts));

  WorkerPool pool(static_cast<size_t>(threads));
  auto ours = [&](const Scene& scene, size_t, int samples) {
    cv::Mat rvec, tvec;
    std::vector<int> inliers;
    MyCvSolvePnPRansacOnPool(pool, scene.pnp.objectPoints, scene.pnp.imagePoints, scene.pnp.K, cv::Mat(), rvec, tvec,
                             false, samples, kThresholdPx, 0, inliers, true, std::numeric_limits<uint64_t>::max());
    return foundPose(scene, rvec, tvec);
  };
  std::printf("threads %2d: OpenCV %8.2f ms, pose found %2d/%d (~%d samples)\n", threads,
              opencv.medianSeconds * 1e3, opencv.found, kRuns, cvMedianSamples);
  for (int factor = 1; factor <= 4; factor *= 2) {
    std::vector<int> samples(cvSamples);
    for (int& s : samples) s *= factor;
    const SideResult result = runSide(scenes, samples, ours);
    const bool equal = result.found >= opencv.found;
    std::printf("            ours   %8.2f ms, pose found %2d/%d (%d samples%s)  time ratio %.2f%s\n",
                result.medianSeconds * 1e3, result.found, kRuns, result.medianSamples,
                factor == 1 ? ", as OpenCV" : "", result.medianSeconds / opencv.medianSeconds,
                equal ? " at equal success" : ", fewer found");
    if (equal) break;
  }
  std::fflush(stdout);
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
  std::printf("PnP-RANSAC on %d scenes of %s correspondences, %s outliers, 0.5 px noise, threshold 2 px, "
              "confidence 0.99; median time of a run (5 rounds); pose found: camera centre within 1 %% of the scene depth\n",
              kRuns, count.c_str(), outliers.c_str());
  std::fflush(stdout);
  for (int threads : {1, 2, all})
    if (runCommand({argv[0], "--threads", std::to_string(threads), count, outliers}) != 0) return 1;
  return 0;
}
