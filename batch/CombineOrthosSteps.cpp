// The combination steps: the rendered ortho bits blended into the summary
// and the tiles of one batch in background processes, and the bits of all
// loaded batches into one set of tiles in the calling thread.

#include "batch/Batch.h"

#include "batch/BatchHost.h"
#include "batch/OrthoImageType.h"
#include "batch/OrthoStep.h"
#include "batch/ProcessingStep.h"
#include "batch/ProductRecords.h"
#include "camera/SceneCamera.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/PromptService.h"
#include "core/ReplacingFile.h"
#include "core/StepCall.h"
#include "core/StringConversions.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/LayerModelHost.h"
#include "products/CombineOrthos.h"
#include "products/OrthoBitFiles.h"
#include "products/OrthoRendering.h"
#include "scene/Scene.h"

#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Adds the bit of every estimated camera of `batch` (of `renderType`; any
// type when negative) found in `bitsFolder` to the inputs; a missing bit is
// an ERROR and its camera is left out.
void collectBits(const Batch& batch, const BPath& bitsFolder, int renderType, CombineOrthosInputs& inputs) {
  const Eigen::Vector3d sceneOffset = batch.getSceneOffset();
  for (const SceneCamera& camera : batch.scene->cameras()) {
    if (!camera.estimated || (renderType >= 0 && camera.imageType != renderType)) continue;
    const BPath bit = bitsFolder / orthoBitFileName(camera);
    if (!pathExists(bit)) {
      LOG_ERROR("Can not find file: " << quotedPathForLog(bit));
      continue;
    }
    inputs.orthoPaths.push_back(bit);
    inputs.cameras.push_back(camera);
    inputs.sceneOffsets.push_back(sceneOffset);
  }
}

// The combination's options of `batch`, for bits gathered into `inputs`.
void setCombineOptions(const Batch& batch, CombineOrthosInputs& inputs) {
  const OutputOptions& output = batch.options.output;
  inputs.makeTiles = output.do_tiled_orthos;
  inputs.tilePixelSize = output.tiled_orthos_res;
  inputs.makeSummary = output.do_summary_ortho;
  inputs.summaryPixelSize = output.summary_ortho_res;
  inputs.sharpen = output.sharpen_orthos;
  inputs.tileSize = output.tile_size;
  inputs.blendRadius = output.orthoBlendRadius;
  inputs.tileMesh = output.tileMesh;
  inputs.fileType = output.orthoFileType;
  inputs.worldOffset = globalOffsetOrZero();
  inputs.spatialReferenceWkt = batch.getSpatialReferenceWkt();
}

// One background process over `blocks`, one block after the other; true
// when it ran to its end. A run the user cancelled (also before the first
// block) says so, once, naming the blocks it finished.
bool renderBlocks(std::vector<ProcessOrthoTileData>& blocks, const QString& title) {
  bool cancelled = false;
  ProcessingStep step;
  step.title = title;
  step.checkForQuitting = false;
  step.start = [&blocks, &cancelled, title](BackgroundProcess& process) {
    QObject::connect(&process, &BackgroundProcess::finished, [&cancelled](bool canceled) { cancelled = canceled; });
    return process.startSequence(
        blocks, [](TaskProgress* progress, ProcessOrthoTileData& block) { processOrthoTile(progress, block); },
        title);
  };
  const bool ran = runProcessingStep(step);
  if (!ran && cancelled && !blocks.empty()) {
    size_t finished = 0;
    for (const ProcessOrthoTileData& block : blocks)
      if (pathExists(orthoBlockDoneMarker(block))) ++finished;
    LOG_WARN("Combining the orthos was cancelled; the ortho blocks it finished ("
             << finished << " of " << blocks.size() << ") are kept in " << quotedPathForLog(blocks.front().folder)
             << " for the next run, which makes the others");
  }
  return ran;
}

