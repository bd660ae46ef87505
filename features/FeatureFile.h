#pragma once
// The feature cache file: one photo's feature list after detection, so that a
// later run reads it instead of detecting again.
//
// Layout (little-endian, no padding): "FEAT", version byte 3, uint32 count N,
// uint32 descriptor length L (of the first feature; 0 when N is 0), then N
// records of y (double), x (double), scale, orientation, contrast (floats),
// red, green, blue (bytes) and L descriptor bytes. Versions 0 to 2 are read
// too: version 2 records lack the contrast (read as 1.0), versions 0 and 1
// also the colour (read as 0, 0, 0).

#include "core/BPath.h"
#include "features/ImageFeature.h"

// Writes the list as version 3 under a temporary name and renames it into
// place; false on any failure (the caller logs), leaving an older file as it was.
bool saveFeatureFile(const BPath& path, const ImageFeatures& features);

// Reads a cache file of version 0 to 3. Never null. On failure the list is
// empty, one ERROR line names the path, and *ok (when given) is false:
// "Opening feature file: " (cannot open), "Can open feature file from newer
// version: " (another tag or a newer version), "Loading feature file: "
// (counts beyond the file's bytes, truncated records). A valid file of 0
// features gives an empty list with *ok true.
ImageFeaturesPtr loadFeatureFile(const BPath& path, bool* ok = nullptr);
