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

class ResultLayersHost {
 public:
  virtual ~ResultLayersHost() = default;

  // The scene of the current batch; null without a batch or scene.
  virtual std::shared_ptr<Scene> currentScene() const = 0;

  // The controller object whose slots the layers' menu actions call; null
  // without controller.
  virtual QObject* controllerObject() const = 0;
};

// Registers the host (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setResultLayersHost(ResultLayersHost* host);

// The registered host, or the stand-in without controller described above.
ResultLayersHost& resultLayersHost();
