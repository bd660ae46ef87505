// The camera window's GPS commands: logs and tables given to the photos by
// file name, table order or time, the clock-offset import of a navigation
// table, transforms of the location estimates, a new coordinate frame and
// the GPS export. Only the working scene changes.

#include "editors/CameraGpsByTime.h"
#include "editors/EditCamerasWindow.h"
#include "editors/GpsImportRequest.h"
#include "editors/MatchTimeStampRequest.h"
#include "editors/TimeTexts.h"

#include "camera/SceneCamera.h"
#include "camera/Transform.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "georef/GpsArray.h"
#include "georef/NavigationLogGps.h"
#include "georef/SceneCameraNavigation.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <optional>

namespace {

// Seconds; a log entry counts as a match only when it is strictly less than this far from a
// photo's shifted camera time, so an entry exactly 2 s away is no pair.
constexpr double kNavigationTableMatchS = 2;  // a photo and a log entry further apart are no pair

// The extension is lowered before the comparison, so "photo.POS" counts as a position log as well.
bool isPosLog(const BPath& path) { return QString::fromStdString(path.extension().string()).toLower() == ".pos"; }

// A null flag list admits every camera. With a list, a camera whose index lies past its end is not
// admitted.
bool admitsCamera(const std::vector<bool>* flags, size_t camera) {
  return flags == nullptr || (camera < flags->size() && (*flags)[camera]);
}

// |later - earlier| in seconds; nothing when either is no date-time.
std::optional<double> gpsSecondsApart(const boost::posix_time::ptime& a, const boost::posix_time::ptime& b) {
  if (a.is_special() || b.is_special()) return std::nullopt;
  return std::abs(static_cast<double>((a - b).total_microseconds()) / 1e6);
}

void warnEmptySelection() { showWarningBox("Empty Selection", "You have no selected rows"); }

}  // namespace

// Only cameras that carry a camera time and are admitted by `flags` are offered to the dialog.
// When the log holds any triggered fix, only triggered fixes are offered and used, and untriggered
// ones are ignored both here and in the scene's placement.
void matchGpsToPhotosByTime(EditCamerasWindow& window, const GpsArray& gps, const std::vector<bool>* flags) {
  Scene& scene = window.workingScene();
  const bool triggeredOnly = gps.countTriggered() > 0;
  LOG_INFO("useTriggeredOnly: " << (triggeredOnly ? 1 : 0));
  LOG_INFO("entries: " << gps.fixes.size());

  MatchTimeStampRequest request;
  const std::vector<SceneCamera>& cameras = scene.cameras();
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (!admitsCamera(flags, i) || !cameras[i].hasCameraTime) continue;
    request.imageFilenames.push_back(cameras[i].imagePath);
    request.imageTimes.push_back(cameras[i].cameraTime);
  }
  for (const GpsFix& fix : gps.fixes) {
    if (triggeredOnly && !fix.triggered) continue;
    // Fixes without a time still stay in gps.fixes for the placement below; they are only left out
    // of the dialog's time list.
    if (fix.hasTime())
      request.gpsTimes.push_back(fix.reading.gpsUtcTime);
    else
      LOG_INFO("Not utc time");
  }
  // The dialog fills clockOffset and matchThresholdS. A cancelled dialog leaves the working scene
  // untouched.
  if (!promptService().askDialog(request)) return;

  scene.setLocationEstimatesByTime(gps.fixes, request.clockOffset, request.matchThresholdS, flags, triggeredOnly);
  // The location estimates are recomputed after the placement, so each camera's shown location
  // follows the newly set readings.
  scene.recalcAllLocationEst();
  window.updateTableCameras();
}

