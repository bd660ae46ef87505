#pragma once
// A fixed UTM zone (1-60) or UPS (zone 0) on WGS84, with a fixed hemisphere.
//
// The frame keeps the hemisphere it was made with: a point on the other side
// of the equator gets the northing of this hemisphere's false northing (a
// negative northing in a northern frame, one above 10,000 km in a southern
// one), so a track crossing the equator stays continuous and the name stays.

#include "georef/GeographicCoordinateFrame.h"

class UtmFrame : public GeographicCoordinateFrame {
 public:
  // Zone 1-60; throws GeographicLib::GeographicErr for any other zone.
  UtmFrame(int zone, bool northern);
  // The standard UTM/UPS zone at the reference (lon, lat, h); logs INFO
  // "UtmZone: <zone><N|S>". Throws GeographicLib::GeographicErr for a latitude
  // outside -90 to 90.
  explicit UtmFrame(const Eigen::Vector3d& referenceGeodetic);

  // Forward conversion forced into the frame's zone; invalidPosition when the
  // point is more than 60 degrees of longitude from the zone or outside its
  // extended limits.
  Eigen::Vector3d toFrame(const Eigen::Vector3d& geodetic) const override;
  // unknownGeodeticPosition when the position is outside the zone's limits.
  Eigen::Vector3d toGeodetic(const Eigen::Vector3d& framePosition) const override;
  // "UTM zone <zone><N|S>".
  std::string getName() const override;
  // WGS 84 / UTM zone <zone><N|S> (EPSG 326<zone> or 327<zone>; UPS North or
  // South for zone 0).
  std::string getWkt() const override;

  int zone() const { return zone_; }
  bool isNorthern() const { return northern_; }

 private:
  int zone_;
  bool northern_;
};
