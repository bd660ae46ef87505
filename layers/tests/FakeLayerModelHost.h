#pragma once
// Test stand-in for the controller and batch as the layer model sees them:
// a settable world offset, last folder, current batch folder and the batch
// each layer belongs to, and the recent files and line layers added.
// Registers itself while it lives.

#include "layers/LayerModelHost.h"

#include <QStringList>

#include <osg/Group>

#include <atomic>
#include <map>

class FakeLayerModelHost : public LayerModelHost {
 public:
  FakeLayerModelHost() { setLayerModelHost(this); }
  ~FakeLayerModelHost() override { setLayerModelHost(nullptr); }
  FakeLayerModelHost(const FakeLayerModelHost&) = delete;
  FakeLayerModelHost& operator=(const FakeLayerModelHost&) = delete;

  bool hasGlobalOffset() const override { return offsetSet; }
  Eigen::Vector3d globalOffset() const override { return offset; }
  BPath lastFolder() const override { return folder; }
  void setLastFolder(const BPath& f) override { folder = f; }
  std::optional<BPath> currentBatchProjectFolder() const override { return projectFolder; }
  std::optional<LayerOwningBatch> owningBatch(const Layer& layer) const override {
    const auto it = layerBatches.find(&layer);
    if (it == layerBatches.end()) return std::nullopt;
    return it->second;
  }
  void addOpenRecentItem(const QString& path) override { recentFiles.push_back(path); }
  void createLinesLayer(const QString& name, const std::vector<LineArrays>& lines) override {
    linesLayers.emplace_back(name, lines);
  }

  osg::Group* mainCameraGroup() override { return cameraGroup; }
  osg::Matrixd worldToOverlayMatrix() const override { return worldToOverlay; }
  void announceSelectionChanged() override { ++selectionChangedCount; }
  std::vector<LineArrays> linesOfLayer(const LayerLines* layer) const override {
    auto it = lineLayers.find(layer);
    return it == lineLayers.end() ? std::vector<LineArrays>() : it->second;
  }

  bool binaryPly() const override { return binaryPlyFiles; }
  BPath binFolder() const override { return binFolderPath; }

  // Sets the world offset and its flag.
  void setOffset(const Eigen::Vector3d& o) {
    offset = o;
    offsetSet = true;
  }

  bool offsetSet = false;
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();
  BPath folder;
  std::optional<BPath> projectFolder;
  std::map<const Layer*, LayerOwningBatch> layerBatches;  // what owningBatch answers
  QStringList recentFiles;
  std::vector<std::pair<QString, std::vector<LineArrays>>> linesLayers;  // created, in order
  osg::ref_ptr<osg::Group> cameraGroup = new osg::Group;
  osg::Matrixd worldToOverlay;
  // Worker threads announce too (a step reading parts into a layer of its own).
  std::atomic<int> selectionChangedCount{0};
  bool binaryPlyFiles = true;
  BPath binFolderPath;  // what binFolder answers
  std::map<const LayerLines*, std::vector<LineArrays>> lineLayers;  // what linesOfLayer answers
};
