// Rebuilding all tie points of a survey block at its true poses: our
// recalcAllTiePoints (per pair the five-point RANSAC, the pose, the ray test
// of every match, the merging into tie points and their triangulation)
// against OpenCV 4.6's cv::findEssentialMat + cv::recoverPose alone on the
// same normalised pairs, with the same threshold, confidence and at most 200
// iterations.
//
//   recalc_tie_points [cameras=30|200] [noisePx=0.5] [wrongMatchShare=0.2] [runs=3 for 30, 1 for 200]
//
// Prints the pairs, seconds and milliseconds per estimated pair (a pair of 24
// or more matches) of both, beside the quality: RANSAC inliers, matches kept,
// tie points and the share of their views that show another ground point
// than their tie point's majority.

#include "bench/MedianTime.h"
#include "core/ParallelFor.h"
#include "scene/TwoCameraGeometry.h"
#include "scene/testing/SyntheticScene.h"
#include "scene/testing/TiePointChecks.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct PairPoints {
  size_t a = 0, b = 0;
  TwoCameraPoints points;
};

cv::Mat pointMatrix(std::vector<Eigen::Vector2d>& points) {
  return cv::Mat(int(points.size()), 2, CV_64F, points.data()->data());
}

}  // namespace

int main(int argc, char** argv) {
  const int cameras = argc > 1 ? std::atoi(argv[1]) : 30;
  if (cameras != 30 && cameras != 200) {
    std::fprintf(stderr, "cameras: 30 (3 strips of 10) or 200 (10 strips of 20)\n");
    return 1;
  }
  SyntheticSceneOptions options = cameras == 30 ? flightBlockOptions(3, 10) : flightBlockOptions(10, 20);
  options.noisePx = argc > 2 ? std::atof(argv[2]) : 0.5;
  options.wrongMatchShare = argc > 3 ? std::atof(argv[3]) : 0.2;
  const int runs = argc > 4 ? std::atoi(argv[4]) : (cameras == 30 ? 3 : 1);
  const SyntheticScene survey = makeSyntheticScene(options);
  const FeatureMatcher& matcher = *survey.matcher;
  Scene start = survey.trueScene;
  start.tiePoints().clear();

  // The pairs as recalcAllTiePoints sees them: every estimated pair is
  // visited, those of 24 or more matches are estimated.
  std::vector<PairPoints> pairs;
  size_t visited = 0;
  for (size_t a = 0; a < start.cameras().size(); ++a)
    for (size_t b = a + 1; b < start.cameras().size(); ++b) {
      ++visited;
      const PairMatches& matches = matcher.getPairMatches(a, b);
      if (matches.size() < minTwoCameraInliers) continue;
      pairs.push_back({a, b, {}});
      makeTwoCameraPoints(start, survey.features, matches, a, b, pairs.back().points);
    }

  // Ours, the whole rebuild.
  Scene rebuilt;
  const double ours = medianSeconds(runs, [&] {
    rebuilt = start;
    rebuilt.recalcAllTiePoints(survey.features, matcher);
  });
  // Our quality per pair (not timed).
  long long oursRansac = 0, oursKept = 0, oursEstimated = 0;
  for (const PairPoints& pair : pairs) {
    CameraPose12 pose{};
    std::vector<uint8_t> flags;
    int ransac = 0;
    if (start.estimateTwoCameraGeometry(survey.features, matcher.getPairMatches(pair.a, pair.b), pair.a, pair.b, pose,
                                        flags, &ransac)) {
      ++oursEstimated;
      oursRansac += ransac;
      oursKept += std::count(flags.begin(), flags.end(), uint8_t(1));
    }
  }
  const TiePointPurity purity = measureTiePointPurity(survey, rebuilt);

  // OpenCV, the estimation alone.
  long long cvRansac = 0, cvInFront = 0;
  const double opencv = medianSeconds(runs, [&] {
    cvRansac = cvInFront = 0;
    for (PairPoints& pair : pairs) {
      const cv::Mat points1 = pointMatrix(pair.points.points1);
      const cv::Mat points2 = pointMatrix(pair.points.points2);
      cv::Mat mask, rotation, translation;
      const cv::Point2d origin(0, 0);
      const cv::Mat essential =
          cv::findEssentialMat(points1, points2, 1.0, origin, cv::RANSAC, twoCameraRansacConfidence,
                               pair.points.threshold, twoCameraRansacIterations, mask);
      cvRansac += cv::countNonZero(mask);
      cvInFront += cv::recoverPose(essential, points1, points2, rotation, translation, 1.0, origin);
    }
  });

  const double estimated = double(pairs.size());
  std::printf("%d cameras, %.2f px noise, %.0f %% wrong matches; %zu pairs visited, %zu of 24 or more matches\n",
              cameras, options.noisePx, 100 * options.wrongMatchShare, visited, pairs.size());
  std::printf("threads: our parallel-for %d, OpenCV %d\n", int(parallelForPool().size()), cv::getNumThreads());
  std::printf("ours:   %8.3f s  %7.3f ms per pair  %lld pairs kept, RANSAC inliers %lld, matches kept %lld, "
              "%zu tie points, %.2f %% of %zu views off their ground point\n",
              ours, 1e3 * ours / estimated, oursEstimated, oursRansac, oursKept, rebuilt.tiePoints().size(),
              100 * purity.share(), purity.views);
  std::printf("OpenCV: %8.3f s  %7.3f ms per pair  RANSAC inliers %lld, in front %lld (estimation only)\n", opencv,
              1e3 * opencv / estimated, cvRansac, cvInFront);
  std::printf("time per pair ours / OpenCV: %.2f\n", ours / opencv);
  return 0;
}
