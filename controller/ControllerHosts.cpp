// The controller as the layer model, the point clouds, the scene and the
// batch see it: each lower library's host interface answered from the
// controller's members and slots, and the main window through
// MainWindowHost.

#include "controller/Globals.h"

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "controller/FolderViewer.h"
#include "controller/MainWindowHost.h"
#include "core/FolderUtils.h"
#include "georef/GeographicCoordinateFrame.h"
#include "core/StringConversions.h"
#include "core/widgets/ActionFactory.h"
#include "layers/LayerModelHost.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"
#include "products/SrtmGroundModel.h"
#include "scene/SceneHost.h"

#include <QMainWindow>
#include <QMenu>
#include <QMetaObject>
#include <QProgressDialog>
#include <QThread>

#include <functional>

namespace {

// Runs `work` on the controller's (the GUI) thread and returns when it ran.
void runOnGuiThread(Globals& globals, const std::function<void()>& work) {
  // When called on the GUI thread, the work runs directly, because a BlockingQueuedConnection to
  // the same thread would deadlock. From any other thread the caller waits until the queued call
  // has run, so references captured by `work` stay valid meanwhile.
  if (QThread::currentThread() == globals.thread())
    work();
  else
    QMetaObject::invokeMethod(&globals, work, Qt::BlockingQueuedConnection);
}

// For a layer of no batch's result layers, the open batch it stays with: the
// project it was saved outside from (Layer::getOwnerProjectFolder; none when
// that project is not open), else the first whose project folder holds its
// file (its results opened, an earlier result a later run replaced).
std::shared_ptr<Batch> batchKeepingLayer(const Globals& globals, const Layer& layer) {
  // A set owner project folder decides on its own: if no open batch has it, the file-location
  // search below is not tried.
  const BPath& owner = layer.getOwnerProjectFolder();
  if (!owner.empty()) {
    for (const std::shared_ptr<Batch>& batch : globals.batches)
      if (batch && batch->getProjectFolder() == owner) return batch;
    return nullptr;
  }
  const BPath& file = layer.getFilename();
  if (file.empty()) return nullptr;
  // When project folders nest, the first match in the order of batches wins.
  for (const std::shared_ptr<Batch>& batch : globals.batches)
    if (batch && isInsideFolder(batch->getProjectFolder(), file)) return batch;
  return nullptr;
}

// Answers the layer library's questions from Globals. It holds only a reference, so every call
// reads or writes the live controller state.
class ControllerLayerModelHost : public LayerModelHost {
 public:
  explicit ControllerLayerModelHost(Globals& globals) : globals_(globals) {}

  bool hasGlobalOffset() const override { return globals_.hasGlobalOffset(); }
  Eigen::Vector3d globalOffset() const override {
    // While no offset is set, the offset reads as zero.
    return globals_.globalOffsetIfSet().value_or(Eigen::Vector3d::Zero());
  }
  // lastFolder is the same member Globals starts at the project base folder, so the library's
  // dialogs and the controller share it.
  BPath lastFolder() const override { return globals_.lastFolder; }
  void setLastFolder(const BPath& folder) override { globals_.lastFolder = folder; }
  std::optional<LayerOwningBatch> owningBatch(const Layer& layer) const override {
    std::shared_ptr<Batch> batch = globals_.findBatchOwningLayer(&layer);
    // The batch whose result layers hold the layer comes first; only when there is none is the
    // project or folder match tried.
    if (!batch) batch = batchKeepingLayer(globals_, layer);
    if (!batch) return std::nullopt;
    // The owning batch is reported only by its project folder and coordinate frame.
    return LayerOwningBatch{batch->getProjectFolder(), batch->getCoordinateFrame()};
  }
  std::optional<BPath> currentBatchProjectFolder() const override {
    const std::shared_ptr<Batch> batch = globals_.getCurrentBatch();
    if (!batch) return std::nullopt;
    return batch->getProjectFolder();
  }
  void addOpenRecentItem(const QString& path) override { globals_.addOpenRecentItem(path); }
  void createLinesLayer(const QString& name, const std::vector<LineArrays>& lines) override {
    // The new lines layer takes the vertex-buffer setting when it is created and becomes the
    // current layer.
    auto layer = std::make_shared<LayerLines>(globals_.enableVertexBuffers.value());
    layer->setName(name);
    layer->setLines(lines);
    globals_.addLayer(layer, true);
  }
  osg::Group* mainCameraGroup() override {
    osg::ref_ptr<osg::Camera> camera;
    // mainCamera is only observed weakly; a camera that is already destroyed yields null rather
    // than a dangling pointer.
    return globals_.mainCamera.lock(camera) ? camera.get() : nullptr;
  }
  osg::Matrixd worldToOverlayMatrix() const override { return globals_.getWorldToOverlayMatrix(); }
  void announceSelectionChanged() override { globals_.emitSelectionChangedBlocking(); }
  std::vector<LineArrays> linesOfLayer(const LayerLines* lineLayer) const override {
    return lineLayer ? lineLayer->getLines() : std::vector<LineArrays>();
  }
  bool binaryPly() const override { return globals_.savePlyBinary.value(); }
  BPath binFolder() const override { return globals_.binPath; }
  bool openFile(const BPath& path, bool addToRecent, const Eigen::Vector3d* offset) override {
    return globals_.openFile(path, addToRecent, offset);
  }

