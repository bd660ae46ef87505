/*
 * Runs the live flight monitor. A 17 ms timer drives doUpdate, which drains the receiver's trigger
 * events, extrapolates the aircraft's position, derives the spacing between shots from the
 * settings and fires the camera when a shot is due. Each shot writes a line to the rough trigger
 * log and appends an unconfirmed footprint to the current layer. A later receiver event then
 * confirms it, or adds a receiver-only footprint. The model owns the GPS reader, the ground model,
 * the settings and the KML and footprint layers under the batch's Live folder, and saves settings
 * and layers when it is destroyed.
 */
#include "live/LiveViewModel.h"

#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/DateTime.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "georef/GpsMessages.h"
#include "live/SerialPort.h"
#include "products/SrtmGroundModel.h"

#include <QDir>
#include <QSoundEffect>
#include <QUrl>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

using boost::posix_time::ptime;

namespace {

constexpr double kFeetToMetres = 0.3048;
constexpr double kFullFrameWidthMm = 36.0;  // the 35 mm format's long side
// The value distanceFromLastTrigger returns without a position or an earlier shot; it is at least
// any trigger distance up to 9999999 m, so the first shot after a start fires at once.
constexpr double kNoDistance = 9999999;
// About 59 updates per second.
constexpr int kTickMilliseconds = 17;

// Registers the types carried by the model's signals so that queued connections can pass them;
// this runs once at static initialisation, and the constructor names it only to keep it
// referenced.
const int kLiveMetaTypes = [] {
  qRegisterMetaType<std::vector<bool>>("std::vector<bool>");
  qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
  qRegisterMetaType<Eigen::Vector2i>("Eigen::Vector2i");
  qRegisterMetaType<std::string>("std::string");
  qRegisterMetaType<BPath>("BPath");
  return 0;
}();

// The extension with its dot, lower-cased, so ".KML" and ".kml" open alike.
std::string lowerCaseExtension(const BPath& path) {
  std::string extension = pathToString(path.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string liveNumber(double value) { return formatGeneralNumber(value, 16); }

}  // namespace

// The colons of the time become '-' and the space between date and time becomes '_', so the text
// can be part of a file name.
std::string fileTimeStamp(const ptime& utcNow) {
  std::string text = boost::posix_time::to_simple_string(utcNow);
  std::replace(text.begin(), text.end(), ':', '-');
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

LiveViewModel::LiveViewModel(QObject* parent, std::shared_ptr<Batch> batchIn, LiveViewSetup setup)
    : QObject(parent),
      useSoundTrigger(setup.useSoundTrigger),
      gps(setup.gps ? std::move(setup.gps) : std::make_unique<GpsThread>()),
      batch(std::move(batchIn)),
      clock_(setup.clock ? std::move(setup.clock) : std::function<ptime()>(getSystemTimeNow)) {
  (void)kLiveMetaTypes;
  // The globals are fetched only when the setup leaves the sound file or the SRTM folder at its
  // default.
  Globals* globals = (!setup.triggerSoundFile || !setup.srtmFolder) ? getGlobals() : nullptr;
  groundModel = std::make_unique<SrtmGroundModel>(setup.srtmFolder ? *setup.srtmFolder : globals->worldSrtmBaseFolder);

  // The path is kept even when the sound does not trigger the camera.
  triggerSoundFile_ = setup.triggerSoundFile ? *setup.triggerSoundFile : globals->binPath / "CameraTriggerSound.wav";
  // The sound is loaded only where it triggers the camera: a sound effect
  // destroyed while Qt's sample cache still loads it can wait forever on a
  // machine without an audio device.
  if (useSoundTrigger) {
    triggerSound = std::make_unique<QSoundEffect>();
    triggerSound->setSource(QUrl::fromLocalFile(pathToQString(triggerSoundFile_)));
    if (!std::filesystem::exists(triggerSoundFile_))
      LOG_ERROR("Can not trigger camera, file missing: " << quotedPathForLog(triggerSoundFile_));
  }

  // Every live file lives under the batch's project folder: Live, with Kml, GpsLog and Footprint
  // inside it; each folder is created if missing before anything is read from it or written to it.
  liveFolder = batch->getProjectFolder() / "Live";
  kmlFolder = liveFolder / "Kml";
  gpsLogFolder = liveFolder / "GpsLog";
  footprintFolder = liveFolder / "Footprint";
  for (const BPath& folder : {liveFolder, kmlFolder, gpsLogFolder, footprintFolder}) ensureDirectoryExists(folder);
  settingsFile = liveFolder / "Settings.MivuLive";
  // Without a settings file the registered defaults stay; a failed load also leaves them and is
  // only logged.
  if (std::filesystem::exists(settingsFile)) settings.load(settingsFile);

  // Copied once here, before the reader is ever started, so the reader uses the value the file
  // held.
  gps->leapSecondsOffset = settings.gpsLeapSecondsOffset;

  // KML files first, then footprint layers; reading the footprint folder also makes the last layer
  // read the current one.
  openFilesFromFolder(kmlFolder);
  openFilesFromFolder(footprintFolder);

  // One rough trigger log per model, named after the clock's time at construction.
  roughTriggerLogPath = gpsLogFolder / ("rough_camera_trigger_log_" + fileTimeStamp(now()) + ".navcsv");
  roughTriggerLog = std::make_unique<std::ofstream>(roughTriggerLogPath, std::ios::trunc);
  if (!*roughTriggerLog)
    LOG_ERROR("Can not create the camera trigger log " << quotedPathForLog(roughTriggerLogPath) << ": "
                                                       << std::strerror(errno));
  *roughTriggerLog << "Utc_Time, Longitude, Latitude, Msl_Elevation, Direction, Speed, PDOP, HDOP, VDOP\n"
                   << std::flush;

  // There is always a current layer for shots: a new one is made when the folder held none.
  if (footprintLayers.empty()) newFootprintLayer();
  // The camera is set up only when it is fired directly, not by sound.
  if (!useSoundTrigger) camera.init();

  connect(&timer, &QTimer::timeout, this, &LiveViewModel::doUpdate);
  timer.start(kTickMilliseconds);
}

// The timer stops first so that no update runs during teardown; then the trigger log is closed,
// settings and modified layers are saved, and the reader is stopped last.
LiveViewModel::~LiveViewModel() {
  timer.stop();
  roughTriggerLog.reset();
  settings.save(settingsFile);
  saveFootprintLayers(true);
  if (gpsRunning) {
    gps->stop();
    gpsRunning = false;
  }
}

ptime LiveViewModel::now() const { return clock_(); }

// Every start restarts the reader with a raw log and an event log named from one time stamp. It
// clears hasPosition, so the next fix counts as the first of the run and loads its ground tile.
void LiveViewModel::start(std::string portName) {
  if (gpsRunning) {
    gps->stop();
    gpsRunning = false;
  }
  gpsRunning = true;
  hasPosition = false;
  const std::string stamp = fileTimeStamp(now());
  gps->start(portName, gpsLogFolder / ("raw_gps_log_" + stamp + ".nmea"),
             gpsLogFolder / ("event_gps_log_" + stamp + ".txt"), settings.baud_rate);
}

// Lists the serial ports and asks the operator to pick one; a failed listing, or no choice, starts
// nothing.
void LiveViewModel::start() {
  QStringList ports;
  if (!listComPorts(ports)) {
    LOG_INFO("Failed to read detect COM ports");
    return;
  }
  LOG_INFO(ports.size() << " COM ports detected");
  for (const QString& port : ports) LOG_INFO(port.toStdString());
  ItemRequest request;
  request.title = "Select COM port";
  request.label = "COM port";
  request.items = ports;
  request.current = 0;
  const std::optional<QString> chosen = promptService().askItem(request);
  if (chosen) start(chosen->toStdString());
}

void LiveViewModel::stop() {
  if (!gpsRunning) return;
  gps->stop();
  gpsRunning = false;
}

bool LiveViewModel::sendNmeaMessage(std::string text) { return gps->sendNmeaMessage(text); }

// Any change of the triggering state forgets the last shot position, so the first shot after
// switching on is not held back by an old one; switching off saves modified layers without
// re-sending the layer list.
void LiveViewModel::setTriggeringOn(bool on) {
  triggeringOn = on;
  lastTriggerPosition = Eigen::Vector3d::Zero();
  hasLastTrigger = false;
  if (!on) saveFootprintLayers(false);
}

// 2 is the checked state; a partly checked box (1) counts as off.
void LiveViewModel::setTriggeringOn(int checkState) { setTriggeringOn(checkState == 2); }
void LiveViewModel::toggleTriggering() { setTriggeringOn(!triggeringOn); }

void LiveViewModel::setTriggerType(int type) {
  settings.triggerType = type;
  emit triggerTypeChanged(type);
}

void LiveViewModel::setCameraDirection(int cameraDirection) { settings.cameraDirection = cameraDirection; }

void LiveViewModel::setManualHeightMode(bool on) {
  settings.manualHeightMode = on;
  emit manualHeightModeChanged(on);
}

void LiveViewModel::setManualHeightMode(int checkState) { setManualHeightMode(checkState == 2); }

void LiveViewModel::setImageSize(Eigen::Vector2i size) {
  settings.image_width = size.x();
  settings.image_height = size.y();
}

// Manual mode turns the entered feet into metres; otherwise the height is the predicted elevation
// minus the ground model's height at that longitude and latitude, and it is 0 before any position.
double LiveViewModel::getHeightAboveGround() const {
  if (settings.manualHeightMode) return settings.manualHeightFeet.value() * kFeetToMetres;
  if (hasPosition) return position.z() - groundModel->getHeight(position.x(), position.y());
  return 0;
}

// Ground width is the height × 36 mm / focal length, and the other side is scaled by the image's
// aspect: 300 m at 28 mm gives about 385.7 m, and at 7360×4912 pixels about 257.4 m the other way.
Eigen::Vector2d LiveViewModel::getGroundCoverage(double heightAboveGround) const {
  const double width = heightAboveGround * kFullFrameWidthMm / settings.focalLength35mm.value();
  return {width, width / settings.image_width * settings.image_height};
}

double LiveViewModel::distanceFromLastTrigger() const {
  if (!hasPosition || !hasLastTrigger) return kNoDistance;
  // Measured in the live frame, from the position at the last shot to the current predicted one.
  return (positionInFrame - lastTriggerPosition).norm();
}

// The centre of the newest footprint that has points: layers and footprints are searched from the
// back, and the centre is the plain mean of the points; zero when none has any.
Eigen::Vector3d LiveViewModel::getLastFootprintCentre() const {
  for (auto layer = footprintLayers.rbegin(); layer != footprintLayers.rend(); ++layer)
    for (auto footprint = layer->footprints.rbegin(); footprint != layer->footprints.rend(); ++footprint) {
      const QPolygonF& points = footprint->polygon;
      if (points.isEmpty()) continue;
      double x = 0;
      double y = 0;
      for (const QPointF& p : points) {
        x += p.x();
        y += p.y();
      }
      return {x / points.size(), y / points.size(), 0};
    }
  return Eigen::Vector3d::Zero();
}

bool LiveViewModel::receiverRunning() const { return gps && gps->isRunning(); }

// The middle of the bounds around every KML file's lines; zero when no file gave valid bounds.
Eigen::Vector3d LiveViewModel::getKmlBoundsCentre() const {
  KmlBounds all;
  for (const KmlLines& file : kmlFiles) extendKmlBounds(all, file.getBounds());
  if (!all.valid) return Eigen::Vector3d::Zero();
  return {(all.minX + all.maxX) / 2, (all.minY + all.maxY) / 2, 0};
}

// A point the frame cannot take comes back as zero rather than as invalidPosition.
Eigen::Vector3d LiveViewModel::toLiveFrame(const Eigen::Vector3d& geodetic) {
  const Eigen::Vector3d converted = kmlPointToFrame(liveFrame, geodetic, false);
  return converted == invalidPosition ? Eigen::Vector3d::Zero() : converted;
}

void LiveViewModel::loadGroundTile() {
  const SrtmTileIndex tile = SrtmGroundModel::getTileIndex(position.x(), position.y());
  if (tile.isValid()) groundModel->loadTile(tile);
}

void LiveViewModel::doUpdate() {
  // Events are taken first, so an event can confirm a shot fired on an earlier tick before this
  // tick may fire another.
  processTriggerEvents();
  const ptime time = now();
  if (gpsRunning && gps->hasFixTime()) {
    const bool first = !hasPosition;
    // The position is extrapolated to this tick's time rather than taken from the last fix, so it
    // moves between fixes.
    position = gps->predictPosition(time);
    positionInFrame = toLiveFrame(position);
    speed = gps->getSpeed();
    direction = gps->getDirection();
    const Eigen::Vector3d dop = gps->getDop();
    pdop = dop.x();
    hdop = dop.y();
    vdop = dop.z();
    hasPosition = true;
    // The ground under the aircraft is read from disk once, with the first
    // position of a run, not on every tick.
    if (first) loadGroundTile();
    updateFootprint();
  }

  // The spacing is worked out even without a position; h is then 0 unless manual mode gives a
  // height.
  const double h = getHeightAboveGround();
  const double width = h * kFullFrameWidthMm / settings.focalLength35mm.value();
  // In landscape the image's short side lies along the flight, in portrait the long side.
  const double along = settings.cameraDirection == 0 ? width * settings.image_height / settings.image_width : width;

  if (settings.triggerType == 0) {
    // A spacing that cannot be computed (no focal length, no image size) is
    // not stored: the settings keep numbers the file can hold.
    const double distance = (1 - 0.01 * settings.triggerOverlap.value()) * along;
    // With 80 % overlap and 257.4 m along the flight, 0.2 × 257.4 ≈ 51.5 m is stored; with a
    // height of 0 the stored distance is 0.
    if (std::isfinite(distance)) settings.triggerDistance.set(distance);
    // The time follows from distance and speed, with km/h turned into m/s: 51.5 m at 180 km/h (50
    // m/s) is about 1.03 s.
    if (hasPosition && std::isfinite(distance) && distance > 0)
      settings.triggerTime.set(settings.triggerDistance.value() / (speed / 3.6));
  }

  // A spacing of 0 or less (or none at all) would fire on every tick: no
  // automatic shot then, and the bar says why.
  const std::string problem = triggeringOn ? triggerSpacingProblem(h) : std::string();
  // A problem is logged once, when it appears or changes, not on every tick.
  if (problem != triggerProblem) {
    triggerProblem = problem;
    if (!problem.empty()) LOG_WARN(problem);
  }

  if (triggeringOn && problem.empty()) {
    if (settings.triggerType == 0 || settings.triggerType == 1) {
      // Overlap and distance modes both fire once the aircraft has moved at least the trigger
      // distance since the last shot.
      if (hasPosition && distanceFromLastTrigger() >= settings.triggerDistance.value()) triggerCamera();
    } else if (settings.triggerType == 2) {
      const double seconds = settings.triggerTime.value();
      // The first shot in time mode fires at once.
      if (lastTriggerTime.is_not_a_date_time()) {
        triggerCamera();
      } else if (fitsCalendarSpan(seconds)) {
        // The interval in whole microseconds, the fraction dropped.
        const auto interval = boost::posix_time::microseconds(static_cast<int64_t>(seconds * 1e6));
        // More than the interval must have passed: with 3 s, a tick exactly 3 s after the last
        // shot waits for the next tick.
        if (interval < time - lastTriggerTime) triggerCamera();
      }
    }
  }

  // The height in feet that gives the target resolution: 7360 px × 0.1 m × 28 mm / 36 mm / 0.3048
  // ≈ 1878 ft.
  settings.targetHeightFeet.set(settings.image_width * settings.targetRes.value() *
                                settings.focalLength35mm.value() / kFullFrameWidthMm / kFeetToMetres);
  emit finishedUpdate();
}

// Returns the first failed condition the current mode's spacing depends on, as the text the bar
// shows; empty when shots may fire, and for a trigger type other than 0, 1 or 2.
std::string LiveViewModel::triggerSpacingProblem(double heightAboveGround) const {
  const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  const std::string prefix = "No automatic shots: ";
  if (settings.triggerType == 0 || settings.triggerType == 1) {
    if (!hasPosition) return {};  // nothing fires without a position anyway
    if (settings.triggerType == 0) {
      if (!positive(settings.focalLength35mm.value())) return prefix + "the focal length must be above 0 mm";
      if (settings.image_width <= 0 || settings.image_height <= 0)
        return prefix + "the image size must be above 0 pixels";
      const double overlap = settings.triggerOverlap.value();
      // An overlap of 100 % would leave a spacing of 0, so the overlap must stay below it.
      if (!std::isfinite(overlap) || overlap < 0 || overlap >= 100)
        return prefix + "the overlap must be from 0 to below 100 %";
      if (!positive(heightAboveGround)) return prefix + "the height above ground must be above 0";
    }
    // Also reached in overlap mode, where the distance checked is the one stored by doUpdate.
    if (!positive(settings.triggerDistance.value())) return prefix + "the trigger distance must be above 0 m";
  } else if (settings.triggerType == 2) {
    if (!positive(settings.triggerTime.value())) return prefix + "the trigger time must be above 0 s";
  }
  return {};
}

void LiveViewModel::triggerCamera() {
  // Sound trigger: the shot time is taken, the sound played and a line written with the receiver's
  // clock time now, the predicted position, direction, speed and DOPs.
  if (useSoundTrigger) {
    lastTriggerTime = now();
    triggerSound->play();
    if (roughTriggerLog) {
      std::string line = boost::posix_time::to_simple_string(gps->getGpsTimeNow());
      for (double value : {position.x(), position.y(), position.z(), direction, speed, pdop, hdop, vdop})
        line += ", " + liveNumber(value);
      *roughTriggerLog << line << '\n' << std::flush;
    }
  } else {
    lastTriggerTime = now();
    // Direct trigger: a line is written only when the camera reports the trigger done, with the
    // system time, the last fix time and the receiver's clock offset.
    if (camera.trigger() && roughTriggerLog) {
      *roughTriggerLog << boost::posix_time::to_simple_string(now()) << ", "
                       << boost::posix_time::to_simple_string(gps->lastFixTime()) << ", "
                       << boost::posix_time::to_simple_string(gps->gpsClockOffset()) << '\n'
                       << std::flush;
    }
  }
  // Without a position no footprint is added and no start point is kept for the distance rule; the
  // shot time above is still kept for time mode.
  if (!hasPosition) return;
  lastTriggerPosition = positionInFrame;
  hasLastTrigger = true;
  if (currentFootprintLayer >= 0 && currentFootprintLayer < static_cast<int>(footprintLayers.size())) {
    FootprintDoc& layer = footprintLayers[static_cast<std::size_t>(currentFootprintLayer)];
    // A copy of the footprint computed on this tick, marked unconfirmed until a receiver event
    // comes.
    Footprint shot = currentFootprint;
    shot.state = Footprint::Unconfirmed;
    layer.footprints.push_back(shot);
    layer.modified = true;
  }
}

void LiveViewModel::processTriggerEvents() {
  // The lock is held while the whole queue drains, so the reader cannot append until this tick's
  // events are handled.
  std::lock_guard<std::mutex> lock(gps->eventMutex);
  // Two or more events at once mean the ticks are falling behind the receiver's marks.
  if (gps->events.size() >= 2)
    LOG_WARN("Gps trigger events are lagging behind. We have " << gps->events.size() << " at once.");
  while (!gps->events.empty()) {
    const GpsEvent event = gps->events.front();
    gps->events.pop_front();
    LOG_INFO("Event: " << boost::posix_time::to_simple_string(event.time) << ", "
                       << vectorToString(Eigen::Vector3d(event.longitude, event.latitude, event.elevation), 16)
                       << ", " << vectorToString(Eigen::Vector3d(event.pdop, event.hdop, event.vdop), 16));
    // Without a valid current layer the event is only logged.
    if (currentFootprintLayer < 0 || currentFootprintLayer >= static_cast<int>(footprintLayers.size())) continue;
    FootprintDoc& layer = footprintLayers[static_cast<std::size_t>(currentFootprintLayer)];
    // When confirmLast returns false, a footprint marked receiver-only is added at the current
    // position instead.
    if (layer.confirmLast()) continue;
    Footprint seen = currentFootprint;
    seen.state = Footprint::ReceiverOnly;
    layer.footprints.push_back(seen);
    layer.modified = true;
  }
}

// Rebuilds the current footprint as a rectangle centred on the frame position. Each corner (u, v)
// is rotated about the centre by theta, the direction negated and turned into radians. At
// direction 0 the half-side along the flight lies on the frame's y axis.
void LiveViewModel::updateFootprint() {
  const double h = getHeightAboveGround();
  const double width = h * kFullFrameWidthMm / settings.focalLength35mm.value();
  const double other = width * settings.image_height / settings.image_width;
  const bool landscape = settings.cameraDirection == 0;
  const double across = (landscape ? width : other) / 2;
  const double along = (landscape ? other : width) / 2;
  const double theta = -direction * M_PI / 180;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double x0 = positionInFrame.x();
  const double y0 = positionInFrame.y();
  currentFootprint.polygon.clear();
  for (const auto& [u, v] : {std::pair{-across, -along}, std::pair{-across, along}, std::pair{across, along},
                              std::pair{across, -along}})
    currentFootprint.polygon << QPointF(x0 + c * u - s * v, y0 + s * u + c * v);
}

// Only .kml and .footprint files are read; other files and files that fail to read are skipped,
// and the result is true in every case.
bool LiveViewModel::openFile(BPath file) {
  LOG_INFO("Opening: " << quotedPathForLog(file));
  const std::string extension = lowerCaseExtension(file);
  if (extension == ".kml") {
    KmlLines kml;
    if (kml.readKml(file, liveFrame, false)) kmlFiles.push_back(std::move(kml));
  } else if (extension == ".footprint") {
    FootprintDoc layer;
    layer.visible = true;
    if (layer.open(file)) {
      footprintLayers.push_back(std::move(layer));
      refreshFootprintLayers();
    }
  }
  return true;
}

bool LiveViewModel::openFilesFromFolder(BPath folder) {
  // The listed names are joined to the folder; afterwards the last layer read becomes current.
  for (const BPath& name : listFilesRecursive(folder, false)) openFile(folder / name);
  if (!footprintLayers.empty()) currentFootprintLayer = static_cast<int>(footprintLayers.size()) - 1;
  refreshFootprintLayers();
  return true;
}

// Copies a chosen KML into the Kml folder and opens the copy; an existing file of that name is
// replaced only when the operator answers Ok.
bool LiveViewModel::addFile(BPath file) {
  const BPath target = kmlFolder / file.filename();
  if (std::filesystem::exists(target)) {
    std::error_code error;
    // The file already is the target: a copy onto itself would empty it.
    if (std::filesystem::equivalent(file, target, error)) return openFile(target);
    PromptQuestion question;
    question.icon = PromptQuestion::Icon::Question;
    question.title = "Overwrite file?";
    question.text = QString("%1 alreadys exists. Do you want to overwrite it?").arg(pathToQString(target));
    question.buttons = PromptButton::Ok | PromptButton::Cancel;
    question.defaultButton = PromptButton::Cancel;
    if (promptService().askQuestion(question) != PromptButton::Ok) return false;
  }
  // A failed copy opens nothing.
  if (!copyFile(file, target)) return false;
  return openFile(target);
}

void LiveViewModel::addFile() {
  PromptService::OpenFileRequest request;
  request.caption = "Select Kml files to open";
  request.startPath = QDir::currentPath();
  request.filters = QStringList{"Kml files (*.kml)"};
  for (const QString& file : promptService().askOpenFileNames(request)) addFile(BPath(file.toStdString()));
}

void LiveViewModel::saveAll() {
  saveSettings();
  saveFootprintLayers(true);
}

bool LiveViewModel::saveSettings() { return settings.save(settingsFile); }

void LiveViewModel::refreshFootprintLayers() {
  std::vector<bool> visible;
  std::vector<QString> names;
  for (const FootprintDoc& layer : footprintLayers) {
    visible.push_back(layer.visible);
    names.push_back(layer.displayName());
  }
  emit footprintLayersChanged(visible, names, currentFootprintLayer);
}

// An index out of range is ignored.
void LiveViewModel::setFootprintLayerState(int index, bool visible) {
  if (index >= 0 && index < static_cast<int>(footprintLayers.size()))
    footprintLayers[static_cast<std::size_t>(index)].visible = visible;
}

// The layer list is re-sent even for an index out of range, so the view shows the layer that is
// still current.
void LiveViewModel::setCurrentFootprintLayer(int index) {
  if (index >= 0 && index < static_cast<int>(footprintLayers.size())) currentFootprintLayer = index;
  refreshFootprintLayers();
}

// A new layer is named after the clock's time and marked modified, so it is saved even while
// empty; it becomes the current layer.
void LiveViewModel::newFootprintLayer() {
  FootprintDoc layer(footprintFolder / (fileTimeStamp(now()) + ".footprint"));
  layer.modified = true;
  layer.visible = true;
  footprintLayers.push_back(std::move(layer));
  currentFootprintLayer = static_cast<int>(footprintLayers.size()) - 1;
  refreshFootprintLayers();
}

// Only modified layers are written; one failed save does not stop the others, it only makes the
// result false.
bool LiveViewModel::saveFootprintLayers(bool refresh) {
  bool ok = true;
  for (FootprintDoc& layer : footprintLayers)
    if (layer.modified && !layer.save()) ok = false;
  if (refresh) refreshFootprintLayers();
  return ok;
}

// Returns the model that is already a direct child of the window, whatever batch is passed; only
// without one is a new model made, for a non-null batch, with the window as its parent.
LiveViewModel* liveViewModelOf(QObject* mainWindow, std::shared_ptr<Batch> batch, LiveViewSetup setup) {
  if (LiveViewModel* model = mainWindow->findChild<LiveViewModel*>(QString(), Qt::FindDirectChildrenOnly))
    return model;
  if (!batch) return nullptr;
  return new LiveViewModel(mainWindow, std::move(batch), std::move(setup));
}