// How often the wait for other runs looks at the block markers: a look is a
// few file tests, and a block takes seconds to render.
constexpr std::chrono::milliseconds kOtherRunsPoll{1000};

// Whether another run holds `block`: its claim is there without its
// ".done". A block this run took and could not make holds none (its claim
// was withdrawn); a link or folder under the claim's name is no claim.
bool heldByAnotherRun(const ProcessOrthoTileData& block) {
  const BPath claim = orthoBlockStartedMarker(block);
  return !pathExists(orthoBlockDoneMarker(block)) && entryExists(claim) && !isForeignProcessClaim(claim);
}

enum class OtherRunsWait {
  AllDone,
  Stopped,     // cancelled, or the wait could not start
  FailedHere,  // a block that its run gave up could not be made here (its ERROR is logged)
};

// waitForOrthoBlocksToFinish in a background process (so that the window
// stays alive and the wait can be cancelled).
OtherRunsWait waitForOtherRuns(std::vector<ProcessOrthoTileData>& blocks, const QString& title) {
  bool finished = false;
  bool cancelled = false;
  ProcessingStep step;
  step.title = title;
  step.checkForQuitting = false;
  step.start = [&blocks, &finished, &cancelled, title](BackgroundProcess& process) {
    return process.startFunction(
        blocks,
        [&finished, &cancelled](TaskProgress* progress, std::vector<ProcessOrthoTileData>& waited) {
          finished = waitForOrthoBlocksToFinish(waited, progress, kOtherRunsPoll);
          cancelled = !finished && progress && progress->isCanceled();
        },
        title, int(blocks.size()));
  };
  const bool ran = runProcessingStep(step);
  if (ran && finished) return OtherRunsWait::AllDone;
  return !ran || cancelled ? OtherRunsWait::Stopped : OtherRunsWait::FailedHere;
}

// "ResultsDone.txt": one line per tile file name, UTF-8, each ended by "\n".
bool writeResultsDone(const BPath& path, const std::vector<ProcessOrthoTileData>& tiles) {
  const FileWriteFailureWatch watch;
  ReplacingFile file;
  if (ensureDirectoryExists(path.parent_path()) && file.open(path.string())) {
    for (const ProcessOrthoTileData& tile : tiles) {
      const std::string line = pathToUtf8String(BPath(tile.name + ".tif")) + "\n";
      std::fwrite(line.data(), 1, line.size(), file.stream());
    }
    if (file.commit()) return true;
  }
  LOG_ERROR("Can not write " << quotedPathForLog(path) << writeFailureReason(watch, path));
  return false;
}

// The bits of `batch` among `damaged` that can not be read: their files are
// removed and the rendering of their image type is no longer done, so that
// the ortho step renders them again; one ERROR per bit says so. Bits of
// other batches are left to theirs.
void dropDamagedBits(const Batch& batch, const std::vector<BPath>& damaged) {
  const BPath bitsFolder = batch.getOrthoResolutionFolder();
  for (const BPath& bit : damaged) {
    if (!isSamePath(bit.parent_path(), bitsFolder)) continue;
    removeOrthoBitFiles(bit);
    for (const SceneCamera& camera : batch.scene->cameras()) {
      if (orthoBitFileName(camera) != bit.filename()) continue;
      const BPath marker = bitsFolder / (batch.scene->getImageType(camera.imageType) + "_done.txt");
      std::error_code error;
      std::filesystem::remove(marker, error);
      if (error) LOG_ERROR("Can not remove " << quotedPathForLog(marker) << ": " << error.message());
    }
    LOG_ERROR("The ortho bit " << quotedPathForLog(bit)
                               << " can not be read: it was removed; run the ortho step again to render it anew, "
                                  "then combine the orthos again");
  }
}

