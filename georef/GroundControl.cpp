/*
 * Keeps the ground control points: a vector of named points, each with a position, an active flag
 * and its marks on photos, plus nameIndex, which maps each name to its place in the vector.
 * Removal and bulk loading call rebuildNameIndex afterwards, because erasing shifts the indices of
 * later points, while addPoint sets its single new entry directly. Point lists and photo marks are
 * written and read as comma-separated text through CsvFile, with numbers in the classic locale.
 * Whole-list coordinate changes go through GDAL spatial references in one batched call per
 * transform.
 */
#include "georef/GroundControl.h"

#include "core/CsvFile.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "georef/CsvTemplateImport.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/SpatialReferenceUtils.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <locale>
#include <memory>
#include <new>
#include <sstream>

namespace {

// A text stream for the files: "C" number forms whatever the process locale.
std::ostringstream textStream(int significantDigits) {
  // The classic locale keeps '.' as the decimal point; precision counts significant digits in the
  // default float format (16 for positions, 12 for pixel coordinates).
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(significantDigits);
  return out;
}

bool writeControlText(const BPath& path, const std::string& text) {
  // The text's bytes are written as they are, with no newline translation.
  return writeFileBytes(path.string(), ByteBuffer(text.begin(), text.end()));
}

// The first of `names` that the table holds, or an empty text.
std::string firstPresentColumn(const CsvFile& table, std::initializer_list<const char*> names) {
  // Earlier names win: a table holding both GCP_NUM and GCP_NAME takes its names from GCP_NUM.
  for (const char* name : names)
    if (table.findColumn(name) >= 0) return name;
  return {};
}

// Transforms the three arrays in one call; false when no transformation can
// be made or GDAL reports a failure.
bool transformArrays(const OGRSpatialReference& source, const OGRSpatialReference& target, std::vector<double>& x,
                     std::vector<double>& y, std::vector<double>& z) {
  return CoordinateArrayTransformation(source, target).transform(x, y, z);
}

}  // namespace

// A control-point mark uses feature 0 and a fixed neutral look (black, unit scale and contrast, no
// orientation); only the photo and pixel come from the caller.
TiePointView makeGcpMark(std::size_t photoIndex, const Eigen::Vector2d& pixel) {
  TiePointView mark;
  mark.camera = photoIndex;
  mark.feature = 0;
  mark.imagePoint = pixel;
  mark.colour = {0, 0, 0};
  mark.scale = 1.0f;
  mark.orientation = 0.0f;
  mark.contrast = 1.0f;
  return mark;
}

bool GroundControl::findIndex(const std::string& name, std::size_t& index) const {
  const auto found = nameIndex.find(name);
  if (found == nameIndex.end()) return false;
  // index is written only when the name is found.
  index = found->second;
  return true;
}

bool GroundControl::addPoint(const Eigen::Vector3d& position, const std::string& name, bool makeUnique) {
  std::string chosen = name;
  // An empty or taken name is replaced only when makeUnique is set; otherwise the point is
  // refused.
  if (name.empty() || contains(name)) {
    if (!makeUnique) return false;
    for (std::size_t n = 1;; ++n) {
      // Tries suffixes from 1 upward: with "A" and "A_1" taken, "A_2" is chosen, and an empty name
      // becomes "1", then "2", and so on.
      chosen = name.empty() ? std::to_string(n) : name + "_" + std::to_string(n);
      if (!contains(chosen)) break;
    }
  }
  // New points start active; the new name maps to the last slot, so no rebuild is needed.
  points.emplace_back(position, chosen, true);
  nameIndex[chosen] = points.size() - 1;
  return true;
}

void GroundControl::removePoint(std::size_t index) {
  // An index past the end is ignored.
  if (index >= points.size()) return;
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(index));
  // Erasing shifts every later point down one place, so the whole index is rebuilt.
  rebuildNameIndex();
}

void GroundControl::removeFlagged(const std::vector<bool>& flags) {
  // A flag vector of the wrong length removes nothing.
  if (flags.size() != points.size()) return;
  // Kept points are packed toward the front in their original order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (flags[i]) continue;
    // A point moved onto itself would lose its name.
    if (kept != i) points[kept] = std::move(points[i]);
    ++kept;
  }
  points.resize(kept);
  rebuildNameIndex();
}

void GroundControl::removeIndices(const std::vector<std::size_t>& indices) {
  std::vector<std::size_t> sorted = indices;
  std::sort(sorted.begin(), sorted.end());
  std::size_t cursor = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Sorting lets one cursor walk the indices alongside the points. Example: five points and
    // indices {3, 1, 3} sort to {1, 3, 3}, leaving points 0, 2 and 4. Duplicates are stepped over
    // by the inner loop, and indices at or past the size are never reached, so they are ignored.
    if (cursor < sorted.size() && sorted[cursor] == i) {
      while (cursor < sorted.size() && sorted[cursor] == i) ++cursor;
      continue;
    }
    if (kept != i) points[kept] = std::move(points[i]);
    ++kept;
  }
  points.resize(kept);
  rebuildNameIndex();
}

