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
#include <vector>

class Layer;
class QObject;
class Scene;
class SignaledFloat;

class ResultLayersHost {
 public:
  virtual ~ResultLayersHost() = default;

  // The scene of the current batch; null without a batch or scene.
  virtual std::shared_ptr<Scene> currentScene() const = 0;

  // The controller object whose slots the layers' menu actions call; null
  // without controller. Its signals currentCameraChanged(int) and
  // batchesChanged() tell the layers built from a batch to rebuild.
  virtual QObject* controllerObject() const = 0;

  // --- The current photo, the settings and the layers the result layers follow.
  // The current photo of the current batch (its index in the scene's
  // cameras); -1 when none.
  virtual int currentCameraIndex() const { return -1; }
  // When `index` differs from the current one and a current batch exists:
  // stores it and emits the controller's currentCameraChanged(int).
  virtual void setCurrentCamera(int /*index*/) {}
  // The setting "Show only selected camera features" (off from start-up).
  virtual bool showOnlySelectedCameraFeatures() const { return false; }
  // The size of drawn points (3 from start-up, at least 1), whose
  // valueChanged(float) announces its change.
  virtual SignaledFloat& pointSize();
  // Runs the controller's slot "batchesChanged" in the GUI thread (from any
  // thread) and returns when it has run.
  virtual void announceBatchesChanged() {}
  // The main window, whose signal featureIndexChanged(int) shows a tie point
  // in the feature view; null while there is none.
  virtual QObject* mainWindowObject() const { return nullptr; }
};

// Registers the host (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setResultLayersHost(ResultLayersHost* host);

// The registered host, or the stand-in without controller described above.
ResultLayersHost& resultLayersHost();
