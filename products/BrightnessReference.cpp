// The brightness reference of an ortho combination: the mean grey of all
// bits per coarse cell, from the bits' thumbnails.

#include "products/CombineOrthosData.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/SystemInfo.h"

#include <opencv2/core.hpp>

#include <climits>
#include <cmath>
#include <iostream>

bool CombineOrthosData::normaliseBrightness(const Bounds& totalBounds, GeoImage& reference) {
  if (images.empty()) {
    LOG_ERROR("No ortho bits for the brightness reference");
    return false;
  }
  const double step = images.front().getThumbnailPixelSize();
  std::cout << "worldStep = " << formatFullNumber(step) << std::endl;
  // Bounds that are not valid give an extent of 0, so the raster gets 0 columns and rows rather
  // than an error.
  const double width = totalBounds.valid ? totalBounds.maxX - totalBounds.minX : 0;
  const double height = totalBounds.valid ? totalBounds.maxY - totalBounds.minY : 0;
  if (!(std::isfinite(step) && step > 0)) {
    LOG_ERROR("Can not make the brightness image with the step " << step);
    return false;
  }
  // Cells cover the extent with the last one possibly running past it: an extent of 100.6 with a
  // step of 0.25 gives ceil(402.4) = 403 columns.
  const double columns = std::ceil(width / step), rows = std::ceil(height / step);
  // The reference and its count raster, a float each per cell.
  if (!(columns >= 0 && rows >= 0 && columns < INT_MAX && rows < INT_MAX) ||
      !fitsInHalfPhysicalMemory(columns * rows * 2 * sizeof(float))) {
    // Also reached for a NaN extent, since every comparison with NaN is false.
    LOG_ERROR("A brightness image of " << columns << " x " << rows << " cells does not fit in memory");
    return false;
  }
  GeoImage counts;
  if (!reference.create(totalBounds.minX, totalBounds.minY, step, step, int(columns), int(rows), CV_32FC1) ||
      !counts.create(totalBounds.minX, totalBounds.minY, step, step, int(columns), int(rows), CV_32FC1)) {
    // Released so that a failure leaves no half-made reference behind.
    reference.image.release();
    LOG_ERROR("Not enough memory for a brightness image of " << columns << " x " << rows << " cells");
    return false;
  }
  std::cout << "brigntness image size = " << reference.nCols << ", " << reference.nRows << std::endl;
  // Cleared because the sums and counts below accumulate into these rasters.
  reference.image.setTo(0);
  counts.image.setTo(0);

  for (OrthoBlockCanvas& canvas : images) {
    if (canvas.thumbnail.empty()) canvas.loadThumbnail();
    // Only 8-bit three-channel thumbnails are read; channel 2 is taken as red and 0 as blue,
    // OpenCV's BGR order.
    if (canvas.thumbnail.type() != CV_8UC3) continue;
    for (int j = 0; j < canvas.thumbnail.rows; ++j) {
      const cv::Vec3b* colours = canvas.thumbnail.ptr<cv::Vec3b>(j);
      // Pixel centres are placed from the canvas's minimum corner, with y growing as j grows.
      const double y = (j + 0.5) * step + canvas.bounds.minY;
      for (int k = 0; k < canvas.thumbnail.cols; ++k) {
        // A pixel with any channel at 0 is taken as no data.
        if (!colours[k][0] || !colours[k][1] || !colours[k][2]) continue;
        float* sum = reference.cellPointer<float>((k + 0.5) * step + canvas.bounds.minX, y);
        // Null outside the raster; counts has the same geometry, so its pointer below is then
        // valid too.
        if (!sum) continue;
        *sum += float(0.299 * colours[k][2] + 0.587 * colours[k][1] + 0.114 * colours[k][0]);
        *counts.cellPointer<float>((k + 0.5) * step + canvas.bounds.minX, y) += 1;
      }
    }
  }
  // The mask keeps the zero sums in cells without a count, whatever the division gives there.
  cv::Mat covered = counts.image > 0;
  cv::Mat mean;
  cv::divide(reference.image, counts.image, mean);
  mean.copyTo(reference.image, covered);
  return true;
}
