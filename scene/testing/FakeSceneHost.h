#pragma once
// A scene host for tests: a settable world offset, and a record of the
// status-bar calls. Registers itself while it lives.
//
//   FakeSceneHost host;
//   scene.recalcAllTiePoints(features, matcher);
//   EXPECT_EQ(host.clearCount, 1);

#include "scene/SceneHost.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FakeSceneHost : public SceneHost {
 public:
  FakeSceneHost() { setSceneHost(this); }
  ~FakeSceneHost() override { setSceneHost(nullptr); }
  FakeSceneHost(const FakeSceneHost&) = delete;
  FakeSceneHost& operator=(const FakeSceneHost&) = delete;

  std::optional<Eigen::Vector3d> offset;
  std::optional<Eigen::Vector3d> worldOffset() const override { return offset; }

  // How often each was called.
  int reprojectionErrorsChangedCount = 0;
  int batchesChangedCount = 0;
  void reprojectionErrorsChanged() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reprojectionErrorsChangedCount;
  }
  void batchesChanged() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++batchesChangedCount;
  }

  void showStatusBarProgress(int done, int total) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress.emplace_back(done, total);
  }
  void clearStatusBarMessage() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++clearCount;
  }

  void showPointLayer(const std::string& name, const std::vector<Eigen::Vector3d>& points) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pointLayers.emplace_back(name, points.size());
    pointLayerPoints.push_back(points);
  }

  bool binary = true;
  bool binaryPly() const override { return binary; }

  std::vector<std::pair<int, int>> progress;  // (done, total) in call order
  int clearCount = 0;
  std::vector<std::pair<std::string, size_t>> pointLayers;  // (name, point count) in call order
  std::vector<std::vector<Eigen::Vector3d>> pointLayerPoints;  // the points of each, in the same order

 private:
  std::mutex mutex_;
};
