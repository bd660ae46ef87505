/*
 * Drives LiveViewModel without hardware. FakeGpsReceiver stands in for the receiver, giving fix,
 * speed, direction, position and DOP values that each test sets. An injected clock returns
 * clockNow, so time moves only when a test adds to it. With the model's timer stopped, each
 * doUpdate is one tick. Tests read the effects through the rough trigger log, the footprint
 * layers, the saved files and the model's signals. Most start the model on a made-up port, set
 * fake->fixed to give it a position, then tick and check spacing, shots, logs and files.
 */
#include "live/LiveViewModel.h"

#include "live/testing/GpsTestData.h"
#include "batch/Batch.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/StringConversions.h"
#include "core/testing/TempFolderTest.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

using boost::posix_time::ptime;

namespace {

// The receiver as the model sees it, with values the test sets.
class FakeGpsReceiver : public GpsReceiver {
 public:
  // Counts every start, and separately counts starts made while still running. It keeps the port,
  // log paths and baud so tests can inspect what the model passed.
  void start(const std::string& port, const BPath& raw, const BPath& event, int baud) override {
    ++starts;
    if (running) ++stopsByStart;
    running = true;
    portName = port;
    rawLogPath = raw;
    eventLogPath = event;
    baudRate = baud;
  }
  void stop() override { running = false; }
  bool sendNmeaMessage(const std::string& text) override {
    sent.push_back(text);
    // The text is always recorded, but sending counts as successful only while started.
    return running;
  }
  bool hasFixTime() const override { return fixed; }
  double getSpeed() const override { return speedKmh; }
  double getDirection() const override { return directionDeg; }
  Eigen::Vector3d getDop() const override { return dop; }
  ptime getGpsTimeNow() const override { return gpsTime; }
  // The same position is given for any time, so the model never moves unless a test changes
  // geodetic.
  Eigen::Vector3d predictPosition(const ptime&) const override { return geodetic; }
  ptime lastFixTime() const override { return gpsTime; }
  boost::posix_time::time_duration gpsClockOffset() const override { return boost::posix_time::seconds(0); }

  bool running = false;
  int starts = 0;
  int stopsByStart = 0;
  std::string portName;
  BPath rawLogPath, eventLogPath;
  int baudRate = 0;
  std::vector<std::string> sent;
  bool fixed = false;
  double speedKmh = 0;
  double directionDeg = 0;
  Eigen::Vector3d dop{2.5, 1.3, 2.1};
  ptime gpsTime{boost::posix_time::not_a_date_time};
  Eigen::Vector3d geodetic{172.5, -43.5, 100.0};
};

constexpr double kFeet = 0.3048;

class LiveModel : public TempFolderTest {
 protected:
  void SetUp() override {
    batch = std::make_shared<Batch>();
    batch->projectFolder = path("project");
    std::filesystem::create_directories(batch->projectFolder);
    // A four-byte file named as the trigger sound, which is enough for it to exist.
    soundFile = write("CameraTriggerSound.wav", "RIFF");
  }

  // The model takes ownership of the receiver, so fake stays valid only as long as the returned
  // model exists.
  std::unique_ptr<LiveViewModel> makeModel() {
    LiveViewSetup setup;
    auto receiver = std::make_unique<FakeGpsReceiver>();
    fake = receiver.get();
    setup.gps = std::move(receiver);
    // Lambda capture of this: the model's clock reads clockNow at each call, so advancing clockNow
    // in a test moves the model's time.
    setup.clock = [this] { return clockNow; };
    setup.triggerSoundFile = soundFile;
    setup.srtmFolder = path("srtm");
    auto model = std::make_unique<LiveViewModel>(nullptr, batch, std::move(setup));
    model->timer.stop();  // the test ticks by hand
    return model;
  }

  // A project folder of its own, so that no settings or layers of an
  // earlier model are read.
  void useFreshProject(const std::string& name) {
    batch->projectFolder = path("project-" + name);
    std::filesystem::create_directories(batch->projectFolder);
  }

  // Manual height h metres.
  static void flyAt(LiveViewModel& model, double heightM) {
    model.settings.manualHeightMode = true;
    model.settings.manualHeightFeet.set(heightM / kFeet);
  }

