#pragma once
// New Zealand Transverse Mercator 2000 (see TmProjection.h). Name "NZTM".
// A position with a non-finite coordinate, on either side, converts to the
// missing-position sentinel of the other side.

#include "georef/GeographicCoordinateFrame.h"

class NztmFrame : public GeographicCoordinateFrame {
 public:
  Eigen::Vector3d toFrame(const Eigen::Vector3d& geodetic) const override;
  Eigen::Vector3d toGeodetic(const Eigen::Vector3d& framePosition) const override;
  std::string getName() const override { return "NZTM"; }
  // NZGD2000 / New Zealand Transverse Mercator 2000 (EPSG 2193).
  std::string getWkt() const override;
};
