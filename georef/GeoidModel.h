#pragma once
// A geoid model: the separation N of the geoid above the WGS84 ellipsoid, so
// that ellipsoidal heights h (GPS) and heights H above the geoid (mean sea
// level) convert as H = h - N.
//
// Lookups only read, so one model may be asked from several threads at once.

#include <Eigen/Core>

class GeoidModel {
 public:
  virtual ~GeoidModel() = default;

  // position = (longitude, latitude[, unused]) in degrees; asks the
  // latitude-longitude form below.
  virtual bool getGeoidHeight(const Eigen::Vector3d& position, double& heightM) const {
    return getGeoidHeight(position.y(), position.x(), heightM);
  }
  // True and the separation in metres when the model covers the place; false
  // (heightM untouched) otherwise.
  virtual bool getGeoidHeight(double latitudeDeg, double longitudeDeg, double& heightM) const = 0;
};
