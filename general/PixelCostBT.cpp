#include "general/PixelCostBT.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>

namespace mycv {
namespace {

// Largest derivative magnitude of a Sobel-x response on 8-bit pixels:
// 2 * 255 from the row itself plus 255 from each of its two neighbours.
constexpr int kMaxDerivative = 4 * 255;

// The work area. The right planes, read with 16-byte loads at mirrored
// columns, each have another plane after them, so that a load running past
// the valid right pixels stays inside the area.
struct RowPlanes {
  PixType* rightMin;  // 2cn planes of W: min(v, (v + left) / 2, (v + right) / 2)
  PixType* rightMax;  // 2cn planes of W: the same with max
  PixType* left;      // 2cn planes of W: derivative planes, then intensity planes
  PixType* right;     // 2cn planes of W, stored mirrored (position W - 1 - x)
  PixType* leftMin;   // 2cn planes of W
  PixType* leftMax;   // 2cn planes of W
};

RowPlanes splitWorkArea(PixType* workArea, int width, int channels) {
  const size_t plane = size_t(width) * size_t(2 * channels);
  RowPlanes p;
  p.rightMin = workArea;
  p.rightMax = p.rightMin + plane;
  p.left = p.rightMax + plane;
  p.right = p.left + plane;
  p.leftMin = p.right + plane;
  p.leftMax = p.leftMin + plane;
  return p;
}

// Planes 0...cn-1: the clipped horizontal derivative of each channel (the
// row above and below are the row itself at the image's first and last row);
// planes cn...2cn-1: the intensities. Columns 0 and W - 1 of every plane,
// the intensity planes too, hold tab[0] (the cap).
void fillRowPlanes(const cv::Mat& image, int y, const PixType* tab, bool mirrored, PixType* planes) {
  const int width = image.cols;
  const int cn = image.channels();
  const PixType* row = image.ptr<PixType>(y);
  const PixType* above = image.ptr<PixType>(y > 0 ? y - 1 : y);
  const PixType* below = image.ptr<PixType>(y < image.rows - 1 ? y + 1 : y);
  for (int c = 0; c < cn; ++c) {
    PixType* derivative = planes + size_t(c) * size_t(width);
    PixType* intensity = planes + size_t(cn + c) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const int at = mirrored ? width - 1 - x : x;
      if (x == 0 || x == width - 1) {
        derivative[at] = intensity[at] = tab[0];
      } else {
        intensity[at] = row[x * cn + c];
        const int next = (x + 1) * cn + c, previous = (x - 1) * cn + c;
        derivative[at] = tab[2 * (row[next] - row[previous]) + (above[next] - above[previous]) +
                             (below[next] - below[previous])];
      }
    }
  }
}

// The Birchfield-Tomasi interval of each sample: the extremes of the sample
// and the two half-way values towards its neighbours (itself at the row ends).
// Symmetric in left and right, so it serves mirrored planes unchanged.
void fillIntervals(const PixType* plane, int width, PixType* lowest, PixType* highest) {
  for (int i = 0; i < width; ++i) {
    const int v = plane[i];
    const int before = (v + (i > 0 ? plane[i - 1] : v)) / 2;
    const int after = (v + (i < width - 1 ? plane[i + 1] : v)) / 2;
    lowest[i] = PixType(std::min({v, before, after}));
    highest[i] = PixType(std::max({v, before, after}));
  }
}

// Costs of one left column for the disparities whose right pixel is inside
// the image, 16 at a time: the sum over the planes of
// min(max(0, u - vmax, vmin - u), max(0, v - umax, umin - v)), the intensity
// planes shifted right by 2. kPlanes is 2cn, or 0 for a count known only at
// run time (then sums are clipped to the 16-bit range).
template <int kPlanes>
void columnCosts(const RowPlanes& p, int width, int planeCount, int x, int rightOffset, int validCount,
                 CostType* cost) {
  const int planes = kPlanes > 0 ? kPlanes : planeCount;
  const int derivativePlanes = planes / 2;
  const size_t stride = size_t(width);
  constexpr int kMaxPlanes = kPlanes > 0 ? kPlanes : 1;
  cv::v_uint8x16 u[kMaxPlanes], uMin[kMaxPlanes], uMax[kMaxPlanes];
  if (kPlanes > 0) {
    for (int c = 0; c < planes; ++c) {
      u[c] = cv::v_setall_u8(p.left[c * stride + x]);
      uMin[c] = cv::v_setall_u8(p.leftMin[c * stride + x]);
      uMax[c] = cv::v_setall_u8(p.leftMax[c * stride + x]);
    }
  }
  const cv::v_uint16x8 largest = cv::v_setall_u16(SHRT_MAX);
  for (int d = 0; d < validCount; d += 16) {
    cv::v_uint16x8 sumLow = cv::v_setzero_u16(), sumHigh = cv::v_setzero_u16();
    for (int c = 0; c < planes; ++c) {
      cv::v_uint8x16 uc, ucMin, ucMax;
      if (kPlanes > 0) {
        uc = u[c];
        ucMin = uMin[c];
        ucMax = uMax[c];
      } else {
        uc = cv::v_setall_u8(p.left[c * stride + x]);
        ucMin = cv::v_setall_u8(p.leftMin[c * stride + x]);
        ucMax = cv::v_setall_u8(p.leftMax[c * stride + x]);
      }
      const size_t at = c * stride + size_t(rightOffset + d);
      const cv::v_uint8x16 v = cv::v_load(p.right + at);
      const cv::v_uint8x16 vMin = cv::v_load(p.rightMin + at);
      const cv::v_uint8x16 vMax = cv::v_load(p.rightMax + at);
      // Saturating byte differences: a - b clipped at 0.
      const cv::v_uint8x16 c0 = cv::v_max(uc - vMax, vMin - uc);
      const cv::v_uint8x16 c1 = cv::v_max(v - ucMax, ucMin - v);
      cv::v_uint16x8 low, high;
      cv::v_expand(cv::v_min(c0, c1), low, high);
      if (c >= derivativePlanes) {
        low = cv::v_shr<2>(low);
        high = cv::v_shr<2>(high);
      }
      sumLow += low;  // saturating
      sumHigh += high;
    }
    if (kPlanes == 0) {
      sumLow = cv::v_min(sumLow, largest);
      sumHigh = cv::v_min(sumHigh, largest);
    }
    cv::v_store(cost + d, cv::v_reinterpret_as_s16(sumLow));
    cv::v_store(cost + d + 8, cv::v_reinterpret_as_s16(sumHigh));
  }
}

}  // namespace

