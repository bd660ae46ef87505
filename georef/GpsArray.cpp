/*
 * Keeps a GPS track's fixes in step with its coordinate frame and edits the track. Setting a
 * frame, importing a CSV table and changing heights each reach convertFixesFrom, which turns each
 * fix's geodetic reading into a frame position or clears it. findBracket locates the pair of timed
 * fixes around an instant for both interpolation and trigger insertion. Insertions and deletions
 * shift the indices of later fixes.
 */
#include "georef/GpsArray.h"

#include "camera/GpsPositionCheck.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/CsvTemplateImport.h"
#include "georef/CurrentGeoidModel.h"

#include <algorithm>

size_t GpsArray::countTriggered() const {
  return static_cast<size_t>(std::count_if(fixes.begin(), fixes.end(), [](const GpsFix& f) { return f.triggered; }));
}

Eigen::Vector3d GpsArray::meanFramePosition() const {
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  size_t count = 0;
  for (const GpsFix& f : fixes) {
    if (!f.hasFramePosition) continue;
    sum += f.framePosition;
    ++count;
  }
  // Only fixes with a frame position are averaged, so a track of unconverted fixes gives zero
  // rather than dividing by zero.
  return count ? Eigen::Vector3d(sum / static_cast<double>(count)) : Eigen::Vector3d::Zero();
}

bool GpsArray::convertToFrame(bool all) {
  if (!frame) return false;
  convertFixesFrom(0, all);
  return true;
}

void GpsArray::convertFixesFrom(size_t first, bool all) {
  size_t failed = 0;
  for (size_t i = first; i < fixes.size(); ++i) {
    GpsFix& f = fixes[i];
    // With all false, a fix that already has a frame position keeps it, even one computed through
    // an earlier frame.
    if (!f.hasPosition() || (!all && f.hasFramePosition)) continue;
    // A frame reports a position it cannot convert as invalidPosition (some
    // give a non-finite one): that is no place, and the fix gets none.
    const Eigen::Vector3d position = frame->toFrame(f.reading.gpsReading);
    f.hasFramePosition = position != invalidPosition && position.allFinite();
    f.framePosition = f.hasFramePosition ? position : Eigen::Vector3d::Zero();
    if (!f.hasFramePosition) ++failed;
  }
  if (failed > 0)
    LOG_WARN(failed << " GPS fixes could not be converted to " << frame->getName()
                    << ": they have no position in it and are left out of the track's uses");
}

bool GpsArray::setFrame(GeographicCoordinateFramePtr newFrame) {
  frame = std::move(newFrame);
  // A null frame returns false and leaves every frame position as it was.
  return convertToFrame(false);
}

bool GpsArray::setFrameByName(const std::string& name) {
  std::vector<Eigen::Vector3d> positions;
  for (const GpsFix& f : fixes)
    if (f.hasPosition()) positions.push_back(f.reading.gpsReading);
  // The reference position lets the factory choose a UTM zone from the track itself when the name
  // asks for an automatic one.
  if (const std::optional<Eigen::Vector3d> reference = frameReferencePosition(positions)) {
    LOG_INFO("First: " << vectorToString(*reference, 9));
    frame = createCoordinateFrameNear(name, *reference);
  } else {
    LOG_INFO("No First");
    frame = createCoordinateFrame(name);
  }
  return convertToFrame(false);
}

