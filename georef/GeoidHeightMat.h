#pragma once
// Geoid model from a ".sid" text grid of separations (for example the New
// Zealand model "nzgeoid09.sid"), bilinearly interpolated.

#include "georef/GeoidModel.h"
#include "georef/HeightMat.h"

#include <filesystem>

class GeoidHeightMat : public GeoidModel {
 public:
  // Loads the grid. A path whose extension is not ".sid" (any case) logs
  // ERROR "Unknown file type: <path>"; a grid that does not load logs ERROR
  // "Can not load file<path>". Either way the model exists and covers nothing.
  explicit GeoidHeightMat(const std::filesystem::path& path);

  using GeoidModel::getGeoidHeight;
  bool getGeoidHeight(double latitudeDeg, double longitudeDeg, double& heightM) const override;

  const HeightMat& grid() const { return grid_; }
  // False when the grid did not load (the model then covers nothing).
  bool isLoaded() const { return !grid_.heights.empty(); }

 private:
  HeightMat grid_;
};
