#pragma once
// An east (x), north (y), up (z) frame on WGS84 around an origin.
//
// On the geodetic side the frame works with heights above the geoid of the
// current geoid model (CurrentGeoidModel.h; without one the separation is 0),
// so toGeodetic(toFrame(p)) == p. The frame's name records the origin
// ("Local Cartesian <lon> <lat> <height above geoid>", 18 decimals each) and
// makes the frame again through createCoordinateFrame while the same geoid
// model is current.

#include "georef/GeographicCoordinateFrame.h"

#include <GeographicLib/LocalCartesian.hpp>

class LocalCartesianFrame : public GeographicCoordinateFrame {
 public:
  // Origin (lon, lat, height above the geoid).
  explicit LocalCartesianFrame(const Eigen::Vector3d& originGeodetic);
  // Origin parsed from a name by parseLocalCartesianOrigin.
  explicit LocalCartesianFrame(const std::string& name);

  // invalidPosition for unknownGeodeticPosition or a failed conversion (also
  // every conversion of a frame around an impossible origin).
  Eigen::Vector3d toFrame(const Eigen::Vector3d& geodetic) const override;
  // unknownGeodeticPosition for invalidPosition (the origin itself: the
  // sentinel cannot be told apart) or a failed conversion.
  Eigen::Vector3d toGeodetic(const Eigen::Vector3d& framePosition) const override;
  std::string getName() const override;

  // The origin as (lon, lat, height above the ellipsoid).
  Eigen::Vector3d originEllipsoidal() const;

 private:
  Eigen::Vector3d originEllipsoidal_;  // as given: an unusable origin still names itself
  GeographicLib::LocalCartesian projection_;
};

// The origin (lon, lat, h) of a name "Local Cartesian <lon> <lat> <h>": split
// at every single blank, exactly five parts, the first two "Local" and
// "Cartesian" in any case, numbers read as strtod does (no number gives 0).
// unknownGeodeticPosition for any other name.
Eigen::Vector3d parseLocalCartesianOrigin(const std::string& name);

// Converts `count` geodetic positions in place to a local east-north-up frame
// around `originEllipsoidal` (lon, lat, height above the ellipsoid; no geoid is
// applied) and adds `offset`: afterwards longitudes, latitudes and heights hold
// x, y and z. A count of 0 or less converts nothing.
void geodeticToLocalCartesianArrays(int count, double* longitudes, double* latitudes, double* heights,
                                    const Eigen::Vector3d& originEllipsoidal, const Eigen::Vector3d& offset);
