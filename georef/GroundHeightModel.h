#pragma once
// Ground heights by geodetic position, for positions that come without an
// altitude (KML points). The application installs its elevation model (the
// SRTM tiles); without one installed the height is 0.

#include <memory>

class GroundHeightModel {
 public:
  virtual ~GroundHeightModel() = default;
  // Height of the ground in metres at (longitude, latitude) in degrees; 0
  // where the model has no data.
  virtual double getHeight(double longitudeDeg, double latitudeDeg) const = 0;
};

// Installs the program's model (null removes it). GUI thread, before readers run.
void setGroundHeightModel(std::shared_ptr<const GroundHeightModel> model);
// The installed model, or null.
std::shared_ptr<const GroundHeightModel> groundHeightModel();
