// Scene: handing imported GPS readings to the cameras by name, order or time,
// and GPS heights above the geoid.

#include "scene/Scene.h"

#include "core/Log.h"
#include "core/PromptService.h"
#include "georef/CurrentGeoidModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The keys a photo name is matched by, tightest first.
struct NameKeys {
  std::string path;      // the whole path, "\" read as "/"
  std::string fileName;  // last element with extension
  std::string stem;      // without extension
  unsigned long long number = 0;  // the digits ending the stem, 0 without

  // For example, "C:\img\DSC_0042.JPG" gives path "C:/img/DSC_0042.JPG", fileName "DSC_0042.JPG",
  // stem "DSC_0042" and number 42.
  explicit NameKeys(const BPath& name) : path(name.string()) {
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t slash = path.rfind('/');
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    stem = BPath(fileName).stem().string();
    size_t digits = stem.size();
    while (digits > 0 && stem[digits - 1] >= '0' && stem[digits - 1] <= '9') --digits;
    for (size_t i = digits; i < stem.size(); ++i) {
      const unsigned digit = unsigned(stem[i] - '0');
      // A run too long for the type saturates: such names never match by number.
      number = number > (std::numeric_limits<unsigned long long>::max() - digit) / 10
                   ? std::numeric_limits<unsigned long long>::max()
                   : number * 10 + digit;
    }
  }
};

// A null mask admits every camera.
bool admits(const CameraMask* mask, size_t camera) { return !mask || (*mask)[camera]; }

// A one-button message box, raised through the prompt service.
void showBox(PromptQuestion::Icon icon, const QString& title, const QString& text) {
  PromptQuestion box;
  box.icon = icon;
  box.title = title;
  box.text = text;
  box.buttons = static_cast<PromptButtons>(PromptButton::Ok);
  promptService().askQuestion(box);
}

}  // namespace

// names[l] is the photo name of readings[l], so there must be at least as many names as readings;
// the result is the number of readings handed out.
int Scene::matchImageNamesToCameras(const std::vector<BPath>& names, const std::vector<GpsFix>& readings,
                                    const CameraMask* mask) {
  if (names.size() < readings.size()) {
    LOG_ERROR("matchImageNamesToCameras: " << names.size() << " names for " << readings.size() << " readings");
    return 0;
  }
  // A mask of the wrong size is dropped, and every camera is then considered.
  if (mask && mask->size() != cameras_.size()) mask = nullptr;
  std::vector<NameKeys> cameraKeys;
  cameraKeys.reserve(cameras_.size());
  for (const SceneCamera& camera : cameras_) cameraKeys.emplace_back(camera.imagePath);

  // The loosest test still allowed: 3 trailing number, 2 stem, 1 file name,
  // 0 whole path. It only tightens, for the rest of the call.
  int searchLevel = 3;
  int given = 0;
  for (size_t l = 0; l < readings.size(); ++l) {
    const NameKeys reading(names[l]);
    size_t candidate = cameras_.size();
    bool ambiguous = false;
    for (size_t k = 0; k < cameras_.size(); ++k) {
      if (!admits(mask, k)) continue;
      const NameKeys& camera = cameraKeys[k];
      bool matched = true;
      // An exact path match tightens the level to 0, so every later reading can only match by
      // whole path.
      if (reading.path == camera.path) {
        searchLevel = 0;
      } else if (searchLevel >= 1 && reading.fileName == camera.fileName) {
        searchLevel = 1;
      } else if (searchLevel >= 2 && reading.stem == camera.stem) {
        searchLevel = 2;
      } else if (searchLevel == 3 && reading.number == camera.number) {
        LOG_INFO("num: " << reading.number << ", " << camera.number);
      } else {
        matched = false;
      }
      if (!matched) continue;
      LOG_INFO("searchLevel = " << searchLevel);
      // The first match becomes the candidate; any second one makes the reading ambiguous, and it
      // is then given to no camera.
      if (candidate == cameras_.size())
        candidate = k;
      else
        ambiguous = true;
    }
    if (candidate == cameras_.size() || ambiguous) continue;
    cameras_[candidate].setImportedNavigationReading(readings[l]);
    ++given;
  }
  return given;
}

