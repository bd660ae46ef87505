/*
 * Keeps one program-wide camera trigger backend behind a mutex, defaulting to one whose device
 * only logs a numbered shot. WiaCamera selects a device once and fires it. init creates the
 * manager, asks for a device, releases the manager whatever the selection gave, and keeps the
 * device only on a success code with a device returned. trigger uses that device alone.
 */
#include "live/WiaCamera.h"

#include "core/Log.h"

#include <mutex>

namespace {

// 0 and 2 are successes; 1 (kCameraStatusFalse) and -5 are not.
bool succeeded(long code) { return code >= 0 && code != kCameraStatusFalse; }

class LoggingCameraDevice : public CameraTriggerBackend::Device {
 public:
  long takePicture() override {
    LOG_INFO("Camera shot " << ++shots_);
    return 0;
  }

 private:
  long shots_ = 0;
};

class LoggingCameraTriggerBackend : public CameraTriggerBackend {
 public:
  long createManager() override { return 0; }
  long selectCamera(std::unique_ptr<Device>& device) override {
    device = std::make_unique<LoggingCameraDevice>();
    return 0;
  }
  void releaseManager() override {}
};

std::mutex& backendMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CameraTriggerBackend>& installedBackend() {
  // Built on first use, so a backend exists before anything is installed.
  static std::shared_ptr<CameraTriggerBackend> backend = makeLoggingCameraTriggerBackend();
  return backend;
}

}  // namespace

std::unique_ptr<CameraTriggerBackend> makeLoggingCameraTriggerBackend() {
  return std::make_unique<LoggingCameraTriggerBackend>();
}

void installCameraTriggerBackend(std::shared_ptr<CameraTriggerBackend> backend) {
  std::lock_guard<std::mutex> lock(backendMutex());
  installedBackend() = backend ? std::move(backend) : std::shared_ptr<CameraTriggerBackend>(makeLoggingCameraTriggerBackend());
}

std::shared_ptr<CameraTriggerBackend> cameraTriggerBackend() {
  std::lock_guard<std::mutex> lock(backendMutex());
  // Returns a copy of the pointer, so a camera keeps its backend even after another one is
  // installed.
  return installedBackend();
}

WiaCamera::WiaCamera() : WiaCamera(cameraTriggerBackend()) {}

WiaCamera::WiaCamera(std::shared_ptr<CameraTriggerBackend> backend) : backend_(std::move(backend)) {}

bool WiaCamera::init() {
  if (initialised_) return true;
  const long created = backend_->createManager();
  // Only negative codes fail here; kCameraStatusFalse from createManager still goes on to
  // selection.
  if (created < 0) {  // the manager reports failures as negative codes
    LOG_ERROR("Failed to initilise Wia Driver manager: " << created);
    return false;
  }
  std::unique_ptr<CameraTriggerBackend::Device> device;
  const long selected = backend_->selectCamera(device);
  // Released straight after selection, whether or not it succeeded; the kept device outlives the
  // manager's session.
  backend_->releaseManager();
  if (succeeded(selected) && device) {
    device_ = std::move(device);
    initialised_ = true;
    return true;
  }
  LOG_ERROR("Failed to select camera device: " << selected);
  return false;
}

bool WiaCamera::trigger() {
  if (!device_) {
    LOG_WARN("Trigger failed");
    return false;
  }
  LOG_INFO("trying to trigger");
  if (succeeded(device_->takePicture())) return true;
  LOG_WARN("Trigger failed");
  return false;
}
