/*
 * Each entry operation here first runs the NavigationLog version on the base arrays and then
 * applies the same selection, removal or append to every present GPS array, so all present arrays
 * keep one value per entry. The lazy setters go through setLazily with each array's own unset
 * value. joinLog and importCsv are built from addEntry followed by those setters. The frame
 * conversions take each present position to geodetic coordinates and then into the new frame.
 */
#include "georef/NavigationLogGps.h"

#include "core/Log.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/CsvTemplateImport.h"
#include "georef/LocalCartesianFrame.h"

#include <cmath>

using namespace navigation_log_detail;

namespace {

// Used as setLazily's equality: only exactly -1000 (or -1 for speeds) counts as unset, so any
// other value creates the array.
bool sameDouble(double a, double b) { return a == b; }  // NaN differs from every unset value
bool sameTime(const boost::posix_time::ptime& a, const boost::posix_time::ptime& b) {
  return a.is_not_a_date_time() && b.is_not_a_date_time();  // only not-a-date-time is "unset"
}

}  // namespace

// Out-of-range indices give 0.0 in the GPS double arrays, not their unset value. For example,
// indices {2, 0, 5} on a 3-entry log turn latitudes into {lat2, lat0, 0.0}.
void NavigationLogGps::keepEntries(const std::vector<std::int32_t>& indices) {
  NavigationLog::keepEntries(indices);
  for (std::vector<double>* values : {&latitudes, &longitudes, &directions, &speeds, &ellipsoidElevations})
    if (!values->empty()) keepElements(*values, indices, 0.0);
  if (!utcTimes.empty()) keepElements(utcTimes, indices, boost::posix_time::ptime(invalidTime));
}

void NavigationLogGps::removeEntries(const std::vector<std::uint64_t>& indices) {
  // The mask must be built before the base call, because that call shrinks positions; building it
  // afterwards would use the reduced count and keep some of the listed entries in the GPS arrays.
  const std::vector<bool> removed = removalMask(indices, positions.size());
  NavigationLog::removeEntries(indices);
  for (std::vector<double>* values : {&latitudes, &longitudes, &directions, &speeds, &ellipsoidElevations})
    removeElements(*values, removed);
  removeElements(utcTimes, removed);
}

std::size_t NavigationLogGps::addEntry(const Eigen::Vector3d& position, const BPath& fileName,
                                       const Eigen::Vector3d& positionError) {
  // The base call appends to the base arrays and returns the new index. Each present GPS array
  // then gets its unset value at that index, and absent arrays stay absent.
  const std::size_t index = NavigationLog::addEntry(position, fileName, positionError);
  for (std::vector<double>* values : {&latitudes, &longitudes, &directions, &ellipsoidElevations})
    if (!values->empty()) values->push_back(unsetNavigationValue);
  // Speeds use -1 as their unset value, not -1000.
  if (!speeds.empty()) speeds.push_back(unsetNavigationSpeed);
  if (!utcTimes.empty()) utcTimes.push_back(invalidTime);
  return index;
}

bool NavigationLogGps::join(const NavigationLog& other) {
  // Any log that is not a NavigationLogGps gives false and leaves this log unchanged.
  const auto* gpsLog = dynamic_cast<const NavigationLogGps*>(&other);
  return gpsLog != nullptr && joinLog(*gpsLog);
}

bool NavigationLogGps::joinLog(const NavigationLogGps& other) {
  const std::string otherName = other.getFrameName();
  const std::string ownName = getFrameName();
  // A frameless log is named "Unknown". Two frameless logs therefore match. A frameless other log
  // joined onto a log with a frame is refused, because "Unknown" differs from the frame's name.
  if (otherName != ownName) {
    if (frame) {
      LOG_WARN("Mismatched coordinate frames. Can not join navigation logs " << otherName << " and " << ownName);
      return false;
    }
    frame = createCoordinateFrame(otherName);
  }
  // Joining a log onto itself must read a fixed count of entries.
  const std::size_t count = other.entryCount();
  for (std::size_t k = 0; k < count; ++k) {
    // Copies: the arrays may be this log's own, and they grow below.
    const Eigen::Vector3d position = other.positions[k];
    const BPath fileName = other.hasFileNames() ? other.fileNames[k] : BPath();
    const Eigen::Vector3d error = other.hasPositionErrors() ? other.positionErrors[k] : unsetPositionError;
    // addEntry is virtual and runs the GPS version, which pads the present arrays. The setters
    // then overwrite index i. An array this log lacks is created only when the other log supplies
    // a value that is not unset, and earlier entries are filled with the unset value.
    const std::size_t i = addEntry(position, fileName, error);
    setLongitude(i, other.longitudes.empty() ? unsetNavigationValue : other.longitudes[k]);
    setLatitude(i, other.latitudes.empty() ? unsetNavigationValue : other.latitudes[k]);
    // Ellipsoid elevations and rotations are never copied, even when the other log has them.
    setDirection(i, other.directions.empty() ? unsetNavigationValue : other.directions[k]);
    setSpeed(i, other.speeds.empty() ? unsetNavigationSpeed : other.speeds[k]);
    setUtcTime(i, other.utcTimes.empty() ? invalidTime : other.utcTimes[k]);
  }
  return true;
}

std::string NavigationLogGps::getFrameName() const { return frame ? frame->getName() : std::string("Unknown"); }

