#pragma once
// Date-times, GPS time, camera angles and navigation readings from a photo's
// EXIF block, and the one-call reader of the GPS imports.
//
// Date-times are UTC-agnostic boost ptimes with microsecond resolution; a
// date outside the calendar (day 1-31 within its month, month 1-12, year
// 1400-9999), such as the all-zero date of a camera whose clock was never
// set, makes every date-time function return false, and so does a time of
// day that carries the date-time out of the calendar (hour 2147483647). The
// numbers are read with '.' as the decimal point whatever the process locale.

#include "core/BPath.h"

#include <Eigen/Core>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

class ExifReader;
struct NavigationReading;

// "YYYY:MM:DD": exactly three colon-separated fields, each a C integer
// conversion (a non-numeric field gives 0).
bool parseExifDate(const std::string& text, int& year, int& month, int& day);
// "HH:MM:SS[.fraction]": three colon-separated fields; seconds may have a fraction.
bool parseExifTime(const std::string& text, int& hours, int& minutes, double& seconds);
// "YYYY:MM:DD HH:MM:SS"; the seconds' fraction is truncated to microseconds.
bool parseExifDateTime(const std::string& text, boost::posix_time::ptime& time);
// As parseExifDateTime, the seconds first increased by the sub-second text v
// of n digits as v x 0.1^n ("25" adds 0.25 s, "025" 0.025 s, "" nothing).
bool parseExifDateTimeSubSec(const std::string& text, const std::string& subSecond,
                             boost::posix_time::ptime& time);

bool getExifDateTime(const ExifReader& exif, boost::posix_time::ptime& time);           // 306 + 37520
bool getExifDateTimeOriginal(const ExifReader& exif, boost::posix_time::ptime& time);   // 36867 + 37521
bool getExifDateTimeDigitized(const ExifReader& exif, boost::posix_time::ptime& time);  // 36868 + 37522
// Digitized, else original, else the file's date-time.
bool getExifCameraTime(const ExifReader& exif, boost::posix_time::ptime& time);
// GPSDateStamp plus GPSTimeStamp (three rationals), UTC.
bool getExifGpsTime(const ExifReader& exif, boost::posix_time::ptime& time);

// Roll, pitch and yaw (degrees) from an "ASCII" UserComment such as
// "r, 1.5, p, -2.25, y, 187"; true only when all three were found.
bool getExifRollPitchYaw(const ExifReader& exif, Eigen::Vector3d& rollPitchYawDeg);

// The GPS position (longitude, latitude, altitude) when the photo has all
// three and they are usable (camera/GpsPositionCheck.h); a position that is
// not is refused with WARN "Skipping the EXIF GPS position of <photo>:
// <problem>".
bool getExifGpsPosition(const ExifReader& exif, Eigen::Vector3d& lonLatAlt);

// Sets the GPS time, the orientation and the GPS reading (getExifGpsPosition)
// of `reading`, each with its flag; touches nothing else. True when the GPS
// reading was set, or else when the time or the orientation was.
bool readExifNavigationReading(const ExifReader& exif, NavigationReading& reading);

// The GPS imports' reader: longitude, latitude, altitude, the GPS time and
// the file's date-time (tag 306 only); the times are not-a-date-time when
// absent. False (after a WARN line for a photo without EXIF) when the photo
// has no EXIF block or no complete and usable GPS position (getExifGpsPosition).
bool readExifData(const BPath& photo, Eigen::Vector3d& lonLatAlt, boost::posix_time::ptime& gpsTime,
                  boost::posix_time::ptime& cameraTime);
