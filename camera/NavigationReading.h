#pragma once
// The navigation prior of one photo, from GPS, a navigation log or the photo's
// EXIF data. Each value is meaningful only while its flag is set.
//
// Binary record (inside the camera records of the scene file, version v):
// per value in the order below, its flag byte (0/1), then the value when the
// flag is set -- 3 doubles, 3 doubles, a 3x3 matrix row by row, a double,
// roll/pitch/yaw (v >= 9; only the yaw below), a double and a 64-bit
// date-time. Nothing is stored below version 3. An empty reading is 7 bytes.

#include "core/DateTime.h"

#include <Eigen/Core>

class BufferedFileReader;
class BufferedFileWriter;

struct NavigationReading {
  Eigen::Vector3d gpsReading = Eigen::Vector3d::Zero();          // longitude, latitude (deg), elevation (m)
  Eigen::Vector3d accuracy = Eigen::Vector3d::Zero();            // x, y, z standard deviation (m)
  Eigen::Matrix3d initRotation = Eigen::Matrix3d::Identity();    // orientation of the photo
  double speed = 0;
  Eigen::Vector3d orientationReading = Eigen::Vector3d::Zero();  // roll, pitch, yaw (deg); yaw 0 = north, clockwise
  double ellipsoidElevation = 0;                                  // height above the ellipsoid (m)
  boost::posix_time::ptime gpsUtcTime = invalidTime;

  bool hasGpsReading = false;
  bool hasAccuracy = false;
  bool hasInitRotation = false;
  bool hasSpeed = false;
  bool hasOrientationReading = false;
  bool hasEllipsoidElevation = false;
  bool hasGpsUtcTime = false;

  // The unit heading in the horizontal plane from the yaw: (cos a, sin a, 0),
  // a = 90 deg - yaw; yaw 0 gives (0, 1, 0) (north), 90 gives (1, 0, 0) (east).
  // Does not test the flag.
  Eigen::Vector3d getHeadingDirection() const;

  // Reads every item of the version, also after one came up short; true only
  // when all were complete. Logs nothing: after false the fields are unreliable.
  bool read(BufferedFileReader& reader, int version);
  // Failures show in the writer's error flag.
  void write(BufferedFileWriter& writer, int version) const;
};
