/*
 * Turns EXIF text and rational tags into boost ptimes, camera angles and GPS positions. The
 * date-time parsers split "YYYY:MM:DD HH:MM:SS" into fields and read each with a C-style
 * leading-number conversion. They then hand everything to makeTime, which checks the calendar and
 * builds the ptime as midnight plus a microsecond offset. The tag readers fetch text or rationals
 * through ExifReader and feed them to these parsers, taking the file date-time from IFD0 and the
 * others from the Exif IFD. readExifNavigationReading and readExifData gather the GPS time, the
 * angles and the position for their callers.
 */
#include "camera/ExifValues.h"

#include "camera/ExifReader.h"
#include "camera/GpsPositionCheck.h"
#include "camera/NavigationReading.h"
#include "core/DateTime.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <libexif/exif-tag.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using boost::posix_time::ptime;

// Splits at every `separator`; adjacent separators give empty fields.
std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator) {
  // Starts with one empty field, so an empty string yields one empty field and "a::b" split on ':'
  // yields "a", "" and "b".
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == separator)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// A C integer conversion ("7x" is 7, no number is 0), held to the range of
// int so that a huge field reads as a huge, still impossible, value.
int toInt(const std::string& text) {
  // A field of 99999999999 becomes INT_MAX, which isCalendarDate then rejects instead of the value
  // wrapping to something that might pass.
  return static_cast<int>(std::clamp<long long>(leadingInteger(text), INT_MIN, INT_MAX));
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool isCalendarDate(int year, int month, int day) {
  // Rejecting early also keeps the daysInMonth index below between 0 and 11.
  if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  static const int daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February 2024 gets 29 days and February 2023 gets 28, so "2023:02:29" fails here.
  const int last = daysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  return day <= last;
}

// The date at midnight plus the time of day; false for a date or a time that
// leaves the calendar, and for values no time can hold (non-finite or absurd
// seconds from a damaged tag).
bool makeTime(int year, int month, int day, int hours, int minutes, double seconds, ptime& time) {
  if (!isCalendarDate(year, month, day)) return false;
  // The 1e9-second bound keeps the whole-second count times a million well inside int64.
  if (!std::isfinite(seconds) || std::abs(seconds) > 1e9) return false;
  // Hours and minutes are checked as spans of seconds before they are widened into the int64
  // offset.
  if (!fitsCalendarSpan(hours * 3600.0) || !fitsCalendarSpan(minutes * 60.0)) return false;
  const double whole = std::trunc(seconds);
  // Truncated to microseconds, with a thousandth of a microsecond of slack
  // for the binary representation: 28 + 0.025 is 28.024999999999999 as a
  // double and would otherwise lose a microsecond.
  const double fraction = std::abs(seconds - whole) * 1e6;
  // The microseconds carry the sign of the seconds: -1.5 gives whole -1 and micro -500000, which
  // add to -1.5 s.
  const long long micro = static_cast<long long>(std::copysign(std::floor(fraction + 1e-3), seconds));
  constexpr int64_t perSecond = 1000000;
  const int64_t offset =
      (int64_t(hours) * 3600 + int64_t(minutes) * 60 + static_cast<int64_t>(whole)) * perSecond + micro;
  const ptime made = calendarTimeAfter(ptime(boost::gregorian::date(year, month, day)), offset);
  // `time` is written only on success, so a refused value leaves the caller's ptime as it was.
  if (made.is_special()) return false;
  time = made;
  return true;
}

bool parseDateTimeWithExtraSeconds(const std::string& text, double extraSeconds, ptime& time) {
  const std::vector<std::string> fields = splitKeepingEmpty(text, ' ');
  // Fields after the second are ignored. A double space makes fields[1] empty, and parseExifTime
  // then fails because it finds one field instead of three.
  if (fields.size() < 2) return false;
  int year = 0, month = 0, day = 0, hours = 0, minutes = 0;
  double seconds = 0;
  if (!parseExifDate(fields[0], year, month, day) || !parseExifTime(fields[1], hours, minutes, seconds))
    return false;
  // The sub-second part joins the seconds before truncation, so 28 plus 0.025 is rounded once, as
  // 28.025000 s.
  return makeTime(year, month, day, hours, minutes, seconds + extraSeconds, time);
}

bool getTaggedDateTime(const ExifReader& exif, int dateTag, int subSecondTag, ptime& time) {
  std::string text, subSecond;
  // The file's date-time is looked up in IFD0 and the original and digitized ones in the Exif IFD;
  // the sub-second tags are always looked up in the Exif IFD.
  if (!exif.getTextTag(dateTag == EXIF_TAG_DATE_TIME ? ExifReader::Ifd0 : ExifReader::ExifIfd, dateTag, text))
    return false;
  // A present sub-second tag is always used; without one the plain parse runs.
  if (exif.getTextTag(ExifReader::ExifIfd, subSecondTag, subSecond))
    return parseExifDateTimeSubSec(text, subSecond, time);
  return parseExifDateTime(text, time);
}

}  // namespace