// Returns how many cameras got a log entry. `selection` is indexed like `cameras`. For each
// admitted camera with a time, the loop scans the whole log for the entry nearest to cameraTime +
// clockOffset. Example: a photo at 12:00:00 with a +5 s offset, against entries at 12:00:04.2 and
// 12:00:05.9, gives 0.8 s and 0.9 s, so the first entry wins. On an exact tie the earlier entry is
// kept, because the comparison is strict.
int setCamerasFromNavigationLogByTime(std::vector<SceneCamera>& cameras, const NavigationLogGps& log,
                                      boost::posix_time::time_duration clockOffset,
                                      const Eigen::Vector3d& antennaOffset, const std::vector<bool>& selection) {
  int placed = 0;
  // The scan only covers indexes that have both a UTC time and an entry, whichever count is
  // smaller.
  const size_t entries = std::min(log.utcTimes.size(), log.entryCount());
  for (size_t c = 0; c < cameras.size(); ++c) {
    SceneCamera& camera = cameras[c];
    if (!admitsCamera(&selection, c) || !camera.hasCameraTime) continue;
    const boost::posix_time::ptime shifted = camera.cameraTime + clockOffset;
    std::optional<size_t> best;
    double bestS = 0;
    for (size_t i = 0; i < entries; ++i) {
      const std::optional<double> apart = gpsSecondsApart(log.utcTimes[i], shifted);
      // Written as a negated less-than so that a NaN distance is also skipped.
      if (!apart || !(*apart < kNavigationTableMatchS)) continue;
      if (!best || *apart < bestS) {
        best = i;
        bestS = *apart;
      }
    }
    if (!best) continue;
    LOG_INFO("Time Diff: " << bestS);
    setCameraFromNavigationLog(camera, &log, *best);
    // The antenna offset is turned by the camera's initial rotation when it has one; otherwise it
    // is added unturned. A camera placed without an initial location estimate is still counted but
    // gets no refined location.
    if (camera.hasInitLocationEstimate) {
      const NavigationReading& reading = camera.navigation;
      const Eigen::Vector3d turned = reading.hasInitRotation ? Eigen::Vector3d(reading.initRotation * antennaOffset)
                                                             : antennaOffset;
      camera.refinedLocation = camera.initLocationEstimate + turned;
      camera.hasRefinedLocation = true;
    }
    ++placed;
  }
  return placed;
}

// The last folder is only remembered when a file was actually chosen. A .pos file picked through
// "All files" still takes the position-log path.
void EditCamerasWindow::importGpsData() {
  Globals* globals = getGlobals();
  PromptService::OpenFileRequest request;
  request.caption = "Select GPS log file";
  request.startPath = pathToQString(globals->lastFolder);
  request.filters = QStringList{"CSV file (*.csv *.txt)", "All files (*.*)"};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  if (!file || file->isEmpty()) return;
  globals->lastFolder = qStringToPath(*file).parent_path();
  importGpsData(*file, nullptr);
}

void EditCamerasWindow::importGpsData(QString path) { importGpsData(path, nullptr); }

// The GPS array is given the scene's frame before loading, so the import works in it. A .pos log
// skips the template dialog and goes straight to time matching. In that case the scene's frame is
// not reset and the scene is not marked modified here.
void EditCamerasWindow::importGpsData(QString file, const std::vector<bool>* flags) {
  const BPath path = qStringToPath(file);
  GpsArray gps;
  gps.setFrame(scene_.frame());
  if (isPosLog(path)) {
    if (!gps.loadPos(path)) {
      LOG_ERROR("Loading " << quotedPathForLog(path));
      return;
    }
    matchGpsToPhotosByTime(*this, gps, flags);
    return;
  }

  ImportGpsRequest request(path, false);
  if (!promptService().askDialog(request)) return;
  std::vector<BPath> names;
  if (!gps.importCsv(path, request.gpsTemplate, names)) {
    LOG_ERROR("Can not import " << quotedPathForLog(path));
    showWarningBox("Warning", QString("Could import %1").arg(file));
    return;
  }

  // Match type 2 matches by time and 1 by file name; any other value assigns the fixes in table
  // order.
  const int matchType = request.gpsTemplate.matchToPhotoType;
  if (matchType == 2) {
    matchGpsToPhotosByTime(*this, gps, flags);
    return;
  }
  bool inOrder = matchType != 1;
  // A file-name match that places at least one photo has already written the fixes, so table order
  // is skipped. Zero matches leads to the question below, defaulting to Cancel, and a Cancel drops
  // the import.
  if (matchType == 1 && scene_.matchImageNamesToCameras(names, gps.fixes, flags) == 0) {
    LOG_WARN("Could not match filenames to photos. Importing GPS in sequence order");
    PromptQuestion question;
    question.icon = PromptQuestion::Icon::Warning;
    question.title = "Warning";
    question.text = "Could not match filenames to photos.\nImport in sequential order?";
    question.buttons = PromptButton::Ok | PromptButton::Cancel;
    question.defaultButton = PromptButton::Cancel;
    if (promptService().askQuestion(question) != PromptButton::Ok) return;
    inOrder = true;
  }
  if (inOrder) scene_.importNavigationLogToSelection(gps.fixes, flags);

  updateTableCameras();
  // The scene takes the frame the GPS array ended up in, and the zone label is refreshed to show
  // it.
  scene_.setFrame(gps.frame);
  scene_.setModified(true);
  updateZoneString();
}

