// Finishing an output block: the weighted means, the turn to north-up and
// the optional sharpening.

#include "products/OrthoBlockCanvas.h"

#include "core/ParallelFor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

// How far the sharpening blur reaches, with room to spare: OpenCV's
// Gaussian of sigma 3 on floats has a kernel of 25 taps, 12 either side.
constexpr int kSharpenReach = 16;
// The rows sharpened start at a multiple of this and end this many rows of
// zeros beyond the blur's reach (or at the image's end): OpenCV's
// element-wise passes over a continuous image then take every value of the
// rows through the same vector or scalar code as a pass over the whole
// image, whose results may differ in the last bit.
constexpr int kSharpenRowAlignment = 64;

}  // namespace

cv::Rect OrthoBlockCanvas::reachedPixels() const { return reached & cv::Rect(0, 0, image.cols, image.rows); }

void OrthoBlockCanvas::normaliseWeights() {
  if (image.type() != CV_32FC3 || weightSum.type() != CV_32FC1 || image.size() != weightSum.size()) return;
  const cv::Rect cells = reachedPixels();
  parallelForRange(cells.y, cells.y + cells.height, [this, cells](int first, int end) {
    for (int r = first; r < end; ++r) {
      cv::Vec3f* sums = image.ptr<cv::Vec3f>(r);
      const float* weights = weightSum.ptr<float>(r);
      for (int c = cells.x; c < cells.x + cells.width; ++c) {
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
  image = pixels;
  const cv::Rect cells = reachedPixels();
  reached = cv::Rect(cells.x, image.rows - cells.y - cells.height, cells.width, cells.height);
  if (cells.empty()) return;
  // Row r goes to row rows - 1 - r. Outside `cells` every pixel is 0: a row
  // whose mirror lies outside them is moved there and cleared, a pair of
  // rows within them trades places. Each job writes the rows of its own
  // sources and their mirrors.
  const int first = cells.y, end = cells.y + cells.height;
  const size_t bytes = size_t(cells.width) * image.elemSize();
  parallelForRange(first, end, [this, cells, first, end, bytes](int jobFirst, int jobEnd) {
    for (int r = jobFirst; r < jobEnd; ++r) {
      const int mirror = image.rows - 1 - r;
      uchar* source = image.ptr(r) + size_t(cells.x) * image.elemSize();
      uchar* target = image.ptr(mirror) + size_t(cells.x) * image.elemSize();
      if (mirror >= first && mirror < end) {
        if (r < mirror) std::swap_ranges(source, source + bytes, target);
      } else {
        std::copy(source, source + bytes, target);
        std::fill(source, source + bytes, uchar(0));
      }
    }
  });
}

void OrthoBlockCanvas::sharpen(double amount, bool colour) {
  std::cout << "Sharpening image" << std::endl;
  if (image.rows == 0 || image.cols == 0) return;
  const cv::Rect cells = reachedPixels();
  // The rest of the image is 0 and stays 0.
  if (cells.empty()) return;
  int first = std::max(0, cells.y - kSharpenReach - kSharpenRowAlignment);
  first -= first % kSharpenRowAlignment;
  const int end = std::min(image.rows, cells.y + cells.height + kSharpenReach + kSharpenRowAlignment);
  // A view of whole rows: the blur reads the rows around it where the image
  // has them and reflects at the image's own top and bottom, as over the
  // whole image; the colour conversions work row by row.
  cv::Mat rows = image.rowRange(first, end);
  const auto unsharp = [amount](cv::Mat& values) {
    cv::Mat blurred;
    cv::GaussianBlur(values, blurred, cv::Size(0, 0), 3, 3, cv::BORDER_REFLECT_101);
    cv::addWeighted(values, 1 + amount, blurred, -amount, 0, values);
  };
  if (!colour) {
    unsharp(rows);
  } else {
    cv::Mat ycrcb;
    cv::cvtColor(rows, ycrcb, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> channels;
    cv::split(ycrcb, channels);
    // The luma of these rows alone, reflected at their ends: the rows
    // there are 0 as far as the blur reaches, as are the rows beyond them,
    // or are the image's own first and last.
    unsharp(channels[0]);
    cv::merge(channels, ycrcb);
    cv::cvtColor(ycrcb, rows, cv::COLOR_YCrCb2BGR);
  }
  reached = cv::Rect(cells.x - kSharpenReach, cells.y - kSharpenReach, cells.width + 2 * kSharpenReach,
                     cells.height + 2 * kSharpenReach) &
            cv::Rect(0, 0, image.cols, image.rows);
}
