// The GPS track files of GpsArray: NMEA logs with the receiver's binary
// trigger events (read), RTK ".pos" files (read and written) and the EXIF GPS
// CSV file (written).

#include "georef/GpsArray.h"

#include "camera/GpsPositionCheck.h"
#include "core/BufferedFileReader.h"
#include "core/CsvFile.h"
#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/StringConversions.h"
#include "georef/GpsMessages.h"
#include "georef/NmeaParser.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <map>
#include <new>
#include <sstream>

using boost::posix_time::ptime;

namespace {

// Splits at every separator character, keeping empty parts: "a,,b" on "," gives {"a", "", "b"}, a
// trailing separator adds an empty last part and empty text gives one empty part.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (true) {
    const size_t at = text.find_first_of(separators, begin);
    parts.push_back(text.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
    if (at == std::string::npos) break;
    begin = at + 1;
  }
  return parts;
}

// The time of a ".pos" line from the parts of its time field (year, month,
// day, hours, minutes, seconds); not-a-date-time when the numbers make no
// time of the calendar (years 1400-9999). Impossible days of a month (31
// February) raise the date library's range error.
ptime posLineTime(const std::vector<std::string>& parts) {
  const long long year = leadingInteger(parts[0]), month = leadingInteger(parts[1]), day = leadingInteger(parts[2]);
  // Coarse range checks come before the date is built, so only a day that the month lacks can
  // reach the date library's exception.
  if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
    return ptime(boost::posix_time::not_a_date_time);
  const boost::gregorian::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                    static_cast<unsigned short>(day));
  const long long hours = leadingInteger(parts[3]), minutes = leadingInteger(parts[4]);
  const double seconds = leadingDouble(parts[5]);
  // Each term is checked on its own before the sum below, which is formed in 64-bit integer
  // microseconds.
  if (!fitsCalendarSpan(hours * 3600.0) || !fitsCalendarSpan(minutes * 60.0) || !fitsCalendarSpan(seconds))
    return ptime(boost::posix_time::not_a_date_time);
  // Example: 12, 30 and 15.5 give (43200 + 1800) * 1000000 + 15500000 = 45015500000 microseconds
  // after midnight of the date.
  return calendarTimeAfter(ptime(date), (hours * 3600 + minutes * 60) * 1000000 + std::llround(seconds * 1e6));
}

// "yyyy/mm/dd hh:mm:ss[.ffffff]"
std::string posTime(const ptime& t) {
  const auto d = t.date();
  const auto tod = t.time_of_day();
  char text[64];
  std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", static_cast<int>(d.year()),
                static_cast<int>(d.month()), static_cast<int>(d.day()), static_cast<int>(tod.hours()),
                static_cast<int>(tod.minutes()), static_cast<int>(tod.seconds()));
  std::string out = text;
  // A whole second gets no fraction; otherwise the fractional count is printed six digits wide, so
  // 0.25 s at microsecond resolution becomes ".250000".
  if (tod.fractional_seconds() != 0) {
    std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(tod.fractional_seconds()));
    out += text;
  }
  return out;
}

bool writeGpsLogText(const BPath& path, const std::string& text) {
  // The whole text is written in one call from a byte-buffer copy.
  return writeFileBytes(path.string(), ByteBuffer(text.begin(), text.end()));
}

}  // namespace

