#pragma once
// Ground elevation at any longitude and latitude from SRTM tiles: one-band
// signed 16-bit GeoTIFFs of 5 by 5 degrees with ".tfw" world files, each in
// a sub-folder of its own name under the tile folder the owner gives
// ("srtm_71_21/srtm_71_21.tif"). A tile is loaded the first time a position
// inside it is asked for and kept as long as the model; it is tried once.
//
// Tile column c covers longitudes 5 (c - 36) to 5 (c - 35) degrees, row r
// latitudes 5 (11 - r) to 5 (12 - r): row 0 is 55 to 60 degrees north, row
// 23 55 to 60 degrees south. Positions outside those rows, or not finite,
// have no tile: they answer 0, like a missing tile (one WARN per model).
//
// The controller owns one (installed as the program's GroundHeightModel, it
// gives KML points their heights), the live flight view a second one. One
// thread at a time per model.

#include "core/BPath.h"
#include "georef/GroundHeightModel.h"

#include <array>
#include <memory>
#include <string>

class HeightGrid;

struct SrtmTileIndex {
  int column = 0;  // 0..71 for a position that has a tile
  int row = 0;     // 0..23 likewise; -1 or 24 beyond the tiled latitudes
  bool isValid() const { return column >= 0 && column < 72 && row >= 0 && row < 24; }
};

class SrtmGroundModel : public GroundHeightModel {
 public:
  static constexpr int kColumns = 72;
  static constexpr int kRows = 24;
  using TileSlots = std::array<std::array<std::shared_ptr<HeightGrid>, kRows>, kColumns>;  // [column][row]

  // Every slot empty; tiles are looked for under `tileFolder` (the user
  // setting "WorldSrtmBaseFolder").
  explicit SrtmGroundModel(BPath tileFolder);
  ~SrtmGroundModel() override;

  // Column floor(lon / 5) + 36 wrapped into 0..71 (180 east is column 0
  // again), row 11 - floor(lat / 5); a row beyond 0..23 is given as -1 or
  // 24, a longitude that is not finite as column -1.
  static SrtmTileIndex getTileIndex(double longitudeDeg, double latitudeDeg);
  // "srtm_" + column + 1 and "_" + row + 1, two digits each ("srtm_71_21").
  static std::string getTileName(const SrtmTileIndex& index);
  // <tile folder>/<name>/<name>.tif
  BPath getTileFilename(const SrtmTileIndex& index) const;
  const BPath& tileFolder() const { return tileFolder_; }

  // True when the tile's slot holds a grid, loading it first when it was
  // never tried. False for an index without a tile and for a tile whose
  // load failed (the file is not tried again; the loader logged why).
  bool loadTile(const SrtmTileIndex& index);
  // The tile's height at the position (metres): bilinear between pixel
  // centres, clamped at the tile's edges, voids counting as 0; 0 where
  // there is no tile or it cannot be loaded.
  double getHeight(double longitudeDeg, double latitudeDeg) const override;

  // The slots; a slot is empty until its tile loaded. The batch turns loaded
  // tiles into point layers.
  const TileSlots& tiles() const { return tiles_; }

 private:
  bool ensureTile(const SrtmTileIndex& index) const;
  void warnNoTile(const std::string& where) const;

  BPath tileFolder_;
  // Filled on first use, also through the const getHeight.
  mutable TileSlots tiles_;
  mutable std::array<std::array<bool, kRows>, kColumns> failed_{};
  mutable bool warnedOutside_ = false;
};
