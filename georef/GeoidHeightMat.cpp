/*
 * Loads a ".sid" separation grid into a HeightMat and answers every lookup from it; a refused or
 * failed load leaves the grid empty.
 */
#include "georef/GeoidHeightMat.h"

#include "core/Log.h"
#include "core/LogPath.h"

#include <QString>


GeoidHeightMat::GeoidHeightMat(const std::filesystem::path& path) {
  const QString extension = QString::fromStdString(path.extension().string());
  if (extension.compare(".sid", Qt::CaseInsensitive) != 0) {
    LOG_ERROR("Unknown file type: " << quotedPathForLog(path));
    return;
  }
  if (grid_.load(path, -2000.0)) {
    LOG_INFO("Loaded geoid model: " << quotedPathForLog(path));
  } else {
    LOG_ERROR("Can not load file" << quotedPathForLog(path));
  }
}

bool GeoidHeightMat::getGeoidHeight(double latitudeDeg, double longitudeDeg, double& heightM) const {
  // HeightMat takes longitude first, so the two arguments swap places here.
  return grid_.getHeight(longitudeDeg, latitudeDeg, heightM);
}
