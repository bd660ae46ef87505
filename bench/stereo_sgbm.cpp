// Semi-global block matching: our matcher against OpenCV's cv::StereoSGBM
// (MODE_SGBM) with the same parameters (the two-camera stereo settings), one
// thread each, on a pair warped with a known smooth disparity field.
//
//   stereo_sgbm [width=1280] [height=960] [numDisparities=128] [runs=7]
//
// Prints both times (medians of alternating runs), their ratio, and for each
// side the bad-pixel rate (not valid, or more than 1 px off, over the pixels
// whose partner lies in the right image) and the mean error of the others.

#include "general/StereoSGBM.h"
#include "general/tests/StereoPairScene.h"
#include "general/tests/TwoCameraMatcher.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 1280;
  const int height = argc > 2 ? std::atoi(argv[2]) : 960;
  const int numDisparities = argc > 3 ? std::atoi(argv[3]) : 128;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
  if (width < 32 || height < 8 || numDisparities < 16 || numDisparities % 16 != 0) {
    std::fprintf(stderr, "usage: stereo_sgbm [width>=32] [height>=8] [numDisparities, multiple of 16] [runs]\n");
    return 2;
  }

  // Disparities of 20 to 100 px for D = 128, in proportion for other D.
  const float scale = float(numDisparities) / 128.0f;
  StereoPairOptions options;
  options.size = {width, height};
  options.seed = 7;
  options.noiseLevels = 2.0;
  options.background = smoothDisparityField(options.size, 20 * scale, 100 * scale);
  const StereoPair pair = makeStereoPair(options);

  mycv::StereoSGBM ours = twoCameraMatcher(numDisparities);
  const int blockSize = ours.blockSize, P1 = ours.P1, P2 = ours.P2;
  cv::Ptr<cv::StereoSGBM> theirs = cv::StereoSGBM::create(
      ours.minDisparity, numDisparities, blockSize, P1, P2, ours.maxLeftRightDiff, ours.preFilterCap,
      ours.uniquenessRatio, ours.maxSpeckleSize, ours.speckleRange, cv::StereoSGBM::MODE_SGBM);
  cv::setNumThreads(1);

  cv::Mat ourDisp, theirDisp;
  ours(pair.left, pair.right, ourDisp);  // warm-up: buffers, caches
  theirs->compute(pair.left, pair.right, theirDisp);
  std::vector<double> ourSeconds, theirSeconds;
  for (int i = 0; i < runs; ++i) {
    ourSeconds.push_back(secondsOf([&] { ours(pair.left, pair.right, ourDisp); }));
    theirSeconds.push_back(secondsOf([&] { theirs->compute(pair.left, pair.right, theirDisp); }));
  }
  const double ourTime = median(ourSeconds), theirTime = median(theirSeconds);
  const DisparityQuality ourQuality = disparityQuality(ourDisp, pair, 0);
  const DisparityQuality theirQuality = disparityQuality(theirDisp, pair, 0);

  std::printf("pair %d x %d, D %d, block %d, P1 %d, P2 %d, %d runs (median)\n", width, height, numDisparities,
              blockSize, P1, P2, runs);
  std::printf("threads: ours 1 (no threads inside a call), OpenCV %d\n", cv::getNumThreads());
  std::printf("%-8s %10s %10s %14s\n", "", "time ms", "bad %", "mean err px");
  std::printf("%-8s %10.1f %10.2f %14.3f\n", "ours", ourTime * 1e3, 100 * ourQuality.badRate, ourQuality.meanErrorPx);
  std::printf("%-8s %10.1f %10.2f %14.3f\n", "OpenCV", theirTime * 1e3, 100 * theirQuality.badRate,
              theirQuality.meanErrorPx);
  std::printf("time ratio ours / OpenCV: %.3f\n", ourTime / theirTime);
  std::printf("agreement within 1 px where both are valid: %.2f %%\n", 100 * disparityAgreement(ourDisp, theirDisp, 0));
  return 0;
}
