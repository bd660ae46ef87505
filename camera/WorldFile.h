#pragma once
// The georeference of an image in a ".tfw" world file beside it: six
// numbers, one per line, in the order of the fields below (the ESRI
// world-file convention). A negative pixel height marks a north-up image
// (first row at the top), a positive one a south-up image (first row at the
// bottom); every operation here takes both. The rotation terms are written
// as 0 and ignored.

#include "camera/Bounds.h"
#include "camera/PixelRect.h"
#include "core/BPath.h"

#include <array>
#include <utility>
#include <vector>

struct WorldFile {
  double pixelSizeX = 0;   // pixel width in world units
  double rotationY = 0;
  double rotationX = 0;
  double pixelSizeY = 0;   // pixel height: negative north-up, positive south-up
  double firstPixelX = 0;  // centre of the first pixel of the file
  double firstPixelY = 0;

  // Reads the six values. False, leaving the fields as they were, when the
  // file cannot be read or does not start with six finite numbers (written
  // by the "C" rules, separated by blanks or any line ends), or when the
  // pixel width is not above 0 or the pixel height is 0; what follows the
  // sixth number is ignored.
  bool read(const BPath& path);
  // The six values one per line ("\n"), 16 significant digits, written
  // under a temporary name and renamed; false when the file cannot be
  // written (an existing file then stays as it was).
  bool write(const BPath& path) const;

  // South-west corner (x, y) of a raster of `nRows` rows.
  std::pair<double, double> getLowerLeft(int nRows) const;
  // Extent of a raster of the given size, valid.
  Bounds getBounds(int nCols, int nRows) const;
  // The georeference of a raster covering `bounds` with pixels of
  // sizeX by sizeY (both positive), north-up or south-up.
  void setFromBounds(const Bounds& bounds, double sizeX, double sizeY, bool northUp);
  // The georeference of the raster of nCols x nRows reduced to half size:
  // pixels twice as large, the same outer edges (the corner at the first
  // pixel kept), orientation kept.
  void doublePixelSize(int nCols, int nRows);
  // The bounds whose corners are the centres of the first pixels at or
  // inside the minimum edges and of the last pixels reaching the maximum
  // edges of `bounds` (pixel indices i0 = ceil((minX + A/2 - C) / A),
  // i1 = floor((maxX + A/2 - C) / A), likewise in y with E and F); valid.
  Bounds snapBounds(const Bounds& bounds) const;

  // GDAL's geo transform of the raster of `nRows` rows: x of the west edge,
  // pixel width, 0, y of the edge of the first row (the top of a north-up
  // raster, the bottom of a south-up one), 0, pixel height.
  std::array<double, 6> toGeoTransform(int nRows) const;
  // The inverse of toGeoTransform. False, leaving the fields as they were,
  // when `geoTransform` holds fewer than six values, one of them is not
  // finite, the pixel width is not above 0 or the pixel height is 0.
  bool fromGeoTransform(const std::vector<double>& geoTransform, int nRows);
  // The ground extent of a rectangle of pixels (rows counted as stored) of
  // a raster of `nRows` rows; valid.
  Bounds boundsOfPixelRect(int nRows, const PixelRect& rect) const;
};
