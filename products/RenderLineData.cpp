#include "products/RenderLineData.h"

#include "camera/ProjectionMatrix.h"
#include "core/ParallelFor.h"
#include "georef/HeightMap.h"
#include "products/OrthoSampling.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace {

// Rows per block of the parallel pass: many more blocks than threads, each
// long enough to stream through memory.
constexpr int kRowsPerBlock = 8;

// sampleColourBilinear for an 8-bit 3-channel photo and a mask that is
// either none or a valid 8-bit mask of the photo's size, with the same
// arithmetic, so the same colour; inlined into the colouring loop.
inline bool sampleColour(const cv::Mat& photo, const cv::Mat* mask, double u, double v, unsigned char out[3]) {
  const double cf = std::floor(u - 0.5), rf = std::floor(v - 0.5);
  if (!(cf >= 0 && cf < photo.cols && rf >= 0 && rf < photo.rows)) return false;
  const int c0 = int(cf), r0 = int(rf);
  const int c1 = std::min(c0 + 1, photo.cols - 1), r1 = std::min(r0 + 1, photo.rows - 1);
  if (mask) {
    const uchar* maskRow0 = mask->ptr<uchar>(r0);
    const uchar* maskRow1 = mask->ptr<uchar>(r1);
    if (!maskRow0[c0] || !maskRow1[c0] || !maskRow0[c1] || !maskRow1[c1]) return false;
  }
  const double fx = u - 0.5 - cf, fy = v - 0.5 - rf;
  const uchar* row0 = photo.ptr<uchar>(r0);
  const uchar* row1 = photo.ptr<uchar>(r1);
  const uchar* p00 = row0 + 3 * c0;
  const uchar* p10 = row1 + 3 * c0;
  const uchar* p01 = row0 + 3 * c1;
  const uchar* p11 = row1 + 3 * c1;
  const double w00 = (1 - fx) * (1 - fy), w10 = (1 - fx) * fy, w01 = fx * (1 - fy), w11 = fx * fy;
  for (int c = 0; c < 3; ++c) {
    const double value = w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
    out[c] = static_cast<unsigned char>(std::clamp(std::trunc(value), 0.0, 255.0));
  }
  return true;
}

}  // namespace

void RenderLineData::colourCells(size_t firstRow, size_t endRow, int firstColumn, int endColumn) {
  if (!projection || !heightMap || ortho.type() != CV_8UC3 || photo.empty() || photo.type() != CV_8UC3) return;
  const HeightMap& map = *heightMap;
  const Eigen::Matrix4d& m = *projection;
  // A mask of another size or type is left to sampleColourBilinear, which
  // warns about it at every sample.
  const bool maskFits = !mask.empty() && mask.rows == photo.rows && mask.cols == photo.cols && mask.type() == CV_8UC1;
  const bool maskMisfits = !mask.empty() && !maskFits;
  const cv::Mat* usedMask = maskFits ? &mask : nullptr;
  const size_t rowEnd = std::min({endRow, rowCount, map.heights.size()});
  const int first = std::max(std::max(0, firstColumn), columnOffset);
  for (size_t j = std::max(firstRow, size_t(std::max(0, rowOffset))); j < rowEnd; ++j) {
    const int row = int(j) - rowOffset;
    if (row >= ortho.rows) break;
    const std::vector<float>& cells = map.heights[j];
    const int end = std::min({endColumn, int(cells.size()), ortho.cols + columnOffset});
    const double y = (double(j) + 0.5) * pixelSize + map.y0;
    cv::Vec3b* target = ortho.ptr<cv::Vec3b>(row) - columnOffset;
    for (int k = first; k < end; ++k) {
      const float h = cells[size_t(k)];
      if (h == kHeightMapEmpty) continue;
      const double x = (k + 0.5) * pixelSize + map.x0;
      // projectPointWithDepth, inlined: w = -depth, and a point on or behind
      // the camera plane would be mirrored into the photo.
      const Eigen::Vector4d q = m * Eigen::Vector3d(x, y, h).homogeneous();
      if (!(q.w() < 0)) continue;
      const double u = q.x() / q.w(), v = q.y() / q.w();
      cv::Vec3b& pixel = target[k];
      const bool sampled = maskMisfits ? sampleColourBilinear(photo, u, v, pixel.val, &mask)
                                       : sampleColour(photo, usedMask, u, v, pixel.val);
      if (sampled && pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) pixel[1] = 1;
    }
  }
}

void RenderLineData::processRange(int firstColumn, int endColumn) {
  // Row by row over the range's columns: the same cells as column by column,
  // read and written along memory.
  colourCells(0, rowCount, firstColumn, endColumn);
}

void RenderLineData::run() {
  if (!heightMap || ortho.type() != CV_8UC3) return;
  const int columns = int(heightMap->nCols);
  // Each block clears its own rows first: the pixels are touched for the
  // first time in parallel, close to their colouring.
  parallelForBlocks(0, ortho.rows, kRowsPerBlock, [this, columns](int first, int end) {
    for (int row = first; row < end; ++row) std::fill_n(ortho.ptr<uchar>(row), 3 * size_t(ortho.cols), uchar(0));
    // Ortho row r holds map row r + rowOffset.
    colourCells(size_t(std::max(0LL, (long long)first + rowOffset)), size_t(std::max(0LL, (long long)end + rowOffset)),
                0, columns);
  });
}
