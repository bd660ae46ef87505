#pragma once
// The camera fired by the live view in its camera-device trigger mode.
//
// The device itself sits behind CameraTriggerBackend: selecting a camera
// (the operator may be asked to pick one) and asking it to take a picture,
// each answering with a status code in the platform's manner: negative is a
// failure, kCameraStatusFalse ("done nothing") is no success either, zero
// and other positive codes are success. The program's backend
// (installCameraTriggerBackend) is the logging one below unless another is
// installed; tests install their own.
//
// GUI thread only.

#include <memory>

// The "false" success code of the platform, which callers count as failure.
inline constexpr long kCameraStatusFalse = 1;

class CameraTriggerBackend {
 public:
  virtual ~CameraTriggerBackend() = default;
  // A camera session, opened by selectCamera.
  class Device {
   public:
    virtual ~Device() = default;
    // The code of the take-picture command.
    virtual long takePicture() = 0;
  };
  // The code of making the device manager; on success, selectCamera may be
  // called.
  virtual long createManager() = 0;
  // The code of the selection; `device` set on success.
  virtual long selectCamera(std::unique_ptr<Device>& device) = 0;
  // Ends what createManager began.
  virtual void releaseManager() = 0;
};

// The backend of the program: its camera logs every shot ("Camera shot <n>"
// at INFO) and takes it.
std::unique_ptr<CameraTriggerBackend> makeLoggingCameraTriggerBackend();

// The program-wide backend used by new WiaCamera objects; null restores the
// logging one.
void installCameraTriggerBackend(std::shared_ptr<CameraTriggerBackend> backend);
std::shared_ptr<CameraTriggerBackend> cameraTriggerBackend();

class WiaCamera {
 public:
  // Takes the installed backend; touches no device.
  WiaCamera();
  explicit WiaCamera(std::shared_ptr<CameraTriggerBackend> backend);
  WiaCamera(const WiaCamera&) = delete;
  WiaCamera& operator=(const WiaCamera&) = delete;

  // Makes sure a camera is selected; true when one is. Once one is, later
  // calls return true at once. Failures log ERROR "Failed to initilise Wia
  // Driver manager: <code>" or "Failed to select camera device: <code>".
  bool init();
  // Asks the selected camera to take a picture (INFO "trying to trigger");
  // true when it accepted. Without a camera, or when it refuses, WARN
  // "Trigger failed" and false.
  bool trigger();

  bool initialised() const { return initialised_; }

 private:
  std::shared_ptr<CameraTriggerBackend> backend_;
  bool initialised_ = false;
  std::unique_ptr<CameraTriggerBackend::Device> device_;
};
