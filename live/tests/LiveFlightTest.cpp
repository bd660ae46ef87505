// The live view model on the real receiver thread, fed through a
// pseudo-terminal pair.
#include "live/LiveViewModel.h"

#include "live/testing/GpsTestData.h"
#include "live/testing/PseudoTerminal.h"
#include "batch/Batch.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <GeographicLib/Geodesic.hpp>
#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

// Each test gets a pseudo-terminal pair, a project folder under the temporary folder, and a model
// built on a real GpsThread that will read the slave side.
class LiveFlight : public TempFolderTest {
 protected:
  void SetUp() override {
    // Nothing after this can work without the pair, so SetUp stops here if it failed to open.
    ASSERT_TRUE(pty.ok());
    batch = std::make_shared<Batch>();
    batch->projectFolder = path("project");
    std::filesystem::create_directories(batch->projectFolder);
    LiveViewSetup setup;
    auto receiver = std::make_unique<GpsThread>();
    receiver->startupFileSetting = [] { return std::string(); };
    setup.gps = std::move(receiver);
    setup.triggerSoundFile = BPath(PELIMBRA_SOURCE_DIR) / "data" / "CameraTriggerSound.wav";
    setup.srtmFolder = path("srtm");
    model = std::make_unique<LiveViewModel>(nullptr, batch, std::move(setup));
    model->settings.manualHeightMode = true;
    // 100 m, written in feet because the setting holds feet.
    model->settings.manualHeightFeet.set(100 / 0.3048);
  }
  // Resetting the model here ends it, and its receiver thread with it, while the pseudo-terminal
  // is still open.
  void TearDown() override { model.reset(); }

  std::size_t waitingEvents() {
    // The receiver thread appends to events, so the count is read under the same mutex.
    std::lock_guard<std::mutex> lock(model->gps->eventMutex);
    return model->gps->events.size();
  }

  LogCapture log;
  PseudoTerminal pty;
  std::shared_ptr<Batch> batch;
  std::unique_ptr<LiveViewModel> model;
};

// Degrees east of (172.5, -43.5) after `metres` along the parallel.
double longitudeAfter(double metres) {
  double lat = 0;
  double lon = 0;
  // Direct also returns a latitude, which is dropped: fixAt reports every fix at -43.5, and only
  // the longitude moves.
  GeographicLib::Geodesic::WGS84().Direct(-43.5, 172.5, 90.0, metres, lat, lon);
  return lon;
}

// Builds one GGA fix at altitude 100, with the time written as 12MMSS.ss from tenths of a second.
std::string fixAt(int tenths, double metres) {
  char time[16];
  // Worked example: tenths 38 gives 0 minutes, 3 seconds and 80 hundredths, so the time reads
  // "120003.80".
  std::snprintf(time, sizeof time, "12%02d%02d.%02d", tenths / 600, (tenths / 10) % 60, (tenths % 10) * 10);
  return ggaSentence(time, degreesToNmea(-43.5), degreesToNmea(longitudeAfter(metres)), 100.0);
}

TEST_F(LiveFlight, ReceiverMarksConfirmShots) {
  model->timer.stop();  // ticks by hand
  model->start(pty.slavePath());
  // Two fixes 0.2 s and 6 m apart are sent together, then the loop below ticks until the model has
  // a position.
  EXPECT_TRUE(pty.send(fixAt(0, 0) + fixAt(2, 6)));
  ASSERT_TRUE(waitUntil([&] {
    model->doUpdate();
    return model->hasPosition;
  }));
  // This manual shot makes the single footprint that the receiver's first mark then confirms.
  model->triggerCamera();
  std::vector<Footprint>& footprints = model->footprintLayers[0].footprints;
  ASSERT_EQ(footprints.size(), 1u);

  // Sends `marks` bin messages and waits until the receiver thread has queued that many. One
  // doUpdate then takes them all in the same tick.
  const auto markAndWait = [&](int marks) {
    for (int i = 0; i < marks; ++i) {
      EXPECT_TRUE(pty.send(binMessage(BinBlock{})));
    }
    ASSERT_TRUE(waitUntil([&] { return waitingEvents() == std::size_t(marks); }));
    model->doUpdate();
  };
  markAndWait(1);
  ASSERT_EQ(footprints.size(), 1u);
  EXPECT_EQ(footprints[0].state, Footprint::Confirmed);
  markAndWait(1);
  ASSERT_EQ(footprints.size(), 2u);
  EXPECT_EQ(footprints[1].state, Footprint::ReceiverOnly);
  EXPECT_FALSE(log.containsPart("lagging behind"));
  // Two marks in one tick add two ReceiverOnly footprints, bringing the count to 4. The warning
  // gives the count, and the queue is left empty.
  markAndWait(2);
  EXPECT_EQ(footprints.size(), 4u);
  EXPECT_TRUE(log.contains("WARN - Gps trigger events are lagging behind. We have 2 at once."));
  EXPECT_EQ(waitingEvents(), 0u);
}

