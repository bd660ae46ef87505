/*
 * Reads a delimited table with CsvFile and interprets its columns as a GpsTemplate names them.
 * readCsvWithTemplate reads the table and hands it to interpret, which fills photo names, labels
 * and times, then positions through readWgs84 or readLocalProjection, then pads photo names and
 * accuracies to the number of positions. Any exception raised during interpretation becomes false.
 * Angles pass through readAngles, which folds minute and second columns into degrees. Times pass
 * through timeFromText, whose offset forms count from a 1980-01-01 base and are checked against
 * the calendar's span before they are turned into a time.
 */
#include "georef/CsvTemplateImport.h"

#include "camera/GpsPositionCheck.h"
#include "core/CsvFile.h"
#include "core/DateTime.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "georef/CoordinateFrameFactory.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <exception>
#include <locale>
#include <sstream>

using boost::posix_time::ptime;

namespace {

constexpr double kFeetToMetres = 0.3048;

const ptime& timeBase() {
  static const ptime base(boost::gregorian::date(1980, 1, 1));
  return base;
}

// Whole microseconds of `seconds` (within the calendar's span), truncated;
// rounding to the nanosecond first keeps a decimal fraction such as 1.005 s
// from losing a microsecond to binary rounding.
int64_t truncatedMicroseconds(double seconds) {
  // For 1.005 s the product 1.005 * 1e9 rounds to 1005000000 ns, and dividing by 1e3 gives exactly
  // 1005000 µs; truncating 1.005 * 1e6 directly could give 1004999.
  return static_cast<int64_t>(std::trunc(std::round(seconds * 1e9) / 1e3));
}

// 1980-01-01 plus whole hours, whole minutes, seconds and microseconds;
// not-a-date-time when a part is no number of the calendar's span or the sum
// leaves the calendar, so that no table value overflows a time.
ptime timeAfterBase(double hours, double minutes, double seconds, int64_t microseconds = 0) {
  // Hours and minutes lose their fractions before anything else, so 1.9 hours counts as 1 hour;
  // only the seconds keep a fraction.
  const double wholeHours = std::trunc(hours), wholeMinutes = std::trunc(minutes);
  if (!fitsCalendarSpan(wholeHours * 3600) || !fitsCalendarSpan(wholeMinutes * 60) || !fitsCalendarSpan(seconds))
    return ptime(boost::posix_time::not_a_date_time);
  // Example: 2 h, 30 min and 1.5 s give (7200 + 1800) * 1000000 + 1500000 = 9001500000 µs after
  // the base.
  const int64_t offset = (int64_t(wholeHours) * 3600 + int64_t(wholeMinutes) * 60) * 1000000 +
                         truncatedMicroseconds(seconds) + microseconds;
  return calendarTimeAfter(timeBase(), offset);
}

// The forms of seconds and of HH:MM:SS give the time from 0 (the base) for a
// value that makes no time.
ptime orTimeBase(const ptime& time) { return time.is_special() ? timeBase() : time; }

// Formats: 0 is the full date-time, 1 is HMMSSmm, 2 is seconds after the base, 3 is
// colon-separated hours, minutes and seconds; any other number gives not-a-date-time.
ptime timeFromText(const std::string& text, int format) {
  switch (format) {
    case 0: return parseTimeStamp(text);
    case 1: return parseHmmssmm(text);
    case 2: return orTimeBase(timeAfterBase(0, 0, leadingDouble(text)));
    case 3: {
      std::vector<std::string> parts;
      // Splits at every colon and keeps empty pieces, so "1:30" gives hours 1, minutes 30 and
      // seconds 0, and text without a colon gives only hours.
      size_t begin = 0;
      while (true) {
        const size_t colon = text.find(':', begin);
        parts.push_back(text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
        if (colon == std::string::npos) break;
        begin = colon + 1;
      }
      const double hours = parts.size() > 0 ? leadingDouble(parts[0]) : 0;
      const double minutes = parts.size() > 1 ? leadingDouble(parts[1]) : 0;
      const double seconds = parts.size() > 2 ? leadingDouble(parts[2]) : 0;
      return orTimeBase(timeAfterBase(hours, minutes, seconds));
    }
    default: return ptime(boost::posix_time::not_a_date_time);
  }
}

enum class AngleForm { Degrees, DegreesMinutes, DegreesMinutesSeconds, Unknown };

// Only these exact texts match; any other spelling gives Unknown, which the readers treat as a
// failed column.
AngleForm angleForm(const std::string& type) {
  if (type == "Degrees") return AngleForm::Degrees;
  if (type == "Degrees, minutes") return AngleForm::DegreesMinutes;
  if (type == "Degrees, minutes, seconds") return AngleForm::DegreesMinutesSeconds;
  return AngleForm::Unknown;
}

// Reads an angle column with its minute and second columns. Minutes and
// seconds take the sign of the degrees, "-0" included, so -41 30' is -41.5.
// `name` names the column in the ERROR lines ("latitude_column").
bool readAngles(const CsvFile& table, const std::string& column, AngleForm form, bool negate, const char* name,
                std::vector<double>& out) {
  const int index = table.findColumn(column);
  std::vector<std::string> degreeTexts;
  if (!table.getColumn(index, degreeTexts, std::string())) {
    LOG_ERROR(name);
    return false;
  }
  out.clear();
  std::vector<bool> negative;
  for (const std::string& text : degreeTexts) {
    out.push_back(leadingDouble(text));
    // The sign is taken from the first non-blank character rather than from the value, because a
    // degree value of -0 compares equal to 0 and would otherwise lose the sign of "-0 30".
    const size_t firstNonBlank = text.find_first_not_of(" \t");
    negative.push_back(firstNonBlank != std::string::npos && text[firstNonBlank] == '-');
  }
  bool ok = true;
  // The minute and second columns are the ones directly after the degree column: index + 1 for
  // minutes, index + 2 for seconds.
  const int parts = form == AngleForm::DegreesMinutes ? 1 : form == AngleForm::DegreesMinutesSeconds ? 2 : 0;
  for (int part = 1; part <= parts; ++part) {
    std::vector<double> values;
    if (!table.getColumn(index + part, values, 0.0)) {
      LOG_ERROR(name << "+" << part);
      ok = false;
      // A missing minute column stops the loop, so the seconds are not read either, and the
      // degrees keep only what was already added.
      break;
    }
    const double divisor = part == 1 ? 60.0 : 3600.0;
    for (size_t i = 0; i < out.size() && i < values.size(); ++i)
      out[i] += (negative[i] ? -values[i] : values[i]) / divisor;
  }
  // The direction flips the whole value after the parts are summed, so a written -41 with "South"
  // becomes +41.
  if (negate)
    for (double& v : out) v = -v;
  return ok;
}

bool readWgs84(const BPath& path, const CsvFile& table, const GpsTemplate& t, const CsvTemplateOutputs& o) {
  bool ok = true;
  std::vector<double> latitudes, longitudes, elevations;
  const AngleForm latForm = angleForm(t.latitudeType);
  // An Unknown latitude form leaves the latitudes empty, which also trips the length check below.
  if (latForm == AngleForm::Unknown) ok = false;
  else if (!readAngles(table, t.latitudeColumn, latForm, t.latitudeDirection == "South", "latitude_column", latitudes))
    ok = false;
  const AngleForm lonForm = angleForm(t.longitudeType);
  if (lonForm == AngleForm::Unknown) ok = false;
  else if (!readAngles(table, t.longitudeColumn, lonForm, t.longitudeDirection == "West", "longitude_column", longitudes))
    ok = false;
  if (!table.getColumn(table.findColumn(t.wgs84VerticalColumn), elevations, 0.0)) {
    LOG_ERROR("vertical_column");
    ok = false;
  } else if (t.wgs84VerticalUnit == "Feet") {
    for (double& e : elevations) e *= kFeetToMetres;
  }
  // Longitudes and elevations may be longer than the latitudes; their extra rows are ignored. On
  // this early return the frame output is left untouched.
  if (latitudes.empty() || longitudes.size() < latitudes.size() || elevations.size() < latitudes.size()) {
    LOG_ERROR("lon, lat, vertical different lengths. " << longitudes.size() << ", " << latitudes.size() << ", "
                                                       << elevations.size());
    return false;
  }
  std::vector<Eigen::Vector3d> rows;
  for (size_t i = 0; i < latitudes.size(); ++i) rows.emplace_back(longitudes[i], latitudes[i], elevations[i]);
  // "UTM (automatic zone)" takes the zone of the first row a zone can hold.
  *o.frame = createCoordinateFrameNear(t.convertTo, frameReferencePosition(rows).value_or(rows.front()));
  for (size_t i = 0; i < rows.size(); ++i) {
    if (o.latitudes) o.latitudes->push_back(latitudes[i]);
    if (o.longitudes) o.longitudes->push_back(longitudes[i]);
    if (o.elevations) o.elevations->push_back(elevations[i]);
    const std::string problem = gpsPositionProblem(rows[i]);
    if (!problem.empty()) warnEntryWithoutPosition(path, i, problem);
    // With no frame every row gets invalidPosition, yet the geodetic lists above are still filled
    // for each row.
    o.framePositions->push_back(*o.frame && problem.empty() ? (*o.frame)->toFrame(rows[i]) : invalidPosition);
  }
  return ok;
}

bool readLocalProjection(const BPath& path, const CsvFile& table, const GpsTemplate& t, const CsvTemplateOutputs& o) {
  bool ok = true;
  std::vector<double> northings, eastings, heights;
  // The fields are references, so the loop writes straight into the three value lists and reads
  // the template's texts in place.
  struct Column { const std::string& name; const std::string& unit; std::vector<double>& values; const char* key; };
  const Column columns[] = {{t.northingColumn, t.northingUnit, northings, "northing_column"},
                            {t.eastingColumn, t.eastingUnit, eastings, "easting_column"},
                            {t.localVerticalColumn, t.localVerticalUnit, heights, "vertical_column_2"}};
  for (const Column& c : columns) {
    if (!table.getColumn(table.findColumn(c.name), c.values, 0.0)) {
      LOG_ERROR(c.key);
      ok = false;
    } else if (c.unit == "Feet") {
      for (double& v : c.values) v *= kFeetToMetres;
    }
  }
  *o.frame = createCoordinateFrame(t.projectionName);
  // The shortest column decides the row count, so a missing column gives no rows at all.
  const size_t rows = std::min({northings.size(), eastings.size(), heights.size()});
  for (size_t i = 0; i < rows; ++i) {
    // East, north and height become x, y and z.
    const Eigen::Vector3d position(eastings[i], northings[i], heights[i]);
    const std::string problem = gpsFramePositionProblem(position);
    if (!problem.empty()) warnEntryWithoutPosition(path, i, problem);
    o.framePositions->push_back(problem.empty() ? position : invalidPosition);
  }
  return ok;
}

bool interpret(const BPath& path, const CsvFile& table, const GpsTemplate& t, const CsvTemplateOutputs& o) {
  if (t.matchToPhotoType == 1 && !t.photoFilenameColumn.empty()) {
    std::vector<std::string> names;
    if (table.getColumn(table.findColumn(t.photoFilenameColumn), names, std::string()))
      for (const std::string& name : names) o.photoFiles->push_back(BPath(name));
  }
  if (o.labels && !t.labelsColumn.empty()) {
    std::vector<std::string> labels;
    if (table.getColumn(table.findColumn(t.labelsColumn), labels, std::string()))
      o.labels->insert(o.labels->end(), labels.begin(), labels.end());
  }
  // Times are read only for formats 0 to 3; otherwise the times list is left unfilled.
  if (o.times && !t.timeStampColumn.empty() && t.timeStampFormat >= 0 && t.timeStampFormat <= 3) {
    std::vector<std::string> texts;
    if (table.getColumn(table.findColumn(t.timeStampColumn), texts, std::string()))
      for (const std::string& text : texts) o.times->push_back(timeFromText(text, t.timeStampFormat));
  }

  bool ok = true;
  if (t.coordinateSystem == "WGS84") ok = readWgs84(path, table, t, o);
  else if (t.coordinateSystem == "Local Projection") ok = readLocalProjection(path, table, t, o);
  else ok = false;

  // Without photo names, each position gets a default-constructed BPath so that the lists stay
  // parallel.
  if (o.photoFiles->empty()) o.photoFiles->resize(o.framePositions->size());

  if (o.accuracies) {
    if (t.hdopColumn != "None" && t.vdopColumn != "None") {
      std::vector<double> hdop, vdop;
      const bool haveH = table.getColumn(table.findColumn(t.hdopColumn), hdop, 0.0);
      const bool haveV = table.getColumn(table.findColumn(t.vdopColumn), vdop, 0.0);
      if (haveH && haveV) {
        for (size_t i = 0; i < hdop.size() && i < vdop.size(); ++i)
          o.accuracies->push_back({hdop[i] * t.baseAccuracy, hdop[i] * t.baseAccuracy, vdop[i] * t.baseAccuracy});
      } else {
        LOG_ERROR("Can not extract HDOP and VDOP values from csv file: " << quotedPathForLog(path));
      }
    }
    // This is reached when either column is "None", a column failed to read, or the columns were
    // empty; every position then gets the base accuracy on all three axes.
    if (o.accuracies->empty())
      o.accuracies->assign(o.framePositions->size(), Eigen::Vector3d::Constant(t.baseAccuracy));
  }
  return ok;
}

}  // namespace

bool readCsvWithTemplate(const BPath& path, const GpsTemplate& t, const CsvTemplateOutputs& o) {
  CsvFile table;
  // Any separator text other than "White space" means a comma.
  const char separator = t.columnSeparator == "White space" ? ' ' : ',';
  // A table that does not read returns false before any output is touched.
  if (!table.read(path, t.hasHeaderRow, separator, /*quiet=*/true, -1)) return false;
  try {
    return interpret(path, table, t, o);
  } catch (const std::exception&) {
    // Exceptions from column reads, frame creation or conversions end here; the outputs may
    // already be partly filled.
    LOG_ERROR("Error pasing file " << quotedPathForLog(path));
    return false;
  }
}

ptime parseTimeStamp(const std::string& text) {
  try {
    std::istringstream in(text);
    // The classic locale with a default time_input_facet makes the stream read the library's
    // default form whatever the global locale is; the locale owns and deletes the facet.
    in.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_input_facet()));
    ptime time(boost::posix_time::not_a_date_time);
    in >> time;
    // A special value read from the text is returned as it is; an ordinary time must also lie
    // within the calendar.
    if (in.fail() || (!time.is_special() && !isCalendarTime(time)))
      return ptime(boost::posix_time::not_a_date_time);
    return time;
  } catch (const std::exception&) {
    return ptime(boost::posix_time::not_a_date_time);
  }
}

ptime parseHmmssmm(const std::string& text) {
  const size_t n = text.size();
  // Six characters are taken by minutes, seconds and hundredths, so at least one more is needed
  // for the hours.
  if (n <= 6) return ptime(boost::posix_time::not_a_date_time);
  const auto number = [](const std::string& part) { return leadingDouble(part); };
  const double hundredths = number(text.substr(n - 2));  // two characters: at most 99
  const double seconds = number(text.substr(n - 4, 2));
  const double minutes = number(text.substr(n - 6, 2));
  // Example: "1234567" gives hours "1", minutes "23", seconds "45" and hundredths "67", so the
  // time is 01:23:45.67 on the base day.
  const double hours = number(text.substr(0, n - 6));
  return timeAfterBase(hours, minutes, seconds, static_cast<int64_t>(hundredths) * 10000);
}
