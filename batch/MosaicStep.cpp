// The mosaic step: the tiles of the results output folder joined into one
// reduced mosaic in a background process.

#include "batch/StitchOrthosData.h"

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/ProcessingStep.h"
#include "camera/ProjectionFile.h"
#include "core/ReplacingFile.h"
#include "core/widgets/BackgroundProcess.h"
#include "products/MosaicStitching.h"
#include "products/OrthoTileList.h"

void StitchOrthosData::run(TaskProgress* progress) {
  made = stitchMosaic(worldFiles, tilePaths, mosaicPath, trim, progress, reductionCount, overlay, spatialReferenceWkt);
}

bool Batch::doStitchOrthoTiles() {
  if (isBackgroundProcessRunning()) return false;
  StitchOrthosData data;
  data.mosaicPath = getMosaicFile();
  data.trim = options.output.trimMosaic;
  data.reductionCount = options.output.downSampleNTimes;
  data.overlay = options.output.showMosaicOverlay;
  data.spatialReferenceWkt = getSpatialReferenceWkt();
  // What writers of an earlier run that died left of the mosaic's files.
  for (const char* extension : {".tif", ".tfw", ".prj", ".txt"})
    removeStaleTemporaryFilesOf(BPath(data.mosaicPath).replace_extension(extension));
  removeStaleTemporaryFilesOf(gdalAuxFilePath(data.mosaicPath));
  stitchOrthoTiles(getResultsOutputFolder(), data.worldFiles, data.tilePaths);

  ProcessingStep step;
  step.title = "Stiching Mosaic 3/3";
  step.start = [&data](BackgroundProcess& process) {
    return process.startMember(&data, &StitchOrthosData::run, "Stiching Mosaic 3/3", int(data.tilePaths.size()));
  };
  // A run without a mosaic (no tile, a failed write) is no success: the
  // chain then offers no results folder.
  return runProcessingStep(step) && data.made;
}
