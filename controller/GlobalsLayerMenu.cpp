#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "batch/GridMeshRequests.h"
#include "core/PromptService.h"
#include "core/SlotCallers.h"
#include "core/widgets/ActionFactory.h"
#include "layers/Layer.h"
#include "pointcloud/LayerPointCloud.h"

#include <QAction>
#include <QMenu>

namespace {

// One row of the fixed part of the layer menu.
struct MenuEntry {
  enum Kind { Action, LayerSlot, Separator, SubMenu, EndSubMenu };
  Kind kind;
  const char* text = nullptr;  // a sub-menu's title
  const char* tip = nullptr;
  // A controller slot (SLOT() string) for an Action, the layer slot's plain
  // name for a LayerSlot.
  const char* slot = nullptr;
};

MenuEntry action(const char* text, const char* tip, const char* slot) {
  return {MenuEntry::Action, text, tip, slot};
}
MenuEntry layerSlot(const char* text, const char* slotName) {
  return {MenuEntry::LayerSlot, text, text, slotName};
}
MenuEntry separator() { return {MenuEntry::Separator}; }
MenuEntry subMenu(const char* title) { return {MenuEntry::SubMenu, title}; }
MenuEntry endSubMenu() { return {MenuEntry::EndSubMenu}; }

// The fixed entries, in menu order; the entries between a SubMenu and its
// EndSubMenu go into that sub-menu.
const std::vector<MenuEntry>& fixedLayerMenu() {
  static const std::vector<MenuEntry> entries{
      action("New Layer", "Create a new layer", SLOT(newLayer())),
      action("Close Layer", "Close the current layer", SLOT(closeCurrentLayer())),
      action("Save Layer", "Save the currently selected layer", SLOT(saveCurrentLayer())),
      action("Save Layer As ...", "Save the currently selected layer As ...", SLOT(saveCurrentLayerAs())),
      layerSlot("Export As Height map", "exportAsHeightMap"),
      layerSlot("Export Break lines", "exportBreakLines"),
      action("Export All Layers", "Export all layers", SLOT(saveAllLayerAs())),
      separator(),
      action("Move layer up", "Move the current layer up in the file list", SLOT(moveCurrentLayerUp())),
      action("Move layer down", "Move the current layer down in the file list", SLOT(moveCurrentLayerDown())),
      action("Duplicate layer", "Duplicate the current layer", SLOT(duplicateCurrentLayer())),
      action("Merge all visible layers", "Merge all visible layers to one layer", SLOT(mergeAllVisibleLayers())),
      action("Merge to fill gaps (2D) all visible layers", "Merge to fill gaps (2D) all visible layers to one layer",
             SLOT(mergeGaps2DAllVisibleLayers())),
      action("Reduce noise by combining visible layers (2D)", "Reduce noise by combining visible layers (2D)",
             SLOT(reduceNoiseByCombiningVisibleLayers())),
      action("Select points that match other visible layer (3D)", "Select points that match other visible layer (3D)",
             SLOT(selectPointsThatMatchOtherVisibleLayer3d())),
      layerSlot("Create Color Space buddy-layer", "createColorSpaceBuddyLayer"),
      separator(),
      action("Smart 3D smoothing", "Smart 3D smoothing", SLOT(smart3dSmoothing())),
      action("Smart 3D smoothing2", "Smart 3D smoothing2", SLOT(smart3dSmoothing2())),
      layerSlot("Convert Coordinates", "convertCoordinates"),
      action("Resample to 2D grid", "Resample the current layer to a new grid layer",
             SLOT(makeGridFromCurrentLayer())),
      action("Resample to 2D grid with smoothing", "Resample the current layer to a smoothed grid",
             SLOT(smoothGridCurrentLayer())),
      action("Convert to Local Cartesian", "Convert current layer to Local Cartesian Coordinates",
             SLOT(convertCurrentLayerToLocalCartesian())),
      action("Reduce mesh noise", "Reduce the noise in the mesh of the current layer",
             SLOT(reduceCurrentLayerMeshNoise())),
      action("Quick mesh smooth", "Smooth the mesh of current layer", SLOT(currentLayerQuickMeshSmooth())),
      action("Mesh smooth", "Smooth the mesh of current layer", SLOT(currentLayerMeshSmooth())),
      layerSlot("Warp layer to fit control points", "warpToFitControlPoints"),
      action("Split large triangles", "Split large triangles on the mesh of current layer",
             SLOT(currentLayerSplitLargeTriangles())),
      action("Mesh to Points", "Convert the current layer mest to points", SLOT(currentLayerMeshToPoints())),
      action("Smooth along Active Line", "Smooth the current layer along the Active line",
             SLOT(smoothCurrentLayerAlongActiveLine())),
      action("Smooth along Active Line2", "Smooth the current layer along the Active line2",
             SLOT(smoothCurrentLayerAlongActiveLine2())),
      action("Select along Active Line", "Select along the Active line", SLOT(selectCurrentLayerAlongActiveLine())),
      action("Reduce selection to median noise along line", "Reduce selection to median noise along line",
             SLOT(reduceSelectionToMedianNoiseAlongActiveLine())),
      action("Remove active line points not in current layer", "Remove active line points not in current layer",
             SLOT(removeActiveLinePointsNotInCurrentLayer())),
      action("Add labels to control points", "Add labels to control points", SLOT(addLabelsToControlPoints())),
      {MenuEntry::LayerSlot, "Classify ground", "Classify points on the ground", "classifyGround"},
      action("Display layer normals", "Display layer normals", SLOT(displayCurrentLayerNormals())),
      action("Smooth layer normals", "Smooth layer normals", SLOT(smoothCurrentLayerNormals())),
      action("Merge close points", "Merge close points", SLOT(mergeCurrentLayerClosePoints())),
      action("Offset texture coordinates", "Offset texture coordinates", SLOT(offsetCurrentLayerTextureCoordinates())),
      subMenu("Transform"),
      action("Scale layer", "Scale layer", SLOT(currentLayerScale())),
      action("Translate layer", "Translate the layer", SLOT(translateCurrentLayer())),
      action("Translate layer to origin", "Translate the layer to the origin", SLOT(translateCurrentLayerToOrigin())),
      action("Rotate layer to camera view", "Rotate layer to camera view", SLOT(rotateCurrentLayerToCameraView())),
      action("Transform Dialog", "Transform Dialog", SLOT(openTransformDialog())),
      action("Align layer labels", "Align current layer to other visible layer's labels",
             SLOT(rotateCurrentLayerToAlignToOtherVisibleLayerLabels())),
      endSubMenu(),
      separator(),
      subMenu("Use layer as"),
      action("Dense point cloud", "Dense point cloud", SLOT(setCurrentLayerAsDensePointCloud())),
      action("Grid point cloud", "Grid point cloud", SLOT(setCurrentLayerAsGridPointCloud())),
      action("Final Mesh", "Final Mesh", SLOT(setCurrentLayerAsFinalMesh())),
      endSubMenu(),
      subMenu("&Display layer as"),
      separator(),
      action("wireframe", "Show current layer as wireframe", SLOT(setCurrentLayerAsWireframe())),
      action("solid", "Show current layer as triangles", SLOT(setCurrentLayerAsSolid())),
      action("points", "Show current layer as points", SLOT(setCurrentLayerAsPoints())),
      endSubMenu(),
      subMenu("&Line"),
      action("Set layer as Active line layer", "Set the current layer as the active line layer",
             SLOT(setCurrentLayerAsActiveLineLayer())),
      endSubMenu(),
  };
  return entries;
}

// Every action and sub-menu reachable from `menu`, sub-menus before their
// entries.
void collectMenuTree(QMenu* menu, std::vector<QPointer<QObject>>& objects) {
  for (QAction* entry : menu->actions()) {
    if (QMenu* sub = entry->menu()) {
      objects.emplace_back(sub);
      collectMenuTree(sub, objects);
    }
    objects.emplace_back(entry);
  }
}

}  // namespace