// The selection is checked before the file is asked for, so an empty selection never opens the
// picker.
void EditCamerasWindow::importGpsDataForSelection() {
  std::vector<bool> selection;
  if (!getSelectedRowElements(selection)) {
    warnEmptySelection();
    return;
  }
  Globals* globals = getGlobals();
  PromptService::OpenFileRequest request;
  request.caption = "Select GPS log file";
  request.startPath = pathToQString(globals->lastFolder);
  request.filters = QStringList{"CSV file (*.csv *.txt)", "Position file (*.pos)", "All files (*.*)"};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  if (!file || file->isEmpty()) return;
  globals->lastFolder = qStringToPath(*file).parent_path();
  importGpsData(*file, &selection);
}

// Only a .pos log is matched through the time dialog here. For a table, the user pairs one photo
// with one log entry, and their time difference becomes the clock offset for every selected photo.
void EditCamerasWindow::importGpsDataForSelection(QString file) {
  std::vector<bool> selection;
  if (!getSelectedRowElements(selection)) {
    warnEmptySelection();
    return;
  }
  const BPath path = qStringToPath(file);
  if (isPosLog(path)) {
    GpsArray gps;
    if (!gps.loadPos(path)) {
      LOG_ERROR("Loading " << quotedPathForLog(path));
      return;
    }
    matchGpsToPhotosByTime(*this, gps, &selection);
    return;
  }

  ImportGpsRequest request(path, false);
  if (!promptService().askDialog(request)) return;
  NavigationLogGps log;
  if (!log.importCsv(path, request.gpsTemplate)) {
    // Nothing to choose from: the offset form is not shown.
    LOG_ERROR("Can not import " << quotedPathForLog(path));
    return;
  }
  LOG_INFO("Matching by time stamp");

  // Returns not_a_date_time for an index the log has entries for but no UTC time, so the listing
  // and the offset never index past utcTimes.
  auto logTime = [&log](size_t i) {
    return i < log.utcTimes.size() ? log.utcTimes[i] : boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  };
  QStringList gpsItems;
  for (size_t i = 0; i < log.entryCount(); ++i) {
    QString item = dateTimeText(logTime(i));
    // Each item after the first also shows the gap to the previous entry, which helps spot the
    // pair that belongs together.
    if (i > 0) item += " -> " + durationText(logTime(i) - logTime(i - 1));
    gpsItems << item;
  }
  const std::vector<SceneCamera>& cameras = scene_.cameras();
  auto cameraTime = [&cameras](size_t i) {
    return cameras[i].hasCameraTime ? cameras[i].cameraTime
                                    : boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  };
  QStringList cameraItems;
  for (size_t i = 0; i < cameras.size(); ++i) {
    QString item = pathToQString(cameras[i].imagePath) + ": " + dateTimeText(cameraTime(i));
    if (i > 0) item += " -> " + durationText(cameraTime(i) - cameraTime(i - 1));
    cameraItems << item;
  }

  Eigen::Vector3d antennaOffset = Eigen::Vector3d::Zero();
  PromptForm form("Select a corresponding photo->gps time for offset");
  form.addComboBox("Camera Times", cameraItems, 0);
  form.addComboBox("Gps Utc Times", gpsItems, 0);
  form.addDouble("Offset X", &antennaOffset.x());
  form.addDouble("Offset Y", &antennaOffset.y());
  form.addDouble("Offset Z", &antennaOffset.z());
  if (!promptService().askForm(form)) return;
  const int photo = form.getComboBoxIndex("Camera Times");
  const int entry = form.getComboBoxIndex("Gps Utc Times");
  // The chosen indexes are checked against both lists before use, which also covers a combo box
  // that reports -1.
  if (photo < 0 || photo >= static_cast<int>(cameras.size()) || entry < 0 ||
      entry >= static_cast<int>(log.entryCount()))
    return;

  // Log time minus camera time. Example: a photo at 10:00:00 paired with an entry at 10:00:03
  // gives +3 s, so every selected photo is matched at its time + 3 s within the 2 s window.
  const boost::posix_time::time_duration clockOffset =
      logTime(static_cast<size_t>(entry)) - cameraTime(static_cast<size_t>(photo));
  LOG_INFO("Time diff: " << durationText(clockOffset).toStdString());
  // The count of placed cameras is not used. Photos that are not selected keep their values.
  setCamerasFromNavigationLogByTime(scene_.cameras(), log, clockOffset, antennaOffset, selection);
  updateTableCameras();
}

