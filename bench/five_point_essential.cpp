// Relative pose of a photo pair: our five-point estimation (findEssentialMat +
// recoverPose) against OpenCV's on the same correspondences, with the same
// confidence, threshold and iteration limit.
//
//   five_point_essential [correspondences=2000] [outlierRatio=0.3] [runs=20]

#include "bench/MedianTime.h"
#include "five-point-nister/FindEssentialMat.h"
#include "five-point-nister/RecoverPose.h"
#include "five-point-nister/tests/TwoViewScene.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// Each side is timed on its own with medianSeconds over `runs` runs; the inlier counts and
// rotation errors printed are those of the last run, since every run overwrites them.
int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const double outlierRatio = argc > 2 ? std::atof(argv[2]) : 0.3;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
  const double focal = 1000.0, threshold = 1.0, confidence = 0.999;
  const int maxIters = 1000;
  // OpenCV is limited to one thread so its time is not spread over a thread pool.
  cv::setNumThreads(1);

  // The fixed seed 42 gives the same correspondences on every start, so runs can be compared.
  const TwoViewScene scene = makeTwoViewScene(count, 42, focal, 0.5, outlierRatio);
  // With the principal point at the origin, the points are used as given, without a shift.
  const cv::Point2d pp(0, 0);

  int oursInliers = 0, cvInliers = 0;
  double oursError = 0, cvError = 0;
  const double ours = medianSeconds(runs, [&] {
    cv::Mat mask, R, t;
    const cv::Mat E = nister::findEssentialMat(scene.points1, scene.points2, focal, pp, cv::RANSAC, confidence,
                                               threshold, mask, maxIters);
    oursInliers = nister::recoverPose(E, scene.points1, scene.points2, R, t, focal, pp, mask);
    oursError = rotationErrorRad(cv::Matx33d(R), scene.R);
  });
  const double opencv = medianSeconds(runs, [&] {
    cv::Mat mask, R, t;
    // OpenCV's overload takes maxIters before the mask, while nister::findEssentialMat takes the
    // mask first; the values passed are the same.
    const cv::Mat E = cv::findEssentialMat(scene.points1, scene.points2, focal, pp, cv::RANSAC, confidence,
                                           threshold, maxIters, mask);
    // Passing the RANSAC mask makes recoverPose test only its inliers and return how many of them
    // pass.
    cvInliers = cv::recoverPose(E, scene.points1, scene.points2, R, t, focal, pp, mask);
    cvError = rotationErrorRad(cv::Matx33d(R), scene.R);
  });

  std::printf("correspondences %d, outliers %.0f %%, threshold %.1f px, confidence %.3f, max iterations %d\n", count,
              outlierRatio * 100, threshold, confidence, maxIters);
  std::printf("ours:   %8.3f ms  inliers %d  rotation error %.2e rad\n", ours * 1e3, oursInliers, oursError);
  std::printf("OpenCV: %8.3f ms  inliers %d  rotation error %.2e rad\n", opencv * 1e3, cvInliers, cvError);
  // A ratio below 1 means ours is faster, for example 0.8 for 4 ms against 5 ms.
  std::printf("time ratio ours / OpenCV: %.2f\n", ours / opencv);
  return 0;
}
