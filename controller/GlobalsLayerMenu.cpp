/*
 * Builds the layer menu from a fixed table of rows plus whatever the current layer adds, and
 * rebuilds it on each refresh. Rows are actions wired to controller slots, rows wired to a named
 * layer slot through a cached caller object, separators, and markers that open and close a
 * sub-menu. refreshLayerMenu clears the menu, schedules every object from the previous build for
 * deferred deletion, walks the table with a target menu that switches at the sub-menu markers,
 * appends the current layer's own actions, and records everything reachable so that the next
 * refresh can delete it.
 */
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
  // Action and LayerSlot rows make menu entries, Separator adds a line, and SubMenu and EndSubMenu
  // only switch where later rows go.
  enum Kind { Action, LayerSlot, Separator, SubMenu, EndSubMenu };
  Kind kind;
  const char* text = nullptr;  // a sub-menu's title
  const char* tip = nullptr;
  // A controller slot (SLOT() string) for an Action, the layer slot's plain
  // name for a LayerSlot.
  const char* slot = nullptr;
};

// Action rows take a separate tooltip; menuLayerSlot uses the text as its tooltip.
MenuEntry menuAction(const char* text, const char* tip, const char* slot) {
  return {MenuEntry::Action, text, tip, slot};
}
MenuEntry menuLayerSlot(const char* text, const char* slotName) {
  return {MenuEntry::LayerSlot, text, text, slotName};
}
// These rows leave text, tip and slot null; of the three, only SubMenu sets a text, which becomes
// the sub-menu title.
MenuEntry menuSeparator() { return {MenuEntry::Separator}; }
MenuEntry menuSubMenu(const char* title) { return {MenuEntry::SubMenu, title}; }
MenuEntry menuEndSubMenu() { return {MenuEntry::EndSubMenu}; }

