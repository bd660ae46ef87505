#pragma once
// Test stand-ins for the controller as the result layers see it (with a
// controller object that emits currentCameraChanged(int) and
// batchesChanged()) and for a batch. The host registers itself while it
// lives, beside the point-cloud and layer-model fakes.

#include "core/SignaledValues.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/LayerBatch.h"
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
};

class FakeMainWindow : public QObject {
  Q_OBJECT

 signals:
  void featureIndexChanged(int index);
};

class FakeResultLayersHost : public ResultLayersHost {
 public:
  explicit FakeResultLayersHost(FakePointCloudHost& pointCloud) : pointCloud_(pointCloud) {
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
    if (index == currentCamera || !pointCloud_.batch) return;
    currentCamera = index;
    emit controller.currentCameraChanged(index);
  }
  bool showOnlySelectedCameraFeatures() const override { return onlySelectedCameraFeatures; }
  SignaledFloat& pointSize() override { return size; }
  std::vector<std::shared_ptr<Layer>> layers() const override { return layerList; }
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
  std::vector<std::shared_ptr<Layer>> layerList;
  int batchesChangedCount = 0;
  QObject* mainWindow = nullptr;

 private:
  FakePointCloudHost& pointCloud_;
};

class FakeLayerBatch : public LayerBatch {
 public:
  explicit FakeLayerBatch(std::shared_ptr<Scene> s = nullptr) : scene(std::move(s)) {}

  std::shared_ptr<Scene> getScene() const override { return scene; }
  bool hasMatches() const override { return matches; }
  bool hasCamerasLayer() const override { return camerasLayer; }
  std::shared_ptr<GroundControl> getGroundControl() const override { return groundControl; }
  int getCurrentGcpIndex() const override { return currentGcp; }
  bool deleteGroundControlPoints(const std::vector<size_t>& indices) override {
    deletedGcps.push_back(indices);
    return groundControl != nullptr;
  }
  void updateSfmLayer() override { ++updateSfmLayerCount; }

  std::shared_ptr<Scene> scene;
  bool matches = false;
  bool camerasLayer = false;
  std::shared_ptr<GroundControl> groundControl;
  int currentGcp = -1;
  std::vector<std::vector<size_t>> deletedGcps;
  int updateSfmLayerCount = 0;
};

// The four fakes, registered while they live.
struct FakeResultHosts {
  FakeHosts base;
  FakeResultLayersHost results{base.pointCloud};
  FakeSceneHost scene;

  // The world offset, as the layers and the scenes see it.
  void setWorldOffset(const Eigen::Vector3d& offset) {
    base.model.setOffset(offset);
    scene.offset = offset;
  }
};
