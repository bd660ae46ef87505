#pragma once
// Test stand-ins for the controller as the result layers see it (with a
// controller object that emits currentCameraChanged(int) and
// batchesChanged()) and for a batch. The host registers itself while it
// lives, beside the point-cloud and layer-model fakes.

#include "core/SignaledValues.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/tests/FakeLayerBatch.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/FakeSceneHost.h"

#include <QObject>

#include <limits>
#include <memory>
#include <vector>

class FakeController : public QObject {
  Q_OBJECT

 signals:
  void currentCameraChanged(int index);
  void batchesChanged();

  // The dense layer's "&Mvs" commands, counting their calls.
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

class FakeMainWindow : public QObject {
  Q_OBJECT

 signals:
  void featureIndexChanged(int index);
};

class FakeResultLayersHost : public ResultLayersHost {
 public:
  // With a point-cloud host, a batch exists while that host has one;
  // without, while hasBatch is set.
  explicit FakeResultLayersHost(FakePointCloudHost* pointCloud = nullptr) : pointCloud_(pointCloud) {
    setResultLayersHost(this);
  }
  ~FakeResultLayersHost() override { setResultLayersHost(nullptr); }
  FakeResultLayersHost(const FakeResultLayersHost&) = delete;
  FakeResultLayersHost& operator=(const FakeResultLayersHost&) = delete;

  std::shared_ptr<Scene> currentScene() const override { return scene; }
  QObject* controllerObject() const override { return &controller; }
  int currentCameraIndex() const override { return currentCamera; }
  // As the controller: only with a current batch, only a change.
  void setCurrentCamera(int index) override {
    if (index == currentCamera || !(pointCloud_ ? pointCloud_->batch != nullptr : hasBatch)) return;
    currentCamera = index;
    emit controller.currentCameraChanged(index);
  }
  bool showOnlySelectedCameraFeatures() const override { return onlySelectedCameraFeatures; }
  SignaledFloat& pointSize() override { return size; }
  // The controller's slot emits its signal.
  void announceBatchesChanged() override {
    ++batchesChangedCount;
    emit controller.batchesChanged();
  }
  QObject* mainWindowObject() const override { return mainWindow; }

  std::shared_ptr<Scene> scene;
  mutable FakeController controller;
  int currentCamera = -1;
  bool onlySelectedCameraFeatures = false;
  SignaledFloat size{3.0f, 1.0f, std::numeric_limits<float>::max()};
  bool hasBatch = true;
  int batchesChangedCount = 0;
  QObject* mainWindow = nullptr;

 private:
  FakePointCloudHost* pointCloud_;
};

// The four fakes, registered while they live.
struct FakeResultHosts {
  FakeHosts base;
  FakeResultLayersHost results{&base.pointCloud};
  FakeSceneHost scene;

  // The world offset, as the layers and the scenes see it.
  void setWorldOffset(const Eigen::Vector3d& offset) {
    base.model.setOffset(offset);
    scene.offset = offset;
  }
};
