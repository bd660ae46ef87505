#pragma once
// The mosaic: the full-resolution ortho tiles reduced and joined into one
// overview image with its world file, and the ECW compressor settings file
// that lists the tiles (EcwCompressorSettings.h).

#include "camera/WorldFile.h"
#include "core/BPath.h"

#include <string>
#include <vector>

class TaskProgress;

// Joins the tiles (`worldFiles` and `paths` parallel, as stitchOrthoTiles
// gives them) into `mosaicPath`, an 8-bit three-channel north-up image,
// black where no tile lies:
// - every tile is halved `n` times (black pixels are no data); the mosaic
//   pixel size is the first readable tile's reduced pixel size, and every
//   tile is taken to have that tile's size for the extent of the canvas;
// - a tile that cannot be read fails the mosaic: every tile is still read,
//   so that each one that cannot be is named (ERROR "Can not read tile
//   <path>", and appended to `unreadableTiles` when given), and then no
//   mosaic file is written; a tile whose rectangle does not lie inside the
//   canvas gets "error on copyTo" (ERROR) and is left out;
// - `trim` cuts the mosaic to its non-black pixels; `overlay` then draws each
//   placed tile's outline and file stem in white;
// - the image is written (temporary name, renamed), then its world file
//   (".tfw") and, with a `spatialReferenceWkt` (the coordinate system of the
//   map coordinates; empty: none), its ".prj" and ".tif.aux.xml"
//   (camera/ProjectionFile.h), so a failed write never pairs a new world
//   file with an old image; the settings file (".txt") is written every
//   time, with the grid only when the mosaic was built.
// False when there is no tile or a tile that can not be read, when the first
// readable tile halved `n` times is below one pixel (ERROR "No mosaic
// created: a tile of <w> x <h> pixels halved <n> times is smaller than one
// pixel; ..."), when the canvas would
// need more than half the physical memory (nothing is allocated then), when
// `progress` is cancelled (one step per tile), when the trimmed mosaic is
// empty, or when a file cannot be written; each after its log line. An
// exception while building is caught: ERROR "Creating mosaic: <path>", then
// its reason on a line of its own.
bool stitchMosaic(const std::vector<WorldFile>& worldFiles, const std::vector<BPath>& paths, const BPath& mosaicPath,
                  bool trim, TaskProgress* progress, int n, bool overlay, const std::string& spatialReferenceWkt = {},
                  std::vector<BPath>* unreadableTiles = nullptr);
