#pragma once
// Test stand-in for a batch as the layers see it: a settable scene, matches,
// camera layer, control points and current control point; deletions of control points are
// recorded and applied to the set.

#include "georef/GroundControl.h"
#include "pointcloud/LayerBatch.h"

#include <memory>
#include <vector>

class FakeLayerBatch : public LayerBatch {
 public:
  explicit FakeLayerBatch(std::shared_ptr<Scene> s = nullptr) : scene(std::move(s)) {}

  std::shared_ptr<Scene> getScene() const override { return scene; }
  bool hasMatches() const override { return matches; }
  bool hasCamerasLayer() const override { return camerasLayer; }
  std::shared_ptr<GroundControl> getGroundControl() const override { return groundControl; }
  int getCurrentGcpIndex() const override { return currentGcp; }
  bool deleteGroundControlPoints(const std::vector<size_t>& indices) override {
    deletions.push_back(indices);
    if (!groundControl) return false;
    groundControl->removeIndices(indices);
    return true;
  }
  void updateSfmLayer() override { ++sfmLayerUpdates; }

  std::shared_ptr<Scene> scene;
  bool matches = false;
  bool camerasLayer = false;
  std::shared_ptr<GroundControl> groundControl;
  int currentGcp = -1;
  std::vector<std::vector<size_t>> deletions;  // each call's list
  int sfmLayerUpdates = 0;
};
