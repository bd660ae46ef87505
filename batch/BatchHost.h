#pragma once
// What a batch needs of the application controller and the main window, and
// the one place where their implementation registers itself.
//
// The controller implements this interface and registers it with
// setBatchHost() when it comes into being; tests register a fake. While none
// is registered, batchHost() answers as a program without controller and
// main window: the side bar and the log file stay as they are, nothing is
// closed, no receiver is connected and no layer is listed to remove.
//
// The background process itself goes through core/AppController.h; the
// boxes a batch shows go through core/PromptService.h. GUI thread only,
// except where a call says otherwise.

#include "core/BPath.h"

#include <QString>

#include <memory>
#include <vector>

class Batch;
class Layer;
class QObject;
class SrtmGroundModel;  // SRTM ground reference

// A modal progress dialog shown by BatchHost::showModalProgress; it goes
// when the handle is destroyed.
class ModalProgress {
 public:
  virtual ~ModalProgress() = default;
  // Shows `value` (0 to the maximum) and lets the dialog react to its
  // cancel button.
  virtual void setValue(int value) = 0;
  // True once the user pressed the cancel button.
  virtual bool wasCanceled() const = 0;
};

class BatchHost {
 public:
  virtual ~BatchHost() = default;

  // Replaces the side bar by the one of `state`: 0 none, 1 project start,
  // 2 structure-from-motion check, 3 control points, 4 dense-cloud check,
  // 6 create orthos (see Batch::getDenseStage).
  virtual void setSideBarState(int state) = 0;

  // Closes the current log file and appends every later log line to `path`
  // (UTF-8).
  virtual void setCurrentLogFile(const BPath& path) = 0;

  // Closes the main window when the user asked to close it while a step was
  // running.
  virtual void checkForQuitting() = 0;

  // The object whose slot "showCurrentGcpViewValue()" shows the photo of the
  // batch's current control-point view (the main window); null without one.
  virtual QObject* gcpViewReceiver() const = 0;

  // Removes from the layer list the layer that shares ownership with
  // `layer` (a batch holds its result layers by their own classes, so the
  // layer is named by its owner); false when `layer` is empty or no listed
  // layer shares its owner.
  virtual bool removeLayer(const std::shared_ptr<const void>& layer) = 0;

  // A window-modal progress dialog over the main window with `label`, the
  // cancel button `cancelText` and the range 0 to `maximum`. Without a main
  // window: a handle that shows nothing and is never cancelled.
  virtual std::unique_ptr<ModalProgress> showModalProgress(const QString& label, const QString& cancelText,
                                                           int maximum);
  // --- Scene refresh ----------------------------------------------------------
  // The controller's current tie-point display mode (pointcloud/
  // TiePointColoring.h), handed to the tie-point layer on every refill.
  virtual int tiePointDisplayType() const { return 0; }
  // Run the controller's slots "batchesChanged" and
  // "reprojectionErrorsChanged" (which emit its signals of those names) on
  // the GUI thread and return after they ran. Callable from any thread.
  virtual void announceBatchesChanged() {}
  virtual void announceReprojectionErrorsChanged() {}
  // Joining batches in a bundle adjustment
  // The controller's loaded batches, in opening order (the current one
  // among them); none without a controller.
  virtual std::vector<std::shared_ptr<Batch>> batches() const { return {}; }
  // --- Undistortion and the dense point cloud ------------------------------------
  // The controller's "show dense cloud" switch (on from start-up).
  virtual bool showDenseCloud() const { return true; }
  // --- Grid and mesh steps, result layers of an opened project ------------------
  // Shows `layer` alone: every other listed layer hidden, `layer` shown, and
  // the layer list told. Here: through pointCloudHost().layers() (none
  // without a controller).
  virtual void hideAllLayersExcept(const std::shared_ptr<Layer>& layer);
  // The controller's "show grid" and "show mesh" switches (on from start-up):
  // whether a new grid or final-mesh layer joins the layer list.
  virtual bool showGrid() const { return true; }
  virtual bool showMesh() const { return true; }
  // Emits the controller's layersChanged().
  virtual void announceLayersChanged() {}
  // --- SRTM ground reference
  // The controller's SRTM ground model, whose tiles lie under the user
  // setting "WorldSrtmBaseFolder" and stay loaded for all batches; null
  // without a controller.
  virtual SrtmGroundModel* srtmGroundModel() { return nullptr; }
  // --- Orthophotos: hiding the layers, showing the results folder
  // Hides every listed layer and tells the layer list. Here: through
  // pointCloudHost().layers() (none without a controller).
  virtual void hideAllLayers();
  // Shows `folder` to the user in the desktop's file browser (the main
  // window opens it as a local-file URL); a folder that is missing or can
  // not be shown is told in a warning box naming it. Nothing without a main
  // window.
  virtual void showFolder(const BPath& /*folder*/) {}
};

// Registers the host (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setBatchHost(BatchHost* host);

// The registered host, or the stand-in without controller described above.
BatchHost& batchHost();
