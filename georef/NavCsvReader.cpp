// Reading a ".navcsv" navigation-log file (the layout is described in
// NavigationLogGps.h). Columns are found by name in any letter case; cells
// are trimmed, and an empty cell is a missing value.

#include "georef/NavigationLogGps.h"

#include "camera/GpsPositionCheck.h"
#include "core/CsvFile.h"
#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/CoordinateFrameQuestion.h"
#include "georef/CsvTemplateImport.h"

#include <new>

namespace {

// The writer's escapes undone: "&x" reads as "x" (the enclosing quotes are
// already gone: the table reader takes a quoted cell's content).
std::string unescapedName(const std::string& cell) {
  std::string name;
  name.reserve(cell.size());
  for (size_t i = 0; i < cell.size(); ++i) {
    // A lone '&' at the very end is kept as it is. "a&&b" reads as "a&b" and "&\"" reads as a
    // double quote, which undoes the writer's quotedName.
    if (cell[i] == '&' && i + 1 < cell.size()) ++i;
    name += cell[i];
  }
  return name;
}

// A triple of columns, only when all three are present.
bool readTriple(const CsvFile& table, const char* x, const char* y, const char* z,
                std::vector<Eigen::Vector3d>& values) {
  std::vector<double> a, b, c;
  // The calls short-circuit: when x is missing, y and z are not read and `values` keeps its old
  // contents.
  if (!table.getColumn(x, a, -1.0) || !table.getColumn(y, b, -1.0) || !table.getColumn(z, c, -1.0)) return false;
  values.clear();
  // Rows are counted by the first column.
  for (size_t row = 0; row < a.size(); ++row) values.emplace_back(a[row], b[row], c[row]);
  return true;
}

}  // namespace

bool NavigationLogGps::read(const BPath& path) try {
  CsvFile table;
  if (!table.read(path, true, ',')) {
    LOG_WARN("Couldn't open NavCsv file " << quotedPathForLog(path) << " for reading");
    return false;
  }
  const size_t rows = table.rowCount();

  std::vector<std::string> zones;
  std::string zoneName = "Unknown";
  // Only the first row's zone is used for the whole file.
  if (table.getColumn("Nav_Zone", zones, std::string("Unknown")) && !zones.empty()) {
    zoneName = zones.front();
    frame = createCoordinateFrame(zoneName);
  }
  std::vector<std::string> names;
  // "Filename" is preferred; "PhotoID" is tried only when it is missing.
  if (table.getColumn("Filename", names, std::string()) || table.getColumn("PhotoID", names, std::string())) {
    fileNames.clear();
    for (const std::string& cell : names) fileNames.emplace_back(unescapedName(cell));
  }
  std::vector<std::string> times;
  if (table.getColumn("Utc_Time", times, std::string())) {
    // An empty cell becomes invalidTime, so times stay aligned with rows.
    for (const std::string& text : times) utcTimes.push_back(text.empty() ? invalidTime : parseTimeStamp(text));
  }
  // These columns are read straight into the members, with the unset marker for empty cells.
  if (table.getColumn("Direction", directions, unsetNavigationValue)) LOG_INFO("Has Direction");
  if (table.getColumn("Speed", speeds, unsetNavigationSpeed)) LOG_INFO("Has Speed");
  if (table.getColumn("Elipsoid_Elevation", ellipsoidElevations, unsetNavigationValue))
    LOG_INFO("Has Elipsoid Elevation");
  std::vector<double> lats, lons, heights, eastings, northings, rolls, pitches, yaws;
  const bool hasLat = table.getColumn("Latitude", lats, unsetNavigationValue);
  const bool hasLon = table.getColumn("Longitude", lons, unsetNavigationValue);
  // "elev_meters" is read only when "Msl_Elevation" is absent.
  if (!table.getColumn("Msl_Elevation", heights, 0.0)) table.getColumn("elev_meters", heights, 0.0);
  // Fills `heights` with zeros when neither elevation column filled it, so every row below can be
  // indexed.
  if (heights.empty()) heights.assign(rows, 0.0);  // no elevation column: height 0
  const bool hasEasting = table.getColumn("easting", eastings, 0.0);
  const bool hasNorthing = table.getColumn("northing", northings, 0.0);
  const bool hasRoll = table.getColumn("croll", rolls, 0.0);
  const bool hasPitch = table.getColumn("cpi", pitches, 0.0);
  const bool hasYaw = table.getColumn("cyaw", yaws, 0.0);
  std::vector<Eigen::Vector3d> errors;
  // The Accuracy triple wins; the PositionError triple is tried only when an Accuracy column is
  // missing.
  const bool hasErrors = readTriple(table, "AccuracyX", "AccuracyY", "AccuracyZ", errors) ||
                         readTriple(table, "PositionErrorX", "PositionErrorY", "PositionErrorZ", errors);

  // Easting and northing win over latitude and longitude. In that case the rows are not converted,
  // and the frame comes only from Nav_Zone. Latitude and longitude are kept as extra data only
  // when both are present.
  if (hasEasting && hasNorthing) {
    LOG_INFO("Using Northing/Easting values");
    for (size_t row = 0; row < rows; ++row) {
      const Eigen::Vector3d position(eastings[row], northings[row], heights[row]);
      const std::string problem = gpsFramePositionProblem(position);
      if (!problem.empty()) warnEntryWithoutPosition(path, row, problem);
      // A row whose position fails the check keeps its place as invalidPosition and gets a
      // warning.
      positions.push_back(problem.empty() ? position : invalidPosition);
    }
    if (hasLat && hasLon) {
      latitudes = lats;
      longitudes = lons;
    }
  } else if (!hasLat || !hasLon) {
    LOG_ERROR("No Lat/Lon or Northing/Easting values were given in the the gps log file");
    *this = NavigationLogGps();
    return false;
  } else {
    LOG_INFO("Using Lat/Lon values");
    std::vector<Eigen::Vector3d> geodetic;
    for (size_t row = 0; row < rows; ++row) geodetic.emplace_back(lons[row], lats[row], heights[row]);
    // A frame from Nav_Zone is kept. Otherwise, an "Unknown" or empty zone makes the user choose
    // one, and rows > 0 guards geodetic.front().
    if (!frame && rows > 0) {
      if (zoneName == "Unknown" || zoneName.empty()) zoneName = askCoordinateFrameName();
      if (zoneName.empty()) {
        *this = NavigationLogGps();  // cancelled: nothing half-read stays
        return false;
      }
      // An automatic zone is the zone of the first entry a zone can hold.
      frame = createCoordinateFrameNear(zoneName, frameReferencePosition(geodetic).value_or(geodetic.front()));
    }
    for (size_t row = 0; row < rows; ++row) {
      latitudes.push_back(lats[row]);
      longitudes.push_back(lons[row]);
      const std::string problem = gpsPositionProblem(geodetic[row]);
      if (!problem.empty()) warnEntryWithoutPosition(path, row, problem);
      // The frame can still be null here, and then every row gets invalidPosition.
      positions.push_back(frame && problem.empty() ? frame->toFrame(geodetic[row]) : invalidPosition);
    }
  }
  // Rotations are built only when all three angle columns are present.
  if (hasRoll && hasPitch && hasYaw) {
    for (size_t row = 0; row < rows; ++row) rotations.push_back(rollPitchYawToRotation(rolls[row], pitches[row], yaws[row]));
  }
  if (hasErrors) {
    positionErrors = errors;
    LOG_INFO("Read position error columns");
  }
  LOG_INFO("NavigationLogGps::read: return true");
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}
