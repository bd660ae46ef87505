#pragma once
// Test helper: a synthetic SRTM tile of level ground, written as the ground
// model reads tiles (a signed 16-bit GeoTIFF with its world file in a
// sub-folder of the tile's name), for the tile that holds a position.

#include "camera/GeotiffWriter.h"
#include "camera/WorldFile.h"
#include "products/SrtmGroundModel.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>

// The 5 x 5 degree tile around (longitude, latitude) under `tileFolder`, as
// 5 x 5 one-degree pixels all `heightM` high. False when it cannot be written.
inline bool writeFlatSrtmTile(const BPath& tileFolder, double longitudeDeg, double latitudeDeg, int16_t heightM) {
  const SrtmTileIndex index = SrtmGroundModel::getTileIndex(longitudeDeg, latitudeDeg);
  if (!index.isValid()) return false;
  const SrtmGroundModel model(tileFolder);
  const BPath file = model.getTileFilename(index);
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  const cv::Mat image(5, 5, CV_16SC1, cv::Scalar(heightM));
  if (!saveGeotiff(file, image, nullptr, nullptr, nullptr, nullptr)) return false;
  // The tile's west edge and north edge; the world file names the centre of
  // its first pixel.
  const double west = 5.0 * (index.column - 36);
  const double north = 5.0 * (12 - index.row);
  BPath worldFile = file;
  worldFile.replace_extension(".tfw");
  return WorldFile{1, 0, 0, -1, west + 0.5, north - 0.5}.write(worldFile);
}