// The finished blocks of `folder` (those whose "temp/<name>.done" marker is
// there) made anew (removeFinishedOrthoBlock): their files (a block that no
// bit covers any more makes no file, and one left would join the mosaic),
// their ".done" and their claim go. A block another run holds without its
// ".done" is left to the claim rules.
void dropFinishedBlocks(const BPath& folder) {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder / "temp", error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".done") names.push_back(it->path().stem().string());
  for (const std::string& name : names) removeFinishedOrthoBlock(folder, name);
}

// The one WARN of tiles in `folder` combined again: what changed since
// their record, or that the record cannot be read.
void tellTilesCombinedAgain(const BPath& folder, const BPath& record, const MadeFrom& before,
                            const std::vector<std::string>& changed) {
  if (before.unreadable)
    LOG_WARN("The ortho tiles in " << quotedPathForLog(folder) << ": their record " << quotedPathForLog(record)
                                   << " can not be read; combining them again");
  else
    LOG_WARN("The ortho tiles in " << quotedPathForLog(folder) << ": " << describeInputs(changed)
                                   << " changed since they were combined; combining them again");
}

// Without "do_summary_ortho" the summary is not made again, so a finished
// one that is not made from today's bits and options (isSummaryOrthoDone)
// would stand beside tiles combined from other bits: it goes (its image,
// files and markers, then its record), with one WARN. One made from today's
// inputs stays, as does one another run holds without its ".done". False
// after the ERROR of a failed removal.
bool dropSummaryOfOtherInputs(const Batch& batch) {
  const BPath summary = batch.getSummaryOrthoFile();
  ProcessOrthoTileData block;
  block.folder = summary.parent_path();
  block.name = pathToString(summary.stem());
  if (!entryExists(orthoBlockDoneMarker(block)) || batch.isSummaryOrthoDone()) return true;
  LOG_WARN("The ortho summary " << quotedPathForLog(summary)
                                << ": it was not made from today's ortho bits and options; removing it, as no "
                                   "summary is asked for");
  removeFinishedOrthoBlock(block.folder, block.name);
  const BPath record = summaryRecordFile(batch);
  std::error_code error;
  fs::remove(record, error);
  if (error) {
    LOG_ERROR("Can not remove " << quotedPathForLog(record) << ": " << error.message());
    return false;
  }
  return true;
}

// Tiles combined from other bits are combined again: "ResultsDone.txt" and
// the finished blocks go, with one WARN, and without "do_summary_ortho" a
// summary of other inputs (dropSummaryOfOtherInputs). The record of today's
// bits is written before the first block, so that a run that stops leaves
// blocks of the bits recorded. A finished combination without a record
// (made before records were kept) is kept as it is. False after the ERROR
// of a failed write or removal.
bool recordTilesInputs(const Batch& batch) {
  const BPath folder = batch.getResultsOutputFolder();
  const BPath resultsDone = folder / "ResultsDone.txt";
  const BPath record = tilesRecordFile(batch);
  const MadeFrom now = tilesMadeFrom(batch);
  if (const std::optional<MadeFrom> before = readMadeFrom(record)) {
    if (tilesRecordNames(*before, now, batch.options.output)) return true;
    tellTilesCombinedAgain(folder, record, *before, changedInputs(*before, now));
    std::error_code error;
    fs::remove(resultsDone, error);
    if (error) {
      LOG_ERROR("Can not remove " << quotedPathForLog(resultsDone) << ": " << error.message());
      return false;
    }
    dropFinishedBlocks(folder);
    if (!batch.options.output.do_summary_ortho && !dropSummaryOfOtherInputs(batch)) return false;
  } else if (entryExists(resultsDone)) {
    return true;
  }
  ensureDirectoryExists(folder);  // a failure is told by the write
  return writeMadeFrom(record, now);
}

