/*
 * Checks the image helpers on small matrices with chosen pixel values: halving by 2x2 blocks where
 * only non-zero pixels count, a 256-bin histogram and the bins at its ends, and conversion of
 * float colour to 8-bit BGRA. Each test compares exact outputs, so a change to rounding or to the
 * rule for which pixels count shows up at once.
 */
#include "camera/ImageHelpers.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>

namespace {

TEST(HalveImageOnce, AveragesBlocksWithAtLeastTwoDataPixels) {
  // The odd fifth column and third row have no partner, so the 3x5 image halves to 1x2.
  cv::Mat colour(3, 5, CV_8UC3, cv::Scalar(0, 0, 0));
  // Block (0, 0): two data pixels and two black ones.
  colour.at<cv::Vec3b>(0, 0) = {10, 20, 30};
  colour.at<cv::Vec3b>(1, 1) = {20, 40, 60};
  // Block (0, 1): a single data pixel becomes black.
  colour.at<cv::Vec3b>(0, 2) = {200, 200, 200};
  // The dropped last column and row hold data that must not leak in.
  colour.col(4).setTo(cv::Scalar(9, 9, 9));
  colour.row(2).setTo(cv::Scalar(9, 9, 9));
  cv::Mat half;
  ASSERT_TRUE(halveImageOnce(colour, half));
  ASSERT_EQ(half.type(), CV_8UC3);
  ASSERT_EQ(half.cols, 2);
  ASSERT_EQ(half.rows, 1);
  // Only the two data pixels are averaged, giving (30/2, 60/2, 90/2); dividing by all four pixels
  // would give about half that.
  EXPECT_EQ(half.at<cv::Vec3b>(0, 0), cv::Vec3b(15, 30, 45));
  // Block (0, 1) covers columns 2 and 3 of rows 0 and 1.
  EXPECT_EQ(half.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));

  // Grey: three data pixels 1, 2, 4 give 7 / 3 = 2; a pixel counts when not 0.
  const cv::Mat grey = (cv::Mat_<uchar>(2, 4) << 1, 2, 0, 0, 4, 0, 5, 0);
  ASSERT_TRUE(halveImageOnce(grey, half));
  EXPECT_EQ(half.type(), CV_8UC1);
  EXPECT_EQ(half.at<uchar>(0, 0), 2);
  // Block (0, 1) holds 0, 0, 5 and 0: a single data pixel, so the result is black.
  EXPECT_EQ(half.at<uchar>(0, 1), 0);
  // A partly black colour pixel still counts as data.
  cv::Mat mixed(2, 2, CV_8UC3, cv::Scalar(0, 0, 0));
  mixed.at<cv::Vec3b>(0, 0) = {0, 0, 8};
  mixed.at<cv::Vec3b>(1, 0) = {4, 0, 0};
  // Passing one Mat as source and destination must still read every pixel before the 2x2 image
  // becomes 1x1.
  ASSERT_TRUE(halveImageOnce(mixed, mixed));  // in place
  // Both pixels count, so each channel is averaged over two: (0+4)/2, (0+0)/2 and (8+0)/2.
  EXPECT_EQ(mixed.at<cv::Vec3b>(0, 0), cv::Vec3b(2, 0, 4));
}

TEST(HalveImage, RepeatsAndRefusesOtherTypes) {
  cv::Mat image(64, 64, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat result;
  // Three halvings take 64 to 32, 16 and then 8, and a uniform image stays uniform.
  ASSERT_TRUE(halveImage(image, result, 3));
  EXPECT_EQ(result.size(), cv::Size(8, 8));
  EXPECT_EQ(cv::norm(result, cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)), cv::NORM_INF), 0);
  // Zero halvings gives a same-size result with its own buffer.
  ASSERT_TRUE(halveImage(image, result, 0));
  EXPECT_EQ(result.size(), image.size());
  EXPECT_NE(result.data, image.data);  // a deep copy
  ASSERT_TRUE(halveImage(image, image, 1));
  EXPECT_EQ(image.size(), cv::Size(32, 32));

  // None of these types is accepted, and the output Mat keeps its old buffer.
  for (int type : {CV_8UC4, CV_16UC1, CV_32FC3}) {
    cv::Mat untouched(2, 2, CV_8UC1, cv::Scalar(7));
    const uchar* before = untouched.data;
    EXPECT_FALSE(halveImage(cv::Mat(8, 8, type, cv::Scalar::all(1)), untouched, 1));
    EXPECT_FALSE(halveImageOnce(cv::Mat(8, 8, type, cv::Scalar::all(1)), untouched));
    EXPECT_EQ(untouched.data, before);
  }
}

TEST(Histogram, CountsAndOccupiedBins) {
  const cv::Mat grey = (cv::Mat_<uchar>(2, 2) << 0, 0, 7, 7);
  // Three entries of 99 show that the vector is resized to 256 bins and cleared.
  std::vector<int> histogram(3, 99);
  // With zeros skipped, only the two 7s are counted, and the return value is that count.
  EXPECT_EQ(myCalcHistogram(grey, histogram, true), 2);
  ASSERT_EQ(histogram.size(), 256u);
  EXPECT_EQ(histogram[7], 2);
  EXPECT_EQ(histogram[0], 0);
  EXPECT_EQ(myCalcHistogram(grey, histogram, false), 4);
  EXPECT_EQ(histogram[0], 2);
  EXPECT_EQ(firstNonZeroBin(histogram), 0);
  EXPECT_EQ(lastNonZeroBin(histogram), 7);

  const std::vector<int> none(256, 0);
  // With no filled bin, each search runs to the far end: 255 for the first and 0 for the last.
  EXPECT_EQ(firstNonZeroBin(none), 255);
  EXPECT_EQ(lastNonZeroBin(none), 0);
  // A 3-channel image throws cv::Exception.
  EXPECT_THROW(myCalcHistogram(cv::Mat(2, 2, CV_8UC3), histogram, false), cv::Exception);
}

TEST(ScaleToImage8u, RoundsClampsAndSetsAlpha) {
  struct Case {
    cv::Vec3f in;
    cv::Vec4b out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In these cases alpha is 0 exactly when all three output channels are 0, and 255 otherwise;
  // values above 1 clamp to 255 (1.2 * 255 = 306).
  const Case cases[] = {
      {{0.5f, 1.2f, 0.0f}, {128, 255, 0, 255}},
      {{0.0f, 0.0f, 0.001f}, {0, 0, 0, 0}},  // 0.255 rounds to 0
      {{2.5f / 255, 3.5f / 255, -1.0f}, {2, 4, 0, 255}},  // ties to even; negative clamps to 0
      {{nan, 0.0f, 0.0f}, {0, 0, 0, 0}},
  };
  cv::Mat source(1, 4, CV_32FC3);
  for (int i = 0; i < 4; ++i) source.at<cv::Vec3f>(0, i) = cases[i].in;
  const cv::Mat result = scaleToImage8u(source, 255.0f);
  ASSERT_EQ(result.type(), CV_8UC4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(result.at<cv::Vec4b>(0, i), cases[i].out) << i;
}

}  // namespace
