#pragma once
// An image with its place on the ground: the south-west corner, the pixel
// sizes and the size. Rows are stored south first (row 0 touches y0); the
// writers flip to the orientation they are asked for.

#include "camera/Bounds.h"
#include "core/BPath.h"

#include <opencv2/core/mat.hpp>

// A cell of a GeoImage: column from the west, row from the south. Positions
// far outside the int range saturate at its ends.
struct GeoCell {
  int col = 0;
  int row = 0;
};

struct GeoImage {
  double x0 = 0;  // south-west corner
  double y0 = 0;
  double pixelSizeX = 0;  // both positive
  double pixelSizeY = 0;
  int nCols = 0;
  int nRows = 0;
  cv::Mat image;  // nRows x nCols, row 0 at the south

  // Sets the georeference and allocates `image` with nRows rows of nCols
  // cells of the OpenCV type `cellType` (negative sizes become 0). False,
  // with an empty image and no size, when the memory cannot be had.
  bool create(double originX, double originY, double sizeX, double sizeY, int columns, int rows, int cellType);
  // The raster covering `bounds` from its minimum corner: floor(width /
  // sizeX) + 1 columns and floor(height / sizeY) + 1 rows. False as above,
  // and for an extent that does not fit the int range.
  bool create(const Bounds& bounds, double sizeX, double sizeY, int cellType);

  // The cell holding (x, y): (floor((x - x0) / pixelSizeX),
  // floor((y - y0) / pixelSizeY)), whether inside the image or not.
  GeoCell cellOf(double x, double y) const;
  // The first channel of the cell holding (x, y) as T, or null outside the
  // image (T must be the image's channel type).
  template <typename T>
  T* cellPointer(double x, double y) {
    const GeoCell cell = cellOf(x, y);
    if (cell.col < 0 || cell.row < 0 || cell.col >= image.cols || cell.row >= image.rows) return nullptr;
    return reinterpret_cast<T*>(image.ptr(cell.row) + size_t(cell.col) * image.elemSize());
  }
  // True when (floor(px), floor(py)) is a column and row of the raster.
  bool containsPixel(double px, double py) const;

  // The world file of the raster: north-up with the top row's centre on
  // line 6 and a negative pixel height, else south-up with the bottom row's.
  // False when it cannot be written (an existing file stays as it was).
  bool writeWorldFile(const BPath& path, bool northUp) const;
  // The image alone, its rows reversed first when northUp is set, encoded by
  // the path's extension.
  bool saveImage(const BPath& path, bool northUp) const;
  // The image at `path` and its world file beside it (the extension
  // replaced by ".tfw"); both are attempted, true only when both are written.
  bool save(const BPath& path, bool northUp) const;
};
