#include "camera/ToneMapping.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using Histogram = std::array<std::uint32_t, 256>;

// Lines slid side by side: their histograms are independent, so the
// updates of one step overlap in the processor instead of waiting on each
// other, and a column pass reads whole runs of neighbouring bytes.
constexpr int kLinesPerBlock = 16;

// Where the lines of a block lie in memory: pixel i of line l is at
// data + l * lineStep + i * pixelStep.
struct LineLayout {
  std::ptrdiff_t lineStep;
  std::ptrdiff_t pixelStep;
};

// Sliding minimum and/or maximum over the window [k - r, k + r], clipped to
// [0, n), along `lines` (at most kLinesPerBlock) lines of n values. Each
// line's histogram counts the values inside its window. The pixel entering
// the window is added before the one leaving it is removed, so a window
// never runs empty and the walks of the extremes across empty bins end.
// Values inside the window are kept in a ring, so the output may overwrite
// the input (`out == in`): position k is written only after position k + r
// has been read, and a leaving value comes from the ring.
template <bool kMin, bool kMax>
void slideLines(const std::uint8_t* in, LineLayout inLayout, std::uint8_t* minOut, std::uint8_t* maxOut,
                LineLayout outLayout, int lines, int n, int r, std::vector<std::uint8_t>& ring) {
  std::array<Histogram, kLinesPerBlock> histograms;
  std::array<int, kLinesPerBlock> lo;
  std::array<int, kLinesPerBlock> hi;
  for (int l = 0; l < lines; ++l) histograms[l].fill(0);
  lo.fill(255);
  hi.fill(0);
  // At most 2r + 2 positions, and never more than n, are alive at once.
  const int ringSize = static_cast<int>(std::min<std::int64_t>(2 * static_cast<std::int64_t>(r) + 2, n));
  ring.resize(static_cast<std::size_t>(ringSize) * kLinesPerBlock);
  int addSlot = 0;
  int removeSlot = 0;
  const auto addPixel = [&](int i) {
    const std::uint8_t* p = in + i * inLayout.pixelStep;
    std::uint8_t* kept = &ring[static_cast<std::size_t>(addSlot) * kLinesPerBlock];
    for (int l = 0; l < lines; ++l) {
      const int v = p[l * inLayout.lineStep];
      kept[l] = static_cast<std::uint8_t>(v);
      ++histograms[l][v];
      if (kMin) lo[l] = std::min(lo[l], v);
      if (kMax) hi[l] = std::max(hi[l], v);
    }
    if (++addSlot == ringSize) addSlot = 0;
  };
  const int initial = std::min(r, n);
  for (int i = 0; i < initial; ++i) addPixel(i);
  for (int k = 0; k < n; ++k) {
    if (k + r < n) addPixel(k + r);
    if (k > r) {
      const std::uint8_t* leaving = &ring[static_cast<std::size_t>(removeSlot) * kLinesPerBlock];
      for (int l = 0; l < lines; ++l) {
        const int v = leaving[l];
        Histogram& histogram = histograms[l];
        --histogram[v];
        if (kMin && v == lo[l])
          while (histogram[lo[l]] == 0) ++lo[l];
        if (kMax && v == hi[l])
          while (histogram[hi[l]] == 0) --hi[l];
      }
      if (++removeSlot == ringSize) removeSlot = 0;
    }
    const std::ptrdiff_t at = k * outLayout.pixelStep;
    for (int l = 0; l < lines; ++l) {
      if (kMin) minOut[at + l * outLayout.lineStep] = static_cast<std::uint8_t>(lo[l]);
      if (kMax) maxOut[at + l * outLayout.lineStep] = static_cast<std::uint8_t>(hi[l]);
    }
  }
}

// Runs slideLines over every line of an image, blocks of lines in parallel.
// Rows: `alongRows` true; columns otherwise. minOut / maxOut may be null or
// `&in`.
template <bool kMin, bool kMax>
void slideImage(const cv::Mat& in, cv::Mat* minOut, cv::Mat* maxOut, bool alongRows, int r) {
  const auto inStep = static_cast<std::ptrdiff_t>(in.step);
  const cv::Mat& out = minOut ? *minOut : *maxOut;
  const auto outStep = static_cast<std::ptrdiff_t>(out.step);
  const LineLayout inLayout = alongRows ? LineLayout{inStep, 1} : LineLayout{1, inStep};
  const LineLayout outLayout = alongRows ? LineLayout{outStep, 1} : LineLayout{1, outStep};
  const int lineCount = alongRows ? in.rows : in.cols;
  const int length = alongRows ? in.cols : in.rows;
  const int blocks = (lineCount + kLinesPerBlock - 1) / kLinesPerBlock;
  cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
    std::vector<std::uint8_t> ring;
    for (int block = range.start; block < range.end; ++block) {
      const int first = block * kLinesPerBlock;
      const int lines = std::min(kLinesPerBlock, lineCount - first);
      const std::ptrdiff_t inOffset = first * inLayout.lineStep;
      const std::ptrdiff_t outOffset = first * outLayout.lineStep;
      slideLines<kMin, kMax>(in.ptr<std::uint8_t>(0) + inOffset, inLayout,
                             minOut ? minOut->ptr<std::uint8_t>(0) + outOffset : nullptr,
                             maxOut ? maxOut->ptr<std::uint8_t>(0) + outOffset : nullptr, outLayout, lines, length,
                             r, ring);
    }
  });
}

// Exact minimum and maximum over the clipped square window: a pass along
// the rows, then one down the columns of each result, in place (two
// image-sized buffers in all: first touches of fresh memory cost as much as
// the passes themselves on a 20-Mpixel photo).
void windowExtremes(const cv::Mat& image, int r, cv::Mat& localMin, cv::Mat& localMax) {
  localMin.create(image.size(), CV_8UC1);
  localMax.create(image.size(), CV_8UC1);
  slideImage<true, true>(image, &localMin, &localMax, /*alongRows=*/true, r);
  slideImage<true, false>(localMin, &localMin, nullptr, /*alongRows=*/false, r);
  slideImage<false, true>(localMax, nullptr, &localMax, /*alongRows=*/false, r);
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
  cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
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
  });
  return true;
}
