/*
 * Builds seeded smooth-noise test images: uniform noise blurred with reflected borders, then
 * stretched to exactly 0..1.
 */
#include "SiftTestImages.h"

#include <opencv2/imgproc.hpp>

cv::Mat smoothNoise(int rows, int cols, double sigmaPx, unsigned seed) {
  cv::Mat noise(rows, cols, CV_32F);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::Mat smooth;
  cv::GaussianBlur(noise, smooth, cv::Size(), sigmaPx, sigmaPx, cv::BORDER_REFLECT);
  cv::normalize(smooth, smooth, 0.0, 1.0, cv::NORM_MINMAX);
  return smooth;
}