void fillClipTable(PixType* table, int cap) {
  for (int k = -kClipTableOffset; k < kClipTableSize - kClipTableOffset; ++k)
    table[k + kClipTableOffset] = cv::saturate_cast<PixType>(std::clamp(k, -cap, cap) + cap);
}

size_t pixelCostWorkAreaBytes(int width, int channels) { return 16 * size_t(width) * size_t(channels); }

void calcPixelCostBT(const cv::Mat& left, const cv::Mat& right, int y, int minD, int maxD, CostType* cost,
                     PixType* workArea, const PixType* table, int tableOffset) {
  const int width = left.cols;
  const int cn = left.channels();
  const int planes = 2 * cn;
  const int D = maxD - minD;
  const int minX1 = std::max(-maxD, 0), maxX1 = width + std::min(minD, 0);
  const PixType* tab = table + tableOffset;

  const RowPlanes p = splitWorkArea(workArea, width, cn);
  fillRowPlanes(left, y, tab, false, p.left);
  fillRowPlanes(right, y, tab, true, p.right);
  for (int c = 0; c < planes; ++c) {
    const size_t at = size_t(c) * size_t(width);
    fillIntervals(p.left + at, width, p.leftMin + at, p.leftMax + at);
    fillIntervals(p.right + at, width, p.rightMin + at, p.rightMax + at);
  }

  const int derivativeRange = tab[kMaxDerivative] - tab[-kMaxDerivative];
  const CostType mostCost = cv::saturate_cast<CostType>(cn * (derivativeRange + (255 >> 2)));
  for (int x = minX1; x < maxX1; ++x) {
    CostType* columnCost = cost + size_t(x - minX1) * size_t(D);
    // Right pixel x - (minD + d) lies inside the image for d < validCount.
    const int validCount = std::clamp(x - minD + 1, 0, D);
    const int rightOffset = width - 1 - x + minD;  // mirrored column of the right pixel at d = 0
    if (cn == 1)
      columnCosts<2>(p, width, planes, x, rightOffset, validCount, columnCost);
    else if (cn == 3)
      columnCosts<6>(p, width, planes, x, rightOffset, validCount, columnCost);
    else
      columnCosts<0>(p, width, planes, x, rightOffset, validCount, columnCost);
    // The last 16-wide group may have read past the image's left end.
    std::fill(columnCost + validCount, columnCost + D, mostCost);
  }
}

}  // namespace mycv
