/*
 * Checks that descriptors survive rotation and scaling: it detects keypoints on a noise texture
 * and on a copy turned 30 degrees and scaled 0.7 about the image centre. It then matches them by
 * brute force with a ratio test and counts matches that land within 2 pixels of the point mapped
 * by the known affine transform.
 */
#include "features/SiftDetector.h"
#include "SiftTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

struct Keys {
  // Points hold (column, row), the (x, y) order that the OpenCV transform matrix expects.
  std::vector<cv::Point2d> positions;  // (column, row)
  std::vector<std::array<float, 128>> descriptors;
};

Keys detectKeys(const cv::Mat& image) {
  SiftDetector detector;
  // Descriptors are copied out of the records before releaseKeypoints, so nothing points into the
  // detector's records afterwards.
  KeypointRecord* head = detector.detect(toSiftImage(detector, image));
  Keys keys;
  for (const KeypointRecord* key : toVector(head)) {
    keys.positions.emplace_back(key->imageCol, key->imageRow);
    std::array<float, 128> d;
    std::copy(key->descriptorValues, key->descriptorValues + 128, d.begin());
    keys.descriptors.push_back(d);
  }
  detector.releaseKeypoints(head);
  return keys;
}

// The descriptors must survive rotation and scaling: a texture and a copy
// turned 30 degrees and scaled 0.7 match at the known transform.
TEST(SiftMatching, RotatedAndScaledCopyMatches) {
  const cv::Mat texture = smoothNoise(480, 640, 2.0, 1234);
  const cv::Mat transform = cv::getRotationMatrix2D(cv::Point2f(320, 240), 30.0, 0.7);
  cv::Mat warped;
  // Area that the warp brings in from outside the texture is filled with mid-grey 0.5.
  cv::warpAffine(texture, warped, transform, texture.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0.5);

  const Keys first = detectKeys(texture);
  const Keys second = detectKeys(warped);
  ASSERT_GT(first.positions.size(), 200u);
  ASSERT_GT(second.positions.size(), 100u);

  int matches = 0;
  int correct = 0;
  for (size_t i = 0; i < first.positions.size(); ++i) {
    float best = 1e30f, secondBest = 1e30f;
    size_t bestIndex = 0;
    for (size_t j = 0; j < second.positions.size(); ++j) {
      float d2 = 0;
      for (int k = 0; k < 128; ++k) {
        const float d = first.descriptors[i][k] - second.descriptors[j][k];
        d2 += d * d;
      }
      if (d2 < best) {
        secondBest = best;
        best = d2;
        bestIndex = j;
      } else if (d2 < secondBest) {
        secondBest = d2;
      }
    }
    // Squared distances are compared, so the 0.8 ratio becomes 0.64; with a single candidate
    // secondBest stays 1e30 and the match is kept.
    if (!(best < 0.64f * secondBest)) continue;  // distance ratio 0.8
    ++matches;
    const cv::Point2d p = first.positions[i];
    // The 2 x 3 matrix maps (x, y, 1) to the expected position in the warped image.
    const cv::Point2d expected(transform.at<double>(0, 0) * p.x + transform.at<double>(0, 1) * p.y + transform.at<double>(0, 2),
                               transform.at<double>(1, 0) * p.x + transform.at<double>(1, 1) * p.y + transform.at<double>(1, 2));
    if (cv::norm(expected - second.positions[bestIndex]) < 2.0) ++correct;
  }
  // At least 100 correct matches and at least 60 percent of the ratio-test matches are required;
  // RecordProperty writes both counts into the test report.
  EXPECT_GE(correct, 100);
  EXPECT_GE(correct, 0.6 * matches);
  RecordProperty("matches", matches);
  RecordProperty("correct", correct);
}

}  // namespace
