/*
 * Answers ground height at a longitude and latitude by turning the position into a 5-degree tile
 * index, loading that tile's GeoTIFF into its slot on first use and interpolating in it. The const
 * getHeight fills the mutable slots lazily through ensureTile; a failed load is flagged so that
 * file is never read again. Positions without a tile log one warning per model and answer 0.
 */
#include "products/SrtmGroundModel.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "georef/HeightGrid.h"

#include <cmath>

SrtmGroundModel::SrtmGroundModel(BPath tileFolder) : tileFolder_(std::move(tileFolder)) {}

SrtmGroundModel::~SrtmGroundModel() = default;

SrtmTileIndex SrtmGroundModel::getTileIndex(double longitudeDeg, double latitudeDeg) {
  SrtmTileIndex index;
  if (std::isfinite(longitudeDeg)) {
    // Wrapped in doubles, so that no longitude overflows an int.
    double column = std::fmod(std::floor(longitudeDeg / 5) + 36, double(kColumns));
    if (column < 0) column += kColumns;
    index.column = int(column);
  } else {
    index.column = -1;
  }
  // Example: latitude 52 gives 11 - 10 = row 1, latitude -57 gives 11 + 12 = row 23; a NaN
  // latitude makes row NaN, which fails the test below.
  const double row = 11 - std::floor(latitudeDeg / 5);
  if (!(row >= 0)) {
    index.row = -1;  // north of the tiles, or not a number
  } else if (row >= kRows) {
    index.row = kRows;
  } else {
    index.row = int(row);
  }
  return index;
}

std::string SrtmGroundModel::getTileName(const SrtmTileIndex& index) {
  // Example: column 70, row 20 gives "srtm_71_21".
  return "srtm_" + zeroPaddedString(index.column + 1, 2) + "_" + zeroPaddedString(index.row + 1, 2);
}

BPath SrtmGroundModel::getTileFilename(const SrtmTileIndex& index) const {
  const std::string name = getTileName(index);
  return tileFolder_ / name / (name + ".tif");
}

void SrtmGroundModel::warnNoTile(const std::string& where) const {
  if (warnedOutside_) return;
  warnedOutside_ = true;
  LOG_WARN("No SRTM tile covers " << where << ": the tiles reach from 60 degrees south to 60 degrees north");
}

bool SrtmGroundModel::ensureTile(const SrtmTileIndex& index) const {
  if (!index.isValid()) {
    warnNoTile("tile column " + std::to_string(index.column) + ", row " + std::to_string(index.row));
    return false;
  }
  // A reference to the slot, so a loaded grid is stored in place and later calls return at the
  // next line.
  std::shared_ptr<HeightGrid>& slot = tiles_[size_t(index.column)][size_t(index.row)];
  if (slot) return true;
  bool& failed = failed_[size_t(index.column)][size_t(index.row)];
  if (failed) return false;
  auto grid = std::make_shared<HeightGrid>();
  if (!grid->loadGeotiff(getTileFilename(index))) {
    // Remembered, so a missing or broken file is not loaded again on every height query.
    failed = true;
    return false;
  }
  slot = std::move(grid);
  return true;
}

bool SrtmGroundModel::loadTile(const SrtmTileIndex& index) { return ensureTile(index); }

double SrtmGroundModel::getHeight(double longitudeDeg, double latitudeDeg) const {
  const SrtmTileIndex index = getTileIndex(longitudeDeg, latitudeDeg);
  if (!index.isValid()) {
    warnNoTile("longitude " + formatFullNumber(longitudeDeg) + ", latitude " + formatFullNumber(latitudeDeg));
    return 0;
  }
  if (!ensureTile(index)) return 0;
  return tiles_[size_t(index.column)][size_t(index.row)]->getInterpolatedHeight(longitudeDeg, latitudeDeg);
}