bool parseExifDate(const std::string& text, int& year, int& month, int& day) {
  const std::vector<std::string> fields = splitKeepingEmpty(text, ':');
  // "2024:05:01:07" and "2024-05-01" fail here, but "::" passes as 0, 0, 0 and is left to the
  // calendar check.
  if (fields.size() != 3) return false;
  year = toInt(fields[0]);
  month = toInt(fields[1]);
  day = toInt(fields[2]);
  return true;
}

bool parseExifTime(const std::string& text, int& hours, int& minutes, double& seconds) {
  const std::vector<std::string> fields = splitKeepingEmpty(text, ':');
  if (fields.size() != 3) return false;
  hours = toInt(fields[0]);
  minutes = toInt(fields[1]);
  // Seconds keep their fraction: "07" gives 7.0 and "07.5" gives 7.5.
  seconds = leadingDouble(fields[2]);
  return true;
}

bool parseExifDateTime(const std::string& text, ptime& time) { return parseDateTimeWithExtraSeconds(text, 0, time); }

bool parseExifDateTimeSubSec(const std::string& text, const std::string& subSecond, ptime& time) {
  size_t begin = 0, end = subSecond.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(subSecond[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(subSecond[end - 1]))) --end;
  const std::string trimmed = subSecond.substr(begin, end - begin);
  const double value = leadingDouble(trimmed);
  // The digit count is taken after trimming, so " 25 " still adds 0.25 s.
  const double extra = value * std::pow(0.1, double(trimmed.size()));
  return parseDateTimeWithExtraSeconds(text, extra, time);
}

bool getExifDateTime(const ExifReader& exif, ptime& time) {
  return getTaggedDateTime(exif, EXIF_TAG_DATE_TIME, EXIF_TAG_SUB_SEC_TIME, time);
}

bool getExifDateTimeOriginal(const ExifReader& exif, ptime& time) {
  return getTaggedDateTime(exif, EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_SUB_SEC_TIME_ORIGINAL, time);
}

bool getExifDateTimeDigitized(const ExifReader& exif, ptime& time) {
  return getTaggedDateTime(exif, EXIF_TAG_DATE_TIME_DIGITIZED, EXIF_TAG_SUB_SEC_TIME_DIGITIZED, time);
}

bool getExifCameraTime(const ExifReader& exif, ptime& time) {
  // The first tag that parses wins and the later ones are not read; a digitized tag with an
  // all-zero date falls through to the original.
  return getExifDateTimeDigitized(exif, time) || getExifDateTimeOriginal(exif, time) || getExifDateTime(exif, time);
}

bool getExifGpsTime(const ExifReader& exif, ptime& time) {
  std::vector<ExifReader::Rational> hms;
  if (!exif.getRationalArray(ExifReader::GpsIfd, EXIF_TAG_GPS_TIME_STAMP, hms) || hms.size() != 3) return false;
  // A zero denominator (0/0 is written for "unknown") gives no time.
  for (const ExifReader::Rational& r : hms)
    if (r.second == 0) return false;
  // For 14/1, 30/1 and 1525/100 this gives 14, 30 and 15.25.
  const double h = double(hms[0].first) / double(hms[0].second);
  const double m = double(hms[1].first) / double(hms[1].second);
  const double s = double(hms[2].first) / double(hms[2].second);
  // Hours and minutes above a million are refused before the int casts; a huge seconds value is
  // left to makeTime.
  if (h > 1e6 || m > 1e6) return false;
  std::string dateText;
  int year = 0, month = 0, day = 0;
  if (!exif.getTextTag(ExifReader::GpsIfd, EXIF_TAG_GPS_DATE_STAMP, dateText) ||
      !parseExifDate(dateText, year, month, day))
    return false;
  // int() drops fractional hours and minutes, so 14.5/1 hours counts as 14.
  return makeTime(year, month, day, int(h), int(m), s, time);
}

