#pragma once
// The spine of live flight monitoring: follows the GPS receiver, predicts the
// aircraft's position every 17 ms, works out the trigger spacing from the
// camera, the overlap and the height above ground, fires the camera, logs
// each shot, confirms shots from the receiver's trigger events, and keeps the
// footprint layers and KML overlays of the batch's "Live" folder.
//
// Folders: <project>/Live with "Kml", "GpsLog", "Footprint" and the settings
// file "Settings.MivuLive". File names carry fileTimeStamp(): the rough
// trigger log "GpsLog/rough_camera_trigger_log_<stamp>.navcsv" (one per
// model), the receiver's "raw_gps_log_<stamp>.nmea" and
// "event_gps_log_<stamp>.txt" (one pair per start), new footprint layers
// "Footprint/<stamp>.footprint".
//
// Everything runs in the GUI thread; the receiver's reader is the only other
// thread. The map, the status bar and the main window read the public fields.

#include "core/BPath.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/KmlLines.h"
#include "layers/LayerMetaTypes.h"  // std::vector<bool>, Eigen::Vector3d as meta types
#include "live/Footprint.h"
#include "live/GpsThread.h"
#include "live/LiveSettings.h"
#include "live/WiaCamera.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <Eigen/Core>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Batch;
class QSoundEffect;
class SrtmGroundModel;

// The current UTC time as date-time text with ":" replaced by "-" and blanks
// by "_" (2014-Jan-05_13-45-30.123456).
std::string fileTimeStamp(const boost::posix_time::ptime& utcNow);

// What the model takes from outside; left empty, the program's own.
struct LiveViewSetup {
  std::unique_ptr<GpsReceiver> gps;                    // empty: a GpsThread
  std::function<boost::posix_time::ptime()> clock;     // empty: the system UTC clock
  std::optional<BPath> triggerSoundFile;               // empty: "CameraTriggerSound.wav" in the bin folder
  std::optional<BPath> srtmFolder;                     // empty: the user's SRTM folder
  bool useSoundTrigger = true;
};

class LiveViewModel : public QObject {
  Q_OBJECT

 public:
  LiveViewModel(QObject* parent, std::shared_ptr<Batch> batch, LiveViewSetup setup = {});
  // Saves the settings and modified layers, stops the receiver.
  ~LiveViewModel() override;

  // Metres above ground: the manual height in manual mode; otherwise, with a
  // position, its height less the SRTM ground height; else 0.
  double getHeightAboveGround() const;
  // W = h x 36 / focal length and W / image width x image height.
  Eigen::Vector2d getGroundCoverage(double heightAboveGround) const;
  // 9999999 without a position or a last shot.
  double distanceFromLastTrigger() const;
  // Centres in the live frame; the main window asks them by name.
  Q_INVOKABLE Eigen::Vector3d getLastFootprintCentre() const;
  Q_INVOKABLE Eigen::Vector3d getKmlBoundsCentre() const;
  // Converts a geodetic point into the live frame, which the first point
  // converted (here or in a KML file) makes: its automatic UTM zone.
  Eigen::Vector3d toLiveFrame(const Eigen::Vector3d& geodetic);
  // Whether the receiver's reader still runs (it ends at once when its port
  // cannot be opened).
  bool receiverRunning() const;
  // Why automatic triggering cannot space its shots with the current
  // settings at this height above ground (a focal length, image size or
  // height of 0 or less, an overlap outside 0 to below 100 %, a trigger
  // distance or time of 0 or less, or any of them not a number); empty when
  // it can, or when nothing would fire anyway (Overlap and Distance modes
  // without a position).
  std::string triggerSpacingProblem(double heightAboveGround) const;
  // Takes the receiver's trigger events (the first step of every tick).
  void processTriggerEvents();
  // Recomputes currentFootprint from the position, direction and height.
  void updateFootprint();

  LiveSettings settings;
  const bool useSoundTrigger;
  QTimer timer;
  std::unique_ptr<GpsReceiver> gps;
  WiaCamera camera;
  GeographicCoordinateFramePtr liveFrame;
  bool triggeringOn = false;
  bool gpsRunning = false;
  Eigen::Vector3d position = Eigen::Vector3d::Zero();         // lon, lat (degrees), height (m)
  Eigen::Vector3d positionInFrame = Eigen::Vector3d::Zero();  // easting, northing, height
  bool hasPosition = false;
  double speed = 0;      // km/h
  double direction = 0;  // degrees clockwise from north
  double pdop = 0;
  double hdop = 0;
  double vdop = 0;
  // While triggering is on: triggerSpacingProblem of the last tick, logged
  // at WARN once when it appears; empty otherwise. No automatic shot fires
  // while it is set; the status bar shows it.
  std::string triggerProblem;
  bool hasLastTrigger = false;
  Eigen::Vector3d lastTriggerPosition = Eigen::Vector3d::Zero();
  boost::posix_time::ptime lastTriggerTime{boost::posix_time::not_a_date_time};
  Footprint currentFootprint;
  std::unique_ptr<SrtmGroundModel> groundModel;
  std::unique_ptr<QSoundEffect> triggerSound;
  std::vector<FootprintDoc> footprintLayers;
  int currentFootprintLayer = 0;
  std::unique_ptr<std::ofstream> roughTriggerLog;
  std::vector<KmlLines> kmlFiles;
  std::shared_ptr<Batch> batch;
  BPath liveFolder;
  BPath kmlFolder;
  BPath gpsLogFolder;
  BPath footprintFolder;
  BPath settingsFile;
  BPath roughTriggerLogPath;

 signals:
  void finishedUpdate();
  void triggerTypeChanged(int type);
  void manualHeightModeChanged(bool on);
  void footprintLayersChanged(std::vector<bool> visible, std::vector<QString> names, int current);

 public slots:
  void doUpdate();
  void start(std::string portName);
  void start();
  void stop();
  void addFile();
  bool addFile(BPath file);
  bool openFile(BPath file);
  bool openFilesFromFolder(BPath folder);
  void saveAll();
  bool saveSettings();
  void refreshFootprintLayers();
  void setFootprintLayerState(int index, bool visible);
  void setCurrentFootprintLayer(int index);
  void triggerCamera();
  void toggleTriggering();
  void setTriggeringOn(bool on);
  void setTriggeringOn(int checkState);
  void setTriggerType(int type);
  void setCameraDirection(int direction);
  void setManualHeightMode(bool on);
  void setManualHeightMode(int checkState);
  void setImageSize(Eigen::Vector2i size);
  void newFootprintLayer();
  bool saveFootprintLayers(bool refresh);
  bool sendNmeaMessage(std::string text);

 private:
  boost::posix_time::ptime now() const;
  void loadGroundTile();

  std::function<boost::posix_time::ptime()> clock_;
  BPath triggerSoundFile_;
  bool soundMissingReported_ = false;
};


// The main window's one model: made for the batch at the first call, as a
// child of the window (so it lives as long as the window), and the same model
// at every later call; null without a batch.
LiveViewModel* liveViewModelOf(QObject* mainWindow, std::shared_ptr<Batch> batch, LiveViewSetup setup = {});

Q_DECLARE_METATYPE(std::vector<QString>)
Q_DECLARE_METATYPE(Eigen::Vector2i)
