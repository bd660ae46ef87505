#pragma once
// Reading a window of a raster file (a photo, an ortho block) through GDAL
// into a Qt image for display.

#include "core/BPath.h"

class QImage;
class QRect;

// Reads the pixels of `window` (x, y, width, height in pixels of the file)
// as bytes into `image`. The window is first clipped to the raster and
// corrected in place: a part left of column 0 or above row 0 is cut off,
// the size is limited to what remains of the raster, and a negative size
// becomes 0. The image has the window's size, 32-bit ARGB when the file has
// more than three bands (the first four are read), else 32-bit RGB: band 1
// is red, 2 green, 3 blue, 4 alpha. A one-band file shows as grey; bytes no
// band fills are opaque black. True also for an empty window.
//
// False, after an ERROR line, when GDAL cannot open the file
// ("loadGeotiff: Can not open <quoted path>"), when the image cannot be
// allocated or when reading fails, also where a JPEG photo cut short lacks
// the window's rows ("loadGeotiff: Can not read <quoted path>": they would be
// made up); `image` is then null and the window clipped.
bool loadGeotiff(const BPath& path, QRect& window, QImage& image);
