#include "features/SiftDetector.h"
#include "features/SiftMath.h"
#include "SiftTestImages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double length(const float* values) {
  double sum = 0;
  for (int i = 0; i < 128; ++i) sum += double(values[i]) * values[i];
  return std::sqrt(sum);
}

TEST(SiftDescriptor, NormalisationClipsAtFifthOfTheLength) {
  // A single value a: limit 0.2 a, total (0.2 a)^2, so it ends as exactly 1.
  float single[128] = {};
  single[37] = 4.0f;
  normaliseSiftDescriptor(single);
  EXPECT_FLOAT_EQ(single[37], 1.0f);
  EXPECT_EQ(single[36], 0.0f);

  // One spike of 10 over 127 ones: the spike is cut to 0.2 x the original
  // length sqrt(227) before the final scaling, the others keep their value.
  float spike[128];
  std::fill(spike, spike + 128, 1.0f);
  spike[0] = 10.0f;
  normaliseSiftDescriptor(spike);
  EXPECT_NEAR(spike[0] / spike[1], 0.2 * std::sqrt(227.0), 1e-4);
  EXPECT_NEAR(length(spike), 1.0, 1e-5);

  // A flat patch has no gradient: non-numbers, which the caller reports.
  float flat[128] = {};
  normaliseSiftDescriptor(flat);
  EXPECT_TRUE(std::isnan(flat[0]));
}

TEST(SiftDescriptor, DetectedDescriptorsHaveUnitLengthAndBoundedEntries) {
  SiftDetector detector;
  KeypointRecord* keys = detector.detect(toSiftImage(detector, smoothNoise(160, 200, 2.0, 21)));
  const auto list = toVector(keys);
  ASSERT_GT(list.size(), 20u);
  for (const KeypointRecord* key : list) {
    EXPECT_NEAR(length(key->descriptorValues), 1.0, 1e-4);
    float maximum = 0;
    float unclippedMinimumPositive = 1;
    for (float v : key->descriptorValues) {
      EXPECT_GE(v, 0.0f);
      maximum = std::max(maximum, v);
      if (v > 0) unclippedMinimumPositive = std::min(unclippedMinimumPositive, v);
    }
    // After clipping and renormalising no entry can exceed 0.2 / sqrt(1 - ...)
    // by much: a vector of unit length with five entries at the cap is all cap.
    EXPECT_LT(maximum, 0.45f);
    EXPECT_GE(key->angle, -3.1416f);
    EXPECT_LE(key->angle, 3.1416f);
  }
  detector.releaseKeypoints(keys);
}

// A field of gradients along +x, orientation 0, magnitude 1.
TEST(SiftDescriptor, GradientsAlongTheKeypointFallIntoBinZero) {
  SiftDetector detector;
  SiftImage magnitude = detector.newImage(64, 64);
  SiftImage orientation = detector.newImage(64, 64);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) {
      magnitude.at(r, c) = 1.0f;
      orientation.at(r, c) = 0.0f;
    }
  KeypointRecord key;
  key.angle = 0.0f;
  detector.computeDescriptor(key, magnitude, orientation, 2.0f, 31.0f, 32.0f);
  for (int i = 0; i < 128; ++i) {
    SCOPED_TRACE(i);
    if (i % 8 == 0) {
      EXPECT_GT(key.descriptorValues[i], 0.0f);
    } else {
      EXPECT_EQ(key.descriptorValues[i], 0.0f);
    }
  }
  // Relative orientation 2 pi (gradient at -pi against a keypoint at +pi) is bin 0 too.
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) orientation.at(r, c) = -3.14159265f;
  key.angle = 3.14159265f;
  detector.computeDescriptor(key, magnitude, orientation, 2.0f, 31.0f, 32.0f);
  for (int i = 0; i < 128; ++i) {
    if (i % 8 != 0) {
      EXPECT_EQ(key.descriptorValues[i], 0.0f) << i;
    }
  }
}

// Rotating the image a quarter turn counter-clockwise on screen (y up) and
// turning the keypoint by +pi/2 leaves the descriptor unchanged: the sampling
// frame and the orientation bins follow the same convention.
TEST(SiftDescriptor, QuarterTurnLeavesTheDescriptor) {
  const int n = 81;
  const int centre = 40;
  const cv::Mat texture = smoothNoise(n, n, 2.0, 4);
  cv::Mat turned(n, n, CV_32F);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) turned.at<float>(centre - (c - centre), centre + (r - centre)) = texture.at<float>(r, c);

  SiftDetector detector;
  SiftImage magnitude = detector.newImage(n, n);
  SiftImage orientation = detector.newImage(n, n);
  SiftImage turnedMagnitude = detector.newImage(n, n);
  SiftImage turnedOrientation = detector.newImage(n, n);
  SiftDetector::computeGradients(toSiftImage(detector, texture), magnitude, orientation);
  SiftDetector::computeGradients(toSiftImage(detector, turned), turnedMagnitude, turnedOrientation);

  for (float angle : {0.3f, -2.0f, 1.2f}) {
    SCOPED_TRACE(angle);
    KeypointRecord original;
    original.angle = angle;
    detector.computeDescriptor(original, magnitude, orientation, 2.0f, float(centre), float(centre));
    KeypointRecord rotated;
    rotated.angle = angle + 1.5707963f;
    detector.computeDescriptor(rotated, turnedMagnitude, turnedOrientation, 2.0f, float(centre), float(centre));
    double difference = 0;
    for (int i = 0; i < 128; ++i)
      difference += std::pow(double(original.descriptorValues[i]) - rotated.descriptorValues[i], 2);
    EXPECT_LT(std::sqrt(difference), 1e-3);
  }
}

TEST(SiftDescriptor, WindowBeyondTheBorderUsesPixelsInside) {
  SiftDetector detector;
  SiftImage image = detector.newImage(30, 30);
  const cv::Mat texture = smoothNoise(30, 30, 1.5, 8);
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 30; ++c) image.at(r, c) = texture.at<float>(r, c);
  SiftImage magnitude = detector.newImage(30, 30);
  SiftImage orientation = detector.newImage(30, 30);
  SiftDetector::computeGradients(image, magnitude, orientation);
  KeypointRecord key;
  key.angle = 0.7f;
  detector.computeDescriptor(key, magnitude, orientation, 4.0f, 1.0f, 28.0f);  // window radius 42
  EXPECT_NEAR(length(key.descriptorValues), 1.0, 1e-4);
}

}  // namespace
