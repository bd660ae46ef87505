#pragma once
// What the point-cloud layers need of the application controller and the
// application shell beyond layers/LayerModelHost.h, and the one place where
// the controller registers itself.
//
// The controller implements this interface and registers it with
// setPointCloudHost() when it comes into being; tests register a fake. While
// none is registered, pointCloudHost() answers as a program without
// controller: setting the world offset and adding layers do nothing, vertex
// buffers are off, no process runs, and no menu or action is made.
//
// The world offset is read, and "selectionChanged" announced, through
// LayerModelHost. Menus and actions are opaque pointers here: they are
// widgets, which the processing libraries do not link. GUI thread only,
// except enableVertexBuffers and backgroundProcessRunning, which any thread
// may read.

#include <QString>

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <vector>

class GeographicCoordinateFrame;
class Layer;
class LayerPointCloud;
class LayerBatch;
class QMenu;
class QObject;

class PointCloudHost {
 public:
  virtual ~PointCloudHost() = default;

  // Stores the new world offset (metres) and marks it set; every open
  // geometry layer moves by minus the change (by minus the new offset when
  // none was set before), so world positions stay where they were.
  virtual void setGlobalOffset(const Eigen::Vector3d& offset) = 0;

  // The "Enable vertex buffers" setting: the dynamic flag of every layer
  // the program creates.
  virtual bool enableVertexBuffers() const = 0;

  // Appends the layer to the layer list and attaches its node to the scene;
  // with makeCurrent it becomes the current layer.
  virtual void addLayer(std::shared_ptr<Layer> layer, bool makeCurrent) = 0;

  // True while a processing step (the controller's background process)
  // runs.
  virtual bool backgroundProcessRunning() const = 0;

  // A new submenu titled `title`, a child of `menu`, added to `menu`; null
  // for a null menu.
  virtual QMenu* addSubMenu(QMenu* menu, const QString& title) = 0;

  // The shell's action maker: an action child of `parent` with the text,
  // the tip as status and tool tip, no icon and no shortcut, whose
  // triggered(bool) is connected to `slot` of `receiver` (a SLOT() string,
  // e.g. SLOT(callSlot())), added to `menu` when given. Null without a
  // parent. The action is a QAction; only its QObject part is seen here.
  virtual QObject* createAction(QObject* parent, const QString& text, const QString& tip, QObject* receiver,
                                const char* slot, QMenu* menu) = 0;

  // The coordinate frame of the current batch; null without a batch or
  // frame.
  virtual std::shared_ptr<GeographicCoordinateFrame> currentCoordinateFrame() const { return nullptr; }

  // --- Layers made for results (status-bar progress goes through SceneHost).
  // A new empty point-cloud layer with true colours and normals, dynamic by
  // enableVertexBuffers(), named `name`; with addToScene it is added through
  // addLayer as the current layer.
  std::shared_ptr<LayerPointCloud> createPointCloudLayer(const QString& name, bool editable, bool addToScene);

  // --- The layer list, the batches and the "Offset to origin" setting, as
  // the layers built from batch and GPS data see them.
  // The layer list, in list order; empty without controller.
  virtual std::vector<std::shared_ptr<Layer>> layers() const { return {}; }
  // The current batch; null when there is none.
  virtual LayerBatch* currentBatch() const { return nullptr; }
  // The open batch whose result layers hold this very layer (its control points: the batch's control-point
  // layer); null for any other layer, also one read from a file in a project's folder.
  virtual LayerBatch* findBatchOwningLayer(const Layer* /*layer*/) const { return nullptr; }
  // "Offset to origin" (on from start-up): when on, the layers built from
  // batch and GPS data subtract the world offset from their positions.
  virtual bool offsetToOrigin() const { return true; }
  // The "AnisotropicFilteringLevel" setting: the maximum anisotropy of the
  // textures of loaded meshes.
  virtual float anisotropicFilteringLevel() const { return 16; }
};

// Registers the host (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setPointCloudHost(PointCloudHost* host);

// The registered host, or the stand-in without controller described above.
PointCloudHost& pointCloudHost();
