#pragma once
// The full-resolution ortho tiles of a folder, as the mosaic takes them.

#include "camera/WorldFile.h"
#include "core/BPath.h"

#include <vector>

// Clears both lists, then appends every file directly inside `folder` whose
// extension is exactly ".tif" (".TIF" and other files are no tiles), in the
// order the file system lists them, with its georeference: the ".tfw" beside
// it when there is one, otherwise the GeoTIFF geo transform in the file.
// A tile whose ".tfw" cannot be read, or that has neither a world file nor
// a geo transform (or whose GeoTIFF cannot be opened), is left out after an
// ERROR line and appended to `unreadable` when given. `worldFiles` and
// `paths` stay parallel.
void stitchOrthoTiles(const BPath& folder, std::vector<WorldFile>& worldFiles, std::vector<BPath>& paths,
                      std::vector<BPath>* unreadable = nullptr);
