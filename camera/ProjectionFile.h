#pragma once
// The coordinate system of an image georeferenced by a world file: a ".prj"
// file beside the image (its path with the extension ".prj") holding the
// system's WKT, as GIS programs read it.

#include "core/BPath.h"

#include <string>

// The image's path with the extension ".prj".
BPath projectionFilePath(const BPath& imagePath);

// Writes `wkt` (one line, no line end) beside `imagePath`; an empty WKT
// writes nothing and is no failure. False, after an ERROR, when the file
// cannot be written (an earlier file then stays as it was).
bool writeProjectionFile(const BPath& imagePath, const std::string& wkt);