// Fixes gather in a local vector and join the array only at the end, so a failed open or an
// allocation failure caught below leaves the array unchanged.
bool GpsArray::loadNmea(const BPath& path, std::function<ptime()> clock) try {
  if (refuseNonRegularFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  NmeaParser parser(std::move(clock));
  std::map<std::string, int> counts;
  std::vector<GpsFix> read;
  std::string message;
  ptime receivedAt;
  size_t messageNumber = 0;
  size_t skippedFixes = 0;
  std::string firstSkippedFix;
  BinHeaderRefusals refusals;
  while (in.peek() != std::char_traits<char>::eof()) {
    const GpsMessageRead result = readGpsMessage(in, nullptr, message, receivedAt);
    // messageNumber counts every read attempt, refused ones included, so warnings can name the
    // message.
    ++messageNumber;
    if (result == GpsMessageRead::Refused) refusals.refused(message);
    // Refused and unreadable messages add no fix.
    if (result != GpsMessageRead::Read) continue;
    if (message.compare(0, 4, "$BIN") == 0) {
      refusals.inStep();
      // Only the trigger marks taken count; a block that fails its check says
      // so itself, and a skipped mark gets its own WARN.
      const std::optional<Bin1Message> event = getBin1Message(message);
      if (!event) continue;
      const ptime time = gpsWeekTimeToUtc(event->gpsWeek, event->secondsOfWeek, 16.0);
      const std::string problem = triggerMarkProblem(*event, time);
      if (!problem.empty()) {
        LOG_WARN("Skipping NMEA message " << messageNumber << ", a trigger mark at "
                                          << boost::posix_time::to_simple_string(time) << ": " << problem);
        continue;
      }
      GpsFix fix;
      // The reading's height subtracts the separation from the most recently parsed GGA sentence,
      // while the raw event height is kept as the ellipsoid elevation.
      fix.reading.gpsReading = {event->longitudeDeg, event->latitudeDeg,
                                event->heightM - parser.info().geoidSeparation + 0.01};
      fix.reading.hasGpsReading = true;
      fix.reading.ellipsoidElevation = event->heightM;
      fix.reading.hasEllipsoidElevation = true;
      fix.reading.gpsUtcTime = time;
      fix.reading.hasGpsUtcTime = true;
      // Later GGA sentences carry only a time of day: they fall on this date.
      parser.info().utc.year = static_cast<int>(time.date().year()) - 1900;
      parser.info().utc.mon = static_cast<int>(time.date().month()) - 1;
      parser.info().utc.day = static_cast<int>(time.date().day());
      fix.triggered = true;
      read.push_back(fix);
      ++counts["bin1"];
      continue;
    }
    // Messages the parser cannot take are dropped; any sentence it takes, GGA or not, updates the
    // parser's info before the GGA test.
    if (parser.parse(message) < 1) continue;
    refusals.inStep();
    if (message.compare(0, 6, "$GPGGA") != 0) continue;
    const NmeaInfo& info = parser.info();
    ptime time;
    try {
      // An impossible date in the parser's info throws; only that message is skipped.
      time = nmeaTimeToPtime(info.utc);
    } catch (const std::exception&) {
      LOG_WARN("Skipping NMEA message " << messageNumber << " with an impossible date: " << message.substr(0, message.find_first_of("\r\n")));
      continue;
    }
    // NMEA gives latitude and longitude as degrees and minutes; both are converted to decimal
    // degrees, longitude first.
    const Eigen::Vector3d position(nmeaDegreesMinutesToDegrees(info.lon), nmeaDegreesMinutesToDegrees(info.lat),
                                   info.elv);
    const std::string problem = gpsPositionProblem(position);
    if (!problem.empty()) {
      // A receiver sends GGA sentences without a fix every second until it has
      // one: they are told in one line at the end, not one line each.
      if (skippedFixes++ == 0) firstSkippedFix = "message " + std::to_string(messageNumber) + ", " + problem;
      continue;
    }
    ++counts["GPGGA"];
    GpsFix fix;
    fix.reading.gpsReading = position;
    fix.reading.hasGpsReading = true;
    // GGA altitude is above mean sea level, so adding the geoid separation gives the ellipsoidal
    // height.
    fix.reading.ellipsoidElevation = info.elv + info.geoidSeparation;
    fix.reading.hasEllipsoidElevation = true;
    fix.reading.speed = info.speed;
    fix.reading.hasSpeed = true;
    // Only the heading is known; it goes in the third component.
    fix.reading.orientationReading = {0.0, 0.0, info.direction};
    fix.reading.hasOrientationReading = true;
    fix.reading.gpsUtcTime = time;
    fix.reading.hasGpsUtcTime = true;
    read.push_back(fix);
  }
  // std::map orders the INFO lines by key, so "GPGGA" comes before "bin1".
  for (const auto& [key, count] : counts) LOG_INFO(key << ": " << count << " entries");
  if (skippedFixes > 0)
    LOG_WARN("Skipped " << skippedFixes << " GPGGA sentences without a usable position (the first: "
                        << firstSkippedFix << ")");
  fixes.insert(fixes.end(), read.begin(), read.end());
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}

// Same pattern as loadNmea: lines collect locally and join the array only once the whole file is
// read.
bool GpsArray::loadPos(const BPath& path) try {
  BufferedFileReader reader(path);
  if (!reader.isOpen()) return false;
  std::vector<GpsFix> read;
  size_t lineNumber = 0;
  std::string line;
  while (reader.readLine(line)) {
    ++lineNumber;
    // '%' lines are headers or comments, as savePos writes its column header.
    if (line.empty() || line[0] == '%') continue;
    const std::vector<std::string> fields = splitAt(line, ",");
    // Lines with fewer than four comma fields are skipped without a warning.
    if (fields.size() < 4) continue;
    GpsFix fix;
    // The time field splits on '/', ' ' and ':' into year, month, day, hours, minutes and seconds;
    // fewer than six parts leaves the fix without a time but still reads its position.
    const std::vector<std::string> parts = splitAt(fields[0], "/ :");
    if (parts.size() >= 6) {
      try {
        fix.reading.gpsUtcTime = posLineTime(parts);
      } catch (const std::exception&) {
        fix.reading.gpsUtcTime = ptime(boost::posix_time::not_a_date_time);
      }
      if (fix.reading.gpsUtcTime.is_special()) {
        LOG_WARN("Skipping line " << lineNumber << " with an impossible date: " << line);
        continue;
      }
      fix.reading.hasGpsUtcTime = true;
    }
    const auto isBlank = [](const std::string& field) {
      return field.find_first_not_of(" \t\r") == std::string::npos;
    };
    if (isBlank(fields[1]) && isBlank(fields[2]) && isBlank(fields[3])) {
      read.push_back(fix);  // as savePos writes a fix without a position
      continue;
    }
    // Field 1 is latitude and field 2 longitude; the position is stored longitude first, with
    // height from field 3.
    const Eigen::Vector3d position(leadingDouble(fields[2]), leadingDouble(fields[1]), leadingDouble(fields[3]));
    const std::string problem = gpsPositionProblem(position);
    if (!problem.empty()) {
      LOG_WARN("Skipping line " << lineNumber << ", " << problem << ": " << line);
      continue;
    }
    fix.reading.gpsReading = position;
    fix.reading.hasGpsReading = true;
    read.push_back(fix);
  }
  fixes.insert(fixes.end(), read.begin(), read.end());
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}

bool GpsArray::savePos(const BPath& path) const {
  std::ostringstream out;
  out.imbue(std::locale::classic());  // the accuracies: '.' as the decimal point in any process locale
  out << "%  GPST                , latitude(deg),longitude(deg), height(m),  Q, ns,  sdn(m),  sde(m),  sdu(m)\n";
  for (const GpsFix& f : fixes) {
    // A flagged time that holds no date-time of the calendar is written as no time.
    if (f.hasTime() && isCalendarTime(f.reading.gpsUtcTime)) out << posTime(f.reading.gpsUtcTime) << ", ";
    else out << " ,";
    if (f.hasPosition()) {
      const Eigen::Vector3d& p = f.reading.gpsReading;
      out << doubleToString(p.y(), 12) << ", " << doubleToString(p.x(), 12) << ", " << doubleToString(p.z(), 12)
          << ", ";
    } else {
      out << " , , ,";
    }
    // The Q and ns columns are always left empty.
    out << " , ,";
    if (f.reading.hasAccuracy) {
      const Eigen::Vector3d& a = f.reading.accuracy;
      // The three accuracy components fill the sdn, sde and sdu columns in x, y, z order.
      out << a.x() << ", " << a.y() << ", " << a.z() << ", ";
    } else {
      out << " , , ,";
    }
    out << "\n";
  }
  return writeGpsLogText(path, out.str());
}

bool GpsArray::saveExifGpsCsv(const BPath& path) const {
  std::ostringstream out;
  out << "Filename, latitude, longitude, Elevation(m), UtcTime\n";
  for (const GpsFix& f : fixes) {
    // Every row starts with the label, so rows without a position or time still name their photo.
    out << quoteCsvField(f.label);
    if (f.hasPosition()) {
      const Eigen::Vector3d& p = f.reading.gpsReading;
      out << ", " << doubleToString(p.y(), 12) << ", " << doubleToString(p.x(), 12) << ", " << doubleToString(p.z(), 3);
    } else {
      // Three commas keep the position columns empty.
      out << ",,,";
    }
    // A time beyond the calendar cannot be taken apart: it is written as none.
    const ptime& time = f.reading.gpsUtcTime;
    // An untimed fix writes only the comma, leaving UtcTime empty.
    if (f.hasTime()) out << ", " << boost::posix_time::to_simple_string(isCalendarTime(time) ? time : invalidTime);
    else out << ",";
    out << "\n";
  }
  return writeGpsLogText(path, out.str());
}
