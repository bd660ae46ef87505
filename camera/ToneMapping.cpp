#include "camera/ToneMapping.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using Histogram = std::array<std::uint32_t, 256>;

// Sliding minimum and/or maximum over the window [k - r, k + r], clipped to
// [0, n), along one line of n values `step` bytes apart. The histogram
// counts the values inside the window. The pixel entering the window is
// added before the one leaving it is removed, so the window never runs
// empty and the walks of the extremes across empty bins always end.
template <bool kMin, bool kMax>
void slideLine(const std::uint8_t* in, std::ptrdiff_t inStep, std::uint8_t* minOut, std::uint8_t* maxOut,
               std::ptrdiff_t outStep, int n, int r, Histogram& histogram) {
  histogram.fill(0);
  int lo = 255;
  int hi = 0;
  const auto add = [&](int v) {
    ++histogram[v];
    if (kMin) lo = std::min(lo, v);
    if (kMax) hi = std::max(hi, v);
  };
  const int initial = std::min(r, n);
  for (int i = 0; i < initial; ++i) add(in[i * inStep]);
  for (int k = 0; k < n; ++k) {
    if (k + r < n) add(in[(k + r) * inStep]);
    if (k > r) {
      const int v = in[(k - r - 1) * inStep];
      --histogram[v];
      if (kMin && v == lo)
        while (histogram[lo] == 0) ++lo;
      if (kMax && v == hi)
        while (histogram[hi] == 0) --hi;
    }
    if (kMin) minOut[k * outStep] = static_cast<std::uint8_t>(lo);
    if (kMax) maxOut[k * outStep] = static_cast<std::uint8_t>(hi);
  }
}

// Exact minimum and maximum over the clipped square window: a pass along
// the rows, then one down the columns of each result.
void windowExtremes(const cv::Mat& image, int r, cv::Mat& localMin, cv::Mat& localMax) {
  const int rows = image.rows;
  const int cols = image.cols;
  cv::Mat rowMin(image.size(), CV_8UC1);
  cv::Mat rowMax(image.size(), CV_8UC1);
  localMin.create(image.size(), CV_8UC1);
  localMax.create(image.size(), CV_8UC1);
  Histogram histogram;
  for (int y = 0; y < rows; ++y)
    slideLine<true, true>(image.ptr<std::uint8_t>(y), 1, rowMin.ptr<std::uint8_t>(y), rowMax.ptr<std::uint8_t>(y), 1,
                          cols, r, histogram);
  const std::ptrdiff_t inStep = static_cast<std::ptrdiff_t>(rowMin.step);
  const std::ptrdiff_t outStep = static_cast<std::ptrdiff_t>(localMin.step);
  for (int x = 0; x < cols; ++x) {
    slideLine<true, false>(rowMin.ptr<std::uint8_t>(0) + x, inStep, localMin.ptr<std::uint8_t>(0) + x, nullptr,
                           outStep, rows, r, histogram);
    slideLine<false, true>(rowMax.ptr<std::uint8_t>(0) + x, inStep, nullptr, localMax.ptr<std::uint8_t>(0) + x,
                           outStep, rows, r, histogram);
  }
}

}  // namespace

bool toneMapImage(cv::Mat& image, int radius) {
  if (image.empty() || image.type() != CV_8UC1 || radius < 0) return false;
  cv::Mat localMin;
  cv::Mat localMax;
  windowExtremes(image, radius, localMin, localMax);
  const cv::Size window(2 * radius + 1, 2 * radius + 1);
  cv::blur(localMin, localMin, window, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::blur(localMax, localMax, window, cv::Point(-1, -1), cv::BORDER_REFLECT_101);

  // gain depends only on hi - lo.
  std::array<double, 256> gains;
  for (int d = 0; d < 256; ++d) gains[d] = 510.0 / (d + 255);
  for (int y = 0; y < image.rows; ++y) {
    std::uint8_t* pixel = image.ptr<std::uint8_t>(y);
    const std::uint8_t* los = localMin.ptr<std::uint8_t>(y);
    const std::uint8_t* his = localMax.ptr<std::uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) {
      const int lo = los[x];
      const int hi = std::max<int>(his[x], lo);  // the blurred maximum never falls below the minimum
      const int mid = (lo + hi) / 2;
      const int shift = (128 - mid) / 4;
      const int value = static_cast<int>(mid + gains[hi - lo] * (pixel[x] - mid) + shift);
      pixel[x] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
  }
  return true;
}
