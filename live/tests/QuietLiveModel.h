#pragma once
// Test helper: a live view model on a batch in a test folder, with a
// receiver that never reads a port, no sound and no ground tiles; its timer
// stopped, so that the test ticks by hand.

#include "batch/Batch.h"
#include "core/testing/TempFolderTest.h"
#include "live/LiveViewModel.h"

#include <filesystem>
#include <memory>

// A receiver whose reader runs after a start, or ends at once when its port
// is said not to open.
class SwitchableReceiver : public GpsReceiver {
 public:
  void start(const std::string& port, const BPath&, const BPath&, int baud) override {
    ++starts;
    startedPort = port;
    startedBaud = baud;
    running = opens;
  }
  void stop() override { running = false; }
  bool sendNmeaMessage(const std::string&) override { return false; }
  bool hasFixTime() const override { return false; }
  double getSpeed() const override { return 0; }
  double getDirection() const override { return 0; }
  Eigen::Vector3d getDop() const override { return Eigen::Vector3d::Zero(); }
  boost::posix_time::ptime getGpsTimeNow() const override { return {}; }
  Eigen::Vector3d predictPosition(const boost::posix_time::ptime&) const override {
    return Eigen::Vector3d::Zero();
  }
  boost::posix_time::ptime lastFixTime() const override { return {}; }
  boost::posix_time::time_duration gpsClockOffset() const override { return {}; }
  bool isRunning() const override { return running; }

  bool opens = true;
  bool running = false;
  int starts = 0;
  std::string startedPort;
  int startedBaud = 0;
};

class QuietLiveModelTest : public TempFolderTest {
 protected:
  void SetUp() override {
    auto batch = std::make_shared<Batch>();
    batch->projectFolder = path("project");
    std::filesystem::create_directories(batch->projectFolder);
    LiveViewSetup setup;
    auto receiver = std::make_unique<SwitchableReceiver>();
    gps = receiver.get();
    setup.gps = std::move(receiver);
    setup.triggerSoundFile = write("CameraTriggerSound.wav", "RIFF");
    setup.srtmFolder = path("srtm");
    setup.useSoundTrigger = false;
    model = std::make_unique<LiveViewModel>(nullptr, batch, std::move(setup));
    model->timer.stop();
  }

  SwitchableReceiver* gps = nullptr;
  std::unique_ptr<LiveViewModel> model;
};