// A summary made from other bits or with other options is made again: its
// finished block goes (its image, its files and its markers), with one WARN; so does
// a finished one without a record of its own whose inputs are unknown
// (unrecordedSummaryIsCurrent). The record of today's inputs is written
// before the summary is rendered, beside it under its name, so that a
// summary of a name not made yet is rendered and one of a name made before
// is judged by its own record. The tiles' record is left to
// recordTilesInputs (the summary changes no byte of them). Nothing without
// "do_summary_ortho". False after the ERROR of a failed write.
bool recordSummaryInputs(const Batch& batch) {
  if (!batch.options.output.do_summary_ortho) return true;
  const BPath summary = batch.getSummaryOrthoFile();
  const BPath folder = summary.parent_path();
  const std::string name = pathToString(summary.stem());
  const BPath record = summaryRecordFile(batch);
  const MadeFrom now = summaryMadeFrom(batch);
  ProcessOrthoTileData block;
  block.folder = folder;
  block.name = name;
  // A summary another run holds without its ".done" is left to the claim
  // rules, as the tiles' blocks are.
  const bool finished = entryExists(orthoBlockDoneMarker(block));
  if (const std::optional<MadeFrom> before = readMadeFrom(record)) {
    const std::vector<std::string> changed = changedInputs(*before, now);
    if (changed.empty()) return true;
    if (before->unreadable)
      LOG_WARN("The ortho summary " << quotedPathForLog(summary) << ": its record " << quotedPathForLog(record)
                                    << " can not be read; making it again");
    else
      LOG_WARN("The ortho summary " << quotedPathForLog(summary) << ": " << describeInputs(changed)
                                    << " changed since it was made; making it again");
    if (finished) removeFinishedOrthoBlock(folder, name);
  } else if (finished && !unrecordedSummaryIsCurrent(batch)) {
    LOG_WARN("The ortho summary " << quotedPathForLog(summary)
                                  << ": it has no record of its own, and the tiles' record "
                                  << quotedPathForLog(tilesRecordFile(batch))
                                  << " does not name today's inputs for it; making it again");
    removeFinishedOrthoBlock(folder, name);
  }
  ensureDirectoryExists(folder);  // a failure is told by the write
  return writeMadeFrom(record, now);
}

// The tiles of all loaded batches, as recordTilesInputs for one batch's:
// finished blocks combined from other bits or with other options are
// combined again, with one WARN; today's record is written before the first
// block. A folder without a record (made before records were kept) keeps
// its finished blocks, which the record then adopts. False after the ERROR
// of a failed write.
bool recordCombinedTilesInputs(const Batch& first, const MadeFrom& now) {
  const BPath folder = combinedOrthosFolder(first);
  const BPath record = combinedOrthosRecordFile(first);
  if (const std::optional<MadeFrom> before = readMadeFrom(record)) {
    if (tilesRecordNames(*before, now, first.options.output)) return true;
    tellTilesCombinedAgain(folder, record, *before, changedInputs(*before, now));
    dropFinishedBlocks(folder);
  }
  ensureDirectoryExists(folder);  // a failure is told by the write
  return writeMadeFrom(record, now);
}

}  // namespace

bool Batch::doCombineOrthos() {
  if (refuseWhileStepRuns()) return false;
  return doCombineOrthos2background();
}

bool Batch::doCombineOrthos2() {
  // An image type the scene does not have, or without a placed photo, names
  // no tiles to take as done.
  if (scene && !isImageTypeOfScene(*scene, options.output.currentRenderType)) return false;
  if (isCombineOrthosDone()) {
    LOG_INFO("Combining orthos already done. Skipping step");
    askOpenResultsFolder();
    return true;
  }
  if (refuseWhileStepRuns()) return false;
  // The combination waits for its processes in the GUI thread's event loop;
  // queued on this batch, it is dropped should the batch be deleted first,
  // and as a step call it keeps a close from deleting it while it runs.
  // doCombineOrthos tests again for a step started in between.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const StepCall call;
        doCombineOrthos();
      },
      Qt::QueuedConnection);
  return true;
}

