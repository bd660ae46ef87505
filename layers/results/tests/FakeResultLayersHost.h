#pragma once
// Test stand-ins for the controller as the result layers see it: the
// controller object with the signals the layers connect to, and the result
// layers' host with a settable current camera and a point-size setting of
// its own. Registers itself while it lives; construct it before the layers.

#include "core/SignaledValues.h"
#include "layers/results/ResultLayersHost.h"

#include <QObject>

#include <limits>
#include <memory>

class FakeController : public QObject {
  Q_OBJECT

 signals:
  void currentCameraChanged(int index);
  void batchesChanged();
};

class FakeResultLayersHost : public ResultLayersHost {
 public:
  FakeResultLayersHost() { setResultLayersHost(this); }
  ~FakeResultLayersHost() override { setResultLayersHost(nullptr); }
  FakeResultLayersHost(const FakeResultLayersHost&) = delete;
  FakeResultLayersHost& operator=(const FakeResultLayersHost&) = delete;

  std::shared_ptr<Scene> currentScene() const override { return scene; }
  QObject* controllerObject() const override { return const_cast<FakeController*>(&controller); }
  int currentCameraIndex() const override { return currentCamera; }
  void setCurrentCamera(int index) override {
    if (index == currentCamera || !hasBatch) return;
    currentCamera = index;
    emit controller.currentCameraChanged(index);
  }
  SignaledFloat& pointSize() override { return pointSizeSetting; }

  std::shared_ptr<Scene> scene;
  FakeController controller;
  int currentCamera = -1;
  bool hasBatch = true;
  SignaledFloat pointSizeSetting{3.0f, 1.0f, std::numeric_limits<float>::max()};
};