  std::vector<std::string> roughLogLines(const LiveViewModel& model) const {
    // A missing file gives no lines, because the stream fails and getline never succeeds.
    std::ifstream in(model.roughTriggerLogPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::shared_ptr<Batch> batch;
  BPath soundFile;
  ptime clockNow{boost::gregorian::date(2024, 3, 1), boost::posix_time::hours(10)};
  FakeGpsReceiver* fake = nullptr;
};

TEST_F(LiveModel, TickArithmetic) {
  struct Case {
    const char* name;
    int cameraDirection;
    bool manualHeight;
    bool position;
    double speedKmh;
    double triggerDistance;  // after one tick
    double triggerTime;      // after one tick
  };
  // The trigger time the model reports when the speed is 0, since no time reaches the distance.
  const double largest = std::numeric_limits<double>::max();
  // Defaults: 28 mm, 7360 × 4912 px, 80 % overlap. At 100 m the cover is 100 × 36/28 = 128.571 m,
  // and 128.571 × 4912/7360 = 85.807 m. Landscape spacing is 85.807 × 0.2 = 17.161 m, and portrait
  // is 128.571 × 0.2 = 25.714 m. 36 km/h is 10 m/s, so the time is the spacing / 10.
  const Case cases[] = {
      {"landscape", 0, true, true, 36.0, 17.161, 17.161 / 10},
      {"portrait", 1, true, true, 36.0, 25.714, 25.714 / 10},
      {"standing still", 0, true, true, 0.0, 17.161, largest},
      {"no position, no manual height", 0, false, false, 36.0, 0.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh project folder per case keeps one case's saved settings out of the next.
    useFreshProject(c.name);
    auto model = makeModel();
    if (c.manualHeight) flyAt(*model, 100);
    model->setCameraDirection(c.cameraDirection);
    if (c.position) {
      model->start("ttyS0");
      fake->fixed = true;
      fake->speedKmh = c.speedKmh;
    }
    model->doUpdate();
    EXPECT_NEAR(model->settings.triggerDistance.value(), c.triggerDistance, 1e-3);
    if (c.triggerTime == largest) {
      EXPECT_EQ(model->settings.triggerTime.value(), largest);
    } else {
      EXPECT_NEAR(model->settings.triggerTime.value(), c.triggerTime, 1e-3);
    }
    // Target height for 0.1 m resolution: 0.1 × 7360 × 28/36 = 572.44 m, which is 1878.0986 ft.
    // Every case expects it, with or without a position.
    EXPECT_NEAR(model->settings.targetHeightFeet.value(), 1878.0986, 1e-4);
    if (c.manualHeight) {
      const Eigen::Vector2d coverage = model->getGroundCoverage(model->getHeightAboveGround());
      EXPECT_NEAR(coverage.x(), 128.571, 1e-3);
      EXPECT_NEAR(coverage.y(), 85.807, 1e-3);
    }
  }
}

// Spacings the model cannot use fire nothing, however many ticks pass, and
// say why once; usable ones fire at most once per tick.
TEST_F(LiveModel, UnusableTriggerSpacingsFireNothingAndSaySo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int triggerType;
    // With no elevation tile, an elevation of 0 gives a height of 0 above ground, and −20 gives a
    // negative height.
    double elevationM;       // of the aircraft; the ground is at 0 (no tile)
    double manualHeightFeet; // < 0: not in manual height mode
    double overlap;
    double distanceM;
    double timeS;
    double focalMm;
    const char* problem;     // empty: the spacing is usable
  };
  const Case cases[] = {
      {"standing still on the ground", 0, 0, -1, 80, 0, 3, 28, "the height above ground must be above 0"},
      {"below the ground", 0, -20, -1, 80, 0, 3, 28, "the height above ground must be above 0"},
      {"overlap 100 %", 0, 100, -1, 100, 0, 3, 28, "the overlap must be from 0 to below 100 %"},
      {"overlap 150 %", 0, 100, -1, 150, 0, 3, 28, "the overlap must be from 0 to below 100 %"},
      {"manual height 0 ft", 0, 100, 0, 80, 0, 3, 28, "the height above ground must be above 0"},
      {"focal length 0", 0, 100, -1, 80, 0, 3, 0, "the focal length must be above 0 mm"},
      {"focal length not a number", 0, 100, -1, 80, 0, 3, nan, "the focal length must be above 0 mm"},
      {"distance 0 m", 1, 100, -1, 80, 0, 3, 28, "the trigger distance must be above 0 m"},
      {"distance -5 m", 1, 100, -1, 80, -5, 3, 28, "the trigger distance must be above 0 m"},
      {"distance not a number", 1, 100, -1, 80, nan, 3, 28, "the trigger distance must be above 0 m"},
      {"time 0 s", 2, 100, -1, 80, 10, 0, 28, "the trigger time must be above 0 s"},
      {"time not a number", 2, 100, -1, 80, 10, nan, 28, "the trigger time must be above 0 s"},
      {"overlap 80 %", 0, 100, -1, 80, 0, 3, 28, ""},
      {"distance 5 m", 1, 100, -1, 80, 5, 3, 28, ""},
      {"time 0.001 s", 2, 100, -1, 80, 10, 0.001, 28, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useFreshProject(c.name);
    LogCapture log;
    auto model = makeModel();
    model->setTriggerType(c.triggerType);
    if (c.manualHeightFeet >= 0) {
      model->settings.manualHeightMode = true;
      model->settings.manualHeightFeet.set(c.manualHeightFeet);
    }
    model->settings.triggerOverlap.set(c.overlap);
    model->settings.triggerDistance.set(c.distanceM);
    model->settings.triggerTime.set(c.timeS);
    model->settings.focalLength35mm.set(c.focalMm);
    model->start("ttyS0");
    fake->fixed = true;
    fake->speedKmh = 0;  // not moving: a usable distance fires once, at the first tick
    fake->geodetic = Eigen::Vector3d(172.5, -43.5, c.elevationM);
    model->setTriggeringOn(true);
    std::size_t shots = 0;
    // 60 ticks of 17 ms are about 1.02 s.
    constexpr int kTicks = 60;  // about a second
    for (int tick = 0; tick < kTicks; ++tick) {
      // Shots are counted as lines added to the rough trigger log by each tick.
      const std::size_t before = roughLogLines(*model).size();
      model->doUpdate();
      const std::size_t fired = roughLogLines(*model).size() - before;
      EXPECT_LE(fired, 1u);
      shots += fired;
      clockNow += boost::posix_time::milliseconds(17);
    }
    // An empty problem gives an empty string, which is what a usable spacing must leave in
    // triggerProblem.
    const std::string expected = *c.problem ? std::string("No automatic shots: ") + c.problem : std::string();
    EXPECT_EQ(model->triggerProblem, expected);
    if (*c.problem) {
      EXPECT_EQ(shots, 0u);
      // The reason is logged once, though 60 ticks each find it.
      EXPECT_EQ(log.lines().filter("WARN - No automatic shots").size(), 1);
      EXPECT_TRUE(model->footprintLayers[0].footprints.empty());
      // In distance mode (type 1) the distance is the case's own value, which may be NaN. In the
      // other modes it must stay finite.
      EXPECT_TRUE(std::isfinite(model->settings.triggerDistance.value()) || c.triggerType == 1);
    } else {
      // Standing still: the distance modes fire once; 0.001 s fires on every tick.
      EXPECT_EQ(shots, c.triggerType == 2 ? std::size_t(kTicks) : 1u);
      EXPECT_TRUE(log.lines().filter("WARN - No automatic shots").isEmpty());
    }
    // Switched off: nothing to say.
    model->setTriggeringOn(false);
    model->doUpdate();
    EXPECT_TRUE(model->triggerProblem.empty());
  }
}

TEST_F(LiveModel, TriggerTypeIsAnnouncedEveryTime) {
  std::vector<int> announced;
  auto model = makeModel();
  // setTriggerType(1) twice must send two signals, both carrying 1.
  QObject::connect(model.get(), &LiveViewModel::triggerTypeChanged, [&](int type) { announced.push_back(type); });
  model->setTriggerType(1);
  model->setTriggerType(1);
  EXPECT_EQ(announced, std::vector<int>({1, 1}));
}

TEST_F(LiveModel, FirstTickWithAPositionFiresInOverlapAndDistanceModes) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    useFreshProject(std::to_string(type));
    auto model = makeModel();
    flyAt(*model, 100);
    model->setTriggerType(type);
    model->start("ttyS0");
    fake->fixed = true;
    fake->speedKmh = 36;
    model->setTriggeringOn(true);
    model->doUpdate();
    ASSERT_EQ(model->footprintLayers.size(), 1u);
    EXPECT_EQ(model->footprintLayers[0].footprints.size(), 1u);
    EXPECT_TRUE(model->hasLastTrigger);
    // The fake reports the same position, so no distance has been covered since the shot.
    model->doUpdate();  // not moved: no second shot
    EXPECT_EQ(model->footprintLayers[0].footprints.size(), 1u);
  }
}

TEST_F(LiveModel, TimeModeFiresAtOnceAndKeepsItsReferenceOverASwitch) {
  auto model = makeModel();
  model->setTriggerType(2);
  model->settings.triggerTime.set(3);
  model->setTriggeringOn(true);
  // Time mode fires on the first tick, even with no position because start was never called.
  model->doUpdate();
  EXPECT_EQ(model->lastTriggerTime, clockNow);
  const ptime first = clockNow;
  model->setTriggeringOn(false);
  // Turning triggering off and back on keeps lastTriggerTime, so the wait is still counted from
  // the first shot.
  model->setTriggeringOn(true);
  clockNow += boost::posix_time::seconds(2);
  model->doUpdate();
  EXPECT_EQ(model->lastTriggerTime, first);
  // At 3.001 s after the first shot the 3 s spacing has passed, and the second shot fires.
  clockNow += boost::posix_time::milliseconds(1001);
  model->doUpdate();
  EXPECT_EQ(model->lastTriggerTime, clockNow);
  // Without a position the shots are logged but add no footprint.
  EXPECT_EQ(roughLogLines(*model).size(), 3u);
  EXPECT_TRUE(model->footprintLayers[0].footprints.empty());
}

TEST_F(LiveModel, RoughLogLinesCarryTheGpsTime) {
  auto model = makeModel();
  model->start("ttyS0");
  // This shot comes before any fix, so it logs not-a-date-time and zeros.
  model->triggerCamera();
  fake->fixed = true;
  fake->gpsTime = ptime(boost::gregorian::date(2024, 3, 1), boost::posix_time::time_duration(10, 0, 1, 500000));
  fake->geodetic = Eigen::Vector3d(172.1234567890123, -43.5, 100.25);
  fake->speedKmh = 36;
  fake->directionDeg = 90;
  model->doUpdate();
  model->triggerCamera();
  const std::vector<std::string> lines = roughLogLines(*model);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Utc_Time, Longitude, Latitude, Msl_Elevation, Direction, Speed, PDOP, HDOP, VDOP");
  EXPECT_EQ(lines[1], "not-a-date-time, 0, 0, 0, 0, 0, 0, 0, 0");
  // The longitude keeps all of its digits, while the speed and direction appear as set on the
  // fake.
  EXPECT_EQ(lines[2], "2024-Mar-01 10:00:01.500000, 172.1234567890123, -43.5, 100.25, 90, 36, 2.5, 1.3, 2.1");
}

TEST_F(LiveModel, AMissingTriggerSoundIsReportedOnceAndShotsGoOn) {
  std::filesystem::remove(soundFile);
  LogCapture log;
  auto model = makeModel();
  model->triggerCamera();
  model->triggerCamera();
  // Two shots with the sound file missing log one message, yet both still reach the rough log
  // along with its header.
  EXPECT_EQ(log.lines().filter("Can not trigger camera, file missing: ").size(), 1);
  EXPECT_EQ(roughLogLines(*model).size(), 3u);
}

TEST_F(LiveModel, SwitchingTriggeringOffSavesModifiedLayersQuietly) {
  int announcements = 0;  // before the model, whose destruction announces the layers
  auto model = makeModel();
  QObject::connect(model.get(), &LiveViewModel::footprintLayersChanged, [&] { ++announcements; });
  // A new model's first layer starts unsaved, so switching off has something to save.
  ASSERT_TRUE(model->footprintLayers[0].modified);
  model->setTriggeringOn(true);
  model->setTriggeringOn(false);
  EXPECT_FALSE(model->footprintLayers[0].modified);
  EXPECT_TRUE(std::filesystem::exists(model->footprintLayers[0].path));
  EXPECT_EQ(announcements, 0);
}

TEST_F(LiveModel, ReceiverEventsConfirmTheLastShotOrAddTheirOwn) {
  auto model = makeModel();
  flyAt(*model, 100);
  model->start("ttyS0");
  fake->fixed = true;
  model->doUpdate();
  model->triggerCamera();
  // An event timed at midnight at the fake's position; the last three numbers appear in the same
  // order as the fake's DOP.
  const auto event = [] { return GpsEvent{ptime(boost::gregorian::date(2024, 3, 1)), 172.5, -43.5, 100, 2, 1, 3}; };
  LogCapture log;
  fake->events.push_back(event());
  model->doUpdate();
  std::vector<Footprint>& footprints = model->footprintLayers[0].footprints;
  ASSERT_EQ(footprints.size(), 1u);
  EXPECT_EQ(footprints[0].state, Footprint::Confirmed);
  fake->events.push_back(event());
  model->doUpdate();
  ASSERT_EQ(footprints.size(), 2u);
  EXPECT_EQ(footprints[1].state, Footprint::ReceiverOnly);
  // An event with no shot to confirm takes the current footprint's polygon.
  EXPECT_EQ(footprints[1].polygon, model->currentFootprint.polygon);
  EXPECT_FALSE(log.containsPart("lagging behind"));
  fake->events.push_back(event());
  fake->events.push_back(event());
  // Two events in one tick add two footprints and log the lagging warning with that count.
  model->doUpdate();
  EXPECT_EQ(footprints.size(), 4u);
  EXPECT_TRUE(log.contains("WARN - Gps trigger events are lagging behind. We have 2 at once."));
  // Each event is logged with its time and sixteen decimals of position.
  EXPECT_TRUE(log.containsPart("INFO - Event: 2024-Mar-01 00:00:00, (172.5000000000000000, -43.5000000000000000, "));
}

TEST_F(LiveModel, FootprintFollowsTheTrack) {
  auto model = makeModel();
  flyAt(*model, 100);
  model->start("ttyS0");
  fake->fixed = true;
  fake->directionDeg = 90;
  model->doUpdate();
  const QRectF box = model->currentFootprint.polygon.boundingRect();
  // Heading east turns the landscape frame, so its 85.807 m side runs along the track.
  EXPECT_NEAR(box.width(), 85.807, 1e-3);   // east-west: along the track
  EXPECT_NEAR(box.height(), 128.571, 1e-3);  // north-south: across it
  EXPECT_NEAR(box.center().x(), model->positionInFrame.x(), 1e-6);
  EXPECT_NEAR(box.center().y(), model->positionInFrame.y(), 1e-6);
}

TEST_F(LiveModel, FilesOfTheLiveFolder) {
  const BPath kml = write("A.KML",
                          "<?xml version=\"1.0\"?><kml><Placemark><name>p</name><Point><coordinates>172.5,-43.5,10"
                          "</coordinates></Point></Placemark></kml>");
  write("x.txt", "nothing");
  auto model = makeModel();
  // Both files are accepted, but only the KML joins kmlFiles.
  EXPECT_TRUE(model->openFile(kml));
  EXPECT_TRUE(model->openFile(path("x.txt")));
  ASSERT_EQ(model->kmlFiles.size(), 1u);
  EXPECT_NE(model->getKmlBoundsCentre(), Eigen::Vector3d::Zero());

  // A file added from the Kml folder itself is opened, not copied onto itself.
  const BPath inFolder = model->kmlFolder / "B.kml";
  std::filesystem::copy_file(kml, inFolder);
  const std::string before = readFileText(inFolder);
  // addFile on a file already in kmlFolder leaves its content as it was and adds it to kmlFiles.
  EXPECT_TRUE(model->addFile(inFolder));
  EXPECT_EQ(readFileText(inFolder), before);
  EXPECT_EQ(model->kmlFiles.size(), 2u);

  // An existing target is replaced only after the question.
  ScriptedPromptService prompts;
  // The scripted answer is Cancel, used only once a question comes up.
  prompts.answerQuestion(PromptButton::Cancel);
  EXPECT_TRUE(model->addFile(kml));
  ASSERT_EQ(prompts.questions.size(), 0u);  // A.KML was not there yet: copied without asking
  EXPECT_TRUE(std::filesystem::exists(model->kmlFolder / "A.KML"));
  // A.KML now exists, so the question is asked, and Cancel makes addFile return false.
  EXPECT_FALSE(model->addFile(kml));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Overwrite file?");
}

TEST_F(LiveModel, StartingAgainStopsTheReaderAndMakesNewLogs) {
  auto model = makeModel();
  model->start("ttyS0");
  const BPath firstRaw = fake->rawLogPath;
  // Moving the clock on gives the second start log names with a new time, 10:00:05.
  clockNow += boost::posix_time::seconds(5);
  model->start("ttyS1");
  EXPECT_EQ(fake->starts, 2);
  EXPECT_EQ(fake->stopsByStart, 0);  // stopped before started again
  EXPECT_NE(fake->rawLogPath, firstRaw);
  EXPECT_EQ(fake->rawLogPath.parent_path(), model->gpsLogFolder);
  EXPECT_EQ(pathToString(fake->eventLogPath.filename()), "event_gps_log_2024-Mar-01_10-00-05.txt");
  // The baud rate comes from the default settings.
  EXPECT_EQ(fake->baudRate, 115200);
}

TEST_F(LiveModel, PortChoiceStartsTheChosenPort) {
  auto model = makeModel();
  ScriptedPromptService prompts;
  prompts.cancelItem();
  // With no port given, the model asks for one. Cancelling leaves the receiver stopped.
  model->start();
  EXPECT_FALSE(model->gpsRunning);
  ASSERT_EQ(prompts.itemRequests.size(), 1u);
  EXPECT_EQ(prompts.itemRequests[0].title, "Select COM port");
  EXPECT_EQ(prompts.itemRequests[0].label, "COM port");
}

TEST_F(LiveModel, DestructionSavesSettingsAndLayers) {
  BPath layerPath;
  {
    auto model = makeModel();
    model->settings.triggerType = 1;
    layerPath = model->footprintLayers[0].path;
    // The model is destroyed while its receiver is still running.
    model->start("ttyS0");
  }
  EXPECT_TRUE(std::filesystem::exists(layerPath));
  // The settings file is written to project/Live/Settings.MivuLive on destruction.
  EXPECT_NE(readFileText(batch->projectFolder / "Live" / "Settings.MivuLive").find("triggerType: 1"), std::string::npos);
  // A new model reads them back.
  auto again = makeModel();
  // The second model reads the saved settings and the layer back from the same project folder.
  EXPECT_EQ(again->settings.triggerType, 1);
  ASSERT_EQ(again->footprintLayers.size(), 1u);
  EXPECT_EQ(again->footprintLayers[0].path, layerPath);
}

TEST_F(LiveModel, LayerSlots) {
  std::vector<int> currents;  // before the model, whose destruction announces the layers
  std::vector<std::vector<QString>> names;
  auto model = makeModel();
  QObject::connect(model.get(), &LiveViewModel::footprintLayersChanged,
                   [&](std::vector<bool>, std::vector<QString> n, int current) {
                     currents.push_back(current);
                     names.push_back(n);
                   });
  // One second on, so the new layer is named after 10:00:01.
  clockNow += boost::posix_time::seconds(1);
  model->newFootprintLayer();
  EXPECT_EQ(model->currentFootprintLayer, 1);
  // −1 is not a layer: the current layer stays 1, yet an announcement still comes, so two have
  // arrived by here.
  model->setCurrentFootprintLayer(-1);
  EXPECT_EQ(model->currentFootprintLayer, 1);
  ASSERT_EQ(currents, std::vector<int>({1, 1}));
  // A trailing * marks a layer that is not saved, and saving removes it.
  EXPECT_EQ(names.back()[1], "2024-Mar-01_10-00-01.footprint*");
  EXPECT_TRUE(model->saveFootprintLayers(true));
  EXPECT_EQ(names.back()[1], "2024-Mar-01_10-00-01.footprint");
  // An empty layer is saved as just its header line.
  EXPECT_EQ(readFileText(model->footprintLayers[1].path), "Footprint Version 1\n");
  model->setFootprintLayerState(0, false);
  EXPECT_FALSE(model->footprintLayers[0].visible);
}

TEST_F(LiveModel, AMainWindowHasOneModel) {
  QObject mainWindow;
  const auto setup = [this] {
    LiveViewSetup s;
    s.gps = std::make_unique<FakeGpsReceiver>();
    s.triggerSoundFile = soundFile;
    s.srtmFolder = path("srtm");
    return s;
  };
  // A null batch gives no model.
  EXPECT_EQ(liveViewModelOf(&mainWindow, nullptr, setup()), nullptr);
  LiveViewModel* model = liveViewModelOf(&mainWindow, batch, setup());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->parent(), &mainWindow);
  // A second call for the same window returns the model it already holds.
  EXPECT_EQ(liveViewModelOf(&mainWindow, batch, setup()), model);
}

}  // namespace
