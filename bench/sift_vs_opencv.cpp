// Single-thread speed of our SIFT detector + descriptor against OpenCV's SIFT
// on the same generated greyscale image.
//
//   sift_vs_opencv [width height [repeats [ours|opencv]]]   default 4000 3000 3
//
// Prints the best time of each, their ratio and both keypoint counts. OpenCV
// runs cv::SIFT::create(0, 3, 0.04, 10, 1.6) with cv::setNumThreads(1); it
// doubles the image before its first octave, ours does not.

#include "features/SiftDetector.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Seeded smoothed noise at two scales: texture like a field seen from above.
cv::Mat makeImage(int width, int height) {
  cv::RNG rng(42);
  cv::Mat fine(height, width, CV_32F), coarse(height / 8 + 1, width / 8 + 1, CV_32F);
  rng.fill(fine, cv::RNG::UNIFORM, 0.0, 1.0);
  rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::GaussianBlur(fine, fine, cv::Size(), 2.0);
  cv::resize(coarse, coarse, fine.size(), 0, 0, cv::INTER_CUBIC);
  cv::Mat mixed = fine + 0.5 * coarse;
  cv::normalize(mixed, mixed, 0, 255, cv::NORM_MINMAX);
  cv::Mat grey;
  mixed.convertTo(grey, CV_8U);
  return grey;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string only = argc > 4 ? argv[4] : "";
  if (width < 16 || height < 16) {
    std::fprintf(stderr, "usage: %s [width height [repeats]]\n", argv[0]);
    return 2;
  }
  const cv::Mat grey = makeImage(width, height);
  cv::setNumThreads(1);

  double ours = 1e30;
  size_t ourCount = 0;
  for (int i = 0; i < repeats && only != "opencv"; ++i) {
    const auto start = std::chrono::steady_clock::now();
    SiftDetector detector;
    SiftImage image = detector.newImage(grey.rows, grey.cols);
    for (int r = 0; r < grey.rows; ++r) {
      const unsigned char* in = grey.ptr<unsigned char>(r);
      float* out = image.row(r);
      for (int c = 0; c < grey.cols; ++c) out[c] = in[c] / 255.0f;
    }
    KeypointRecord* keys = detector.detect(image);
    size_t count = 0;
    for (const KeypointRecord* k = keys; k; k = k->link) ++count;
    benchmark::DoNotOptimize(keys);
    detector.releaseKeypoints(keys);
    detector.cleanup();
    ours = std::min(ours, seconds(std::chrono::steady_clock::now() - start));
    ourCount = count;
  }

  double theirs = 1e30;
  size_t theirCount = 0;
  cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
  for (int i = 0; i < repeats && only != "ours"; ++i) {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    const auto start = std::chrono::steady_clock::now();
    sift->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
    theirs = std::min(theirs, seconds(std::chrono::steady_clock::now() - start));
    theirCount = keypoints.size();
  }

  std::printf("image %d x %d (%.1f Mpixel), best of %d, one thread\n", width, height,
              width * double(height) / 1e6, repeats);
  std::printf("ours:   %8.3f s  %8zu keypoints\n", ours, ourCount);
  std::printf("OpenCV: %8.3f s  %8zu keypoints\n", theirs, theirCount);
  std::printf("ratio ours / OpenCV: %.3f\n", ours / theirs);
  return 0;
}
