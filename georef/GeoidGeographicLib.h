#pragma once
// Geoid model read through GeographicLib from its ".pgm" geoid grid, with
// cubic interpolation. The path names the grid: its file name without
// extension is the grid's name (for example "egm96-5") and its parent folder
// holds "<name>.pgm".
//
// The grid is read whole at construction (GeographicLib's thread-safe mode),
// so lookups never touch the file and may run on several threads at once.

#include "georef/GeoidModel.h"

#include <filesystem>
#include <memory>

namespace GeographicLib {
class Geoid;
}

class GeoidGeographicLib : public GeoidModel {
 public:
  // Throws GeographicLib::GeographicErr when the grid file is missing or
  // unreadable.
  explicit GeoidGeographicLib(const std::filesystem::path& path);
  ~GeoidGeographicLib() override;

  using GeoidModel::getGeoidHeight;
  // False when there is no geoid or the position is not a valid latitude.
  bool getGeoidHeight(double latitudeDeg, double longitudeDeg, double& heightM) const override;

 private:
  std::shared_ptr<const GeographicLib::Geoid> geoid_;
};
