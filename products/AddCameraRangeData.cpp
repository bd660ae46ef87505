/*
 * For a range of rows of the region, sets weight 1 in each weight cell where the bit's image holds
 * data and the closest-camera map names cameraIndex. A pixel counts as data when any channel is
 * non-zero and it lies at least border pixels inside the bit. processRange reaches bit pixels by a
 * fixed, rounded offset from the region's corner. processRangeResampled asks the bit for the
 * nearest pixel of each sample and scales the border into bit pixels. Cells outside any of the
 * images are skipped.
 */
#include "products/OrthoBlending.h"

#include "camera/GeoImage.h"
#include "products/BlockSteps.h"
#include "products/OrthoBlockCanvas.h"

#include <opencv2/core.hpp>

#include <cmath>

namespace {

bool holdsData(const cv::Vec3b& pixel) { return pixel[0] || pixel[1] || pixel[2]; }

// Whether (column, row) of the bit lies at least `border` pixels inside it
// and holds data.
bool markable(const OrthoBlockCanvas& bit, int column, int row, int border) {
  if (column < border || column >= bit.nCols - border || row < border || row >= bit.nRows - border) return false;
  if (row < 0 || column < 0 || row >= bit.image.rows || column >= bit.image.cols) return false;
  return holdsData(bit.image.at<cv::Vec3b>(row, column));
}

bool chosen(const GeoImage& map, GeoCell cell, int index) {
  if (cell.col < 0 || cell.row < 0 || cell.col >= map.image.cols || cell.row >= map.image.rows) return false;
  return map.image.at<int>(cell.row, cell.col) == index;
}

void setWeight(GeoImage& weights, GeoCell cell) {
  if (cell.col < 0 || cell.row < 0 || cell.col >= weights.image.cols || cell.row >= weights.image.rows) return;
  weights.image.at<float>(cell.row, cell.col) = 1.0f;
}

}  // namespace

void AddCameraRangeData::processRange(int first, int end) const {
  if (bit->image.type() != CV_8UC3) return;
  const WorldFile& world = bit->worldFile;
  const double c0 = std::floor((region.minX - world.firstPixelX) / world.pixelSizeX + 0.5);
  const double r0 = std::floor((region.minY - world.firstPixelY) / world.pixelSizeY + 0.5);
  // This test is also false for NaN or infinite offsets, which keeps the int conversions below in
  // range.
  if (!(std::fabs(c0) < 1e9 && std::fabs(r0) < 1e9)) return;
  const GeoCell mapOrigin = closestCamera->cellOf(region.minX, region.minY);
  const GeoCell weightOrigin = weights->cellOf(region.minX, region.minY);
  // Counts both ends: a width of 10 at a pixelSize of 0.5 gives 21 columns.
  const int columns = int(std::floor((region.maxX - region.minX) / pixelSize)) + 1;
  for (int a = first; a < end; ++a) {
    const int row = int(r0) + a;
    for (int i = 0; i < columns; ++i) {
      if (!markable(*bit, int(c0) + i, row, border)) continue;
      if (!chosen(*closestCamera, {mapOrigin.col + i, mapOrigin.row + a}, cameraIndex)) continue;
      setWeight(*weights, {weightOrigin.col + i, weightOrigin.row + a});
    }
  }
}

void AddCameraRangeData::processRangeResampled(int first, int end) const {
  if (bit->image.type() != CV_8UC3) return;
  // The border is given in output pixels; when bit pixels are 4 times larger, a border of 8
  // becomes 2.
  const double bitBorder = std::ceil(border / (bit->pixelSize / pixelSize));
  // NaN, negative or huge results fall back to no border.
  const int borderInBit = bitBorder >= 0 && bitBorder < 1e9 ? int(bitBorder) : 0;
  const GeoCell mapOrigin = closestCamera->cellOf(region.minX, region.minY);
  const GeoCell weightOrigin = weights->cellOf(region.minX, region.minY);
  const int columns = stepsBelow(region.minX, region.maxX, pixelSize);
  for (int a = first; a < end; ++a) {
    const double y = region.minY + a * pixelSize;
    for (int i = 0; i < columns; ++i) {
      int column = 0, row = 0;
      if (!bit->nearestPixel(region.minX + i * pixelSize, y, column, row)) continue;
      if (!markable(*bit, column, row, borderInBit)) continue;
      if (!chosen(*closestCamera, {mapOrigin.col + i, mapOrigin.row + a}, cameraIndex)) continue;
      setWeight(*weights, {weightOrigin.col + i, weightOrigin.row + a});
    }
  }
}