namespace {
// The first i with fixes i, i+1 positioned and timed and time(i) <= t < time(i+1).
bool findBracket(const std::vector<GpsFix>& fixes, const boost::posix_time::ptime& t, size_t& i, double& w0,
                 double& w1) {
  if (t.is_special()) return false;
  for (size_t k = 0; k + 1 < fixes.size(); ++k) {
    const GpsFix& a = fixes[k];
    const GpsFix& b = fixes[k + 1];
    if (!a.hasFramePosition || !b.hasFramePosition || !a.hasTime() || !b.hasTime()) continue;
    const auto& ta = a.reading.gpsUtcTime;
    const auto& tb = b.reading.gpsUtcTime;
    if (ta.is_special() || tb.is_special()) continue;
    // The strict upper bound hands an instant equal to time(i+1) to the next pair, and ta <= t <
    // tb guarantees span > 0 below.
    if (!(ta <= t && t < tb)) continue;
    const double span = static_cast<double>((tb - ta).total_microseconds()) / 1e6;
    const double offset = static_cast<double>((t - ta).total_microseconds()) / 1e6;
    i = k;
    // Example: ta at 10:00:00, tb at 10:00:02 and t at 10:00:00.5 give span 2, offset 0.5, w1 =
    // 0.25 and w0 = 0.75.
    w1 = offset / span;
    w0 = 1.0 - w1;
    return true;
  }
  return false;
}
}  // namespace

bool GpsArray::interpolatePosition(const boost::posix_time::ptime& time, Eigen::Vector3d& position, size_t& index0,
                                   size_t& index1, double& weight0, double& weight1) const {
  size_t i = 0;
  double w0 = 0, w1 = 0;
  if (!findBracket(fixes, time, i, w0, w1)) return false;
  position = w0 * fixes[i].framePosition + w1 * fixes[i + 1].framePosition;
  index0 = i;
  index1 = i + 1;
  weight0 = w0;
  weight1 = w1;
  return true;
}

bool GpsArray::addTriggeredPointAtTime(const boost::posix_time::ptime& time) {
  size_t i = 0;
  double w0 = 0, w1 = 0;
  if (!findBracket(fixes, time, i, w0, w1)) return false;
  GpsFix fix;
  fix.triggered = true;
  fix.framePosition = w0 * fixes[i].framePosition + w1 * fixes[i + 1].framePosition;
  fix.hasFramePosition = true;
  fix.reading.gpsUtcTime = time;
  fix.reading.hasGpsUtcTime = true;
  // Without a frame the fix has a frame position but no geodetic reading.
  if (frame) {
    fix.reading.gpsReading = frame->toGeodetic(fix.framePosition);
    fix.reading.hasGpsReading = true;
  }
  // Accuracy is blended with the same weights only when both neighbours carry one.
  if (fixes[i].reading.hasAccuracy && fixes[i + 1].reading.hasAccuracy) {
    fix.reading.accuracy = w0 * fixes[i].reading.accuracy + w1 * fixes[i + 1].reading.accuracy;
    fix.reading.hasAccuracy = true;
  }
  // Inserting at i + 1 keeps the track in time order; every later index moves up by one.
  fixes.insert(fixes.begin() + static_cast<std::ptrdiff_t>(i + 1), fix);
  return true;
}

