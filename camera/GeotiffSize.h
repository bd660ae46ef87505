#pragma once
// The size of a raster file as GDAL reports it, without reading its pixels.

#include "core/BPath.h"

// Opens `path` read-only through GDAL and gives its width and height in
// pixels and its band count. False, after the ERROR line
// "loadGeotiff: Can not open <quoted path>", when GDAL cannot open it.
bool loadGeotiff(const BPath& path, int& width, int& height, int& bandCount);
