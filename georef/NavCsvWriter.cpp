// Writing a navigation log as a ".navcsv" file (the layout is described in
// NavigationLogGps.h).

#include "georef/NavigationLogGps.h"

#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <boost/date_time/posix_time/posix_time_io.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>

#include <charconv>
#include <string>

namespace {

// C's "%.20g" in the "C" locale.
void appendNumber(std::string& out, double value) {
  char buffer[64];
  // Twenty significant digits plus sign, point and exponent fit well within the buffer.
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 20);
  out.append(buffer, r.ptr);
}

void appendField(std::string& out, double value) {
  // Each field is preceded by a comma and a tab. The reader trims cells, so the tab does not reach
  // the values.
  out += ",\t";
  appendNumber(out, value);
}

// In double quotes, with an ampersand before every double quote or ampersand.
std::string quotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '&') quoted += '&';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

bool NavigationLogGps::write(const BPath& path) const {
  const bool hasErrors = hasPositionErrors();
  const bool hasTimes = !utcTimes.empty();
  // Header names differ from the reader's only in letter case ("Easting" against "easting", "CPi"
  // against "cpi"), and the reader matches names in any case.
  std::string out = "Filename,\tEasting,\tNorthing,\tMsl_Elevation";
  if (hasErrors) out += ",\tPositionErrorX,\tPositionErrorY,\tPositionErrorZ";
  out += ",\tNav_Zone";
  if (hasLonLat()) out += ",\tLongitude,\tLatitude";
  if (hasTimes) out += ",\tUtc_Time";
  if (!directions.empty()) out += ",\tDirection";
  if (!speeds.empty()) out += ",\tSpeed";
  if (!ellipsoidElevations.empty()) out += ",\tElipsoid_Elevation";
  if (hasRotations()) out += ",\tCPi,\tCRoll,\tCYaw";
  out += "\r\n";

  // The frame name is computed once and repeated on every row.
  const std::string zone = getFrameName();
  // An empty vector adds no field, matching the header, which also leaves that column out. A value
  // equal to the unset marker becomes an empty field.
  const auto appendOptional = [&out](const std::vector<double>& values, size_t i, double unset) {
    if (values.empty()) return;
    if (values[i] == unset)
      out += ",\t";
    else
      appendField(out, values[i]);
  };
  for (size_t i = 0; i < entryCount(); ++i) {
    // An entry without a file name is written as "".
    out += quotedName(hasFileNames() ? fileNames[i].string() : std::string());
    if (isPositionPresent(positions[i])) {
      for (int k = 0; k < 3; ++k) appendField(out, positions[i][k]);
    } else {
      // A missing position becomes three empty fields.
      out += ",\t,\t,\t";
    }
    if (hasErrors) {
      if (isPositionErrorSet(positionErrors[i])) {
        for (int k = 0; k < 3; ++k) appendField(out, positionErrors[i][k]);
      } else {
        out += ",\t,\t,\t";
      }
    }
    out += ",\t" + zone;
    if (hasLonLat()) {
      // The pair is left empty only when both longitude and latitude are unset.
      if (longitudes[i] != unsetNavigationValue || latitudes[i] != unsetNavigationValue) {
        appendField(out, longitudes[i]);
        appendField(out, latitudes[i]);
      } else {
        out += ",\t,\t";
      }
    }
    if (hasTimes) {
      out += ",\t";
      // A time beyond the calendar cannot be taken apart: it is written as none.
      const boost::posix_time::ptime& time = utcTimes[i];
      if (isCalendarTime(time) || time.is_infinity()) out += boost::posix_time::to_simple_string(time);
    }
    appendOptional(directions, i, unsetNavigationValue);
    appendOptional(speeds, i, unsetNavigationSpeed);
    appendOptional(ellipsoidElevations, i, unsetNavigationValue);
    if (hasRotations()) {
      // An identity rotation is written as empty fields; this is the value addEntry gives new
      // entries.
      if (rotations[i] == Eigen::Matrix3d::Identity()) {
        out += ",\t,\t,\t";
      } else {
        // No angles are defined for a rotation: its first column stands in.
        for (int k = 0; k < 3; ++k) appendField(out, rotations[i](k, 0));
      }
    }
    out += "\r\n";
  }

  // The whole file is built in memory and written in a single call. On failure a WARN is logged
  // and false returned.
  if (const FileWriteFailureWatch watch; !writeFileBytes(path.string(), ByteBuffer(out.begin(), out.end()))) {
    LOG_WARN("Couldn't open file " << quotedPathForLog(path) << " for writing" << writeFailureReason(watch, path));
    return false;
  }
  return true;
}
