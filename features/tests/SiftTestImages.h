#pragma once
// Synthetic images for the SIFT tests: spots, ramps and seeded smooth noise.

#include "features/SiftDetector.h"

#include <opencv2/core.hpp>

#include <vector>

// A float image of the detector filled from an OpenCV CV_32F image.
inline SiftImage toSiftImage(SiftDetector& detector, const cv::Mat& source) {
  SiftImage image = detector.newImage(source.rows, source.cols);
  for (int r = 0; r < source.rows; ++r)
    for (int c = 0; c < source.cols; ++c) image.at(r, c) = source.at<float>(r, c);
  return image;
}

// background + amplitude x a Gaussian of `sigmaPx` centred at (row, col).
inline cv::Mat gaussianSpot(int rows, int cols, double row, double col, double sigmaPx,
                            float background, float amplitude) {
  cv::Mat image(rows, cols, CV_32F);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double d2 = (r - row) * (r - row) + (c - col) * (c - col);
      image.at<float>(r, c) =
          background + amplitude * static_cast<float>(std::exp(-d2 / (2 * sigmaPx * sigmaPx)));
    }
  return image;
}

// Seeded uniform noise blurred with `sigmaPx`, stretched to 0..1 (CV_32F).
cv::Mat smoothNoise(int rows, int cols, double sigmaPx, unsigned seed);

// Keypoints of a list as a vector, in list order.
inline std::vector<const KeypointRecord*> toVector(const KeypointRecord* head) {
  std::vector<const KeypointRecord*> keys;
  for (; head; head = head->link) keys.push_back(head);
  return keys;
}