bool Scene::importNavigationLogToSelection(const std::vector<GpsFix>& readings, const CameraMask* mask) {
  // Without a mask a count mismatch only warns; readings are still handed out in order.
  if (!mask && readings.size() != cameras_.size()) {
    LOG_WARN("Navigation log has different number of entries than photo list: " << readings.size() << " vs "
                                                                                  << cameras_.size());
    showBox(PromptQuestion::Icon::Warning, QStringLiteral("Photos mismatch"),
            QStringLiteral("Navigation log has different number of entries than photo list: %1 vs %2.\n"
                           "The entries may not be alligned correctly")
                .arg(readings.size())
                .arg(cameras_.size()));
  }
  // A mask of the wrong size is treated as no mask, though the warning above is then skipped.
  const CameraMask* selection = mask && mask->size() == cameras_.size() ? mask : nullptr;
  size_t i = 0;
  // Readings go in order to the admitted cameras until either runs out; for example, 5 readings
  // and 3 admitted cameras hand out 3 and leave i at 3.
  for (size_t k = 0; k < cameras_.size() && i < readings.size(); ++k) {
    if (!admits(selection, k)) continue;
    cameras_[k].setImportedNavigationReading(readings[i]);
    ++i;
  }
  modified_ = true;
  if (mask)
    showBox(PromptQuestion::Icon::Information, QStringLiteral("Import to selection done"),
            QStringLiteral("Imported %1 of %2").arg(i).arg(readings.size()));
  return true;
}

void Scene::setLocationEstimatesByTime(const std::vector<GpsFix>& readings, boost::posix_time::time_duration offset,
                                       double maxDifferenceS, const CameraMask* mask, bool triggeredOnly) {
  // Unlike the name matching, a wrong-sized mask here stops the whole call.
  if (mask && mask->size() != cameras_.size()) {
    LOG_ERROR("setLocationEstimatesByTime: a mask of " << mask->size() << " bits for " << cameras_.size()
                                                       << " cameras");
    return;
  }
  for (size_t k = 0; k < cameras_.size(); ++k) {
    SceneCamera& camera = cameras_[k];
    if (!admits(mask, k) || !camera.hasCameraTime || !isCalendarTime(camera.cameraTime)) continue;
    const boost::posix_time::ptime t = camera.cameraTime + offset;
    if (!isCalendarTime(t)) continue;
    const GpsFix* best = nullptr;
    double bestDifference = std::numeric_limits<double>::infinity();
    for (const GpsFix& reading : readings) {
      if (!reading.hasTime() || !isCalendarTime(reading.reading.gpsUtcTime)) continue;
      if (triggeredOnly && !reading.triggered) continue;
      // The difference is in seconds, converted from microseconds; for example, 1,500,000 µs gives
      // 1.5 s.
      const double difference = std::abs(double((reading.reading.gpsUtcTime - t).total_microseconds())) / 1000000.0;
      // Both comparisons are strict, so a reading exactly maxDifferenceS away is refused, and on
      // equal differences the earlier reading is kept.
      if (difference < maxDifferenceS && difference < bestDifference) {
        best = &reading;
        bestDifference = difference;
      }
    }
    if (!best) continue;
    LOG_INFO("Time Diff: " << bestDifference);
    camera.setImportedNavigationReading(*best);
  }
}

void Scene::convertHeightsAboveGeoid() {
  size_t changed = 0;
  for (SceneCamera& camera : cameras_) {
    NavigationReading& reading = camera.navigation;
    if (!reading.hasGpsReading) continue;
    // The separation N: the ellipsoidal height of the geoid itself.
    const double separation =
        currentGeoidModel().geoidToEllipsoidHeight({reading.gpsReading.x(), reading.gpsReading.y(), 0.0});
    // A separately stored ellipsoid elevation is preferred; otherwise the reading's z is taken as
    // the ellipsoidal height.
    const double ellipsoidal = reading.hasEllipsoidElevation ? reading.ellipsoidElevation : reading.gpsReading.z();
    // The height above the geoid is h − N; for example, h = 100 and N = 47 give 53.
    reading.gpsReading.z() = ellipsoidal - separation;
    ++changed;
  }
  LOG_INFO("Changed elevations for " << changed << " of " << cameras_.size() << " cameras");
  // The location estimates are recomputed from the changed heights.
  recalcAllLocationEst();
}
