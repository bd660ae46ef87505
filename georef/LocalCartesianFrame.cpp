/*
 * Implements a local east-north-up frame on top of GeographicLib's LocalCartesian. The constructor
 * turns the origin's height above the geoid into a height above the ellipsoid with the current
 * geoid model, and builds the projection from that. toFrame and toGeodetic make the same height
 * conversion on the way in and out, and map the two sentinel positions onto each other. A thrown
 * exception or a non-finite result also becomes a sentinel. The name written by getName is read
 * back by parseLocalCartesianOrigin. The array helper skips the geoid and works with ellipsoidal
 * heights only.
 */
#include "georef/LocalCartesianFrame.h"

#include "core/LeadingNumber.h"
#include "core/StringConversions.h"
#include "georef/CurrentGeoidModel.h"

#include <QString>

#include <exception>
#include <vector>

LocalCartesianFrame::LocalCartesianFrame(const Eigen::Vector3d& originGeodetic)
    : originEllipsoidal_(originGeodetic.x(), originGeodetic.y(),
                         currentGeoidModel().geoidToEllipsoidHeight(originGeodetic)),
      projection_(originEllipsoidal_.y(), originEllipsoidal_.x(), originEllipsoidal_.z()) {}

LocalCartesianFrame::LocalCartesianFrame(const std::string& name)
    : LocalCartesianFrame(parseLocalCartesianOrigin(name)) {}

Eigen::Vector3d LocalCartesianFrame::toFrame(const Eigen::Vector3d& geodetic) const {
  // Checked first so that the sentinel never reaches the projection.
  if (geodetic == unknownGeodeticPosition) return invalidPosition;
  try {
    // The projection works with ellipsoidal heights, so the geoid separation at this position is
    // added before Forward.
    const double h = currentGeoidModel().geoidToEllipsoidHeight(geodetic);
    double x = 0, y = 0, z = 0;
    projection_.Forward(geodetic.y(), geodetic.x(), h, x, y, z);
    const Eigen::Vector3d q(x, y, z);
    // A non-finite result, for example from a NaN input, is reported as invalidPosition rather
    // than passed on.
    return q.allFinite() ? q : invalidPosition;
  } catch (const std::exception&) {
    return invalidPosition;
  }
}

Eigen::Vector3d LocalCartesianFrame::toGeodetic(const Eigen::Vector3d& framePosition) const {
  if (framePosition == invalidPosition) return unknownGeodeticPosition;
  try {
    double lat = 0, lon = 0, h = 0;
    projection_.Reverse(framePosition.x(), framePosition.y(), framePosition.z(), lat, lon, h);
    // The height is turned back into a height above the geoid at the latitude and longitude just
    // computed.
    const Eigen::Vector3d p(lon, lat, currentGeoidModel().ellipsoidToGeoidHeight({lon, lat, h}));
    return p.allFinite() ? p : unknownGeodeticPosition;
  } catch (const std::exception&) {
    return unknownGeodeticPosition;
  }
}

Eigen::Vector3d LocalCartesianFrame::originEllipsoidal() const { return originEllipsoidal_; }

std::string LocalCartesianFrame::getName() const {
  const Eigen::Vector3d origin = originEllipsoidal();
  // The name stores the height above the geoid because the constructor from a name treats its
  // third number that way. The same origin comes back only while the same geoid model is current.
  const double heightAboveGeoid = currentGeoidModel().ellipsoidToGeoidHeight(origin);
  return "Local Cartesian " + doubleToString(origin.x(), 18) + " " + doubleToString(origin.y(), 18) + " " +
         doubleToString(heightAboveGeoid, 18);
}

Eigen::Vector3d parseLocalCartesianOrigin(const std::string& name) {
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  while (true) {
    const std::string::size_type blank = name.find(' ', begin);
    // A run of two blanks gives an empty part, so "Local  Cartesian 1 2 3" splits into 6 parts and
    // is rejected. "Local Cartesian 10 50 100" gives 5 parts and (10, 50, 100).
    parts.push_back(name.substr(begin, blank == std::string::npos ? std::string::npos : blank - begin));
    if (blank == std::string::npos) break;
    begin = blank + 1;
  }
  if (parts.size() != 5 ||
      QString::fromStdString(parts[0]).compare("Local", Qt::CaseInsensitive) != 0 ||
      QString::fromStdString(parts[1]).compare("Cartesian", Qt::CaseInsensitive) != 0)
    return unknownGeodeticPosition;
  return {leadingDouble(parts[2]), leadingDouble(parts[3]), leadingDouble(parts[4])};
}

void geodeticToLocalCartesianArrays(int count, double* longitudes, double* latitudes, double* heights,
                                    const Eigen::Vector3d& originEllipsoidal, const Eigen::Vector3d& offset) {
  if (count <= 0) return;
  // The projection is built once per call, and the origin is used as given, already ellipsoidal.
  const GeographicLib::LocalCartesian projection(originEllipsoidal.y(), originEllipsoidal.x(),
                                                 originEllipsoidal.z());
  for (int i = 0; i < count; ++i) {
    double x = 0, y = 0, z = 0;
    // Each index is read in full by Forward before its three slots are overwritten, so converting
    // in place does not mix values between rows.
    projection.Forward(latitudes[i], longitudes[i], heights[i], x, y, z);
    longitudes[i] = x + offset.x();
    latitudes[i] = y + offset.y();
    heights[i] = z + offset.z();
  }
}
