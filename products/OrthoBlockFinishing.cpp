// Finishing an output block: the weighted means, the turn to north-up and
// the optional sharpening.

#include "products/OrthoBlockCanvas.h"

#include "core/ParallelFor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <iostream>
#include <vector>

void OrthoBlockCanvas::normaliseWeights() {
  if (image.type() != CV_32FC3 || weightSum.type() != CV_32FC1 || image.size() != weightSum.size()) return;
  parallelForRange(0, image.rows, [this](int first, int end) {
    for (int r = first; r < end; ++r) {
      cv::Vec3f* sums = image.ptr<cv::Vec3f>(r);
      const float* weights = weightSum.ptr<float>(r);
      for (int c = 0; c < image.cols; ++c) {
        const float w = weights[c];
        if (w > 0) {
          // A covered pixel is never black, which would read as no data.
          for (int k = 0; k < 3; ++k) sums[c][k] = std::max(sums[c][k] / w, 1.0f);
        } else {
          sums[c] = cv::Vec3f(0, 0, 0);
        }
      }
    }
  });
}

void OrthoBlockCanvas::flipToNorthUp() {
  worldFile.pixelSizeX = pixelSize;
  worldFile.rotationX = worldFile.rotationY = 0;
  worldFile.pixelSizeY = -pixelSize;
  worldFile.firstPixelX = bounds.minX + pixelSize / 2;
  worldFile.firstPixelY = bounds.maxY - pixelSize / 2;
  cv::Mat pixels = toFloat3Image(image);
  if (!pixels.empty()) cv::flip(pixels, pixels, 0);
  image = pixels;
}

void OrthoBlockCanvas::sharpen(double amount, bool colour) {
  std::cout << "Sharpening image" << std::endl;
  if (image.rows == 0 || image.cols == 0) return;
  const auto unsharp = [amount](cv::Mat& values) {
    cv::Mat blurred;
    cv::GaussianBlur(values, blurred, cv::Size(0, 0), 3, 3, cv::BORDER_REFLECT_101);
    cv::addWeighted(values, 1 + amount, blurred, -amount, 0, values);
  };
  if (!colour) {
    unsharp(image);
    return;
  }
  cv::Mat ycrcb;
  cv::cvtColor(image, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> channels;
  cv::split(ycrcb, channels);
  unsharp(channels[0]);
  cv::merge(channels, ycrcb);
  cv::cvtColor(ycrcb, image, cv::COLOR_YCrCb2BGR);
}