 private:
  Globals& globals_;
};

// The point-cloud library's view of the controller. A background process counts as running while
// Globals holds one.
class ControllerPointCloudHost : public PointCloudHost {
 public:
  explicit ControllerPointCloudHost(Globals& globals) : globals_(globals) {}

  void setGlobalOffset(const Eigen::Vector3d& offset) override { globals_.setGlobalOffset(offset); }
  bool enableVertexBuffers() const override { return globals_.enableVertexBuffers.value(); }
  void addLayer(std::shared_ptr<Layer> layer, bool makeCurrent) override {
    globals_.addLayer(std::move(layer), makeCurrent);
  }
  bool backgroundProcessRunning() const override { return globals_.heldBackgroundProcess() != nullptr; }
  QMenu* addSubMenu(QMenu* menu, const QString& title) override { return menu ? menu->addMenu(title) : nullptr; }
  QObject* createAction(QObject* parent, const QString& text, const QString& tip, QObject* receiver,
                        const char* slot, QMenu* menu) override {
    return ::createAction(parent, text, tip, receiver, slot, menu);
  }
  std::shared_ptr<GeographicCoordinateFrame> currentCoordinateFrame() const override {
    return globals_.getCurrentCoordinateFrame();
  }
  // Returns a copy of the layer list, so the caller can iterate it while layers are added or
  // removed.
  std::vector<std::shared_ptr<Layer>> layers() const override { return globals_.layers; }
  // Raw pointers taken from shared_ptrs: the batches stay owned by Globals and last only while it
  // keeps them listed.
  LayerBatch* currentBatch() const override { return globals_.getCurrentBatch().get(); }
  LayerBatch* findBatchOwningLayer(const Layer* layer) const override {
    return globals_.findBatchOwningLayer(layer).get();
  }
  bool offsetToOrigin() const override { return globals_.offsetToOrigin.value(); }
  float anisotropicFilteringLevel() const override { return globals_.anisotropicFilteringLevel.value(); }

 private:
  Globals& globals_;
};

class ControllerSceneHost : public SceneHost {
 public:
  explicit ControllerSceneHost(Globals& globals) : globals_(globals) {}

  // Unlike the layer-model host, an unset offset stays empty here instead of reading as zero.
  std::optional<Eigen::Vector3d> worldOffset() const override {
    return globals_.globalOffsetIfSet();
  }
  void showStatusBarProgress(int done, int total) override { ::showStatusBarProgress(done, total); }
  void clearStatusBarMessage() override { ::clearStatusBarMessage(); }
  void showPointLayer(const std::string& name, const std::vector<Eigen::Vector3d>& points) override {
    // Capturing name and points by reference relies on runOnGuiThread blocking until the lambda
    // has run.
    runOnGuiThread(globals_, [&] {
      const std::shared_ptr<LayerPointCloud> layer =
          globals_.createPointCloudLayer(QString::fromStdString(name), true, false);
      // Every point is given the colour (0, 0, 0, 255).
      layer->setVertices(points, osg::Vec4ub(0, 0, 0, 255));
      globals_.addLayer(layer, true);
    });
  }
  bool binaryPly() const override { return globals_.savePlyBinary.value(); }
  void reprojectionErrorsChanged() override { globals_.emitReprojectionErrorsChangedBlocking(); }
  void batchesChanged() override { globals_.emitBatchesChangedBlocking(); }

 private:
  Globals& globals_;
};

// The window-modal progress dialog of a batch operation.
class DialogProgress : public ModalProgress {
 public:
  // The dialog is window-modal, shown at once because its minimum duration is 0, and starts at 0
  // of `maximum`.
  DialogProgress(QMainWindow* window, const QString& label, const QString& cancelText, int maximum)
      : dialog_(label, cancelText, 0, maximum, window) {
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setMinimumDuration(0);
    dialog_.setValue(0);
  }
  void setValue(int value) override { dialog_.setValue(value); }
  bool wasCanceled() const override { return dialog_.wasCanceled(); }