// The fixed entries, in menu order; the entries between a SubMenu and its
// EndSubMenu go into that sub-menu.
const std::vector<MenuEntry>& fixedLayerMenu() {
  // A function-local static, built on the first call and reused by every later rebuild; the slot
  // fields point at string literals.
  static const std::vector<MenuEntry> entries{
      menuAction("New Layer", "Create a new layer", SLOT(newLayer())),
      menuAction("Close Layer", "Close the current layer", SLOT(closeCurrentLayer())),
      menuAction("Save Layer", "Save the currently selected layer", SLOT(saveCurrentLayer())),
      menuAction("Save Layer As ...", "Save the currently selected layer As ...", SLOT(saveCurrentLayerAs())),
      menuLayerSlot("Export As Height map", "exportAsHeightMap"),
      menuLayerSlot("Export Break lines", "exportBreakLines"),
      menuAction("Export All Layers", "Export all layers", SLOT(saveAllLayerAs())),
      menuSeparator(),
      menuAction("Move layer up", "Move the current layer up in the file list", SLOT(moveCurrentLayerUp())),
      menuAction("Move layer down", "Move the current layer down in the file list", SLOT(moveCurrentLayerDown())),
      menuAction("Duplicate layer", "Duplicate the current layer", SLOT(duplicateCurrentLayer())),
      menuAction("Merge all visible layers", "Merge all visible layers to one layer", SLOT(mergeAllVisibleLayers())),
      menuAction("Merge to fill gaps (2D) all visible layers",
                 "Merge to fill gaps (2D) all visible layers to one layer",
             SLOT(mergeGaps2DAllVisibleLayers())),
      menuAction("Reduce noise by combining visible layers (2D)", "Reduce noise by combining visible layers (2D)",
             SLOT(reduceNoiseByCombiningVisibleLayers())),
      menuAction("Select points that match other visible layer (3D)",
                 "Select points that match other visible layer (3D)",
             SLOT(selectPointsThatMatchOtherVisibleLayer3d())),
      menuLayerSlot("Create Color Space buddy-layer", "createColorSpaceBuddyLayer"),
      menuSeparator(),
      menuAction("Smart 3D smoothing", "Smart 3D smoothing", SLOT(smart3dSmoothing())),
      menuAction("Smart 3D smoothing2", "Smart 3D smoothing2", SLOT(smart3dSmoothing2())),
      menuLayerSlot("Convert Coordinates", "convertCoordinates"),
      menuAction("Resample to 2D grid", "Resample the current layer to a new grid layer",
             SLOT(makeGridFromCurrentLayer())),
      menuAction("Resample to 2D grid with smoothing", "Resample the current layer to a smoothed grid",
             SLOT(smoothGridCurrentLayer())),
      menuAction("Convert to Local Cartesian", "Convert current layer to Local Cartesian Coordinates",
             SLOT(convertCurrentLayerToLocalCartesian())),
      menuAction("Reduce mesh noise", "Reduce the noise in the mesh of the current layer",
             SLOT(reduceCurrentLayerMeshNoise())),
      menuAction("Quick mesh smooth", "Smooth the mesh of current layer", SLOT(currentLayerQuickMeshSmooth())),
      menuAction("Mesh smooth", "Smooth the mesh of current layer", SLOT(currentLayerMeshSmooth())),
      menuLayerSlot("Warp layer to fit control points", "warpToFitControlPoints"),
      menuAction("Split large triangles", "Split large triangles on the mesh of current layer",
             SLOT(currentLayerSplitLargeTriangles())),
      menuAction("Mesh to Points", "Convert the current layer mest to points", SLOT(currentLayerMeshToPoints())),
      menuAction("Smooth along Active Line", "Smooth the current layer along the Active line",
             SLOT(smoothCurrentLayerAlongActiveLine())),
      menuAction("Smooth along Active Line2", "Smooth the current layer along the Active line2",
             SLOT(smoothCurrentLayerAlongActiveLine2())),
      menuAction("Select along Active Line", "Select along the Active line", SLOT(selectCurrentLayerAlongActiveLine())),
      menuAction("Reduce selection to median noise along line", "Reduce selection to median noise along line",
             SLOT(reduceSelectionToMedianNoiseAlongActiveLine())),
      menuAction("Remove active line points not in current layer", "Remove active line points not in current layer",
             SLOT(removeActiveLinePointsNotInCurrentLayer())),
      menuAction("Add labels to control points", "Add labels to control points", SLOT(addLabelsToControlPoints())),
      {MenuEntry::LayerSlot, "Classify ground", "Classify points on the ground", "classifyGround"},
      menuAction("Display layer normals", "Display layer normals", SLOT(displayCurrentLayerNormals())),
      menuAction("Smooth layer normals", "Smooth layer normals", SLOT(smoothCurrentLayerNormals())),
      menuAction("Merge close points", "Merge close points", SLOT(mergeCurrentLayerClosePoints())),
      menuAction("Offset texture coordinates", "Offset texture coordinates",
                 SLOT(offsetCurrentLayerTextureCoordinates())),
      menuSubMenu("Transform"),
      menuAction("Scale layer", "Scale layer", SLOT(currentLayerScale())),
      menuAction("Translate layer", "Translate the layer", SLOT(translateCurrentLayer())),
      menuAction("Translate layer to origin", "Translate the layer to the origin",
                 SLOT(translateCurrentLayerToOrigin())),
      menuAction("Rotate layer to camera view", "Rotate layer to camera view", SLOT(rotateCurrentLayerToCameraView())),
      menuAction("Transform Dialog", "Transform Dialog", SLOT(openTransformDialog())),
      menuAction("Align layer labels", "Align current layer to other visible layer's labels",
             SLOT(rotateCurrentLayerToAlignToOtherVisibleLayerLabels())),
      menuEndSubMenu(),
      menuSeparator(),
      menuSubMenu("Use layer as"),
      menuAction("Dense point cloud", "Dense point cloud", SLOT(setCurrentLayerAsDensePointCloud())),
      menuAction("Grid point cloud", "Grid point cloud", SLOT(setCurrentLayerAsGridPointCloud())),
      menuAction("Final Mesh", "Final Mesh", SLOT(setCurrentLayerAsFinalMesh())),
      menuEndSubMenu(),
      menuSubMenu("&Display layer as"),
      menuSeparator(),
      menuAction("wireframe", "Show current layer as wireframe", SLOT(setCurrentLayerAsWireframe())),
      menuAction("solid", "Show current layer as triangles", SLOT(setCurrentLayerAsSolid())),
      menuAction("points", "Show current layer as points", SLOT(setCurrentLayerAsPoints())),
      menuEndSubMenu(),
      menuSubMenu("&Line"),
      menuAction("Set layer as Active line layer", "Set the current layer as the active line layer",
             SLOT(setCurrentLayerAsActiveLineLayer())),
      menuEndSubMenu(),
  };
  return entries;
}

