/*
 * Checks both bilinear samplers on tiny images against hand-worked values. sampleColourBilinear
 * puts pixel centres at half-integers and refuses positions outside the span of centres or next to
 * a zero in a same-size mask, leaving its output untouched when it refuses; sampleGrayBilinear
 * instead clamps to the border and returns a float.
 */
#include "products/OrthoSampling.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <string>

namespace {

// 4 x 3 image whose blue channel is 10 * column + 100 * row, green 7,
// red 255 - blue.
cv::Mat makeRamp() {
  // Three rows by four columns, so the largest blue, at row 2 column 3, is 230 and fits a byte.
  cv::Mat image(3, 4, CV_8UC3);
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      const int blue = 10 * c + 100 * r;
      image.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(blue), 7, uchar(255 - blue));
    }
  return image;
}

}  // namespace

TEST(SampleColourBilinear, SamplesBetweenPixelCentres) {
  struct Case {
    const char* name;
    double u, v;
    bool ok;
    int blue, red;
  };
  // At (1.0, 1.0) the neighbours' blues 0, 10, 100 and 110 average 55. At u 0.75 blue is 2.5,
  // stored as 2, and red 252.5 is stored as 252. From u 3.5 on only column 3 is left, so u 3.9
  // gives 30.
  const Case cases[] = {
      {"first pixel centre", 0.5, 0.5, true, 0, 255},
      {"half way in both axes", 1.0, 1.0, true, 55, 200},
      {"a quarter way, truncated", 0.75, 0.5, true, 2, 252},
      {"last column uses it twice", 3.9, 0.5, true, 30, 225},
      {"last row uses it twice", 0.5, 2.9, true, 200, 55},
      {"last pixel", 3.5, 2.5, true, 230, 25},
      {"left of the first centre", 0.4, 1.0, false, 0, 0},
      {"above the first centre", 1.0, 0.2, false, 0, 0},
      {"past the right edge", 4.5, 1.0, false, 0, 0},
      {"past the bottom edge", 1.0, 3.5, false, 0, 0},
      {"not a number", std::nan(""), 1.0, false, 0, 0},
  };
  const cv::Mat image = makeRamp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sentinel values that a refused sample must leave in place.
    unsigned char out[3] = {1, 2, 3};
    ASSERT_EQ(sampleColourBilinear(image, c.u, c.v, out, nullptr), c.ok);
    if (c.ok) {
      EXPECT_EQ(out[0], c.blue);
      EXPECT_EQ(out[1], 7);
      EXPECT_EQ(out[2], c.red);
    } else {
      EXPECT_EQ(out[0], 1);  // untouched
      EXPECT_EQ(out[2], 3);
    }
  }
}

TEST(SampleColourBilinear, MaskZeroAtAnyNeighbourRefusesTheSample) {
  const cv::Mat image = makeRamp();
  // The sample lies between columns 1 and 2 and between rows 0 and 1, so a zero at any one of
  // these four pixels refuses it.
  const int neighbours[4][2] = {{0, 1}, {0, 2}, {1, 1}, {1, 2}};  // (row, column) around (2.0, 1.0)
  for (const auto& n : neighbours) {
    SCOPED_TRACE(std::to_string(n[0]) + "," + std::to_string(n[1]));
    cv::Mat mask(image.rows, image.cols, CV_8UC1, cv::Scalar(255));
    mask.at<uchar>(n[0], n[1]) = 0;
    unsigned char out[3] = {0, 0, 0};
    EXPECT_FALSE(sampleColourBilinear(image, 2.0, 1.0, out, &mask));
    EXPECT_TRUE(sampleColourBilinear(image, 3.5, 2.5, out, &mask));  // far from the hole
  }
}

TEST(SampleColourBilinear, MaskOfAnotherSizeIsIgnoredWithAWarning) {
  const cv::Mat image = makeRamp();
  // An all-zero mask would refuse every sample if it were used, so a result of 55 shows it was
  // skipped.
  const cv::Mat mask(2, 2, CV_8UC1, cv::Scalar(0));
  LogCapture log;
  unsigned char out[3] = {0, 0, 0};
  EXPECT_TRUE(sampleColourBilinear(image, 1.0, 1.0, out, &mask));
  EXPECT_EQ(out[0], 55);
  EXPECT_TRUE(log.contains("WARN - mask image is not the same size as the image. Ignoring mask"));
}

TEST(SampleGrayBilinear, ClampsAtTheBorders) {
  cv::Mat image(2, 3, CV_8UC1);
  image.at<uchar>(0, 0) = 0, image.at<uchar>(0, 1) = 10, image.at<uchar>(0, 2) = 20;
  image.at<uchar>(1, 0) = 100, image.at<uchar>(1, 1) = 110, image.at<uchar>(1, 2) = 120;
  struct Case {
    const char* name;
    double x, y;
    float value;
  };
  // Positions outside the image clamp: x 2.0, y 7.0 averages the bottom row's 110 and 120 to 115,
  // and the quarter case keeps 2.5 unrounded.
  const Case cases[] = {
      {"pixel centre", 1.5, 0.5, 10},      {"between four", 1.0, 1.0, 55},  {"quarter", 0.75, 0.5, 2.5},
      {"left of the image", -3.0, 0.5, 0}, {"right of the image", 9.0, 1.5, 120}, {"above", 1.5, -1.0, 10},
      {"below", 2.0, 7.0, 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(sampleGrayBilinear(image, c.x, c.y), c.value);
  }
  EXPECT_EQ(sampleGrayBilinear(cv::Mat(), 1.0, 1.0), 0.0f);
}