bool GpsArray::importCsv(const BPath& path, const GpsTemplate& gpsTemplate, std::vector<BPath>& photoFiles) {
  fixes.clear();
  photoFiles.clear();
  std::vector<Eigen::Vector3d> framePositions, accuracies;
  std::vector<double> latitudes, longitudes, elevations;
  std::vector<boost::posix_time::ptime> times;
  std::vector<std::string> labels;
  CsvTemplateOutputs outputs;
  outputs.photoFiles = &photoFiles;
  outputs.frame = &frame;
  outputs.framePositions = &framePositions;
  outputs.latitudes = &latitudes;
  outputs.longitudes = &longitudes;
  outputs.elevations = &elevations;
  outputs.accuracies = &accuracies;
  outputs.times = &times;
  outputs.labels = &labels;
  if (!readCsvWithTemplate(path, gpsTemplate, outputs)) return false;

  // Columns may differ in length; the longest sets the row count and a shorter column simply
  // leaves that field unset.
  const size_t n = std::max({photoFiles.size(), framePositions.size(), latitudes.size(), longitudes.size(),
                             elevations.size(), accuracies.size(), times.size(), labels.size()});
  for (size_t i = 0; i < n; ++i) {
    const bool hasGeodetic = i < latitudes.size() && i < longitudes.size() && i < elevations.size();
    if (hasGeodetic && latitudes[i] == 0 && longitudes[i] == 0 && elevations[i] == 0) {
      LOG_WARN("Entry " << i << ". Latitude, Longitude, elevation values all zero. Ignoring");
      // An empty fix keeps the row's index aligned with photoFiles and the other columns.
      fixes.emplace_back();
      continue;
    }
    // The reader told why it refused this row's position.
    if (hasGeodetic && !isUsableGpsPosition({longitudes[i], latitudes[i], elevations[i]})) {
      fixes.emplace_back();
      continue;
    }
    GpsFix fix;
    if (hasGeodetic) {
      fix.reading.gpsReading = {longitudes[i], latitudes[i], elevations[i]};
      fix.reading.hasGpsReading = true;
    }
    // A row the reader could not place has the missing position.
    if (i < framePositions.size() && framePositions[i] != invalidPosition) {
      fix.framePosition = framePositions[i];
      fix.hasFramePosition = true;
    }
    if (i < accuracies.size()) {
      fix.reading.accuracy = accuracies[i];
      fix.reading.hasAccuracy = true;
    }
    if (i < times.size() && !times[i].is_special()) {  // the flag marks a usable time only
      fix.reading.gpsUtcTime = times[i];
      fix.reading.hasGpsUtcTime = true;
    }
    if (i < labels.size()) fix.label = labels[i];
    fixes.push_back(fix);
  }
  // Conversion overwrites the frame position of each fix with a geodetic reading, clearing it if
  // the frame fails; fixes with only a projected position keep theirs.
  if (frame) convertFixesFrom(0, true);  // every geodetic position, through the frame
  return true;
}

void GpsArray::convertEllipsoidHeightToHeightAboveGeoid() {
  const std::shared_ptr<const GeoidModel> model = currentGeoidModel().get();
  if (!model) {
    LOG_WARN("No current geoid");
    return;
  }
  double sum = 0;
  size_t count = 0;
  for (GpsFix& f : fixes) {
    if (!f.hasPosition()) continue;
    double n = 0;
    if (!model->getGeoidHeight(f.reading.gpsReading, n)) continue;
    // H = h - N: the separation is subtracted from the ellipsoidal height; fixes outside the model
    // keep their height and do not count toward the average.
    f.reading.gpsReading.z() -= n;
    sum += n;
    ++count;
  }
  // Frame positions depend on height, so all are redone; without a frame this does nothing.
  convertToFrame(true);
  // The logged value is the mean change applied to heights, hence the sign flip; zero when no fix
  // was covered.
  LOG_INFO("GpsArray, average height offset = " << formatFullNumber(count ? -(sum / static_cast<double>(count)) : 0.0));
}

bool GpsArray::append(const GpsArray& other) {
  // Frames are matched by name alone; appended fixes keep their frame positions unchanged.
  if (!frame || !other.frame || frame->getName() != other.frame->getName()) return false;
  fixes.insert(fixes.end(), other.fixes.begin(), other.fixes.end());
  return true;
}

void GpsArray::deleteIndices(std::vector<size_t> indices) {
  // Sorting lets one forward pass match indices to fixes. Example: {3, 1, 1} sorts to {1, 1, 3};
  // fix 1 is removed once, the second 1 is passed over at i = 2, and fix 3 is removed.
  std::sort(indices.begin(), indices.end());
  std::vector<GpsFix> kept;
  kept.reserve(fixes.size());
  size_t next = 0;
  for (size_t i = 0; i < fixes.size(); ++i) {
    bool remove = false;
    while (next < indices.size() && indices[next] < i) ++next;
    if (next < indices.size() && indices[next] == i) {
      remove = true;
      ++next;  // a repeated index removes one fix
    }
    if (!remove) kept.push_back(fixes[i]);
  }
  fixes.swap(kept);
}

void GpsArray::deleteNonTriggeredPoints() {
  // Erase-remove keeps the triggered fixes in their existing order.
  fixes.erase(std::remove_if(fixes.begin(), fixes.end(), [](const GpsFix& f) { return !f.triggered; }), fixes.end());
}
