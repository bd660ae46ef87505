// The block lists of an ortho combination: the bits collected into canvases,
// the brightness reference, the summary block and the tiles that some bit
// overlaps.

#include "products/CombineOrthos.h"

#include "camera/ProjectionFile.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "products/OrthoTileNames.h"
#include "scene/SceneHost.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// More candidate tiles than this would take the block list beyond any
// sensible survey (and its memory); the tiles are then refused.
constexpr double kMaxCandidateTiles = 1e7;

void extendBy(Bounds& total, const Bounds& bounds) {
  total.minX = std::min(total.minX, bounds.minX);
  total.minY = std::min(total.minY, bounds.minY);
  total.maxX = std::max(total.maxX, bounds.maxX);
  total.maxY = std::max(total.maxY, bounds.maxY);
}

// A block with the fields every block of the run shares.
ProcessOrthoTileData sharedBlock(const CombineOrthosInputs& inputs, const CombineOrthosData& data) {
  ProcessOrthoTileData block;
  block.images = data.images;
  block.brightnessImage = data.brightnessImage;
  block.sharpenAmount = 0.3;
  block.meshLayer = inputs.meshLayer;
  block.offset = inputs.worldOffset;
  block.blendRadius = inputs.blendRadius;
  block.fileType = inputs.fileType;
  block.spatialReferenceWkt = inputs.spatialReferenceWkt;
  return block;
}

// True, after an ERROR, when two tiles of the list would write one file:
// only a size or corner beyond what a double can tell apart comes to that.
bool tilesShareAName(const std::vector<ProcessOrthoTileData>& tiles, double size) {
  std::unordered_map<std::string_view, const Bounds*> named;
  named.reserve(tiles.size());
  for (const ProcessOrthoTileData& tile : tiles) {
    const auto [other, added] = named.emplace(tile.name, &tile.bounds);
    if (added && !tile.name.empty()) continue;
    LOG_ERROR("Can not cut the orthos into tiles of size "
              << size << ": the tile at (" << formatFullNumber(tile.bounds.minX) << ", "
              << formatFullNumber(tile.bounds.minY) << ") "
              << (tile.name.empty() ? std::string("can not be named")
                                    : "would overwrite the tile at (" + formatFullNumber(other->second->minX) + ", " +
                                          formatFullNumber(other->second->minY) + "), \"" + tile.name + "\""));
    return true;
  }
  return false;
}

// The tiles on the grid of `tileSize` over `total`, rows south first, west to
// east, kept where a bit overlaps them; none, and tilesRefused set, for a
// tile size that can not cut the area.
void cutIntoTiles(const CombineOrthosInputs& inputs, const Bounds& total, double tilePixelSize,
                  CombineOrthosData& data) {
  const double size = inputs.tileSize;
  if (!(std::isfinite(size) && size > 0)) {
    LOG_ERROR("Can not cut the orthos into tiles of size " << size);
    data.tilesRefused = true;
    return;
  }
  const double xs = std::floor(total.minX / size) * size, ys = std::floor(total.minY / size) * size;
  const double xe = std::ceil(total.maxX / size) * size, ye = std::ceil(total.maxY / size) * size;
  const double columns = std::ceil((xe - xs) / size), rows = std::ceil((ye - ys) / size);
  if (!(columns * rows <= kMaxCandidateTiles)) {
    LOG_ERROR("Can not cut the orthos into " << columns << " x " << rows << " tiles of size " << size);
    data.tilesRefused = true;
    return;
  }
  const int decimals = orthoTileCornerDecimals(size);
  const ProcessOrthoTileData shared = sharedBlock(inputs, data);
  // Corners as start + index * size, so that no rounding adds up along a row.
  for (int j = 0;; ++j) {
    const double y = ys + j * size;
    if (!(y < ye)) break;
    for (int i = 0;; ++i) {
      const double x = xs + i * size;
      if (!(x < xe)) break;
      Bounds bounds{x, y, x + size, y + size, true};
      if (!overlapsAnyImage(bounds, data)) continue;
      ProcessOrthoTileData tile = shared;
      tile.bounds = bounds;
      tile.pixelSize = tilePixelSize;
      tile.name = orthoTileName(x, y, decimals);
      tile.folder = inputs.outputFolder;
      tile.sharpen = inputs.sharpen;
      tile.tileMesh = inputs.tileMesh;
      data.tiles.push_back(std::move(tile));
    }
  }
  if (tilesShareAName(data.tiles, size)) {
    data.tiles.clear();
    data.tilesRefused = true;
  }
}

}  // namespace

