#pragma once
// Pixel costs of the semi-global matcher: the Birchfield-Tomasi sampling-
// insensitive dissimilarity between one row of the left image and the same
// row of the right image, for every column that has costs and every disparity.
//
// Each channel gives two planes: a clipped horizontal derivative (a Sobel-x
// response passed through the clip table) and the raw intensity; the
// intensity planes count one quarter. Disparities d pair the left column x
// with the right column x - d.

#include <opencv2/core.hpp>

#include <cstddef>

namespace mycv {

using PixType = uchar;    // pixels and derivative values
using CostType = short;   // every cost, path cost and sum; 16-bit, saturating
using DispType = short;   // disparities in 1/16 pixel

// The clip table covers derivative values -1024...1279; entry k + kClipTableOffset
// belongs to the value k.
inline constexpr int kClipTableOffset = 1024;
inline constexpr int kClipTableSize = 2304;

// Entry k + 1024 = clamp(k, -cap, cap) + cap, held in a byte: a cap above 127
// saturates the upper part of the table at 255 instead of wrapping.
void fillClipTable(PixType* table, int cap);

// Bytes of the per-row work area calcPixelCostBT needs for images of this width
// and channel count (the matcher's buffer keeps this much at its end).
size_t pixelCostWorkAreaBytes(int width, int channels);

// Pixel costs of image row y, written to `cost` as width1 consecutive groups of
// D = maxD - minD values (disparity minD first), width1 = maxX1 - minX1 with
// minX1 = max(-maxD, 0) and maxX1 = width + min(minD, 0). A right column left
// of the image (x - d < 0) costs the most a pixel can cost: the number of
// channels times (the clip table's full range + 255 / 4).
//
// left, right: 8-bit images of one size and channel count; D a positive
// multiple of 16; cost: width1 * D entries; workArea: pixelCostWorkAreaBytes()
// bytes followed by 16 readable bytes (16-byte loads may pass the end of a
// tiny area; the matcher's buffer has them); table: a clip table of
// kClipTableSize entries whose entry `tableOffset` belongs to the value 0.
void calcPixelCostBT(const cv::Mat& left, const cv::Mat& right, int y, int minD, int maxD, CostType* cost,
                     PixType* workArea, const PixType* table, int tableOffset);

}  // namespace mycv
