#pragma once
// The navigation log of GPS data: NavigationLog's arrays plus the coordinate
// frame of the positions and optional geodetic, heading, speed, ellipsoid
// height and UTC time arrays (the rules of NavigationLog.h apply to them).
//
// Unset values: -1000 for latitudes, longitudes, directions and ellipsoid
// heights, -1 for speeds, not-a-date-time for times.
//
// The frame may be absent (positions from easting and northing without a
// usable zone, or from a scene's cameras); getFrameName then gives "Unknown".
// A copy shares the frame object: frames never change after they are made.
//
// File form (".navcsv"): comma-separated text, each comma followed by a TAB,
// lines ending in CR LF, header
//   Filename, Easting, Northing, Msl_Elevation
//   [, PositionErrorX, PositionErrorY, PositionErrorZ], Nav_Zone
//   [, Longitude, Latitude][, Utc_Time][, Direction][, Speed]
//   [, Elipsoid_Elevation][, CPi, CRoll, CYaw]
// (optional groups only when the log holds those values). Numbers as "%.20g",
// times as "2015-Jun-01 10:20:30[.fffffff]", the file name in double quotes
// with an ampersand before every double quote or ampersand in it, missing
// values as empty fields.

#include "core/DateTime.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/NavigationLog.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <string>
#include <vector>

struct GpsTemplate;

inline constexpr double unsetNavigationValue = -1000.0;  // latitudes, longitudes, directions, ellipsoid heights
inline constexpr double unsetNavigationSpeed = -1.0;

class NavigationLogGps : public NavigationLog {
 public:
  // Reads a ".navcsv" file into this (new, empty) log. False, with a WARN or
  // ERROR line, when the file cannot be read, holds neither easting and
  // northing nor latitude and longitude columns, or the coordinate-frame
  // question (CoordinateFrameQuestion.h) is cancelled; the log is then left
  // empty. An entry whose position is not usable (camera/GpsPositionCheck.h)
  // keeps its place with the missing position, after a WARN; an automatic
  // UTM zone is the zone of the first entry a zone can hold.
  bool read(const BPath& path) override;
  // Writes the ".navcsv" file (replacing it only once complete). False, with
  // a WARN line, when it cannot be written; an old file then stays.
  bool write(const BPath& path) const override;

  void keepEntries(const std::vector<std::int32_t>& indices) override;
  void removeEntries(const std::vector<std::uint64_t>& indices) override;
  std::size_t addEntry(const Eigen::Vector3d& position, const BPath& fileName,
                       const Eigen::Vector3d& positionError) override;
  // joinLog when `other` is a NavigationLogGps, else false.
  bool join(const NavigationLog& other) override;

  // Appends the other log's entries (position, name, error, longitude,
  // latitude, direction, speed, time; not its ellipsoid heights and
  // rotations). Refused (WARN, false, no change) when the frame names differ
  // and this log has a frame; a frameless log takes the other's frame.
  bool joinLog(const NavigationLogGps& other);

  // The frame's name, or "Unknown" without a frame.
  std::string getFrameName() const;
  bool hasLonLat() const { return !longitudes.empty() && !latitudes.empty(); }
  // (longitude, latitude, height) of entry i: -1000 for an absent array; the
  // height is the position's z, or 0 when the position is missing.
  Eigen::Vector3d getLonLatHeight(std::size_t i) const;

  // Lazy setters: an unset value on a log without the array creates nothing.
  void setLongitude(std::size_t i, double longitude);
  void setLatitude(std::size_t i, double latitude);
  void setDirection(std::size_t i, double directionDeg);
  void setSpeed(std::size_t i, double speed);
  void setEllipsoidElevation(std::size_t i, double heightM);
  void setUtcTime(std::size_t i, const boost::posix_time::ptime& time);

  // Mean of the present positions, x and y rounded to whole units (halves
  // upward), z 0; (0, 0, 0) when no position is present.
  Eigen::Vector3d meanPosition() const;

  // Every present position p becomes offset + newFrame.toFrame(frame.toGeodetic(p));
  // a position the old frame cannot convert becomes missing. False without a frame
  // or new frame; true without change (INFO) when newFrame is this log's frame.
  bool convertToFrame(const GeographicCoordinateFramePtr& newFrame, const Eigen::Vector3d& offset);
  // Into a LocalCartesianFrame around `origin` (in the current frame), each
  // position becoming origin + its east-north-up coordinates. False without a
  // frame; true without change when the frame is already local cartesian.
  bool convertToLocalCartesian(const Eigen::Vector3d& origin);

  // Replaces the log by one entry per photo from the photos' EXIF GPS data:
  // position in the log's frame, else the frame named `frameName` (asked
  // through CoordinateFrameQuestion.h when empty; an automatic UTM zone is
  // fixed by the first photo with GPS that a zone can hold; a position
  // readExifData refuses is no GPS), "<folder>/<file>" as name, longitude and latitude
  // (-1000 without GPS) and the GPS time, else the camera time corrected by
  // the mean camera-clock offset of the photos with GPS. False when `convert`
  // is false, no photo has GPS, or the question is cancelled (log then empty).
  bool readFromExif(const std::vector<BPath>& photos, std::string frameName, bool convert);

  // Appends the rows of a position table read through a template: file
  // names, positions, latitudes and longitudes, position errors and times
  // (the reader's result; on failure nothing changes). A log without entries
  // takes the table's frame; a log with entries joins the rows (joinLog), so
  // the frames must agree.
  bool importCsv(const BPath& path, const GpsTemplate& gpsTemplate);

  GeographicCoordinateFramePtr frame;
  std::vector<double> latitudes;            // degrees
  std::vector<double> longitudes;           // degrees
  std::vector<double> directions;           // heading, degrees
  std::vector<double> speeds;
  std::vector<double> ellipsoidElevations;  // metres above the ellipsoid
  std::vector<boost::posix_time::ptime> utcTimes;
};

// The roll/pitch/yaw angles of a navigation log as a rotation. No such
// conversion is defined for navigation logs: always the identity.
Eigen::Matrix3d rollPitchYawToRotation(double roll, double pitch, double yaw);
