#pragma once
// The controller as the result layers see it (layers/results/
// ResultLayersHost.h): the current batch's scene, the current photo, the
// point size, the "Show only selected camera features" switch, the batch
// announcement and the main window. Made and registered by the controller.

#include "layers/results/ResultLayersHost.h"

class Globals;

class ControllerResultLayersHost : public ResultLayersHost {
 public:
  explicit ControllerResultLayersHost(Globals& globals) : globals_(globals) {}

  std::shared_ptr<Scene> currentScene() const override;
  QObject* controllerObject() const override;
  int currentCameraIndex() const override;
  void setCurrentCamera(int index) override;
  bool showOnlySelectedCameraFeatures() const override;
  SignaledFloat& pointSize() override;
  void announceBatchesChanged() override;
  // Null until the main window attaches itself.
  QObject* mainWindowObject() const override;

 private:
  Globals& globals_;
};
