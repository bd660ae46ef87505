#pragma once
// What the layer model needs of the application controller and of the
// current batch, and the one place where the controller registers itself.
//
// The controller (a higher layer) implements this interface and registers
// it with setLayerModelHost() when it comes into being; tests register a
// fake. While none is registered, layerModelHost() answers as a program
// without controller: no world offset, no batch, an empty last folder,
// nothing is remembered and no layer is created. GUI thread only, except
// hasGlobalOffset, globalOffset and binaryPly, which worker threads read
// (the dense steps read PLY files there): the controller keeps them safe to
// read from any thread.

#include "core/BPath.h"
#include "layers/LineArrays.h"

#include <QString>

#include <Eigen/Core>
#include <osg/Matrixd>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace osg {
class Group;
}
class GeographicCoordinateFrame;
class Layer;
class LayerLines;

// The open batch (project) a layer belongs to, as the layers see it.
struct LayerOwningBatch {
  BPath projectFolder;
  std::shared_ptr<GeographicCoordinateFrame> frame;  // the batch's coordinate frame; null: none
};

class LayerModelHost {
 public:
  virtual ~LayerModelHost() = default;

  // The program-wide world offset that is subtracted from all layer
  // coordinates (metres), and whether it has been set; a world position is
  // a layer position plus the offset.
  virtual bool hasGlobalOffset() const = 0;
  virtual Eigen::Vector3d globalOffset() const = 0;

  // The folder last used in a file dialog.
  virtual BPath lastFolder() const = 0;
  virtual void setLastFolder(const BPath& folder) = 0;

  // The project folder of the current batch; nothing when no batch is open.
  virtual std::optional<BPath> currentBatchProjectFolder() const = 0;

  // The open batch `layer` belongs to: one whose result layers hold it, else
  // the one it stays with (Layer::getOwnerProjectFolder), else one whose
  // project folder holds its file (its results, opened or saved there);
  // nothing for a layer of no batch. Whichever batch is current.
  virtual std::optional<LayerOwningBatch> owningBatch(const Layer& /*layer*/) const { return std::nullopt; }

  // Adds the file to the recent-files list (and stores the list).
  virtual void addOpenRecentItem(const QString& path) = 0;

  // Creates a line layer (with the controller's vertex-buffer setting)
  // named `name`, holding `lines`, and adds it to the layer list as the
  // current layer.
  virtual void createLinesLayer(const QString& name, const std::vector<LineArrays>& lines) = 0;

  // The group of the main 3D view's camera, under which selectable layers
  // hang their label texts; null without a view. Its children change on
  // the GUI thread only (layers/MainCameraNodes.h).
  virtual osg::Group* mainCameraGroup() { return nullptr; }

  // The main camera's view times projection matrix times the inverse of the
  // overlay camera's projection: maps world coordinates to the overlay
  // coordinates of the view (x, y from -1 to 1; z +1 at the near plane and
  // -1 at the far plane). Identity without a view.
  virtual osg::Matrixd worldToOverlayMatrix() const { return osg::Matrixd::identity(); }

  // Emits the controller's "selectionChanged" in the GUI thread and returns
  // when it has been delivered.
  virtual void announceSelectionChanged() {}

  // The polylines of a line layer (an opaque pointer here: the line layer
  // lives above this library), in list order; none for null.
  virtual std::vector<LineArrays> linesOfLayer(const LayerLines* /*lineLayer*/) const { return {}; }

  // Whether PLY files are written binary (the controller's setting, true
  // from start-up).
  virtual bool binaryPly() const { return true; }

  // The program's bin folder, which holds its helper programs and data
  // files (the folder of the running executable).
  virtual BPath binFolder() const;

  // Opens `path` as a new layer by its extension (".ply" among them), with
  // `offset` (null: none) as the world offset of the file's coordinates;
  // adds the path to the recent-files list only when `addToRecent`. True
  // when a layer was opened; false (nothing opened) without a controller.
  virtual bool openFile(const BPath& /*path*/, bool /*addToRecent*/, const Eigen::Vector3d* /*offset*/) {
    return false;
  }
};

// Registers the host (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setLayerModelHost(LayerModelHost* host);

// The registered host, or the stand-in without controller described above.
LayerModelHost& layerModelHost();

// The world offset when one is set, else (0, 0, 0).
Eigen::Vector3d globalOffsetOrZero();
