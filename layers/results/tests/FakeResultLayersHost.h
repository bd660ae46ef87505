#pragma once
// Test stand-in for the controller as the result layers see it: a settable
// current scene and a controller object with the dense-layer command slots,
// which count their calls. Registers itself while it lives.

#include "layers/results/ResultLayersHost.h"

#include <QObject>

#include <memory>

class FakeController : public QObject {
  Q_OBJECT

 public slots:
  void selectPointsWithLessThanNViews() { ++calls; }
  void selectPointsWithMoreThanNBadViews() { ++calls; }
  void selectPointsWithGoodBadViewRatio() { ++calls; }
  void selectPointsWithLowCorrelation() { ++calls; }
  void select2CameraPointsInNonGaps() { ++calls; }
  void selectWorstMvsPoints() { ++calls; }
  void selectLowAngleMvsPoints() { ++calls; }

 public:
  int calls = 0;
};

class FakeResultLayersHost : public ResultLayersHost {
 public:
  FakeResultLayersHost() { setResultLayersHost(this); }
  ~FakeResultLayersHost() override { setResultLayersHost(nullptr); }
  FakeResultLayersHost(const FakeResultLayersHost&) = delete;
  FakeResultLayersHost& operator=(const FakeResultLayersHost&) = delete;

  std::shared_ptr<Scene> currentScene() const override { return scene; }
  QObject* controllerObject() const override { return const_cast<FakeController*>(&controller); }

  std::shared_ptr<Scene> scene;
  FakeController controller;
};