TEST_F(LiveFlight, AFlightLeavesFootprintsAlongTheTrackAndItsLogs) {
  // A 5 Hz receiver at 30 m/s (6 m between fixes), due east, marking a shot
  // now and then; the model ticks on its own timer.
  model->start(pty.slavePath());
  model->setTriggeringOn(true);
  // Only the sender thread sets this, after its last fix. Until then the main thread runs the Qt
  // event loop, so the model's own timer keeps ticking.
  std::atomic<bool> flown{false};
  std::thread receiver([&] {
    // Fix n is sent at n × 0.2 s and n × 6 m east. A bin mark follows fixes 3, 7, 11, 15 and 19,
    // five marks in all.
    for (int fix = 0; fix < 20; ++fix) {
      EXPECT_TRUE(pty.send(fixAt(fix * 2, fix * 6.0)));
      if (fix % 4 == 3) {
        EXPECT_TRUE(pty.send(binMessage(BinBlock{})));
      }
      // The receiver's own pace, not a wait for the model.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    flown = true;
  });
  while (!flown) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  receiver.join();
  model->stop();

  const std::vector<Footprint>& footprints = model->footprintLayers[0].footprints;
  ASSERT_GE(footprints.size(), 3u);
  const auto centre = [](const Footprint& f) {
    QPointF sum;
    for (const QPointF& p : f.polygon) sum += p;
    return sum / f.polygon.size();
  };
  // The track is a straight line in the live frame (a due-east geodesic is
  // not grid east: the frame's meridian convergence tilts it).
  const QPointF from = centre(footprints.front());
  const QPointF to = centre(footprints.back());
  // A unit vector from the first footprint's centre to the last one's. A cross product with it
  // gives the distance off the track, and a dot product gives the distance along it.
  const QPointF along = (to - from) / std::hypot((to - from).x(), (to - from).y());
  double previousProgress = -1;
  QPointF previousShot;
  bool first = true;
  for (const Footprint& f : footprints) {
    const QPointF d = centre(f) - from;
    EXPECT_NEAR(d.x() * along.y() - d.y() * along.x(), 0.0, 0.05);  // on the track
    const double progress = d.x() * along.x() + d.y() * along.y();
    EXPECT_GE(progress, previousProgress);  // in flight order
    previousProgress = progress;
    if (f.state == Footprint::ReceiverOnly) continue;  // reported by the receiver, not fired
    if (!first) {
      // 17.161 m is the overlap spacing at 100 m: 85.807 m of along-track coverage × (1 − 80 %).
      // Fired shots must be at least that far apart, less a millimetre.
      EXPECT_GE(std::hypot((centre(f) - previousShot).x(), (centre(f) - previousShot).y()), 17.161 - 1e-3);
    }
    previousShot = centre(f);
    first = false;
  }
  int logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(model->gpsLogFolder)) {
    const std::string name = entry.path().filename().string();
    // rfind(prefix, 0) == 0 is a prefix test. The names that start with any of the three prefixes
    // must number three in all.
    logs += name.rfind("raw_gps_log_", 0) == 0 || name.rfind("event_gps_log_", 0) == 0 ||
            name.rfind("rough_camera_trigger_log_", 0) == 0;
  }
  EXPECT_EQ(logs, 3);
}

}  // namespace
