/*
 * Implements GeoImage's allocation, cell lookup and file output. create sets the georeference and
 * allocates the OpenCV matrix, resetting the size when allocation fails. cellOf and containsPixel
 * turn ground or pixel coordinates into cells through a saturating floor. save writes the image
 * through saveImage and a .tfw world file through writeWorldFile, flipping rows to north-up when
 * asked.
 */
#include "camera/GeoImage.h"

#include "camera/ImageFile.h"
#include "camera/WorldFile.h"

#include <opencv2/core.hpp>

#include <climits>
#include <cmath>
#include <new>

namespace {

int saturatedFloor(double value) {
  const double cell = std::floor(value);
  // Every comparison with NaN is false, so NaN returns INT_MIN; -1e300 does too and 1e300 returns
  // INT_MAX.
  if (!(cell > double(INT_MIN))) return INT_MIN;  // NaN lands here too
  if (cell >= double(INT_MAX)) return INT_MAX;
  return int(cell);
}

}  // namespace

bool GeoImage::create(double originX, double originY, double sizeX, double sizeY, int columns, int rows,
                      int cellType) {
  x0 = originX;
  y0 = originY;
  pixelSizeX = sizeX;
  pixelSizeY = sizeY;
  nCols = columns < 0 ? 0 : columns;
  nRows = rows < 0 ? 0 : rows;
  try {
    // Either kind of OpenCV allocation failure is caught, leaving an empty matrix instead of an
    // exception.
    image.create(nRows, nCols, cellType);
  } catch (const cv::Exception&) {
    image.release();
  } catch (const std::bad_alloc&) {
    image.release();
  }
  // A request with zero rows or columns gives an empty image legitimately and still returns true.
  if (image.empty() && nRows > 0 && nCols > 0) {
    nCols = nRows = 0;
    return false;
  }
  return true;
}

bool GeoImage::create(const Bounds& bounds, double sizeX, double sizeY, int cellType) {
  // Both edges of the bounds are covered: a width of 10 with sizeX 2 gives floor(5) + 1 = 6
  // columns; a negative width or NaN fails the range check.
  const double columns = std::floor((bounds.maxX - bounds.minX) / sizeX) + 1;
  const double rows = std::floor((bounds.maxY - bounds.minY) / sizeY) + 1;
  if (!(columns >= 0 && columns <= INT_MAX && rows >= 0 && rows <= INT_MAX)) {
    create(bounds.minX, bounds.minY, sizeX, sizeY, 0, 0, cellType);
    return false;
  }
  return create(bounds.minX, bounds.minY, sizeX, sizeY, int(columns), int(rows), cellType);
}

GeoCell GeoImage::cellOf(double x, double y) const {
  return {saturatedFloor((x - x0) / pixelSizeX), saturatedFloor((y - y0) / pixelSizeY)};
}

bool GeoImage::containsPixel(double px, double py) const {
  const int col = saturatedFloor(px), row = saturatedFloor(py);
  return col >= 0 && row >= 0 && col < nCols && row < nRows;
}

bool GeoImage::writeWorldFile(const BPath& path, bool northUp) const {
  WorldFile file;
  file.pixelSizeX = pixelSizeX;
  file.pixelSizeY = northUp ? -pixelSizeY : pixelSizeY;
  file.firstPixelX = x0 + pixelSizeX / 2;
  // North-up points at the top row's centre: y0 100 with 10 rows of 2 gives 100 + 20 - 1 = 119.
  file.firstPixelY = northUp ? y0 + nRows * pixelSizeY - pixelSizeY / 2 : y0 + pixelSizeY / 2;
  return file.write(path);
}

bool GeoImage::saveImage(const BPath& path, bool northUp) const {
  if (!northUp || image.empty()) return writeImageFile(path, image);
  cv::Mat flipped;
  cv::flip(image, flipped, 0);
  return writeImageFile(path, flipped);
}

bool GeoImage::save(const BPath& path, bool northUp) const {
  const bool imageWritten = saveImage(path, northUp);
  // The world file is attempted even when the image write failed.
  const bool worldFileWritten = writeWorldFile(BPath(path).replace_extension(".tfw"), northUp);
  return imageWritten && worldFileWritten;
}
