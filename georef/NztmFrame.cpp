/*
 * Converts between geodetic (longitude, latitude in degrees, height) and NZTM easting/northing by
 * turning degrees into radians and calling the shared NZTM projection functions. The height passes
 * through unchanged.
 */
#include "georef/NztmFrame.h"

#include "georef/SpatialReferenceUtils.h"
#include "georef/TmProjection.h"

namespace {
constexpr double kPi = 3.141592653589793;
}

Eigen::Vector3d NztmFrame::toFrame(const Eigen::Vector3d& geodetic) const {
  if (geodetic == unknownGeodeticPosition || !geodetic.allFinite()) return invalidPosition;
  double northing = 0, easting = 0;
  // The geodetic vector is (lon, lat, h), so y is the latitude; the projection functions take
  // radians, latitude first.
  geodeticToNztm(geodetic.y() * kPi / 180.0, geodetic.x() * kPi / 180.0, northing, easting);
  const Eigen::Vector3d framePosition(easting, northing, geodetic.z());
  return framePosition.allFinite() ? framePosition : invalidPosition;
}

Eigen::Vector3d NztmFrame::toGeodetic(const Eigen::Vector3d& framePosition) const {
  if (!framePosition.allFinite()) return unknownGeodeticPosition;
  double latitude = 0, longitude = 0;
  nztmToGeodetic(framePosition.y(), framePosition.x(), latitude, longitude);
  const Eigen::Vector3d geodetic(longitude * 180.0 / kPi, latitude * 180.0 / kPi, framePosition.z());
  return geodetic.allFinite() ? geodetic : unknownGeodeticPosition;
}

std::string NztmFrame::getWkt() const { return epsgWkt(2193); }
