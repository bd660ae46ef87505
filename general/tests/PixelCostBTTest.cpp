/*
 * Tests of the Birchfield-Tomasi pixel costs. They check the clip table that maps a derivative to
 * a byte around the cap, and compare calcPixelCostBT with the plain loops of referencePixelCosts
 * on random rows over many widths, channel counts and disparity ranges. A last test checks the
 * cost given when the right pixel lies left of the image.
 */
#include "general/PixelCostBT.h"

#include "general/tests/SgbmReference.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only columns minX1 to maxX1 get costs, D per column. Example: width 40, minD -16, maxD 0 gives
// 24 columns of 16 costs. The -1 fill exposes any entry the call leaves unwritten.
std::vector<short> pixelCosts(const cv::Mat& left, const cv::Mat& right, int y, int minD, int maxD, int cap) {
  const int width = left.cols;
  const int minX1 = std::max(-maxD, 0), maxX1 = width + std::min(minD, 0);
  std::vector<short> cost(size_t(std::max(maxX1 - minX1, 0)) * size_t(maxD - minD), -1);
  std::vector<uchar> work(mycv::pixelCostWorkAreaBytes(width, left.channels()) + 16);
  std::vector<uchar> table(mycv::kClipTableSize);
  mycv::fillClipTable(table.data(), cap);
  mycv::calcPixelCostBT(left, right, y, minD, maxD, cost.data(), work.data(), table.data(), mycv::kClipTableOffset);
  return cost;
}

// The entry at k + offset is k clamped to [-cap, cap], plus cap, saturated to 255. Example: for
// cap 63, k = 64 gives 126; for cap 201, k = 53 gives 254 and k = 54 gives 255.
TEST(ClipTable, ClampsDerivativesAroundTheCap) {
  struct Case {
    int cap, k, entry;
  };
  const Case cases[] = {
      {63, -1024, 0}, {63, -64, 0},  {63, -63, 0},   {63, -1, 62},    {63, 0, 63},   {63, 1, 64},
      {63, 63, 126},  {63, 64, 126}, {63, 1279, 126}, {15, -16, 0},   {15, 0, 15},   {15, 900, 30},
      // A cap above 127 saturates the byte instead of wrapping.
      {201, 0, 201},  {201, 54, 255}, {201, 55, 255}, {201, 201, 255}, {201, -201, 0}, {201, 53, 254},
  };
  std::vector<uchar> table(mycv::kClipTableSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    SCOPED_TRACE(c.k);
    // The table is refilled for every case, so each lookup sees only that case's cap.
    mycv::fillClipTable(table.data(), c.cap);
    EXPECT_EQ(table[size_t(c.k + mycv::kClipTableOffset)], c.entry);
  }
}

TEST(PixelCostBT, EqualsThePlainLoopsOnRandomRows) {
  struct Case {
    int width, height, channels, minD, D, cap;
  };
  const Case cases[] = {
      {40, 5, 1, 0, 16, 63},   {40, 5, 3, 0, 32, 63},   {40, 5, 1, -16, 16, 31},  {40, 5, 3, 5, 48, 15},
      {40, 5, 2, 0, 16, 63},   {23, 4, 4, -8, 32, 63},  {64, 3, 1, 0, 64, 201},   {100, 3, 3, -40, 16, 63},
      {1, 3, 1, 0, 16, 63},    {2, 2, 1, -1, 16, 63},   {17, 1, 3, 3, 16, 63},    {300, 4, 1, 10, 128, 63},
  };
  // A fixed seed makes the random rows the same on every run.
  cv::RNG rng(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels << ", minD " << c.minD
                                    << ", D " << c.D << ", cap " << c.cap);
    cv::Mat left(c.height, c.width, CV_8UC(c.channels)), right(c.height, c.width, CV_8UC(c.channels));
    rng.fill(left, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    rng.fill(right, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    for (int y = 0; y < c.height; ++y) {
      SCOPED_TRACE(y);
      // The cap | 1 makes the cap odd, matching preFilterCap, and both sides receive the same
      // value.
      const std::vector<short> expected = referencePixelCosts(left, right, y, c.minD, c.minD + c.D, c.cap | 1);
      EXPECT_EQ(pixelCosts(left, right, y, c.minD, c.minD + c.D, c.cap | 1), expected);
    }
  }
}

// Constant images of the cap's value (the value the first and last columns of
// every plane take): no dissimilarity where the right pixel exists, the most
// a pixel can cost where it lies left of the image (x - d < 0).
TEST(PixelCostBT, RightPixelsLeftOfTheImageCostTheMost) {
  struct Case {
    int channels, cap, mostCost;
  };
  // Per channel, the most a pixel costs is the top table entry (126, 30 or 255) plus 63.
  const Case cases[] = {{1, 63, 126 + 63}, {3, 63, 3 * (126 + 63)}, {1, 15, 30 + 63}, {1, 201, 255 + 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    SCOPED_TRACE(c.cap);
    const cv::Mat image(3, 30, CV_8UC(c.channels), cv::Scalar::all(c.cap));
    const int minD = 2, D = 16;
    const std::vector<short> cost = pixelCosts(image, image, 1, minD, minD + D, c.cap);
    // With minD 2, minX1 is 0 and maxX1 is 30, so x indexes the costs directly. Example: x 5, d 4
    // gives 5 - 6 < 0, which is the most cost.
    for (int x = 0; x < 30; ++x)
      for (int d = 0; d < D; ++d)
        ASSERT_EQ(cost[size_t(x * D + d)], x - (minD + d) < 0 ? c.mostCost : 0) << x << ", " << d;
  }
}

}  // namespace