 private:
  QProgressDialog dialog_;
};

class ControllerBatchHost : public BatchHost {
 public:
  explicit ControllerBatchHost(Globals& globals) : globals_(globals) {}

  // Without an attached main window, the side-bar state is dropped.
  void setSideBarState(int state) override {
    if (MainWindowHost* window = globals_.attachedMainWindow()) window->setSideBarState(state);
  }
  void setCurrentLogFile(const BPath& path) override { ::setCurrentLogFile(path); }
  void checkForQuitting() override { globals_.checkForQuitting(); }
  QObject* gcpViewReceiver() const override { return globals_.mainWindowWidget(); }
  // Matches by owner, not by pointer value: two shared_ptrs share an owner when neither is
  // owner_before the other. This lets a type-erased handle find its listed layer.
  bool removeLayer(const std::shared_ptr<const void>& layer) override {
    if (!layer) return false;
    for (const std::shared_ptr<Layer>& listed : globals_.layers)
      if (!listed.owner_before(layer) && !layer.owner_before(listed)) return globals_.removeLayer(listed.get());
    return false;
  }
  std::unique_ptr<ModalProgress> showModalProgress(const QString& label, const QString& cancelText,
                                                   int maximum) override {
    QMainWindow* window = globals_.mainWindowWidget();
    // Without a main window, the base BatchHost progress is used instead of a dialog.
    if (!window) return BatchHost::showModalProgress(label, cancelText, maximum);
    return std::make_unique<DialogProgress>(window, label, cancelText, maximum);
  }
  // The batch's tie-point display type is the controller's SfM colour mode setting.
  int tiePointDisplayType() const override { return globals_.sfmColorMode.value(); }
  void announceBatchesChanged() override { globals_.emitBatchesChangedBlocking(); }
  void announceReprojectionErrorsChanged() override { globals_.emitReprojectionErrorsChangedBlocking(); }
  std::vector<std::shared_ptr<Batch>> batches() const override { return globals_.batches; }
  bool showDenseCloud() const override { return globals_.showDensePointCloud.value(); }
  void hideAllLayersExcept(const std::shared_ptr<Layer>& layer) override { globals_.hideAllLayersExcept(layer.get()); }
  bool showGrid() const override { return globals_.showGridPointCloud.value(); }
  bool showMesh() const override { return globals_.showSmoothedMesh.value(); }
  void announceLayersChanged() override { globals_.emitLayersChanged(); }
  SrtmGroundModel* srtmGroundModel() override { return globals_.srtmGroundModel.get(); }
  void hideAllLayers() override { globals_.hideAllLayers(); }
  void showFolder(const BPath& folder) override {
    // Without a main window, the folder is not shown.
    if (globals_.mainWindowWidget()) showFolderToUser(folder);
  }

 private:
  Globals& globals_;
};

// The four hosts, registered while they live.
class ControllerHosts {
 public:
  // Each host is registered as soon as it is built. The hosts are members, so their addresses stay
  // fixed while this object lives.
  explicit ControllerHosts(Globals& globals)
      : layerModel_(globals), pointCloud_(globals), scene_(globals), batch_(globals) {
    setLayerModelHost(&layerModel_);
    setPointCloudHost(&pointCloud_);
    setSceneHost(&scene_);
    setBatchHost(&batch_);
  }
  ~ControllerHosts() {
    // Each host is cleared only if it is still the registered one, so a registration made later by
    // other code is left in place.
    if (&layerModelHost() == &layerModel_) setLayerModelHost(nullptr);
    if (&pointCloudHost() == &pointCloud_) setPointCloudHost(nullptr);
    if (sceneHost() == &scene_) setSceneHost(nullptr);
    if (&batchHost() == &batch_) setBatchHost(nullptr);
  }
  ControllerHosts(const ControllerHosts&) = delete;
  ControllerHosts& operator=(const ControllerHosts&) = delete;

 private:
  ControllerLayerModelHost layerModel_;
  ControllerPointCloudHost pointCloud_;
  ControllerSceneHost scene_;
  ControllerBatchHost batch_;
};

}  // namespace

// The shared_ptr<void> keeps the registration alive. Dropping its last copy runs ~ControllerHosts
// and unregisters all four hosts.
std::shared_ptr<void> registerControllerHosts(Globals& globals) { return std::make_shared<ControllerHosts>(globals); }
