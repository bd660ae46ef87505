#pragma once
// Test stand-in for what a batch needs of the controller and the main
// window: records every call, and offers a receiver for the control-point
// view signal. Registers itself while it lives.

#include "batch/BatchHost.h"
#include "core/BPath.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Stands in for the main window's showCurrentGcpViewValue() slot.
class GcpViewReceiver : public QObject {
  Q_OBJECT

 public:
  int calls = 0;

 public slots:
  void showCurrentGcpViewValue() { ++calls; }
};

class FakeBatchHost : public BatchHost {
 public:
  FakeBatchHost() { setBatchHost(this); }
  ~FakeBatchHost() override { setBatchHost(nullptr); }
  FakeBatchHost(const FakeBatchHost&) = delete;
  FakeBatchHost& operator=(const FakeBatchHost&) = delete;

  void setSideBarState(int state) override { sideBarStates.push_back(state); }
  void setCurrentLogFile(const BPath& path) override {
    if (onLogFile) onLogFile(path);
    logFiles.push_back(path);
  }
  void checkForQuitting() override { ++quittingChecks; }
  QObject* gcpViewReceiver() const override { return withReceiver ? &receiver : nullptr; }
  bool removeLayer(const std::shared_ptr<const void>& layer) override {
    if (!layer) return false;
    removedLayers.push_back(layer);
    return true;
  }

  // True when a removed layer shares its owner with `layer`.
  template <class T>
  bool wasRemoved(const std::shared_ptr<T>& layer) const {
    for (const std::shared_ptr<const void>& removed : removedLayers)
      if (!removed.owner_before(layer) && !layer.owner_before(removed)) return true;
    return false;
  }

  // Records its label and values; cancelled once the value `cancelAtValue`
  // has been shown (-1: never).
  class RecordingProgress : public ModalProgress {
   public:
    explicit RecordingProgress(FakeBatchHost& host) : host_(host) {}
    void setValue(int value) override { host_.progressValues.push_back(value); }
    bool wasCanceled() const override {
      return host_.cancelAtValue >= 0 && !host_.progressValues.empty() &&
             host_.progressValues.back() >= host_.cancelAtValue;
    }

   private:
    FakeBatchHost& host_;
  };
  std::unique_ptr<ModalProgress> showModalProgress(const QString& label, const QString& cancelText,
                                                   int maximum) override {
    progressLabels.push_back(label + " | " + cancelText + " | " + QString::number(maximum));
    return std::make_unique<RecordingProgress>(*this);
  }

  // Joining batches in a bundle adjustment, and the reprojection-error announcement
  std::vector<std::shared_ptr<Batch>> batches() const override { return batchList; }
  std::vector<std::shared_ptr<Batch>> batchList;
  void announceReprojectionErrorsChanged() override { ++reprojectionErrorAnnouncements; }
  int reprojectionErrorAnnouncements = 0;

  std::vector<QString> progressLabels;
  std::vector<int> progressValues;
  int cancelAtValue = -1;
  std::vector<int> sideBarStates;
  std::vector<BPath> logFiles;
  std::function<void(const BPath&)> onLogFile;  // called before the switch is recorded
  int quittingChecks = 0;
  bool withReceiver = true;
  mutable GcpViewReceiver receiver;
  std::vector<std::shared_ptr<const void>> removedLayers;
  // Undistortion and the dense point cloud
  bool showDenseCloud() const override { return showDense; }
  bool showDense = true;
  std::vector<std::shared_ptr<const void>> onlyVisibleLayers;

  // Grid and mesh steps, result layers of an opened project
  void hideAllLayersExcept(const std::shared_ptr<Layer>& layer) override {
    shownAlone.push_back(layer);
    onlyVisibleLayers.push_back(layer);
    BatchHost::hideAllLayersExcept(layer);
  }
  bool showGrid() const override { return showGridSetting; }
  bool showMesh() const override { return showMeshSetting; }
  void announceLayersChanged() override { ++layersChangedCount; }
  std::vector<std::shared_ptr<Layer>> shownAlone;  // hideAllLayersExcept, in order
  bool showGridSetting = true;
  bool showMeshSetting = true;
  int layersChangedCount = 0;
  // SRTM ground reference
  SrtmGroundModel* srtmGroundModel() override { return srtm; }
  SrtmGroundModel* srtm = nullptr;
  // Orthophotos: hiding the layers, showing the results folder
  void hideAllLayers() override {
    ++hideAllLayersCount;
    BatchHost::hideAllLayers();
  }
  void showFolder(const BPath& folder) override { shownFolders.push_back(folder); }
  int hideAllLayersCount = 0;
  std::vector<BPath> shownFolders;
};