// Every action and sub-menu reachable from `menu`, sub-menus before their
// entries.
void collectMenuTree(QMenu* menu, std::vector<QPointer<QObject>>& objects) {
  for (QAction* entry : menu->actions()) {
    if (QMenu* sub = entry->menu()) {
      // A sub-menu is recorded before its entries and before the action that holds it: a menu [A,
      // Transform>[B]] gives A, the Transform menu, B, then the Transform action.
      objects.emplace_back(sub);
      collectMenuTree(sub, objects);
    }
    objects.emplace_back(entry);
  }
}

}  // namespace

void Globals::refreshLayerMenu(QMenu* menu) {
  if (!menu) return;
  // Clearing first takes the old entries out of the menu at once; the objects themselves last
  // until their deleteLater runs.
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
  // target starts as the menu and only SubMenu and EndSubMenu change it, so sub-menus do not nest:
  // EndSubMenu always returns to the top menu.
  for (const MenuEntry& entry : fixedLayerMenu()) {
    switch (entry.kind) {
      case MenuEntry::Action:
        // tr() is applied on every rebuild, so the texts follow whatever translator is installed
        // at that time.
        createAction(this, tr(entry.text), tr(entry.tip), this, entry.slot, target);
        break;
      case MenuEntry::LayerSlot: {
        // A caller is made only by the first rebuild that needs that slot name and is kept in
        // layerSlotCallers_ for later rebuilds.
        QObject*& caller = layerSlotCallers_[entry.slot];
        if (!caller) caller = makeCurrentLayerCaller(entry.slot);
        createAction(this, tr(entry.text), tr(entry.tip), caller, SLOT(callSlot()), target);
        break;
      }
      case MenuEntry::Separator: target->addSeparator(); break;
      // Each sub-menu is added to the top menu, never to the current target.
      case MenuEntry::SubMenu: target = menu->addMenu(tr(entry.text)); break;
      case MenuEntry::EndSubMenu: target = menu; break;
    }
  }
  // The current layer's own actions follow the fixed rows and are collected below, so they are
  // scheduled for deletion at the next rebuild.
  if (const std::shared_ptr<Layer> layer = getCurrentLayer()) layer->addLayerActions(menu);
  // Only actions and sub-menus reachable from the menu are recorded, so the cached layer-slot
  // callers are not deleted by the next rebuild.
  collectMenuTree(menu, layerMenuEntries_);
}

bool Globals::makeGridFromCurrentLayer() {
  // Returns false with no dialog when the current layer is not a point cloud.
  const auto layer = currentLayerOfKind<LayerPointCloud>(*this, HiddenLayers::Included);
  if (!layer) return false;
  // The dialog starts from these values; cancelling returns false with nothing made.
  GridResampleRequest request(1.0, "GridPointCloud");
  if (!promptService().askDialog(request)) return false;
  return makeGridFromLayer(layer.get(), request.cellSize);
}
