#pragma once
// What the result layers need of the application controller beyond
// pointcloud/PointCloudHost.h and layers/LayerModelHost.h, and the one place
// where the controller registers itself.
//
// The controller implements this interface and registers it with
// setResultLayersHost() when it comes into being; tests register a fake.
// While none is registered, resultLayersHost() answers as a program without
// controller: no batch, no scene, no receiver for the layers' actions.
// GUI thread only.

#include <memory>

class QObject;
class Scene;
class SignaledFloat;

class ResultLayersHost {
 public:
  virtual ~ResultLayersHost() = default;

  // The scene of the current batch; null without a batch or scene.
  virtual std::shared_ptr<Scene> currentScene() const = 0;

  // The controller object whose slots the layers' menu actions call; null
  // without controller.
  virtual QObject* controllerObject() const = 0;

  // --- The current camera, the point size and the controller's signals.
  // The controller object (controllerObject) emits currentCameraChanged(int)
  // when the current camera changes and batchesChanged() when the batches
  // or their data change; the layers connect to them by name.
  // The current photo of the current batch; -1 when none.
  virtual int currentCameraIndex() const { return -1; }
  // Makes `index` the current photo: when it differs from the current one
  // and a current batch exists, stores it and emits currentCameraChanged(int).
  virtual void setCurrentCamera(int /*index*/) {}
  // The size of drawn points in pixels (3 from start-up, at least 1); its
  // valueChanged(float) announces a change. Without controller, a setting of
  // its own.
  virtual SignaledFloat& pointSize();
};

// Registers the host (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setResultLayersHost(ResultLayersHost* host);

// The registered host, or the stand-in without controller described above.
ResultLayersHost& resultLayersHost();
