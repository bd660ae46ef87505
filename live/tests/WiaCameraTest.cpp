/*
 * Tests WiaCamera against FakeCameraBackend, a CameraTriggerBackend that returns preset status
 * codes and counts each call. This lets init, trigger and their log lines be checked with no
 * device present. The last test instead installs nullptr and uses a default-constructed camera.
 */
#include "live/WiaCamera.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// The codes default to 0, the value these tests treat as success. The counters are read after init
// and trigger to see which backend steps ran.
class FakeCameraBackend : public CameraTriggerBackend {
 public:
  long managerCode = 0;
  long selectCode = 0;
  long pictureCode = 0;
  int managers = 0;
  int selections = 0;
  int pictures = 0;
  int releases = 0;

  long createManager() override {
    ++managers;
    return managerCode;
  }
  long selectCamera(std::unique_ptr<Device>& device) override {
    ++selections;
    // A device is handed out only for a non-negative code other than kCameraStatusFalse. The
    // select cases fail once with kCameraStatusFalse and once with a negative code.
    if (selectCode >= 0 && selectCode != kCameraStatusFalse) device = std::make_unique<FakeDevice>(*this);
    return selectCode;
  }
  void releaseManager() override { ++releases; }

 private:
  class FakeDevice : public Device {
   public:
    explicit FakeDevice(FakeCameraBackend& backend) : backend_(backend) {}
    long takePicture() override {
      ++backend_.pictures;
      return backend_.pictureCode;
    }

   private:
    // The device counts pictures on the backend through this reference, so the backend must
    // outlive it; each test holds the backend in a shared_ptr throughout.
    FakeCameraBackend& backend_;
  };
};

TEST(WiaCamera, InitSelectsACameraOnce) {
  auto backend = std::make_shared<FakeCameraBackend>();
  WiaCamera camera(backend);
  LogCapture log;
  EXPECT_TRUE(camera.init());
  // A second init after a success selects no camera again: still one selection, and the manager
  // released once.
  EXPECT_TRUE(camera.init());
  EXPECT_EQ(backend->selections, 1);
  EXPECT_EQ(backend->releases, 1);
  EXPECT_TRUE(camera.trigger());
  EXPECT_EQ(backend->pictures, 1);
  EXPECT_TRUE(log.contains("INFO - trying to trigger"));
}

TEST(WiaCamera, TriggerWithoutACameraFailsWithoutTouchingTheDevice) {
  auto backend = std::make_shared<FakeCameraBackend>();
  WiaCamera camera(backend);
  LogCapture log;
  EXPECT_FALSE(camera.trigger());
  EXPECT_TRUE(log.contains("WARN - Trigger failed"));
  EXPECT_FALSE(log.containsPart("trying to trigger"));
  // Trigger before init calls no backend method at all, not even createManager.
  EXPECT_EQ(backend->managers + backend->selections + backend->pictures, 0);
}

TEST(WiaCamera, FailuresAreLoggedWithTheirCodes) {
  struct Case {
    const char* name;
    long managerCode;
    long selectCode;
    const char* logged;
  };
  const Case cases[] = {
      {"no device manager", -2147221164, 0, "ERROR - Failed to initilise Wia Driver manager: -2147221164"},
      {"selection cancelled", 0, kCameraStatusFalse, "ERROR - Failed to select camera device: 1"},
      {"no camera", 0, -2145320860, "ERROR - Failed to select camera device: -2145320860"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->managerCode = c.managerCode;
    backend->selectCode = c.selectCode;
    WiaCamera camera(backend);
    LogCapture log;
    EXPECT_FALSE(camera.init());
    // A failed init leaves initialised() false, and trigger then fails with its warning.
    EXPECT_FALSE(camera.initialised());
    EXPECT_TRUE(log.contains(c.logged)) << log.lines().join("\n").toStdString();
    EXPECT_FALSE(camera.trigger());
    EXPECT_TRUE(log.contains("WARN - Trigger failed"));
  }
}

TEST(WiaCamera, ARefusedShotFails) {
  auto backend = std::make_shared<FakeCameraBackend>();
  backend->pictureCode = -1;
  WiaCamera camera(backend);
  ASSERT_TRUE(camera.init());
  LogCapture log;
  EXPECT_FALSE(camera.trigger());
  // The attempt is logged before the failure, and nothing else is logged: exactly these two lines,
  // in this order.
  EXPECT_EQ(log.lines(), QStringList({"INFO - trying to trigger", "WARN - Trigger failed"}));
}

TEST(WiaCamera, TheProgramsBackendLogsEachShot) {
  // After nullptr is installed, a default-constructed WiaCamera initialises here, and each shot
  // logs a running count, 2 on the second trigger.
  installCameraTriggerBackend(nullptr);
  WiaCamera camera;
  LogCapture log;
  ASSERT_TRUE(camera.init());
  EXPECT_TRUE(camera.trigger());
  EXPECT_TRUE(camera.trigger());
  EXPECT_TRUE(log.contains("INFO - Camera shot 2"));
}

}  // namespace