// The transform is applied to the initial and refined locations only where each is set. A file
// that fails to load changes nothing.
void EditCamerasWindow::transformPositionEstimates() {
  PromptService::OpenFileRequest request;
  request.caption = "Select Transform File";
  request.startPath = pathToQString(getGlobals()->projectBaseFolder);
  request.filters = QStringList{"Transform File (*.txt)"};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  if (!file || file->isEmpty()) return;
  Transform transform;
  if (!loadTransform(transform, qStringToPath(*file))) {
    LOG_ERROR("Could not transform using " << quotedPathForLog(qStringToPath(*file)));
    return;
  }
  LOG_INFO("Transforming points");
  for (SceneCamera& camera : scene_.cameras()) {
    if (camera.hasInitLocationEstimate) camera.initLocationEstimate = transform.apply(camera.initLocationEstimate);
    if (camera.hasRefinedLocation) camera.refinedLocation = transform.apply(camera.refinedLocation);
  }
  updateTableCameras();
}

void EditCamerasWindow::selectNewCoordinateZone() {
  // Values are lost for cameras that have a location estimate but no GPS reading, since the new
  // frame is built from the cameras.
  bool valuesLost = false;
  for (const SceneCamera& camera : scene_.cameras())
    if (camera.hasInitLocationEstimate && !camera.navigation.hasGpsReading) valuesLost = true;
  if (valuesLost) {
    PromptQuestion question;
    question.icon = PromptQuestion::Icon::Question;
    question.title = "Some values will be lost";
    question.text = "Some locations don't have a lon, lat, elevation value. Those values will be lost. Continue?";
    question.buttons = PromptButton::Yes | PromptButton::No;
    if (promptService().askQuestion(question) != PromptButton::Yes) return;
  }
  GeographicCoordinateFramePtr frame = scene_.createCoordinateFrameFromCameras();
  // If no frame can be built from the cameras, the scene keeps its current frame and the table is
  // left as it is.
  if (!frame) return;
  scene_.setCoordinateFrame(std::move(frame));
  updateTableCameras();
  updateZoneString();
}

void EditCamerasWindow::exportGps() {
  SaveFileRequest request;
  request.caption = "Select GPS output file";
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QStringList{"CSV file (*.csv)", "Text file (*.txt)", "All files (*.*)"};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  if (!answer || answer->path.isEmpty()) return;
  const BPath path = qStringToPath(answer->path);
  // A failed write is only logged; the user sees no box.
  if (!scene_.exportGpsCsv(path)) LOG_ERROR("Can not write file " << quotedPathForLog(path));
}