// i must be below the entry count. The height is the position's z, not the ellipsoid elevation.
Eigen::Vector3d NavigationLogGps::getLonLatHeight(std::size_t i) const {
  const double longitude = longitudes.empty() ? unsetNavigationValue : longitudes[i];
  const double latitude = latitudes.empty() ? unsetNavigationValue : latitudes[i];
  const double height = isPositionPresent(positions[i]) ? positions[i].z() : 0.0;
  return {longitude, latitude, height};
}

void NavigationLogGps::setLongitude(std::size_t i, double longitude) {
  setLazily(longitudes, positions.size(), i, longitude, unsetNavigationValue, sameDouble);
}
void NavigationLogGps::setLatitude(std::size_t i, double latitude) {
  setLazily(latitudes, positions.size(), i, latitude, unsetNavigationValue, sameDouble);
}
void NavigationLogGps::setDirection(std::size_t i, double directionDeg) {
  setLazily(directions, positions.size(), i, directionDeg, unsetNavigationValue, sameDouble);
}
void NavigationLogGps::setSpeed(std::size_t i, double speed) {
  setLazily(speeds, positions.size(), i, speed, unsetNavigationSpeed, sameDouble);
}
void NavigationLogGps::setEllipsoidElevation(std::size_t i, double heightM) {
  setLazily(ellipsoidElevations, positions.size(), i, heightM, unsetNavigationValue, sameDouble);
}
void NavigationLogGps::setUtcTime(std::size_t i, const boost::posix_time::ptime& time) {
  setLazily(utcTimes, positions.size(), i, time, boost::posix_time::ptime(invalidTime), sameTime);
}

Eigen::Vector3d NavigationLogGps::meanPosition() const {
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  std::size_t count = 0;
  for (const Eigen::Vector3d& p : positions) {
    if (!isPositionPresent(p)) continue;
    sum += p;
    ++count;
  }
  if (count == 0) return Eigen::Vector3d::Zero();
  const Eigen::Vector3d mean = sum / static_cast<double>(count);
  // floor(v + 0.5) rounds halves upward: a mean x of 10.5 gives 11, and -10.5 gives -10.
  return {std::floor(mean.x() + 0.5), std::floor(mean.y() + 0.5), 0.0};
}

bool NavigationLogGps::convertToFrame(const GeographicCoordinateFramePtr& newFrame, const Eigen::Vector3d& offset) {
  if (!frame || !newFrame) return false;
  // This compares pointers, not names, so a different frame object with the same name still goes
  // through the conversion loop.
  if (newFrame == frame) {
    LOG_INFO("No conversion needed. Coordinate frames are already the same.");
    return true;
  }
  for (Eigen::Vector3d& p : positions) {
    // Missing positions are skipped and stay missing in the new frame.
    if (!isPositionPresent(p)) continue;
    const Eigen::Vector3d geodetic = frame->toGeodetic(p);
    // A position the old frame cannot convert stays missing rather than
    // becoming the offset itself. (The new frame's own origin converts to
    // (0, 0, 0), so its result cannot tell a failure apart.)
    p = geodetic == unknownGeodeticPosition ? invalidPosition
                                            : Eigen::Vector3d(offset + newFrame->toFrame(geodetic));
  }
  // The frame is replaced only after the loop, because every toGeodetic call above needs the old
  // frame.
  frame = newFrame;
  return true;
}

bool NavigationLogGps::convertToLocalCartesian(const Eigen::Vector3d& origin) {
  if (!frame) return false;
  if (dynamic_cast<const LocalCartesianFrame*>(frame.get())) return true;
  // The origin is given in the current frame, so it is taken to geodetic coordinates to centre the
  // local frame. Passing it again as the offset adds it to each east-north-up result.
  auto localFrame = std::make_shared<LocalCartesianFrame>(frame->toGeodetic(origin));
  LOG_INFO("Converting to " << localFrame->getName());
  return convertToFrame(localFrame, origin);
}

bool NavigationLogGps::importCsv(const BPath& path, const GpsTemplate& gpsTemplate) {
  // The reader writes straight into a separate table, so a failed read leaves this log untouched.
  NavigationLogGps table;
  CsvTemplateOutputs outputs;
  outputs.photoFiles = &table.fileNames;
  outputs.frame = &table.frame;
  outputs.framePositions = &table.positions;
  outputs.latitudes = &table.latitudes;
  outputs.longitudes = &table.longitudes;
  outputs.accuracies = &table.positionErrors;
  outputs.times = &table.utcTimes;
  if (!readCsvWithTemplate(path, gpsTemplate, outputs)) return false;
  // Every array the reader filled holds one value per row; one it left short
  // is dropped rather than breaking the one-value-per-entry rule.
  const size_t rows = table.positions.size();
  if (table.fileNames.size() != rows) table.fileNames.clear();
  // Latitudes and longitudes are kept or dropped together, since hasLonLat needs both of them.
  if (table.latitudes.size() != rows || table.longitudes.size() != rows) {
    table.latitudes.clear();
    table.longitudes.clear();
  }
  if (table.positionErrors.size() != rows) table.positionErrors.clear();
  if (table.utcTimes.size() != rows) table.utcTimes.clear();
  // An empty log is replaced wholesale, so its own frame gives way to the table's frame, even when
  // the table's frame is null.
  if (entryCount() == 0) {
    *this = std::move(table);
    return true;
  }
  return joinLog(table);
}

Eigen::Matrix3d rollPitchYawToRotation(double, double, double) {
  LOG_DEBUG("Roll-Pitch-Yaw to Rotation not implemented, returning identity");
  return Eigen::Matrix3d::Identity();
}