bool getExifRollPitchYaw(const ExifReader& exif, Eigen::Vector3d& rollPitchYawDeg) {
  std::string bytes;
  if (!exif.getTextBytes(ExifReader::ExifIfd, EXIF_TAG_USER_COMMENT, bytes) || bytes.size() < 8) return false;
  // Only a UserComment whose 8-byte character-code header is "ASCII" followed by three NULs is
  // read; any other code leaves the text empty, and the function then returns false.
  const std::string text = bytes.compare(0, 8, std::string("ASCII\0\0\0", 8)) == 0 ? bytes.substr(8) : std::string();
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    // Commas and spaces both separate, and a run of them makes no empty token, so "r, 1.5" yields
    // "r" and "1.5".
    if (c == ',' || c == ' ') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);

  bool found[3] = {false, false, false};
  double angles[3] = {0, 0, 0};
  // Tokens pair up as key and value from the start; an odd trailing token is ignored, and a
  // repeated key overwrites the earlier angle.
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::string& key = tokens[i];
    if (key.size() != 1) continue;
    const char* keys = "rpy";
    const char* which = std::strchr(keys, std::tolower(static_cast<unsigned char>(key[0])));
    // strchr also matches the terminating NUL, so a NUL key would point at the end of "rpy"; the
    // *which test rejects it.
    if (!which || !*which) continue;
    // r, p and y map to indices 0, 1 and 2; the key is lowered first, so "Y" counts as yaw.
    const int index = int(which - keys);
    angles[index] = leadingDouble(tokens[i + 1]);
    found[index] = true;
  }
  if (!(found[0] && found[1] && found[2])) return false;
  rollPitchYawDeg = Eigen::Vector3d(angles[0], angles[1], angles[2]);
  return true;
}

bool getExifGpsPosition(const ExifReader& exif, Eigen::Vector3d& lonLatAlt) {
  double longitude = 0, latitude = 0, altitude = 0;
  if (!exif.getGpsLongitude(longitude) || !exif.getGpsLatitude(latitude) || !exif.getGpsAltitude(altitude))
    return false;
  const Eigen::Vector3d position(longitude, latitude, altitude);
  const std::string problem = gpsPositionProblem(position);
  if (!problem.empty()) {
    LOG_WARN("Skipping the EXIF GPS position of " << quotedPathForLog(exif.photo()) << ": " << problem);
    return false;
  }
  lonLatAlt = position;
  return true;
}

// The time and the orientation are tried first, so they are still stored when there is no usable
// position.
bool readExifNavigationReading(const ExifReader& exif, NavigationReading& reading) {
  bool any = false;
  ptime gpsTime;
  if (getExifGpsTime(exif, gpsTime)) {
    reading.gpsUtcTime = gpsTime;
    reading.hasGpsUtcTime = true;
    any = true;
  }
  Eigen::Vector3d angles;
  if (getExifRollPitchYaw(exif, angles)) {
    reading.orientationReading = angles;
    reading.hasOrientationReading = true;
    any = true;
  }
  Eigen::Vector3d position;
  if (getExifGpsPosition(exif, position)) {
    reading.gpsReading = position;
    reading.hasGpsReading = true;
    return true;
  }
  return any;
}

bool readExifData(const BPath& photo, Eigen::Vector3d& lonLatAlt, ptime& gpsTime, ptime& cameraTime) {
  // Both times are reset first so every return, including the early ones, leaves them defined.
  gpsTime = ptime(boost::posix_time::not_a_date_time);
  cameraTime = ptime(boost::posix_time::not_a_date_time);
  const ExifReader exif(photo);
  if (!exif.isValid()) {
    LOG_WARN("Can not read Exif data from " << quotedPathForLog(photo));
    return false;
  }
  ptime time;
  // The camera time is read before the position check, so it is set even when false follows for a
  // missing position; the GPS time is read only after a usable position.
  if (getExifDateTime(exif, time)) cameraTime = time;
  if (!getExifGpsPosition(exif, lonLatAlt)) return false;
  if (getExifGpsTime(exif, time)) gpsTime = time;
  return true;
}
