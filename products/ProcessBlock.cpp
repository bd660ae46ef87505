// One output block of the ortho combination: the decision from its files and
// markers whether to render it, and its rendering (closest photo per pixel,
// feathered blending, north-up, optional sharpening) into a TIFF with world
// file or a GeoTIFF.

#include "products/CombineOrthos.h"

#include "camera/GeotiffWriter.h"
#include "camera/ImageFile.h"
#include "camera/ImageHelpers.h"
#include "camera/ProjectionFile.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "products/OrthoBlending.h"
#include "products/ZeroImage.h"
#include "scene/SceneHost.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The ".done" text of a block that no bit covers: it has no image, which a
// later run must not take for one deleted by hand.
const char* const kNotCovered = "not covered";

bool markedNotCovered(const BPath& done) {
  ByteBuffer bytes;
  if (!readFileBytes(pathToString(done), bytes)) return false;
  const std::string text(bytes.begin(), bytes.end());
  return text.compare(0, std::strlen(kNotCovered), kNotCovered) == 0;
}

void removeMarker(const BPath& marker) {
  std::error_code error;
  fs::remove(marker, error);
  if (error) LOG_ERROR("Can not remove " << quotedPathForLog(marker) << ": " << error.message());
}

enum class Rendered { Covered, NotCovered, Failed };

// True, after an ERROR, when the block needed a bit whose image could not be
// read: a block made without it would hide a hole (or be taken for one no
// bit covers).
bool neededAnUnreadableBit(const ProcessOrthoTileData& block) {
  bool failed = false;
  for (const OrthoBlockCanvas& bit : block.images)
    if (bit.loadFailed) {
      LOG_ERROR("Ortho block " << block.name << " needs the ortho bit " << quotedPathForLog(bit.imagePath)
                               << ", which can not be read");
      failed = true;
    }
  return failed;
}

// Sizes, fills and writes the block; the claim is held by the caller.
Rendered renderBlock(ProcessOrthoTileData& block, const BPath& imagePath, const BPath& worldFilePath, bool geoTiff) {
  OrthoBlockCanvas canvas(imagePath, worldFilePath, BPath());
  if (!theBounds(canvas, block.bounds, block.pixelSize, block.blendRadius)) return Rendered::Failed;
  for (OrthoBlockCanvas& bit : block.images) bit.loadFailed = false;

  LOG_INFO("Building distance-metric lookup");
  const int bitCount = int(block.images.size());
  bool covered = false;
  for (int k = 0; k < bitCount; ++k) {
    showStatusBarProgressOnHost(k, bitCount);
    if (canvas.updateClosestCamera(block.images, k)) covered = true;
  }
  clearStatusBarMessageOnHost();
  if (neededAnUnreadableBit(block)) return Rendered::Failed;
  if (!covered) return Rendered::NotCovered;

  LOG_INFO("Merging images");
  static const GeoImage kNoReference;
  const GeoImage& reference = block.brightnessImage ? *block.brightnessImage : kNoReference;
  for (int k = 0; k < bitCount; ++k) {
    showStatusBarProgressOnHost(k, bitCount);
    renderOrthoCamera(canvas, block.images, reference, k, block.blendRadius, nullptr);
  }
  clearStatusBarMessageOnHost();
  if (neededAnUnreadableBit(block)) return Rendered::Failed;

  LOG_INFO("Normalising");
  canvas.normaliseWeights();
  canvas.flipToNorthUp();
  if (block.sharpen) canvas.sharpen(block.sharpenAmount, true);

  LOG_INFO("Saving");
  const FileWriteFailureWatch watch;
  if (!geoTiff && !canvas.writeWorldFile()) {
    LOG_ERROR(describeWriteFailure(watch, worldFilePath));
    return Rendered::Failed;
  }
  if (!geoTiff && !writeProjectionFile(imagePath, block.spatialReferenceWkt)) return Rendered::Failed;
  const BPath outputPath = indexedPathInFolder(canvas.imagePath, block.folder, -1);
  cv::Mat image8u;
  {
    cv::Mat floats = toFloat3Image(canvas.image);
    LOG_INFO("channels: " << floats.channels());
    LOG_INFO("depth: " << floats.depth());
    LOG_INFO("Size: " << floats.cols << ", " << floats.rows);
    // Outside the pixels the bits reached the block is (0, 0, 0), which the
    // scaling keeps: only those pixels are scaled, into an image of zero
    // pages.
    if (!createZeroImage(image8u, floats.rows, floats.cols, CV_8UC3)) {
      LOG_ERROR("Not enough memory for the image of ortho block " << block.name);
      return Rendered::Failed;
    }
    const cv::Rect reached = canvas.reachedPixels() & cv::Rect(0, 0, floats.cols, floats.rows);
    if (!reached.empty()) {
      // The scaled image carries a coverage channel; the block keeps blue,
      // green and red.
      const cv::Mat withCoverage = scaleToImage8u(floats(reached), 1.0f);
      cv::Mat target = image8u(reached);
      cv::cvtColor(withCoverage, target, cv::COLOR_BGRA2BGR);
    }
    floats.release();
    canvas.image.release();
    canvas.weightSum.release();
  }
  const bool written = geoTiff ? saveGeotiff(outputPath, image8u, canvas.geoTransform().data(),
                                             cvDepthToGdalType(CV_8U), block.spatialReferenceWkt)
                               : writeImageFile(outputPath, image8u);
  if (!written) {
    LOG_ERROR(describeWriteFailure(watch, outputPath));
    return Rendered::Failed;
  }
  if (geoTiff) {
    // GDAL prefers the coordinate system of an ".aux.xml" to the file's own
    // keys: one left by a TIFF of an earlier run must not speak for this one.
    std::error_code error;
    fs::remove(gdalAuxFilePath(outputPath), error);
  }
  return Rendered::Covered;
}

}  // namespace

