/*
 * Holds the two bilinear samplers that ortho rendering uses on photos and masks. The colour
 * sampler refuses any position whose four neighbours are not all inside the image and unmasked.
 * The gray sampler never refuses: it clamps each axis through clampedPair and always blends four
 * pixels.
 */
#include "products/OrthoSampling.h"

#include "core/Log.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

bool sampleColourBilinear(const cv::Mat& image, double u, double v, unsigned char out[3], const cv::Mat* mask) {
  if (image.empty() || image.type() != CV_8UC3) return false;
  // Pixel centres sit at half-integers, so subtracting 0.5 gives the upper-left neighbour: u =
  // 10.75 gives cf = 10 and, below, fx = 0.25.
  const double cf = std::floor(u - 0.5), rf = std::floor(v - 0.5);
  // Written negated so that a NaN, for which every comparison is false, is also refused.
  if (!(cf >= 0 && cf < image.cols && rf >= 0 && rf < image.rows)) return false;
  const int c0 = int(cf), r0 = int(rf);
  // On the last column or row both neighbours are the same pixel: u = cols - 0.25 gives c0 = c1 =
  // cols - 1.
  const int c1 = std::min(c0 + 1, image.cols - 1), r1 = std::min(r0 + 1, image.rows - 1);
  if (mask && !mask->empty()) {
    if (mask->rows == image.rows && mask->cols == image.cols && mask->type() == CV_8UC1) {
      if (!mask->at<uchar>(r0, c0) || !mask->at<uchar>(r1, c0) || !mask->at<uchar>(r0, c1) ||
          !mask->at<uchar>(r1, c1))
        return false;
    } else {
      LOG_WARN("mask image is not the same size as the image. Ignoring mask");
    }
  }
  // Both fractions lie in [0, 1), so the four weights below sum to 1.
  const double fx = u - 0.5 - cf, fy = v - 0.5 - rf;
  const cv::Vec3b& p00 = image.at<cv::Vec3b>(r0, c0);
  const cv::Vec3b& p10 = image.at<cv::Vec3b>(r1, c0);
  const cv::Vec3b& p01 = image.at<cv::Vec3b>(r0, c1);
  const cv::Vec3b& p11 = image.at<cv::Vec3b>(r1, c1);
  for (int c = 0; c < 3; ++c) {
    const double value = (1 - fx) * (1 - fy) * p00[c] + (1 - fx) * fy * p10[c] + fx * (1 - fy) * p01[c] +
                         fx * fy * p11[c];
    // The blend of values in 0..255 stays in that range, so the clamp only catches floating
    // rounding; 127.9 is stored as 127.
    out[c] = static_cast<unsigned char>(std::clamp(std::trunc(value), 0.0, 255.0));
  }
  return true;
}

namespace {

// The index pair around a position on one axis, clamped at the borders, and
// the fraction taken after clamping (both neighbours are then one pixel, so
// the fraction no longer matters).
void clampedPair(double position, int size, int& i0, int& i1, double& fraction) {
  double i = std::floor(position - 0.5);
  if (!std::isfinite(i) || i < 0) {
    i0 = i1 = 0;
    i = 0;
  } else if (i + 1 >= size) {
    i0 = i1 = size - 1;
    i = size - 1;
  } else {
    i0 = int(i);
    i1 = i0 + 1;
  }
  fraction = std::isfinite(position) ? position - 0.5 - i : 0.0;
}

}  // namespace

float sampleGrayBilinear(const cv::Mat& image, double x, double y) {
  if (image.rows <= 0 || image.cols <= 0 || image.type() != CV_8UC1) return 0.0f;
  int c0, c1, r0, r1;
  double fx, fy;
  clampedPair(x, image.cols, c0, c1, fx);
  clampedPair(y, image.rows, r0, r1, fy);
  // One pixel per neighbour pair makes the result that pixel's value, whatever the fraction.
  const double value = (1 - fx) * (1 - fy) * image.at<uchar>(r0, c0) + (1 - fx) * fy * image.at<uchar>(r1, c0) +
                       fx * (1 - fy) * image.at<uchar>(r0, c1) + fx * fy * image.at<uchar>(r1, c1);
  return static_cast<float>(value);
}
