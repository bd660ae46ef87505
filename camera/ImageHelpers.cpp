/*
 * Implements the 2x2 reduction, the histogram and the float-to-8-bit helpers. halveImage repeats
 * halveImageOnce, which checks the type and dispatches to a template for 3 or 1 channels.
 */
#include "camera/ImageHelpers.h"

#include <opencv2/core.hpp>

#include <cmath>

namespace {

// Walks the result rows, reading source rows 2i and 2i+1, so an odd last source row or column is
// never read. A pixel counts as data when any channel is non-zero. On grey, the block 10, 21, 0, 0
// gives counted 2 and (10+21)/2 = 15, while the block 10, 0, 0, 0 stays black.
template <int Channels>
void halveBlocks(const cv::Mat& source, cv::Mat& result) {
  using Pixel = cv::Vec<uchar, Channels>;
  for (int i = 0; i < result.rows; ++i) {
    const Pixel* top = source.ptr<Pixel>(2 * i);
    const Pixel* bottom = source.ptr<Pixel>(2 * i + 1);
    Pixel* out = result.ptr<Pixel>(i);
    for (int j = 0; j < result.cols; ++j) {
      const Pixel* block[4] = {&top[2 * j], &top[2 * j + 1], &bottom[2 * j], &bottom[2 * j + 1]};
      int sums[Channels] = {};
      int counted = 0;
      for (const Pixel* p : block) {
        bool hasData = false;
        for (int c = 0; c < Channels; ++c) hasData = hasData || (*p)[c] != 0;
        if (!hasData) continue;
        ++counted;
        for (int c = 0; c < Channels; ++c) sums[c] += (*p)[c];
      }
      if (counted < 2) continue;  // stays black
      for (int c = 0; c < Channels; ++c) out[j][c] = static_cast<uchar>(sums[c] / counted);
    }
  }
}

bool isHalvable(const cv::Mat& image) { return image.type() == CV_8UC3 || image.type() == CV_8UC1; }

}  // namespace

bool halveImageOnce(const cv::Mat& source, cv::Mat& destination) {
  if (!isHalvable(source)) return false;
  // The result is written into a fresh zeroed image, so halving in place never reads pixels that
  // were already overwritten.
  cv::Mat result = cv::Mat::zeros(source.rows / 2, source.cols / 2, source.type());
  if (source.channels() == 3)
    halveBlocks<3>(source, result);
  else
    halveBlocks<1>(source, result);
  destination = result;
  return true;
}

bool halveImage(const cv::Mat& source, cv::Mat& destination, int n) {
  if (!isHalvable(source)) return false;
  if (n <= 0) {
    destination = source.clone();
    return true;
  }
  cv::Mat current = source;
  // Each step rounds down, so 1001 x 801 becomes 500 x 400, then 250 x 200.
  for (int step = 0; step < n; ++step) halveImageOnce(current, current);
  destination = current;
  return true;
}

int myCalcHistogram(const cv::Mat& image, std::vector<int>& histogram, bool skipZero) {
  CV_Assert(image.type() == CV_8UC1);
  // Any previous contents and size of the vector are replaced.
  histogram.assign(256, 0);
  int counted = 0;
  for (int r = 0; r < image.rows; ++r) {
    const uchar* row = image.ptr<uchar>(r);
    for (int c = 0; c < image.cols; ++c) {
      if (skipZero && row[c] == 0) continue;
      ++histogram[row[c]];
      ++counted;
    }
  }
  return counted;
}

int firstNonZeroBin(const std::vector<int>& histogram) {
  for (std::size_t i = 0; i < histogram.size(); ++i)
    if (histogram[i] > 0) return static_cast<int>(i);
  // For an empty histogram this gives -1.
  return static_cast<int>(histogram.size()) - 1;
}

int lastNonZeroBin(const std::vector<int>& histogram) {
  for (std::size_t i = histogram.size(); i-- > 0;)
    if (histogram[i] > 0) return static_cast<int>(i);
  return 0;
}

cv::Mat scaleToImage8u(const cv::Mat& source, float factor) {
  CV_Assert(source.type() == CV_32FC3);
  cv::Mat result(source.size(), CV_8UC4);
  for (int r = 0; r < source.rows; ++r) {
    const cv::Vec3f* in = source.ptr<cv::Vec3f>(r);
    cv::Vec4b* out = result.ptr<cv::Vec4b>(r);
    for (int c = 0; c < source.cols; ++c) {
      bool anyNonZero = false;
      for (int k = 0; k < 3; ++k) {
        // For example, 0.5 times 255 is 127.5, which rounds to 128.
        const float scaled = std::nearbyint(in[c][k] * factor);  // ties to even
        // NaN fails the first test and becomes 0.
        const uchar value = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<uchar>(scaled);
        out[c][k] = value;
        anyNonZero = anyNonZero || value != 0;
      }
      // Alpha marks a pixel as no data only where all three rounded channels are 0, so a small
      // positive value that rounds to 0 is transparent.
      out[c][3] = anyNonZero ? 255 : 0;
    }
  }
  return result;
}
