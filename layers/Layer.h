#pragma once
// The base of every layer of the 3D viewer: point clouds, meshes, lines,
// cameras, GPS tracks, the axis gizmo and placeholders for unloaded files.
//
// A layer owns the scene-graph node that draws it, remembers the file it
// belongs to, its display name and whether it holds unsaved changes, and
// declares the virtual interface through which the layer tree, the
// controller and the viewer tools reach any layer without knowing its kind.
// Every operation has a default here that a layer without that ability
// keeps (nothing, false, zero or an empty list), so callers never test a
// layer's kind first.
//
// Layers are held by std::shared_ptr in the controller's layer list, which
// attaches each node to its scene group. A new layer counts as modified
// until a save or its loader clears the flag. Visibility is the node mask
// alone: a layer without a node is always hidden, and visibility, polygon
// mode and blending do nothing on it.
//
// The slots are called by name (CurrentLayerCaller, the viewer tools); a
// virtual slot called by name reaches the override of the actual layer.
// Subclasses that override one saveAs overload bring the others into scope
// with `using Layer::saveAs;`. GUI thread only: work threads reach layers
// through the controller's blocking main-thread call.

#include "core/BPath.h"
#include "layers/LayerMetaTypes.h"

#include <QObject>
#include <QString>

#include <Eigen/Core>
#include <osg/Array>
#include <osg/Matrixd>
#include <osg/Node>
#include <osg/PolygonMode>
#include <osg/Vec2>
#include <osg/Vec3>
#include <osg/ref_ptr>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QMenu;

class Layer : public QObject {
  Q_OBJECT

 public:
  // No parent, no node, empty file and name, modified.
  Layer();
  // Removes the node from every group that holds it, then releases it.
  ~Layer() override;

  // The node that draws the layer; null until a subclass builds it.
  osg::Node* getNode() const { return node.get(); }
  // The file the layer was loaded from or last saved to; empty for a layer
  // made in the program.
  const BPath& getFilename() const { return filename; }
  // The display name; the leaf file name (with extension) of the file when
  // the name is empty.
  QString getName() const;
  // The folder of the project the layer stays with after it was saved
  // outside that project (saveAsk); empty otherwise. The controller decides
  // by it, after the project's result layers and before the layer's file,
  // which open batch the layer belongs to (LayerModelHost::owningBatch).
  const BPath& getOwnerProjectFolder() const { return ownerProjectFolder; }

  // The mouse wheel over the view, with the controller's current display
  // item; false: the view uses the wheel itself.
  virtual bool handleMouseWheel(int displayItemIndex, float amount);
  // The right-click menu of the layer row (index -1: adds addLayerActions
  // and returns true) or of display item `displayItemIndex` (false: nothing
  // added). `menu` is the tree's context menu.
  virtual bool fillContextMenu(int displayItemIndex, QMenu* menu);
  virtual size_t getNumSelected() const;
  virtual size_t getSelectionSize() const;
  // The layer's own entries of a context menu or of the main window's Layer
  // menu.
  virtual void addLayerActions(QMenu* menu);
  virtual bool isModified() const;
  // The layer's switchable parts, shown as checkable child rows.
  virtual std::vector<std::string> getDisplayItemNames() const;
  virtual bool isDisplayItemVisible(int index) const;
  virtual void setDisplayItemVisible(int index, bool visible);
  // The status bar's selection text ("Selection: None").
  virtual QString getSelectionText() const;

  // Where the save dialog opens: the layer's file when it is absolute, else
  // the current batch's project folder, else the last folder used.
  BPath getSaveStartPath() const;
  // Asks "Save changes to layer?" for a modified layer before it is closed
  // or replaced ("Save changes to layer: <name>", followed by " (project
  // <folder>)" for a layer of an open batch, LayerModelHost::owningBatch):
  // Yes saves (saveAs()), No goes on, Cancel stops. True: the caller may go
  // on (also for an unmodified layer, without asking).
  bool askSaveChanges();

 public slots:
  // Neither touches the modified flag.
  void setFilename(BPath filename);
  void setName(QString name);
  // Node mask all ones when visible, 0 when hidden.
  virtual void setVisible(bool visible);
  // True when the node exists and its mask is not 0.
  virtual bool isVisible() const;
  virtual void selectAll();
  virtual void selectNone();
  virtual void invertSelection();
  // Region selection: `region2d` holds the polygon corners in overlay
  // coordinates; `viewProjectionMatrix` maps world to overlay coordinates.
  virtual void selectRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd viewProjectionMatrix,
                            Selection::SelectionMode mode);
  // The nearest point under a screen point that is nearer than `depth`
  // (read and written); false here.
  virtual bool findScenePointAtScreenPos(osg::Vec2 point2d, osg::Vec3& outputPoint, float closenessSquared,
                                         float& depth, bool ignoreSelected);
  virtual void deleteSelection();
  virtual void deleteIndices(std::vector<size_t> indicesToDelete);
  virtual void moveSelectionTo(std::shared_ptr<Layer> layer);
  virtual void copySelectionTo(std::shared_ptr<Layer> layer);
  // Appends the (filter text, extension with dot) pairs of the formats the
  // layer can be saved in; none here.
  virtual void getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes);
  // The save dialog "Export Layer As": true when the chosen file was
  // written; then it becomes the layer's file and name and a recent file,
  // and a layer of a project keeps that project (getOwnerProjectFolder).
  // Cancel gives false without a message; a failed save logs at ERROR and
  // keeps file and name, and when a file could not be written
  // (FileWriteFailureWatch) the warning box "Error saving layer" says "Can't
  // write <file>: <reason>.".
  virtual bool saveAsk();
  // Saves to the layer's own file with the format of its extension and the
  // world offset; without a file, the save dialog. A file that could not be
  // written is told as by saveAsk.
  virtual bool saveAs();
  // Writes the layer in `format` (an extension with its dot, as written);
  // here: WARN "format <format> is unsuported", false.
  virtual bool saveAs(BPath filename, std::string format);
  virtual bool saveAs(BPath filename, std::string format, Eigen::Vector3d offset);
  // How faces are drawn: GL_POINT, GL_LINE or GL_FILL for front and back.
  void setPolygonMode(osg::PolygonMode::Mode mode);
  // Blending and the transparent bin while selections are hidden; blending
  // off and the default bin otherwise.
  virtual void hideSelectionUpdated(bool hideSelection);

 protected:
  osg::ref_ptr<osg::Node> node;
  BPath filename;
  QString name;
  bool modified = true;
  BPath ownerProjectFolder;
};
