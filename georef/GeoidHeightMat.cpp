#include "georef/GeoidHeightMat.h"

#include "core/Log.h"

#include <QString>

#include <iomanip>

GeoidHeightMat::GeoidHeightMat(const std::filesystem::path& path) {
  const QString extension = QString::fromStdString(path.extension().string());
  if (extension.compare(".sid", Qt::CaseInsensitive) != 0) {
    LOG_ERROR("Unknown file type: " << std::quoted(path.string(), '"', '&'));
    return;
  }
  if (grid_.load(path, -2000.0)) {
    LOG_INFO("Loaded geoid model: " << std::quoted(path.string(), '"', '&'));
  } else {
    LOG_ERROR("Can not load file" << std::quoted(path.string(), '"', '&'));
  }
}

bool GeoidHeightMat::getGeoidHeight(double latitudeDeg, double longitudeDeg, double& heightM) const {
  return grid_.getHeight(longitudeDeg, latitudeDeg, heightM);
}
