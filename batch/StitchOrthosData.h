#pragma once
// The task record of the mosaic step (Batch::doStitchOrthoTiles): the tiles
// of the results output folder with their georeference, and where and how
// the mosaic is made. Filled on the GUI thread, run by one background task.

#include "camera/WorldFile.h"
#include "core/BPath.h"

#include <string>
#include <vector>

class TaskProgress;

struct StitchOrthosData {
  std::vector<WorldFile> worldFiles;  // one per tile
  std::vector<BPath> tilePaths;       // parallel to worldFiles
  BPath mosaicPath;                   // Batch::getMosaicFile
  bool trim = true;                   // "trimMosaic"
  int reductionCount = 2;             // "downSampleNTimes"
  bool overlay = true;                // "showMosaicOverlay"
  std::string spatialReferenceWkt;    // Batch::getSpatialReferenceWkt, for the mosaic's ".prj" and ".aux.xml"
  bool made = false;                  // set by run: whether the mosaic was written
  std::vector<BPath> unreadableTiles; // set by run: the tiles that could not be read (no mosaic then)

  // stitchMosaic over the record (products/MosaicStitching.h); one progress
  // step per tile.
  void run(TaskProgress* progress);
};