void Globals::refreshLayerMenu(QMenu* menu) {
  if (!menu) return;
  menu->clear();
  // What the last build made (the layer's own entries included, whoever owns
  // them) goes once the events of the entry that caused the rebuild are
  // done: the entry chosen may be the one that changed the current layer.
  for (const QPointer<QObject>& entry : layerMenuEntries_)
    if (entry) entry->deleteLater();
  layerMenuEntries_.clear();

  // The entries belong to the controller, so that clearing the menu never
  // deletes them at once.
  QMenu* target = menu;
  for (const MenuEntry& entry : fixedLayerMenu()) {
    switch (entry.kind) {
      case MenuEntry::Action:
        createAction(this, tr(entry.text), tr(entry.tip), this, entry.slot, target);
        break;
      case MenuEntry::LayerSlot: {
        QObject*& caller = layerSlotCallers_[entry.slot];
        if (!caller) caller = makeCurrentLayerCaller(entry.slot);
        createAction(this, tr(entry.text), tr(entry.tip), caller, SLOT(callSlot()), target);
        break;
      }
      case MenuEntry::Separator: target->addSeparator(); break;
      case MenuEntry::SubMenu: target = menu->addMenu(tr(entry.text)); break;
      case MenuEntry::EndSubMenu: target = menu; break;
    }
  }
  if (const std::shared_ptr<Layer> layer = getCurrentLayer()) layer->addLayerActions(menu);
  collectMenuTree(menu, layerMenuEntries_);
}

bool Globals::makeGridFromCurrentLayer() {
  const auto layer = currentLayerOfKind<LayerPointCloud>(*this, HiddenLayers::Included);
  if (!layer) return false;
  GridResampleRequest request(1.0, "GridPointCloud");
  if (!promptService().askDialog(request)) return false;
  return makeGridFromLayer(layer.get(), request.cellSize);
}
