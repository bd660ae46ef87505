/*
 * Adapts a GeographicLib geoid grid to GeoidModel; lookups go straight to the loaded grid.
 */
#include "georef/GeoidGeographicLib.h"

#include <GeographicLib/Geoid.hpp>

#include <cmath>

GeoidGeographicLib::GeoidGeographicLib(const std::filesystem::path& path)
    : geoid_(std::make_shared<const GeographicLib::Geoid>(path.stem().string(), path.parent_path().string(),
                                                          /*cubic=*/true, /*threadsafe=*/true)) {}

GeoidGeographicLib::~GeoidGeographicLib() = default;

bool GeoidGeographicLib::getGeoidHeight(double latitudeDeg, double longitudeDeg, double& heightM) const {
  if (!geoid_) return false;
  // The negated test also refuses a NaN latitude, for which every comparison is false.
  if (!(std::abs(latitudeDeg) <= 90.0) || !std::isfinite(longitudeDeg)) return false;
  heightM = (*geoid_)(latitudeDeg, longitudeDeg);
  return true;
}
