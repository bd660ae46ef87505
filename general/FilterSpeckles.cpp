/*
 * Replaces small 4-connected regions of a one-channel 8-bit or 16-bit signed image with a given
 * value, in place. filterSpeckles checks the type and reuses or creates a byte work buffer. It
 * then clamps the difference bound and hands the buffer to the templated fill. The fill scans
 * pixels in raster order and starts a depth-first fill at each unlabelled one. The region's size
 * is stored as a per-label flag. Later pixels of that region are overwritten when the scan reaches
 * them.
 */
#include "general/FilterSpeckles.h"

#include "five-point-nister/CvErrors.h"
#include "general/StereoSGBM.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace mycv {
namespace {

// Work buffer per pixel: a 32-bit region label, one 32-bit entry of the fill
// stack (the pixel's index, so that any image size fits) and one flag byte per
// label (labels run from 1 to at most the pixel count; label l uses byte l - 1).
constexpr size_t kBytesPerPixel = sizeof(int32_t) + sizeof(uint32_t) + sizeof(uchar);

template <typename T>
void filterSpecklesImpl(cv::Mat& img, T newVal, int maxSpeckleSize, int maxDiff, uchar* work) {
  const int width = img.cols, height = img.rows;
  const size_t npixels = size_t(width) * size_t(height);
  int32_t* labels = reinterpret_cast<int32_t*>(work);
  uint32_t* stack = reinterpret_cast<uint32_t*>(work + npixels * sizeof(int32_t));
  uchar* isSmall = work + npixels * (sizeof(int32_t) + sizeof(uint32_t));
  // Zero means unvisited. isSmall needs no clearing, because each label's flag is written when its
  // fill ends, before any pixel reads it.
  std::fill(labels, labels + npixels, 0);

  int32_t label = 0;
  for (int y = 0; y < height; ++y) {
    T* row = img.ptr<T>(y);
    int32_t* rowLabels = labels + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      // Pixels already equal to newVal never join or link regions.
      if (row[x] == newVal) continue;
      if (rowLabels[x] != 0) {
        // The fill that labelled this pixel started earlier in raster order, so its flag is final.
        // Only that seed pixel was overwritten at the time.
        if (isSmall[rowLabels[x] - 1]) row[x] = newVal;
        continue;
      }
      // Depth-first fill of a new region from this pixel.
      ++label;
      // Labelling on push rather than pop puts each pixel on the stack at most once, so npixels
      // entries suffice.
      rowLabels[x] = label;
      size_t top = 0;
      stack[top++] = uint32_t(size_t(y) * size_t(width) + size_t(x));
      int count = 0;
      while (top > 0) {
        const uint32_t p = stack[--top];
        ++count;
        // For example, width 10 and p 23 give py 2 and px 3.
        const int py = int(p / uint32_t(width)), px = int(p - uint32_t(py) * uint32_t(width));
        T* at = img.ptr<T>(py) + px;
        const int value = *at;
        auto visit = [&](uint32_t q, const T& neighbour) {
          // Each neighbour is compared with the popped pixel, not the seed, so a region can drift.
          // With maxDiff 1, a row 5, 6, 7 is one region.
          if (labels[q] == 0 && neighbour != newVal && std::abs(int(neighbour) - value) <= maxDiff) {
            labels[q] = label;
            stack[top++] = q;
          }
        };
        if (px < width - 1) visit(p + 1, at[1]);
        if (px > 0) visit(p - 1, at[-1]);
        // Image rows step by img.step, which may include padding. Labels and indices use the dense
        // width.
        if (py < height - 1) visit(p + uint32_t(width), *reinterpret_cast<const T*>(reinterpret_cast<const uchar*>(at) + img.step));
        if (py > 0) visit(p - uint32_t(width), *reinterpret_cast<const T*>(reinterpret_cast<const uchar*>(at) - img.step));
      }
      // count is never below 1, so maxSpeckleSize 0 marks no region small.
      if (count <= maxSpeckleSize) {
        isSmall[label - 1] = 1;
        row[x] = newVal;
      } else {
        isSmall[label - 1] = 0;
      }
    }
  }
}

}  // namespace

void filterSpeckles(cv::InputOutputArray img, double newVal, int maxSpeckleSize, double maxDiff,
                    cv::InputOutputArray buffer) {
  cv::Mat image = img.getMat();
  PELIMBRA_CV_CHECK(image.type() == CV_8UC1 || image.type() == CV_16SC1,
                    "img.type() == CV_8UC1 || img.type() == CV_16SC1", "mycv::filterSpeckles", kStereoSgbmUnit);
  if (image.empty()) return;

  // For example, 640 x 480 pixels need 307200 * 9 = 2764800 bytes.
  const size_t bytes = size_t(image.cols) * size_t(image.rows) * kBytesPerPixel;
  cv::Mat local;
  cv::Mat work = buffer.needed() ? buffer.getMat() : local;
  if (work.empty() || !work.isContinuous() || work.total() * work.elemSize() < bytes) {
    // create takes an int column count.
    if (bytes > size_t(INT_MAX))
      cv::error(cv::Error::StsNoMem, "the speckle filter's work buffer would exceed 2 GiB", "mycv::filterSpeckles",
                kStereoSgbmUnit, __LINE__);
    if (buffer.needed()) {
      buffer.release();
      buffer.create(1, int(bytes), CV_8U);
      work = buffer.getMat();
    } else {
      work.create(1, int(bytes), CV_8U);
    }
  }

  // Differences of 16-bit values lie within 65535: a larger bound changes nothing.
  const int maxDifference = maxDiff >= -1 ? cvRound(std::min(maxDiff, 65536.0)) : -1;
  // newVal is saturated, so 300 becomes 255 for 8-bit images.
  if (image.type() == CV_8UC1)
    filterSpecklesImpl<uchar>(image, cv::saturate_cast<uchar>(newVal), maxSpeckleSize, maxDifference, work.ptr());
  else
    filterSpecklesImpl<short>(image, cv::saturate_cast<short>(newVal), maxSpeckleSize, maxDifference, work.ptr());
}

}  // namespace mycv
