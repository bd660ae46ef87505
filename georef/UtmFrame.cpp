/*
 * Wraps GeographicLib's UTMUPS for one fixed zone and hemisphere. Conversions are forced into the
 * frame's zone, and a point in the other hemisphere has its northing shifted. Any GeographicErr or
 * non-finite result becomes the frame's sentinel. Built from a reference position, the frame picks
 * the standard zone once.
 */
#include "georef/UtmFrame.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "georef/SpatialReferenceUtils.h"

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/UTMUPS.hpp>

using GeographicLib::GeographicErr;
using GeographicLib::UTMUPS;

namespace {
int standardZone(const Eigen::Vector3d& referenceGeodetic) {
  const double lat = referenceGeodetic.y();
  // The negated range test also rejects a NaN latitude.
  if (!(lat >= -90.0 && lat <= 90.0))
    throw GeographicErr("Latitude " + formatGeneralNumber(lat) + "d not in [-90d, 90d]");
  const int zone = UTMUPS::StandardZone(lat, referenceGeodetic.x());
  // UTMUPS::StandardZone reports an unusable position with INVALID, which is below MINZONE.
  if (zone < UTMUPS::MINZONE) throw GeographicErr("No UTM zone for the reference position");
  return zone;
}
}  // namespace

UtmFrame::UtmFrame(int zone, bool northern) : zone_(zone), northern_(northern) {
  if (zone < UTMUPS::MINUTMZONE || zone > UTMUPS::MAXUTMZONE)
    throw GeographicErr("Zone " + std::to_string(zone) + " not in [1, 60]");
}

// The hemisphere comes from the latitude's sign, so the equator itself counts as north.
UtmFrame::UtmFrame(const Eigen::Vector3d& referenceGeodetic)
    : zone_(standardZone(referenceGeodetic)), northern_(referenceGeodetic.y() >= 0) {
  LOG_INFO("UtmZone: " << zone_ << (northern_ ? "N" : "S"));
}

Eigen::Vector3d UtmFrame::toFrame(const Eigen::Vector3d& geodetic) const {
  if (geodetic == unknownGeodeticPosition) return invalidPosition;
  try {
    int zone = 0;
    bool northern = true;
    double x = 0, y = 0;
    // The last argument forces the frame's zone; northern comes back from the point's own
    // latitude.
    UTMUPS::Forward(geodetic.y(), geodetic.x(), zone, northern, x, y, zone_);
    if (northern != northern_) {
      // Same zone, other hemisphere: move the northing to this frame's false
      // northing (UPS zones have one projection per pole and cannot do this).
      if (zone_ == UTMUPS::UPS) return invalidPosition;
      // For example, latitude -0.01 deg in a northern frame comes back near 9,998,894 m, and the
      // shift brings it to about -1106 m.
      y += northern_ ? -UTMUPS::UTMShift() : UTMUPS::UTMShift();
    }
    const Eigen::Vector3d q(x, y, geodetic.z());
    return q.allFinite() ? q : invalidPosition;  // a NaN longitude or height passes the library's checks
  } catch (const GeographicErr&) {
    return invalidPosition;
  }
}

Eigen::Vector3d UtmFrame::toGeodetic(const Eigen::Vector3d& framePosition) const {
  try {
    double lat = 0, lon = 0;
    UTMUPS::Reverse(zone_, northern_, framePosition.x(), framePosition.y(), lat, lon);
    return {lon, lat, framePosition.z()};
  } catch (const GeographicErr&) {
    return unknownGeodeticPosition;
  }
}

std::string UtmFrame::getWkt() const {
  if (zone_ == UTMUPS::UPS) return epsgWkt(northern_ ? 32661 : 32761);
  return epsgWkt((northern_ ? 32600 : 32700) + zone_);
}

std::string UtmFrame::getName() const {
  return "UTM zone " + std::to_string(zone_) + (northern_ ? "N" : "S");
}
