#pragma once
// Test stand-in for the controller's layer list as a batch reaches it:
// opening a file reads it as a PLY layer (LayerPointCloud::loadPlyFile) and
// adds it as the current layer; adding a layer whose file a listed
// placeholder (LayerUnloaded) stands for puts it in the placeholder's place
// and files it into the batch (Batch::assignLayerSlot), as the controller
// does for its current batch; any other layer is appended. layers() answers
// the list. Both hosts register themselves while they live.

#include "batch/Batch.h"
#include "core/StringConversions.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <memory>
#include <vector>

class OpeningLayerModelHost : public FakeLayerModelHost {
 public:
  bool openFile(const BPath& path, bool addToRecent, const Eigen::Vector3d* offset) override {
    opened.push_back(path);
    openedWithRecent.push_back(addToRecent || offset);
    const std::shared_ptr<LayerPointCloud> layer = LayerPointCloud::loadPlyFile(path);
    if (!layer || !onOpened) return false;
    onOpened(layer);
    return true;
  }
  std::function<void(std::shared_ptr<Layer>)> onOpened;
  std::vector<BPath> opened;           // every openFile, in order
  std::vector<bool> openedWithRecent;  // whether a recent entry or an offset was asked for
};

class LayerListController : public FakePointCloudHost {
 public:
  LayerListController(OpeningLayerModelHost& model, Batch& batch) : FakePointCloudHost(model), batch_(batch) {
    model.onOpened = [this](std::shared_ptr<Layer> layer) { addLayer(std::move(layer), true); };
  }
  void addLayer(std::shared_ptr<Layer> layer, bool makeCurrent) override {
    FakePointCloudHost::addLayer(layer, makeCurrent);
    for (std::shared_ptr<Layer>& listed : layerList) {
      if (dynamic_cast<LayerUnloaded*>(listed.get()) && isSamePath(listed->getFilename(), layer->getFilename())) {
        listed = layer;
        batch_.assignLayerSlot(layer);
        return;
      }
    }
    layerList.push_back(layer);
  }

 private:
  Batch& batch_;
};