void GroundControl::clear() {
  points.clear();
  nameIndex.clear();
}

void GroundControl::rebuildNameIndex() {
  nameIndex.clear();
  // When names repeat, the index finds the last point holding that name.
  for (std::size_t i = 0; i < points.size(); ++i) nameIndex[points[i].name] = i;
}

bool GroundControl::transformToFrame(OGRSpatialReference source, OGRSpatialReference target) {
  // Coordinates are split into three arrays so that GDAL transforms them in one batched call.
  std::vector<double> x, y, z;
  for (const GroundControlPoint& point : points) {
    x.push_back(point.position.x());
    y.push_back(point.position.y());
    z.push_back(point.position.z());
  }
  // On failure the points keep their old positions, since only the copies were transformed.
  if (!transformArrays(source, target, x, y, z)) {
    LOG_WARN("Can not transform Gcp locations");
    return false;
  }
  for (std::size_t i = 0; i < points.size(); ++i) points[i].position = {x[i], y[i], z[i]};
  LOG_INFO("Transformed Gcp locations");
  return true;
}

bool GroundControl::transformToLocalCartesian(OGRSpatialReference source, const Eigen::Vector3d& originEllipsoidal,
                                              const Eigen::Vector3d& offset) {
  // Points go first to WGS84 geographic coordinates, then in place to the local Cartesian frame
  // set by originEllipsoidal and offset.
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  std::vector<double> x, y, z;
  for (const GroundControlPoint& point : points) {
    x.push_back(point.position.x());
    y.push_back(point.position.y());
    z.push_back(point.position.z());
  }
  if (!transformArrays(source, wgs84, x, y, z)) {
    LOG_WARN("Can not transform Gcp locations");
    return false;
  }
  geodeticToLocalCartesianArrays(static_cast<int>(x.size()), x.data(), y.data(), z.data(), originEllipsoidal,
                                 offset);
  for (std::size_t i = 0; i < points.size(); ++i) points[i].position = {x[i], y[i], z[i]};
  LOG_INFO("Transformed Gcp locations");
  return true;
}

bool GroundControl::saveList(const BPath& path) const {
  std::ostringstream out = textStream(16);
  // These column names are among those loadList looks for, so a saved list can be loaded back.
  out << "GCP_NAME, EASTING, NORTHING, ELEV_METERS, ACTIVE\n";
  // Each name goes through quoteCsvField, so commas in a name survive.
  for (const GroundControlPoint& point : points)
    out << quoteCsvField(point.name) << ", " << point.position.x() << ", " << point.position.y() << ", "
        << point.position.z() << ", " << (point.active ? "true" : "false") << "\n";
  return writeControlText(path, out.str());
}

// Rows are appended to the points already held; nothing is cleared first.
bool GroundControl::loadList(const BPath& path, bool elevationInFeet) try {
  const CsvFile table(path, true, ',');
  if (!table.loaded) return false;
  const std::string nameColumn = firstPresentColumn(table, {"GCP_NUM", "GCP_NAME"});
  const std::string eastColumn = firstPresentColumn(table, {"EAST_X", "EASTING"});
  const std::string northColumn = firstPresentColumn(table, {"NORTH_Y", "NORTHING"});
  const std::string elevationColumn = firstPresentColumn(table, {"ELEV_METERS", "ELEV_M"});
  std::vector<std::string> names;
  std::vector<double> eastings, northings, elevations;
  // Without a name, easting, northing and elevation column, nothing is loaded.
  if (nameColumn.empty() || eastColumn.empty() || northColumn.empty() || elevationColumn.empty()) return false;
  table.getColumn(nameColumn, names, std::string());
  table.getColumn(eastColumn, eastings, 0.0);
  table.getColumn(northColumn, northings, 0.0);
  table.getColumn(elevationColumn, elevations, 0.0);
  std::vector<bool> active;
  // With no ACTIVE column, every row is active.
  if (!table.getColumn("ACTIVE", active, false)) active.assign(names.size(), true);

  // An ELEV_METERS header overrides a request for feet; with ELEV_M, feet are converted, so 100 ft
  // becomes 30.48 m.
  if (elevationInFeet && elevationColumn == "ELEV_METERS") {
    LOG_WARN("Overriding gcp elevation units to meters because of ELEV_METERS column name");
    elevationInFeet = false;
  } else if (elevationInFeet) {
    LOG_WARN("gcp units of feet have been specified for column ELEV_M. Is this correct?");
  }
  for (std::size_t row = 0; row < names.size(); ++row) {
    const double elevation = elevationInFeet ? elevations[row] * 0.3048 : elevations[row];
    points.emplace_back(Eigen::Vector3d(eastings[row], northings[row], elevation), names[row], active[row]);
  }
  LOG_INFO(points.size() << " GCP's read from " << quotedPathForLog(path));
  // The index is rebuilt over all points, old and new.
  rebuildNameIndex();
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}

