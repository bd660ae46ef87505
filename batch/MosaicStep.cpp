// The mosaic step: the tiles of the results output folder joined into one
// reduced mosaic in a background process.

#include "batch/StitchOrthosData.h"

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/OrthoImageType.h"
#include "batch/ProcessingStep.h"
#include "batch/ProductClaim.h"
#include "batch/ProductRecords.h"
#include "camera/ProjectionFile.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/OptionLimits.h"
#include "core/ReplacingFile.h"
#include "core/widgets/BackgroundProcess.h"
#include "products/MosaicStitching.h"
#include "products/OrthoTileList.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Tiles of the results output folder that can not be read: the blocks that
// made them are no longer done (markers removed, and the results list with
// them), so that combining the orthos again makes them anew; one ERROR per
// tile says what to do. A file that no block of the combination made is
// named for a person to move away.
void dropUnreadableTiles(const BPath& tilesFolder, const std::vector<BPath>& tiles) {
  if (tiles.empty()) return;
  std::error_code error;
  std::filesystem::remove(tilesFolder / "ResultsDone.txt", error);
  for (const BPath& tile : tiles) {
    const std::string name = tile.stem().string();
    const BPath done = tilesFolder / "temp" / (name + ".done");
    const BPath started = tilesFolder / "temp" / (name + ".started");
    if (!pathExists(done)) {
      LOG_ERROR("The tile " << quotedPathForLog(tile)
                            << " can not be read and was not made by combining the orthos: move it out of "
                            << quotedPathForLog(tilesFolder) << ", then make the mosaic again");
      continue;
    }
    // The block is finished (".done"), so no run works on it: its claim goes too.
    for (const BPath& marker : {done, started}) {
      std::filesystem::remove(marker, error);
      if (error) LOG_ERROR("Can not remove " << quotedPathForLog(marker) << ": " << error.message());
    }
    LOG_ERROR("The tile " << quotedPathForLog(tile)
                          << " can not be read: combine the orthos again to make it anew, then make the mosaic");
  }
}

}  // namespace

void StitchOrthosData::run(TaskProgress* progress) {
  std::vector<BPath> unreadable;
  made = stitchMosaic(worldFiles, tilePaths, mosaicPath, trim, progress, reductionCount, overlay, spatialReferenceWkt,
                      &unreadable);
  unreadableTiles.insert(unreadableTiles.end(), unreadable.begin(), unreadable.end());
}

bool Batch::doStitchOrthoTiles() {
  if (isBackgroundProcessRunning()) return false;
  // The mosaic is of the tiles of the image type: one the scene does not have,
  // or without a placed photo, has none.
  if (scene && !isImageTypeOfScene(*scene, options.output.currentRenderType)) return false;
  if (!stepAdmitsOption("output", "downSampleNTimes", options.output.downSampleNTimes)) return false;
  // Runs sharing the project make the mosaic one at a time; a run that
  // waited for another takes the mosaic that run made of today's tiles.
  BPath claimFile = getMosaicFile();
  claimFile.replace_extension(".started");
  ProductClaim claim(claimFile, "The mosaic " + quotedPathForLog(getMosaicFile()), "make it");
  if (!claim.acquire("Stiching Mosaic 3/3")) return false;
  if (claim.waited() && isMosaicDone()) return true;
  StitchOrthosData data;
  data.mosaicPath = getMosaicFile();
  data.trim = options.output.trimMosaic;
  data.reductionCount = options.output.downSampleNTimes;
  data.overlay = options.output.showMosaicOverlay;
  data.spatialReferenceWkt = getSpatialReferenceWkt();
  // What writers of an earlier run that died left of the mosaic's files
  // and record (and of the summary beside them).
  removeStaleTemporaryFiles(data.mosaicPath.parent_path());
  const BPath record = mosaicRecordFile(*this);
  const MadeFrom now = mosaicMadeFrom(*this);
  if (const std::optional<MadeFrom> before = readMadeFrom(record)) {
    std::vector<std::string> changed = changedInputs(*before, now);
    // A run that did not finish is made again without a word: its files were never the mosaic of anything.
    changed.erase(std::remove(changed.begin(), changed.end(), kUnfinishedInput), changed.end());
    if (before->unreadable)
      LOG_WARN("The mosaic " << quotedPathForLog(data.mosaicPath) << ": its record " << quotedPathForLog(record)
                             << " can not be read; making it again");
    else if (!changed.empty())
      LOG_WARN("The mosaic " << quotedPathForLog(data.mosaicPath) << ": " << describeInputs(changed)
                             << " changed since it was made; making it again");
  }
  if (!ensureDirectoryExists(data.mosaicPath.parent_path()) || !writeMadeFrom(record, now.unfinished())) return false;
  stitchOrthoTiles(getResultsOutputFolder(), data.worldFiles, data.tilePaths, &data.unreadableTiles);
  if (!data.unreadableTiles.empty()) {
    // No mosaic is made without them.
    dropUnreadableTiles(getResultsOutputFolder(), data.unreadableTiles);
    return false;
  }

  bool cancelled = false;
  ProcessingStep step;
  step.title = "Stiching Mosaic 3/3";
  step.start = [&data, &cancelled](BackgroundProcess& process) {
    QObject::connect(&process, &BackgroundProcess::finished, [&cancelled](bool canceled) { cancelled = canceled; });
    return process.startMember(&data, &StitchOrthosData::run, "Stiching Mosaic 3/3", int(data.tilePaths.size()));
  };
  // A run without a mosaic (no tile, a failed write) is no success: the
  // chain then offers no results folder. Nor is one without every tile.
  const bool ran = runProcessingStep(step);
  if (!ran && cancelled)
    LOG_WARN("The mosaic was cancelled; the tiles are kept in " << quotedPathForLog(getResultsOutputFolder())
                                                                 << " and the next run makes "
                                                                 << quotedPathForLog(data.mosaicPath) << " anew");
  dropUnreadableTiles(getResultsOutputFolder(), data.unreadableTiles);
  if (!ran || !data.made || !data.unreadableTiles.empty()) return false;
  // The settings file is committed last, as the stitching ends: only a
  // mosaic with every file is recorded as made.
  for (const BPath& file : mosaicFiles()) {
    if (!entryExists(file)) {
      LOG_ERROR("The mosaic's file " << quotedPathForLog(file) << " was not written: make the mosaic again");
      return false;
    }
  }
  return writeMadeFrom(record, now);
}
