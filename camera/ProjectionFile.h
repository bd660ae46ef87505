#pragma once
// The coordinate system of an image georeferenced by a world file, in the two
// places GIS programs look for it: a ".prj" file beside the image (its path
// with the extension ".prj") holding the system's WKT, and GDAL's auxiliary
// file "<image>.aux.xml" (GDAL's TIFF reader ignores a ".prj" and takes the
// system from there). The image itself is not touched.

#include "core/BPath.h"

#include <string>

// The image's path with the extension ".prj".
BPath projectionFilePath(const BPath& imagePath);
// The image's path with ".aux.xml" appended ("tile.tif.aux.xml").
BPath gdalAuxFilePath(const BPath& imagePath);

// Writes `wkt` (one line, no line end) into the ".prj" beside `imagePath`
// and, as the element "SRS" of a "PAMDataset" (in the axis order of GIS
// programs, easting or longitude first), into its ".aux.xml"; an empty WKT
// writes nothing and is no failure. Each file is put in place whole or not
// at all. False, after an ERROR naming the file, when either cannot be
// written (an earlier file of that name then stays as it was).
bool writeProjectionFile(const BPath& imagePath, const std::string& wkt);