bool GroundControl::saveViews(const BPath& path, const std::vector<BPath>& photos) const {
  LOG_INFO("Saving gcp views to " << quotedPathForLog(path));
  std::ostringstream out = textStream(12);
  out << "FeatureIndex, Photo_Filename, GCP_Num, Image_x, Image_y\n";
  // Marks grouped by photo, then GCP order, then mark order.
  std::vector<std::vector<std::pair<const GroundControlPoint*, const TiePointView*>>> byPhoto(photos.size());
  for (const GroundControlPoint& point : points)
    for (const TiePointView& mark : point.views)
      if (mark.camera < photos.size()) byPhoto[mark.camera].emplace_back(&point, &mark);
  // FeatureIndex counts lines over the whole file: two marks on photo 0 get 0 and 1, and the first
  // mark on photo 1 gets 2.
  std::size_t line = 0;
  for (std::size_t photo = 0; photo < photos.size(); ++photo) {
    const std::string photoText = quoteCsvField(pathToUtf8String(photos[photo]));
    for (const auto& [point, mark] : byPhoto[photo])
      out << line++ << ", " << photoText << ", " << quoteCsvField(point->name) << ", " << mark->imagePoint.x()
          << ", " << mark->imagePoint.y() << "\n";
  }
  return writeControlText(path, out.str());
}

bool GroundControl::loadViews(const BPath& path, const std::vector<BPath>& photos) try {
  std::map<BPath, std::size_t> photoIndex;
  // Photo paths are matched as exact BPath values against the given list.
  for (std::size_t i = 0; i < photos.size(); ++i) photoIndex[photos[i]] = i;
  const CsvFile table(path, true, ',');
  if (!table.loaded) {
    LOG_INFO("No GCP points marked yet");
    return false;
  }
  std::vector<std::string> names;
  std::vector<BPath> photoNames;
  std::vector<double> xs, ys;
  // If any of the four columns is missing, the load fails with no marks added.
  if (!table.getColumn("GCP_Num", names, std::string()) || !table.getColumn("Photo_Filename", photoNames, BPath()) ||
      !table.getColumn("Image_x", xs, 0.0) || !table.getColumn("Image_y", ys, 0.0))
    return false;
  for (std::size_t row = 0; row < names.size(); ++row) {
    const auto photo = photoIndex.find(photoNames[row]);
    std::size_t point = 0;
    // Rows naming a photo or point that is not known are skipped without a message.
    if (photo == photoIndex.end() || !findIndex(names[row], point)) continue;
    // Marks are appended to any marks the point already has.
    points[point].views.push_back(makeGcpMark(photo->second, {xs[row], ys[row]}));
  }
  std::size_t marked = 0;
  std::size_t markedTwice = 0;
  for (const GroundControlPoint& point : points) {
    // A point with two or more marks is counted in both totals.
    marked += point.views.size() >= 1;
    markedTwice += point.views.size() >= 2;
  }
  LOG_INFO("Num marked ground control points: " << marked << " of " << points.size());
  LOG_INFO("Num ground control points with 2 or more marks: " << markedTwice << " of " << points.size());
  rebuildNameIndex();
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}

bool GroundControl::importCsv(const BPath& path, const GpsTemplate& gpsTemplate) {
  std::vector<BPath> photoFiles;
  GeographicCoordinateFramePtr frame;
  std::vector<Eigen::Vector3d> positions;
  CsvTemplateOutputs outputs;
  outputs.photoFiles = &photoFiles;
  outputs.frame = &frame;
  outputs.framePositions = &positions;
  // The reader fills the photo files, frame and positions through the pointers above; on failure
  // no points are added. On success, each row's photo file name becomes the point's name, made
  // unique by addPoint. Only as many rows as the shorter of the two lists are taken, and true is
  // returned even when there are none.
  if (!readCsvWithTemplate(path, gpsTemplate, outputs)) return false;
  // Positions are taken as the reader gives them, in its frame.
  for (std::size_t row = 0; row < photoFiles.size() && row < positions.size(); ++row)
    addPoint(positions[row], pathToUtf8String(photoFiles[row]), true);
  return true;
}