bool Batch::doCombineOrthos2background() {
  LOG_INFO("Do Combine Orthos");
  // An image type the scene does not have, or without a placed photo, names
  // no bit to combine: refused before the tiles of another type in the same
  // results folder are taken for stale and removed.
  if (scene && !isImageTypeOfScene(*scene, options.output.currentRenderType)) return false;
  if (!orthosRendered()) {
    LOG_WARN("Need to have rendered orthos first");
    return false;
  }
  // The summary first: a finished one without a record of its own is
  // judged by the tiles' record as it stands.
  if (!recordSummaryInputs(*this) || !recordTilesInputs(*this)) return false;
  CombineOrthosInputs inputs;
  collectBits(*this, getOrthoResolutionFolder(), options.output.currentRenderType, inputs);
  setCombineOptions(*this, inputs);
  // Products asked for from no bit at all would be an empty list that
  // passes for finished tiles. The rendering's marker goes, so that the
  // ortho step renders the bits anew.
  if (inputs.orthoPaths.empty() && (inputs.makeTiles || inputs.makeSummary)) {
    const BPath marker =
        getOrthoResolutionFolder() / (scene->getImageType(options.output.currentRenderType) + "_done.txt");
    std::error_code error;
    fs::remove(marker, error);
    LOG_ERROR("No ortho bit to combine in " << quotedPathForLog(getOrthoResolutionFolder())
                                            << ": run the ortho step again to render the bits, then combine them");
    return false;
  }
  inputs.outputFolder = getResultsOutputFolder();
  inputs.summaryFile = getSummaryOrthoFile();
  inputs.meshLayer = mFinalMeshLayer;

  combineOrthosData = std::make_shared<CombineOrthosData>();
  // The block records hold the final mesh layer: they end with the step,
  // however it ends, so that a mesh layer the user closes later is held by
  // nothing.
  struct ReleaseBlockRecords {
    std::shared_ptr<CombineOrthosData>& data;
    ~ReleaseBlockRecords() { data.reset(); }
  } releaseBlockRecords{combineOrthosData};
  getCombineOrthos(inputs, *combineOrthosData);
  inputs = CombineOrthosInputs();  // the block records hold what they need

  // A bit without its place or size is in no block: every block it may
  // cover would be finished without it. Nothing is combined until the ortho
  // step has made it again.
  if (!combineOrthosData->unreadableBits.empty()) {
    dropDamagedBits(*this, combineOrthosData->unreadableBits);
    combineOrthosData.reset();
    return false;
  }
  // A tile size that can not cut the area (told at ERROR) makes no tile:
  // an empty "ResultsDone.txt" would pass for finished tiles.
  if (combineOrthosData->tilesRefused) {
    combineOrthosData.reset();
    return false;
  }

  // A run of this machine that was killed left its claims behind; nobody
  // else would ever render those blocks.
  if (!combineOrthosData->summaryBlocks.empty())
    releaseAbandonedOrthoBlockClaims(combineOrthosData->summaryBlocks.front().folder);
  if (!combineOrthosData->tiles.empty()) releaseAbandonedOrthoBlockClaims(getResultsOutputFolder());

  if (options.output.do_summary_ortho) {
    LOG_INFO("temp: doSummary");
    if (!renderBlocks(combineOrthosData->summaryBlocks, "Summary Ortho")) return false;
  }
  if (!renderBlocks(combineOrthosData->tiles, "Combine orthos 2/3")) return false;
  // Blocks that other runs on this project hold are theirs to finish: the
  // step waits for them, as the dense step waits for its parts, and renders
  // those whose run ended without finishing them. Not while a bit can not
  // be read: the blocks that need it can not be finished now.
  // A block this run could not make is not waited for: no other run holds
  // it, and its ERROR said why.
  std::vector<BPath> damaged = combineOrthosData->damagedBits();
  if (damaged.empty()) {
    std::vector<ProcessOrthoTileData> ofOtherRuns;
    for (const ProcessOrthoTileData& tile : combineOrthosData->tiles)
      if (heldByAnotherRun(tile)) ofOtherRuns.push_back(tile);
    if (!ofOtherRuns.empty() &&
        waitForOtherRuns(ofOtherRuns, "Combine orthos 2/3") == OtherRunsWait::Stopped)
      LOG_WARN("Stopped waiting for the ortho blocks of other runs");
    damaged = combineOrthosData->damagedBits();
  }

  // A bit that can not be read is made again by the ortho step; the blocks
  // that need it wait for it (they hold no ".done").
  dropDamagedBits(*this, damaged);

  // Only a complete set of tiles ends the step: a block whose write failed
  // or that the wait was stopped for is done by a later run.
  int failedHere = 0;
  int ofOtherRuns = 0;
  for (const ProcessOrthoTileData& tile : combineOrthosData->tiles) {
    if (pathExists(orthoBlockDoneMarker(tile))) continue;
    if (heldByAnotherRun(tile)) {
      LOG_WARN("Ortho block " << tile.name << " is not finished");
      ++ofOtherRuns;
    } else {
      LOG_WARN("Ortho block " << tile.name << " failed in this run");
      ++failedHere;
    }
  }
  const size_t tileCount = combineOrthosData->tiles.size();
  bool complete = failedHere == 0 && ofOtherRuns == 0 && damaged.empty();
  if (complete) {
    complete = writeResultsDone(getResultsOutputFolder() / "ResultsDone.txt", combineOrthosData->tiles);
  } else if (!damaged.empty()) {
    LOG_WARN(failedHere + ofOtherRuns << " of " << tileCount
                                      << " ortho blocks are not finished; they are made once the ortho step has "
                                         "rendered the bits named above");
  } else {
    if (failedHere > 0)
      LOG_WARN(failedHere << " of " << tileCount
                          << " ortho blocks failed in this run; run the step again to make them");
    if (ofOtherRuns > 0)
      LOG_WARN(ofOtherRuns << " of " << tileCount
                           << " ortho blocks are not finished; run the step again to complete them");
  }
  combineOrthosData.reset();
  batchHost().checkForQuitting();
  return complete;
}

