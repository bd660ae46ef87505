/*
 * Exercises SiftDetector and its helpers: image allocation and halving, octave counting, the
 * gradient angle convention, orientation histogram smoothing and peak picking, detection on
 * synthetic spots and noise, the peak threshold factor and reuse of keypoint records. Tests that
 * call detect pass the result list to releaseKeypoints, and most then call cleanup, including when
 * detect returned null.
 */
#include "features/SiftDetector.h"
#include "features/SiftMath.h"
#include "SiftTestImages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <set>

namespace {

constexpr double kPi = 3.14159265358979;

// The keypoint nearest to (row, col), or null for an empty list.
const KeypointRecord* nearest(const KeypointRecord* head, double row, double col) {
  // Starting from the largest double, any record replaces null, so only an empty list returns
  // null; on a tie the earlier record in the list is kept.
  const KeypointRecord* best = nullptr;
  double bestD2 = std::numeric_limits<double>::max();
  for (; head; head = head->link) {
    const double d2 = std::pow(head->imageRow - row, 2) + std::pow(head->imageCol - col, 2);
    if (d2 < bestD2) {
      bestD2 = d2;
      best = head;
    }
  }
  return best;
}

// A constant image has no extrema, and with 12 rows or 12 columns octaveCount is 0, so detect must
// return null and releasing null must be harmless.
TEST(SiftDetector, FlatAndNarrowImagesGiveNoKeypoints) {
  struct Case { const char* name; int rows; int cols; bool noise; };
  const Case cases[] = {
      {"constant", 200, 300, false},
      {"12 rows of texture", 12, 1000, true},   // no octave is searched
      {"12 columns of texture", 1000, 12, true},
      {"tiny", 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiftDetector detector;
    const cv::Mat source =
        c.noise ? smoothNoise(c.rows, c.cols, 1.5, 3) : cv::Mat(c.rows, c.cols, CV_32F, 0.4f);
    KeypointRecord* keys = detector.detect(toSiftImage(detector, source));
    EXPECT_EQ(keys, nullptr);
    detector.releaseKeypoints(keys);
    detector.cleanup();
  }
}

TEST(SiftDetector, OctaveCountStopsAtThirteenPixels) {
  struct Case { int rows; int cols; int octaves; };
  // An octave is counted while both sides are at least 13 and then halved: 26 x 27 gives 26 and
  // 13, so 2; 25 x 100 halves to 12, so 1; 3000 runs 1500, 750, 375, 187, 93, 46, 23, then 11
  // stops, so 8.
  const Case cases[] = {{3000, 4000, 8}, {13, 13, 1}, {12, 1000, 0}, {26, 27, 2}, {25, 100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    EXPECT_EQ(SiftDetector::octaveCount(c.rows, c.cols), c.octaves);
  }
}

TEST(SiftDetector, HalvingDecimates) {
  SiftDetector detector;
  SiftImage image = detector.newImage(7, 9);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 9; ++c) image.at(r, c) = float(r * 100 + c);
  // Halving keeps even-indexed pixels, so odd sizes round down: 7 rows keep rows 0, 2 and 4, and 9
  // columns keep 0, 2, 4 and 6, so half(1, 1) is the source value 202.
  const SiftImage half = detector.halveImage(image);
  ASSERT_EQ(half.height, 3);
  ASSERT_EQ(half.width, 4);
  EXPECT_EQ(half.rowStride, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(half.at(i, j), float(2 * i * 100 + 2 * j));
}

TEST(SiftDetector, ImagesArePaddedAndAligned) {
  SiftDetector detector;
  // The stride is the width rounded up to a multiple of 4 floats: width 5 gets 8, width 13 gets
  // 16, and width 4 keeps 4.
  for (int width : {1, 4, 5, 13}) {
    const SiftImage image = detector.newImage(3, width);
    EXPECT_EQ(image.rowStride % 4, 0);
    EXPECT_GE(image.rowStride, width);
    EXPECT_LT(image.rowStride, width + 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.values) % 128, 0u);
  }
}

TEST(SiftDetector, ImagesBeyondTheAddressSpaceAreRefused) {
  SiftDetector detector;
  // rowStride x height x 4 bytes lies beyond what a process can address; the
  // rounding to whole pages must not wrap into a small allocation.
  for (const auto& [height, width] : {std::pair{INT_MAX, INT_MAX - 3}, std::pair{INT_MAX, INT_MAX}}) {
    SCOPED_TRACE(std::to_string(height) + " x " + std::to_string(width));
    EXPECT_THROW(detector.newImage(height, width), std::bad_alloc);
  }
  // A refused allocation must leave the detector able to allocate again.
  const SiftImage small = detector.newImage(2, 2);  // still usable
  EXPECT_NE(small.values, nullptr);
  detector.cleanup();
}

TEST(SiftDetector, SpotsGivePeaksOfTheirSign) {
  struct Case { const char* name; float background; float amplitude; bool positive; };
  const Case cases[] = {{"bright spot", 0.1f, 0.8f, true}, {"dark spot", 0.9f, -0.8f, false}};
  const double row = 60.3;
  const double col = 70.7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiftDetector detector;
    KeypointRecord* keys =
        detector.detect(toSiftImage(detector, gaussianSpot(128, 140, row, col, 3.0, c.background, c.amplitude)));
    const KeypointRecord* key = nearest(keys, row, col);
    ASSERT_NE(key, nullptr);
    EXPECT_NEAR(key->imageRow, row, 0.5);
    EXPECT_NEAR(key->imageCol, col, 0.5);
    EXPECT_EQ(key->peakValue > 0, c.positive);
    detector.releaseKeypoints(keys);
    detector.cleanup();
  }
}

TEST(SiftDetector, LaterOctavesReportFullImagePixels) {
  // A blob of sigma 10 has its scale-space peak near sigma 10 / sqrt(2), past
  // the first octave's scales (1.6 .. 4.6).
  const double row = 100.0;
  const double col = 128.0;
  SiftDetector detector;
  KeypointRecord* keys =
      detector.detect(toSiftImage(detector, gaussianSpot(220, 256, row, col, 10.0, 0.1f, 0.8f)));
  const KeypointRecord* key = nearest(keys, row, col);
  ASSERT_NE(key, nullptr);
  // A sigma above 4.6 places the peak past the first octave, so the row and column checks test the
  // scaling back to full-image pixels.
  EXPECT_GT(key->sigma, 4.6f);
  EXPECT_NEAR(key->sigma, 10.0 / std::sqrt(2.0), 2.0);
  EXPECT_NEAR(key->imageRow, row, 1.0);
  EXPECT_NEAR(key->imageCol, col, 1.0);
  detector.releaseKeypoints(keys);
}

TEST(SiftDetector, GradientsPointUpCounterClockwise) {
  // Brightness growing towards: right, top, left, bottom.
  struct Case { const char* name; double dRow; double dCol; double angle; };
  const Case cases[] = {{"right", 0, 1, 0},
                        {"up", -1, 0, kPi / 2},
                        {"down", 1, 0, -kPi / 2},
                        {"up-right", -1, 1, kPi / 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiftDetector detector;
    SiftImage image = detector.newImage(9, 11);
    for (int r = 0; r < 9; ++r)
      for (int col = 0; col < 11; ++col) image.at(r, col) = float(0.5 + 0.01 * (c.dRow * r + c.dCol * col));
    SiftImage magnitude = detector.newImage(9, 11);
    SiftImage orientation = detector.newImage(9, 11);
    SiftDetector::computeGradients(image, magnitude, orientation);
    for (int r = 0; r < 9; ++r)
      for (int col = 0; col < 11; ++col) {
        EXPECT_NEAR(orientation.at(r, col), c.angle, 1e-5);
        // Interior differences span two pixels and are not halved; border ones are doubled.
        EXPECT_NEAR(magnitude.at(r, col), 0.02 * std::hypot(c.dRow, c.dCol), 1e-5);
      }
  }
  // The left-pointing case is +-pi; check the atan2 separately on all quadrants.
  for (double a = -kPi; a <= kPi; a += 0.01) {
    SCOPED_TRACE(a);
    const float y = float(std::sin(a) * 3.7);
    const float x = float(std::cos(a) * 3.7);
    EXPECT_NEAR(siftAtan2(y, x), std::atan2(y, x), 3e-7);
  }
  EXPECT_EQ(siftAtan2(0.0f, 0.0f), 0.0f);
  EXPECT_NEAR(siftAtan2(0.0f, -1.0f), kPi, 3e-7);
}

TEST(SiftDetector, OrientationPeaksAtEightyPercent) {
  struct Case { const char* name; float second; int peaks; };
  const Case cases[] = {{"0.85", 0.85f, 2}, {"0.80", 0.8f, 2}, {"0.75", 0.75f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The main peak at bin 5 has equal neighbours, so its parabola offset is 0; the second peak at
    // bin 20 has a zero left and a half-height right neighbour.
    float histogram[36] = {};
    histogram[4] = 0.5f;
    histogram[5] = 1.0f;
    histogram[6] = 0.5f;
    histogram[20] = c.second;
    histogram[21] = c.second * 0.5f;
    float angles[36];
    // A second peak counts at 80 percent of the maximum or more, inclusive: 0.80 still gives two
    // angles, 0.75 gives one.
    ASSERT_EQ(orientationPeaks(histogram, angles), c.peaks);
    // Symmetric neighbours: the centre of bin 5.
    EXPECT_NEAR(angles[0], 2 * kPi * 5.5 / 36 - kPi, 1e-5);
    if (c.peaks == 2) {
      // Parabola vertex offset 0.5 (left - right) / (left - 2 centre + right); for 0.85 it is 0.5
      // x -0.425 / -1.275, about 0.167, so bin 20.667 maps to 2 pi x 20.667 / 36 - pi.
      const float offset = 0.5f * (0.0f - c.second * 0.5f) / (0.0f - 2 * c.second + c.second * 0.5f);
      EXPECT_NEAR(angles[1], 2 * kPi * (20.5 + offset) / 36 - kPi, 1e-5);
    }
  }
}

TEST(SiftDetector, HistogramSmoothingIsCircular) {
  float histogram[36] = {};
  // A lone value in bin 0 can only reach bin 35 by wrapping, so equal values in bins 1 and 35 show
  // the filter is circular.
  histogram[0] = 3.0f;
  smoothOrientationHistogram(histogram);
  float sum = 0;
  for (float v : histogram) sum += v;
  EXPECT_NEAR(sum, 3.0f, 1e-5);               // a mean filter keeps the mass
  EXPECT_NEAR(histogram[1], histogram[35], 1e-6);  // spreads both ways round
  EXPECT_GT(histogram[35], 0.0f);
}

TEST(SiftDetector, PeakThresholdFactorThinsTheKeypoints) {
  const cv::Mat texture = smoothNoise(160, 200, 2.0, 11);
  size_t counts[2];
  const float factors[2] = {1.0f, 3.0f};
  for (int i = 0; i < 2; ++i) {
    SiftDetector detector;
    detector.setPeakThresholdFactor(factors[i]);
    KeypointRecord* keys = detector.detect(toSiftImage(detector, texture));
    counts[i] = toVector(keys).size();
    for (const KeypointRecord* key : toVector(keys))
      EXPECT_GT(std::fabs(key->peakValue), factors[i] * 0.04f / 3);
    detector.releaseKeypoints(keys);
    detector.cleanup();
  }
  EXPECT_GT(counts[0], 20u);
  EXPECT_LT(counts[1], counts[0]);
}

TEST(SiftDetector, ReleasedRecordsAreReusedAndCleanupResets) {
  const cv::Mat texture = smoothNoise(120, 150, 2.0, 5);
  SiftDetector detector;
  KeypointRecord* first = detector.detect(toSiftImage(detector, texture));
  const std::vector<const KeypointRecord*> firstKeys = toVector(first);
  ASSERT_FALSE(firstKeys.empty());
  detector.releaseKeypoints(first);
  // A second detection of the same image takes its records from the pool and
  // finds the same keypoints.
  KeypointRecord* second = detector.detect(toSiftImage(detector, texture));
  const std::vector<const KeypointRecord*> secondKeys = toVector(second);
  ASSERT_EQ(secondKeys.size(), firstKeys.size());
  std::set<const KeypointRecord*> firstAddresses(firstKeys.begin(), firstKeys.end());
  // Each record of the second list must have an address from the first list, showing that released
  // records are handed out again.
  for (const KeypointRecord* key : secondKeys) EXPECT_EQ(firstAddresses.count(key), 1u);
  detector.releaseKeypoints(second);
  detector.cleanup();
  // Usable again after cleanup.
  KeypointRecord* third = detector.detect(toSiftImage(detector, texture));
  EXPECT_EQ(toVector(third).size(), firstKeys.size());
  detector.releaseKeypoints(third);
  detector.cleanup();
}

}  // namespace