const std::vector<std::string>& orthoFileTypeNames() {
  static const std::vector<std::string> names{"Tif", "GeoTif"};
  return names;
}

std::vector<BPath> CombineOrthosData::damagedBits() const {
  std::vector<BPath> damaged = unreadableBits;
  for (const OrthoBlockCanvas& canvas : images)
    if (canvas.isUnreadable()) damaged.push_back(canvas.imagePath);
  return damaged;
}

bool overlapsAnyImage(const Bounds& block, const CombineOrthosData& data) {
  for (const OrthoBlockCanvas& canvas : data.images) {
    const Bounds& bit = canvas.bounds;
    if (!bit.valid) return true;
    if (!(block.minX >= bit.maxX || block.minY >= bit.maxY || block.maxX <= bit.minX || block.maxY <= bit.minY))
      return true;
  }
  return false;
}

void getCombineOrthos(const CombineOrthosInputs& inputs, CombineOrthosData& data) {
  LOG_INFO("tileMesh = " << (inputs.tileMesh ? 1 : 0));
  size_t count = inputs.orthoPaths.size();
  if (inputs.cameras.size() != count || inputs.sceneOffsets.size() != count) {
    count = std::min({count, inputs.cameras.size(), inputs.sceneOffsets.size()});
    LOG_ERROR("Ortho bits, cameras and scene offsets differ in number: only the first " << count << " are combined");
  }
  data.images.clear();
  data.images.reserve(count);
  data.unreadableBits.clear();
  std::cout << "Collecting image information" << std::endl;

  Bounds total;
  double tilePixelSize = inputs.tilePixelSize;
  for (size_t i = 0; i < count; ++i) {
    showStatusBarProgressOnHost(int(i), int(count));
    const BPath& orthoPath = inputs.orthoPaths[i];
    BPath worldFilePath = orthoPath;
    worldFilePath.replace_extension(".tfw");
    const BPath maskPath = orthoPath.parent_path() / "mask" / orthoPath.filename();

    OrthoBlockCanvas canvas;
    canvas.setPaths(orthoPath, worldFilePath, maskPath);
    // A bit without its place or size would be left out of every block.
    if (!canvas.readWorldFile()) {
      LOG_ERROR("Can not read the world file " << quotedPathForLog(worldFilePath) << ": "
                                               << quotedPathForLog(orthoPath) << " is left out");
      data.unreadableBits.push_back(orthoPath);
      continue;
    }
    if (!canvas.readSize()) {
      data.unreadableBits.push_back(orthoPath);
      continue;
    }
    canvas.setCamera(inputs.cameras[i], inputs.sceneOffsets[i]);
    canvas.updateBounds();

    if (data.images.empty()) {
      total = canvas.bounds;
      if (tilePixelSize == 0) tilePixelSize = canvas.worldFile.pixelSizeX;
    } else if (total.valid) {
      extendBy(total, canvas.bounds);
    } else {
      total = canvas.bounds;
      total.valid = true;
    }
    data.images.push_back(std::move(canvas));
  }

  if (!data.images.empty() && data.normaliseBrightness(total, *data.brightnessImage)) {
    const BPath brightness = data.images.front().imagePath.parent_path() / "brightnessImage.tif";
    if (data.brightnessImage->save(brightness, false)) writeProjectionFile(brightness, inputs.spatialReferenceWkt);
  }

  std::cout << "Total bounds: (" << formatFullNumber(total.minX) << ", " << formatFullNumber(total.minY) << ") - ("
            << formatFullNumber(total.maxX) << ", " << formatFullNumber(total.maxY) << ")" << std::endl;

  if (inputs.makeSummary) {
    ensureDirectoryExists(inputs.summaryFile.parent_path());
    ProcessOrthoTileData summary = sharedBlock(inputs, data);
    summary.bounds = total;
    summary.bounds.valid = true;
    summary.pixelSize = inputs.summaryPixelSize;
    summary.name = inputs.summaryFile.stem().string();
    summary.folder = inputs.summaryFile.parent_path();
    summary.sharpen = false;
    summary.tileMesh = false;
    data.summaryBlocks.push_back(std::move(summary));
  }

  if (inputs.makeTiles) {
    ensureDirectoryExists(inputs.outputFolder);
    if (!data.images.empty()) cutIntoTiles(inputs, total, tilePixelSize, data);
  }
  clearStatusBarMessageOnHost();
}