bool Batch::doCombinedBatchOrthos() {
  LOG_INFO("Generate Combined Orthos");
  const std::vector<std::shared_ptr<Batch>> batches = batchHost().batches();
  if (batches.empty()) {
    LOG_WARN("You have no batches loaded");
    return false;
  }
  const Batch& first = *batches.front();
  CombineOrthosInputs inputs;
  for (const std::shared_ptr<Batch>& batch : batches) {
    // A command of the window only: its refusal shows in a box too.
    std::string refusal;
    if (batch->scene && !isImageTypeOfScene(*batch->scene, batch->options.output.currentRenderType, &refusal)) {
      showWarningBox(kOrthosRefusedTitle, QString::fromStdString(refusal));
      return false;
    }
    if (!batch->orthosRendered()) {
      LOG_WARN("You need to have rendered orthos for all batches, before doing this step");
      return false;
    }
    // Each batch's bits lie where its ortho step wrote them.
    collectBits(*batch, batch->getOrthoResolutionFolder(), -1, inputs);
  }
  setCombineOptions(first, inputs);
  std::vector<const Batch*> combined;
  for (const std::shared_ptr<Batch>& batch : batches) combined.push_back(batch.get());
  if (!recordCombinedTilesInputs(first, combinedOrthosMadeFrom(combined))) return false;
  inputs.outputFolder = combinedOrthosFolder(first);
  inputs.summaryFile = first.getResultsFolder() / "Summary.tif";
  inputs.meshLayer.reset();
  std::vector<BPath> damaged;
  const bool complete = ::doCombineOrthos(inputs, &damaged);
  for (const std::shared_ptr<Batch>& batch : batches) dropDamagedBits(*batch, damaged);
  return complete;
}