bool processBlock(ProcessOrthoTileData& block) {
  const bool geoTiff = block.fileType == "GeoTif";
  LOG_INFO("Processing Block: " << block.name);
  const BPath imagePath = block.folder / (block.name + ".tif");
  LOG_INFO("Tif file: " << quotedPathForLog(imagePath));
  const BPath worldFilePath = block.folder / (block.name + ".tfw");
  const BPath started = orthoBlockStartedMarker(block);
  const BPath done = orthoBlockDoneMarker(block);
  if (std::string why; !ensureDirectoryExists(started.parent_path(), why)) {
    LOG_ERROR("Can not create the folder " << quotedPathForLog(started.parent_path()) << ": " << why);
    return false;
  }
  // No run holds a block by a link or a folder under its marker's name.
  if (refuseForeignProcessClaim(started)) return false;

  // A GeoTIFF carries its georeference: its blocks have no world file. A
  // block that no bit covered has none either way.
  const bool hasDone = pathExists(done);
  const bool hasImage = pathExists(imagePath);
  const bool hasGeoreference = (geoTiff || pathExists(worldFilePath)) && !(hasDone && markedNotCovered(done));
  if (hasDone && !hasImage && hasGeoreference) {
    // Finished, but its image was deleted: made again. Of several runs that
    // find it so, the one that removes ".done" takes it.
    std::error_code error;
    if (!fs::remove(done, error)) {
      if (error)
        LOG_ERROR("Can not remove " << quotedPathForLog(done) << ": " << error.message());
      else
        LOG_INFO("Block " << block.name << " is taken by another run");
      return false;
    }
    removeMarker(started);
  } else if (pathExists(started)) {
    if (hasImage && hasGeoreference) return true;  // finished
    LOG_INFO("Block " << block.name << (hasDone ? " was done before and holds no image" : " is taken by another run"));
    return false;
  }

  switch (createProcessClaim(started)) {
    case ProcessClaimResult::Claimed:
      break;
    case ProcessClaimResult::Taken:
      LOG_INFO("Block " << block.name << " is taken by another run");
      return false;
    case ProcessClaimResult::Failed:
      return false;
  }

  // What a writer of an earlier run that died left of this block's files.
  for (const BPath& file : orthoBlockFiles(block.folder, block.name)) removeStaleTemporaryFilesOf(file);

  Rendered rendered = Rendered::Failed;
  try {
    rendered = renderBlock(block, imagePath, worldFilePath, geoTiff);
  } catch (const std::exception& error) {
    LOG_ERROR("Rendering block " << block.name << ": " << error.what());
  }
  clearStatusBarMessageOnHost();
  if (rendered == Rendered::Failed) {
    // Released, so that a later run tries again.
    removeMarker(started);
    return false;
  }
  const FileWriteFailureWatch markWatch;
  const bool marked = rendered == Rendered::Covered
                          ? createEmptyFile(done)
                          : writeFileBytes(pathToString(done), ByteBuffer(kNotCovered, kNotCovered + std::strlen(kNotCovered)));
  if (!marked) {
    LOG_ERROR("Can not create " << quotedPathForLog(done) << writeFailureReason(markWatch, done));
    removeMarker(started);
    return false;
  }
  std::cout << "Done              " << std::endl;
  return rendered == Rendered::Covered;
}
