/*
 * Tests toneMapImage against a per-pixel reference. The reference takes the darkest and brightest
 * pixel in each clipped square window and box-blurs both. It then stretches each pixel about their
 * mean and shifts it a quarter of the way toward 128. The parameterised test compares seeded
 * random images of several shapes and radii for exact equality. Further tests cover constant
 * images, a full-range ramp, and inputs the function must refuse without touching the image.
 */
#include "camera/ToneMapping.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// The formula computed directly: window extremes by brute force over the
// clipped square, the same box blur, then the mapping.
cv::Mat referenceToneMap(const cv::Mat& image, int r) {
  // Windows are clipped at the border rather than padded, so an edge pixel at radius r sees only
  // the pixels inside the image.
  cv::Mat lo(image.size(), CV_8UC1);
  cv::Mat hi(image.size(), CV_8UC1);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      int mn = 255, mx = 0;
      for (int v = std::max(0, y - r); v <= std::min(image.rows - 1, y + r); ++v)
        for (int u = std::max(0, x - r); u <= std::min(image.cols - 1, x + r); ++u) {
          mn = std::min<int>(mn, image.at<uchar>(v, u));
          mx = std::max<int>(mx, image.at<uchar>(v, u));
        }
      lo.at<uchar>(y, x) = static_cast<uchar>(mn);
      hi.at<uchar>(y, x) = static_cast<uchar>(mx);
    }
  }
  // Reflect-101 border for the box blur; a constant lo or hi map stays constant after blurring.
  cv::blur(lo, lo, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::blur(hi, hi, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::Mat result(image.size(), CV_8UC1);
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      const int l = lo.at<uchar>(y, x), h = hi.at<uchar>(y, x), v = image.at<uchar>(y, x);
      const int mid = (l + h) / 2;
      // Gain is 2 when the window is flat (h == l) and falls to 1 when it spans 0..255, so
      // low-contrast areas are stretched most.
      const double gain = 510.0 / (h - l + 255);
      // Worked case: v = 10 in a flat window gives mid 10, gain 2, shift 118 / 4 = 29 (integer
      // division), so the result is 39.
      const int value = static_cast<int>(mid + gain * (v - mid) + (128 - mid) / 4);
      result.at<uchar>(y, x) = static_cast<uchar>(std::clamp(value, 0, 255));
    }
  return result;
}

// Smooth structure of varying contrast plus a little noise, so that local
// extremes differ across the image.
cv::Mat randomBgrPhoto(int rows, int cols, unsigned seed) {
  cv::RNG rng(seed);
  // The two extra cells give cubic interpolation neighbours past the last output pixel; each
  // coarse cell spans about ten output pixels.
  cv::Mat coarse(rows / 10 + 2, cols / 10 + 2, CV_8UC1);
  rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
  cv::Mat image;
  cv::resize(coarse, image, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
  cv::Mat noise(rows, cols, CV_8UC1);
  // Values 0..11; the saturating Mat addition then keeps the sum within 0..255.
  rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
  image += noise;
  return image;
}

class ToneMapAgainstReference : public ::testing::TestWithParam<int> {};

TEST_P(ToneMapAgainstReference, MatchesDirectComputation) {
  const int radius = GetParam();
  // Includes single-row and single-column images, where every window collapses to a line.
  const cv::Size sizes[] = {{100, 100}, {113, 97}, {1, 40}, {40, 1}};
  unsigned seed = 1;
  for (const cv::Size& size : sizes) {
    SCOPED_TRACE(size);
    const cv::Mat original = randomBgrPhoto(size.height, size.width, seed++);
    cv::Mat image = original.clone();
    ASSERT_TRUE(toneMapImage(image, radius));
    const cv::Mat expected = referenceToneMap(original, radius);
    // A NORM_INF of 0 demands bit-exact equality, not closeness.
    EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0);
  }
}

// 0: every window is one pixel; 150: windows larger than the image.
INSTANTIATE_TEST_SUITE_P(Radii, ToneMapAgainstReference, ::testing::Values(0, 1, 4, 17, 63, 150));

TEST(ToneMap, ConstantAndSinglePixelCases) {
  struct Case {
    int value, radius, expected;
  };
  const Case cases[] = {
      {200, 5, 182},  // gain 2 on a zero difference, shift (128 - 200) / 4 = -18
      {128, 5, 128},  {10, 3, 39}, {0, 0, 32}, {255, 0, 224},
  };
  for (const Case& c : cases) {
    cv::Mat image(20, 30, CV_8UC1, cv::Scalar(c.value));
    ASSERT_TRUE(toneMapImage(image, c.radius));
    EXPECT_EQ(cv::norm(image, cv::Mat(20, 30, CV_8UC1, cv::Scalar(c.expected)), cv::NORM_INF), 0) << c.value;
  }
  // A full-range window keeps its mid level: gain 1, shift 0.
  cv::Mat ramp(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) ramp.at<uchar>(0, i) = static_cast<uchar>(i);
  cv::Mat mapped = ramp.clone();
  // Radius 255 makes every window cover the whole 256-pixel row, so lo = 0 and hi = 255
  // everywhere. That gives mid 127, gain 510 / 510 = 1 and shift 1 / 4 = 0, so each pixel maps to
  // itself.
  ASSERT_TRUE(toneMapImage(mapped, 255));
  EXPECT_EQ(cv::norm(mapped, ramp, cv::NORM_INF), 0);
}

// Empty images, three-channel images and negative radii must return false and leave the pixels as
// they were.
TEST(ToneMap, RefusesWhatItCannotMap) {
  cv::Mat empty;
  EXPECT_FALSE(toneMapImage(empty, 3));
  EXPECT_TRUE(empty.empty());
  cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_FALSE(toneMapImage(colour, 1));
  EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(9));
  EXPECT_FALSE(toneMapImage(grey, -1));
  EXPECT_EQ(grey.at<uchar>(2, 2), 9);
}

}  // namespace
