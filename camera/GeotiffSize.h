#pragma once
// The size and georeference of a raster file as GDAL reports them, without
// reading its pixels.

#include "core/BPath.h"

#include <vector>

// Opens `path` read-only through GDAL and gives its width and height in
// pixels and its band count. False, after the ERROR line
// "loadGeotiff: Can not open <quoted path>", when GDAL cannot open it.
bool loadGeotiff(const BPath& path, int& width, int& height, int& bandCount);

// The same for the width, the height and the GDAL geo transform: six values
// (x of the top-left corner, pixel width, 0, y of the top-left corner, 0,
// pixel height, negative for a north-up raster), or empty when the file has
// none (still true).
bool loadGeotiff(const BPath& path, int& width, int& height, std::vector<double>& geoTransform);
