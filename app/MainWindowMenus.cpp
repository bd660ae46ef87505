// The main window's command surface: the menu bar with its ten menus, the
// File, Edit, View and Tools tool bars, the camera, tool and SfM colouring
// groups and the entries bound to the controller's settings.
//
// Entries reach their code through triggered(bool): a slot of the window or
// the controller, or a caller object that runs the named slot on whatever
// batch or layer is current when the entry is chosen. A setting switch is
// bound both ways to its SignaledBool, so its check mark always shows the
// setting. Each entry is appended when it is made: the order of the calls
// is the order of the menus.
#include "app/MainWindow.h"

#include "app/MivuOrbitManipulator.h"
#include "app/ToolBase.h"
#include "controller/Globals.h"
#include "core/SlotCallers.h"
#include "core/widgets/ActionFactory.h"
#include "core/widgets/MyActionGroup.h"
#include "core/widgets/SignaledBindings.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

// A plain entry: tip as text unless given.
QAction* menuEntry(QObject* window, QMenu* menu, const QString& text, QObject* receiver, const char* slot,
                   const QString& tip = QString()) {
  // When no tip is given, the entry's text doubles as its tip.
  return createAction(window, text, tip.isEmpty() ? text : tip, receiver, slot, menu);
}

// An entry that runs `slotName` on the batch current when it is chosen.
QAction* batchEntry(QObject* window, QMenu* menu, const QString& text, const char* slotName) {
  // The receiver is a caller object whose callSlot() is connected, so which batch receives
  // slotName is decided when the entry is chosen, not when the menu is built.
  return createAction(window, text, text, makeCurrentBatchCaller(slotName), SLOT(callSlot()), menu);
}

// An entry that runs `slotName` on the layer current when it is chosen.
QAction* layerEntry(QObject* window, QMenu* menu, const QString& text, const char* slotName) {
  // This works like batchEntry, but the named slot runs on the layer that is current at trigger
  // time.
  return createAction(window, text, text, makeCurrentLayerCaller(slotName), SLOT(callSlot()), menu);
}

// A checkable entry bound both ways to `setting`; it starts as the setting is.
QAction* settingSwitch(QObject* window, QMenu* menu, const QString& text, SignaledBool& setting,
                       const QString& tip = QString()) {
  // No receiver or slot is passed. The action's only behaviour comes from syncAction, which ties
  // its check state to the setting.
  QAction* action = createAction(window, text, tip.isEmpty() ? text : tip, nullptr, nullptr, menu);
  syncAction(setting, action);
  return action;
}

// A checkable member of `group` without receiver of its own.
QAction* groupEntry(QObject* window, QMenu* menu, QToolBar* toolBar, QActionGroup* group, const QString& text,
                    const QString& tip) {
  QAction* action = createAction(window, text, tip, nullptr, nullptr, menu, toolBar, group);
  // The action is made checkable here so the group can keep one member checked.
  action->setCheckable(true);
  return action;
}

// A sub-menu owned by the window, appended to `menu`.
QMenu* subMenu(QWidget* window, QMenu* menu, const QString& title) {
  // The window is the parent and owns the sub-menu. QMenu::addMenu only inserts it and does not
  // take ownership.
  auto* sub = new QMenu(title, window);
  menu->addMenu(sub);
  return sub;
}

}  // namespace

void MainWindow::createActions() {
  // The bar is created without a parent. setMenuBar at the end hands it to the window, which then
  // owns it.
  mainMenuBar = new QMenuBar;
  createFileMenu();
  createBatchMenu();
  // The Layer menu is built here rather than in its own function. It is kept in layerMenu, and the
  // controller fills its entries.
  layerMenu = new QMenu(tr("&Layer"), this);
  mainMenuBar->addMenu(layerMenu);
  // The controller fills the Layer menu now, so it shows entries for whatever is already loaded.
  getGlobals()->refreshLayerMenu(layerMenu);
  createEditMenu();
  createViewMenu();
  createProcessingMenu();
  createToolsMenu();
  QMenu* advancedMenu = createAdvancedMenu();
  createLiveMenu();
  // The last Advanced entry comes after the Live menu exists.
  advancedMenu->addSeparator();
  // The switch is bound to the controller's enableVertexBuffers and shows its current value as
  // soon as it is made.
  settingSwitch(this, advancedMenu, tr("Enable vertex buffers"), getGlobals()->enableVertexBuffers,
                tr("Enable vertex buffers for faster rendering on higher end machines"));
  createHelpMenu();
  // Installing the bar last means every menu above is already in place when it appears.
  setMenuBar(mainMenuBar);
}

void MainWindow::createFileMenu() {
  auto* menu = new QMenu(tr("&File"), this);
  mainMenuBar->addMenu(menu);
  QToolBar* toolBar = addToolBar(tr("File"));
  // One action serves both the File menu and the File tool bar, with the platform's standard New
  // shortcut and a resource icon.
  createAction(this, tr("New Batch"), tr("Create a new processing batch"), this, SLOT(newBatchFile()), menu, toolBar,
               nullptr, QStringLiteral(":images/new.png"), QKeySequence::New);
  menu->addSeparator();
  createAction(this, tr("Open"), tr("Open a file or project"), this, SLOT(openFile()), menu, toolBar, nullptr,
               QStringLiteral(":images/open.png"), QKeySequence::Open);
  // The recent-files sub-menu is kept in a member and filled at once, so it is populated before
  // the menu is first opened.
  recentFilesMenu = subMenu(this, menu, tr("Open recent"));
  updateRecentFilesMenu();
  menu->addSeparator();
  // Close All appears only in the menu, not on the tool bar.
  createAction(this, tr("Close All"), tr("Close All batches and layers"), this, SLOT(closeAll()), menu);
  menu->addSeparator();
  // Qt's own slot: the request still passes through closeEvent.
  createAction(this, tr("Exit"), tr("Close the program"), this, SLOT(close()), menu);
}

void MainWindow::createBatchMenu() {
  // Entries in this menu go either to the window (this) or to the controller (g), depending on
  // which object owns the slot.
  Globals* g = getGlobals();
  auto* menu = new QMenu(tr("&Batch"), this);
  mainMenuBar->addMenu(menu);
  menuEntry(this, menu, tr("Edit Photos/Intrinsics"), this, SLOT(showCameraInfoView()),
            tr("Show Photos/Intrinsics window"));
  menuEntry(this, menu, tr("Edit Control Points"), this, SLOT(showControlPointsWindow()),
            tr("Show Control Points window"));
  menuEntry(this, menu, tr("Save batch parameters as template"), g, SLOT(saveCurrentBatchAsTemplate()),
            tr("Save parameters of the current batch as a template"));
  menuEntry(this, menu, tr("Set current CRS"), g, SLOT(setCurrentCRS()), tr("Set current Coordinate Reference System"));
  // These three entries act on the batch that is current when chosen, through a caller object, not
  // a slot of g.
  batchEntry(this, menu, tr("Convert Coordinates"), "convertCoordinates");
  batchEntry(this, menu, tr("Convert to local Cartesian"), "convertToLocalCartesian");
  batchEntry(this, menu, tr("Show Scene WGS84 center"), "showSceneWgs84Center");
  menu->addSeparator();
  menuEntry(this, menu, tr("Export camera poses"), g, SLOT(exportCameraPoses()));
  menuEntry(this, menu, tr("Set Geoid model"), g, SLOT(setCurrentGeoidModel()), tr("Set Geoid Model"));
  menuEntry(this, menu, tr("Get Geiod-Elipsoid separation"), g, SLOT(getGeiodElipsoidSeparation()),
            tr("Get Geiod-Elipsoid separation at a given point"));
  menuEntry(this, menu, tr("Calc 3D Control point error"), g, SLOT(calc3DGcpError()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Apply Transform file"), this, SLOT(applyTransformFile()), tr("Apply transform file"));
  menuEntry(this, menu, tr("Save batch changes"), this, SLOT(saveBatchChanges()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Generate combined orthos"), this, SLOT(generateCombinedBatchOrthos()));
  menuEntry(this, menu, tr("Export textured Obj"), this, SLOT(exportObj()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Jiggle feature points"), g, SLOT(jiggleFeaturePoints()));
  menuEntry(this, menu, tr("Jiggle camera positions"), g, SLOT(jiggleCameraPositions()));
  menuEntry(this, menu, tr("Jiggle feature and camera positions"), g, SLOT(jiggleFeatureAndCameraPositions()));
  menuEntry(this, menu, tr("Push/Pull focal-length"), this, SLOT(pushPullFocalLength()));
  menuEntry(this, menu, tr("Push/Pull camera height"), this, SLOT(pushPullCameraHeight()));
  menuEntry(this, menu, tr("Push/Pull GPS height"), this, SLOT(pushPullGPSHeight()));
  menuEntry(this, menu, tr("Bundle adjust"), g, SLOT(bundleAdjustAsk()), tr("Bundle adjustment"));
  menuEntry(this, menu, tr("Align scene to Navigation log"), g, SLOT(alignSceneToNavigationLog()),
            tr("Align scene to Navigation log (Least squares transform)"));
  menuEntry(this, menu, tr("Align scene to Control points"), g, SLOT(alignSceneToGcp()),
            tr("Align scene to Control points (Least squares transform), Rigid adjust"));
  menuEntry(this, menu, tr("Calc matching info"), g, SLOT(calcMatchingInfo()));
  menu->addSeparator();

  // Three sub-menus (Features, Ground Reference, Transform) are interleaved with top-level Batch
  // entries, in the order they are appended here.
  QMenu* features = subMenu(this, menu, tr("Features"));
  menuEntry(this, features, tr("Remove low angle features"), g, SLOT(removeLowAngleFeatures()));
  menuEntry(this, features, tr("Remove views with high reprojection error"), g,
            SLOT(removeViewsWithHighReprojectionError()), tr("Remove view with high reprojection error"));
  menuEntry(this, features, tr("Remove bad near/far views"), g, SLOT(removeBadViews()));
  menuEntry(this, features, tr("Remove inconsistent views"), g, SLOT(removeInconsistentViews()));
  // This feature entry and the two other batchEntry calls here run on the current batch instead of
  // calling the controller.
  batchEntry(this, features, tr("Remove feature views with duplicate cameras"),
             "removeFeatureViewsWithDuplicateCameras");
  batchEntry(this, features, tr("Select features with 2 selected cams"), "selectFeaturesWith2SelectedCams");
  menuEntry(this, features, tr("Select low angle features"), g, SLOT(selectLowAngleFeatures()));
  menuEntry(this, features, tr("Select features with high reprojection error"), g,
            SLOT(selectFeaturesWithHighReprojectionError()));
  menuEntry(this, features, tr("Select features with less than N views"), g, SLOT(selectFeaturesWithLessThanNViews()));
  batchEntry(this, features, tr("Select features with high scale"), "selectFeaturesWithHighScale");

  QMenu* ground = subMenu(this, menu, tr("Ground Reference"));
  menuEntry(this, ground, tr("Load whole SRTM tile"), g, SLOT(loadSRTMGroundTile()));
  menuEntry(this, ground, tr("Load SRTM to fit scene"), g, SLOT(loadSRTMGroundTileFit()));
  menuEntry(this, ground, tr("Set as Ground Reference layer"), g, SLOT(setGroundReferenceLayer()),
            tr("Set the current layer as a ground reference layer"));
  menu->addSeparator();

  menuEntry(this, menu, tr("Recalc All Tie Points"), g, SLOT(recalcAllTiePoints()), tr("Recalculate All Tie Points"));
  menuEntry(this, menu, tr("Recalc All Intrinsics"), g, SLOT(recalcAllIntrinsics()), tr("Recalculate All Intrinsics"));
  menuEntry(this, menu, tr("Reset cameras to gps"), g, SLOT(resetCamerasToLocationEstimate()),
            tr("Reset cameras to gps position"));
  menuEntry(this, menu, tr("Add partial scene"), g, SLOT(addPartialScene()));
  menuEntry(this, menu, tr("Re-triangulate feature Points"), g, SLOT(reTriangulateAllFeaturePoints()));

  QMenu* transform = subMenu(this, menu, tr("Transform"));
  menuEntry(this, transform, tr("Rotate scene to align labels"), g, SLOT(rotateCurrentBatchToAlignLabels()));
  menuEntry(this, transform, tr("Rotate scene to camera view"), g, SLOT(rotateCurrentBatchToCameraView()));
  menuEntry(this, transform, tr("Scale scene"), g, SLOT(scaleCurrentBatch()));
  menuEntry(this, transform, tr("Translate scene"), g, SLOT(translateCurrentBatch()));
  menu->addSeparator();

  menuEntry(this, menu, tr("Show Average camera-ground distance"), g, SLOT(showAverageCameraToGroundDistance()));
  menuEntry(this, menu, tr("Calc Average GPS height offset"), g, SLOT(calcAverageGpsHeightOffset()));
  menuEntry(this, menu, tr("Init camera Poses"), g, SLOT(initialiseFromEstimatedCameraPoses()),
            tr("Init camera poses"));
  menu->addSeparator();
  // The switch sits on the Batch menu but is bound to a controller setting, so every window's
  // switch shows the same value.
  settingSwitch(this, menu, tr("Show only selected camera features"), g->showOnlySelectedCameraFeatures);
  // The controller outlives the window: one redraw per change, however many
  // windows were built.
  connect(&g->showOnlySelectedCameraFeatures, &SignaledBool::valueChanged, g, &Globals::updateFeaturesDisplay,
          Qt::UniqueConnection);
  // Clear scene is the last Batch entry and has no separator before it.
  menuEntry(this, menu, tr("Clear scene"), g, SLOT(clearScene()));
}

void MainWindow::createEditMenu() {
  Globals* g = getGlobals();
  auto* menu = new QMenu(tr("&Edit"), this);
  mainMenuBar->addMenu(menu);
  QToolBar* toolBar = addToolBar(tr("Edit"));
  // Select All uses the platform's standard shortcut; Select None uses Ctrl+Shift+A. Both go on
  // the menu and the Edit tool bar.
  createAction(this, tr("Select &All"), tr("Select all"), g, SLOT(selectAll()), menu, toolBar, nullptr, QString(),
               QKeySequence::SelectAll);
  createAction(this, tr("Select &None"), tr("Select none"), g, SLOT(selectNone()), menu, toolBar, nullptr, QString(),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  // Invert Selection passes a null tool bar, so it appears only in the menu, with Ctrl+I.
  createAction(this, tr("&Invert Selection"), tr("Invert the current selection"), g, SLOT(invertSelection()), menu,
               nullptr, nullptr, QString(), QKeySequence(Qt::CTRL | Qt::Key_I));
  menuEntry(this, menu, tr("&Delete Selection"), g, SLOT(deleteSelection()), tr("Delete Selection"));

  QMenu* current = subMenu(this, menu, tr("&Current Selection"));
  menuEntry(this, current, tr("Move to next Layer (N)"), g, SLOT(moveSelectionToNextLayer()),
            tr("Move Selection to next Layer"));
  menuEntry(this, current, tr("Move to new Layer"), g, SLOT(moveSelectionToNewLayer()),
            tr("Move Selection to new Layer"));
  menuEntry(this, current, tr("Copy to next Layer"), g, SLOT(copySelectionToNextLayer()),
            tr("Copy Selection to next Layer"));
  menuEntry(this, current, tr("Copy to new Layer"), g, SLOT(copySelectionToNewLayer()),
            tr("Copy Selection to new Layer"));

  menuEntry(this, menu, tr("Select labeled points"), g, SLOT(selectLabeledPoints()));
  // These two entries act on the layer that is current when chosen, while the other Edit entries
  // call the controller directly.
  layerEntry(this, menu, tr("Select points by classification"), "selectByClassification");
  layerEntry(this, menu, tr("Classify selected points"), "classifySelectedPoints");
  menu->addSeparator();
  // The check mark follows the controller's selectOnAllVisibleLayers in both directions.
  settingSwitch(this, menu, tr("Select on all visible layers"), g->selectOnAllVisibleLayers);

  QMenu* advanced = subMenu(this, menu, tr("Advanced"));
  // Mesh is nested two levels deep: Edit, then Advanced, then Mesh.
  QMenu* mesh = subMenu(this, advanced, tr("&Mesh"));
  menuEntry(this, mesh, tr("Flatten Selection"), g, SLOT(flattenSelection()));
  menuEntry(this, mesh, tr("Grow Selection"), g, SLOT(growSelection()));
  menuEntry(this, mesh, tr("Reduce Selection to Noise"), g, SLOT(reduceSelectionToNoise()));
  menuEntry(this, mesh, tr("Smoth Selection"), g, SLOT(smoothSelection()), tr("Smooth Selection"));
  advanced->addSeparator();
  menuEntry(this, advanced, tr("Gaussian smooth selection"), g, SLOT(gaussianSmoothSelection()));
  menuEntry(this, advanced, tr("Median smooth selection"), g, SLOT(medianSmoothSelection()));
  menuEntry(this, advanced, tr("Reduce selection to Median noise"), g, SLOT(medianNoiseRemoval()));
  menuEntry(this, advanced, tr("Reduce Selection to buildings"), g, SLOT(reduceSelectionToBuildings()),
            tr("reduce Selection to buildings"));
  advanced->addSeparator();
  menuEntry(this, advanced, tr("Reduce Selection to mean noise (3D)"), g, SLOT(reduceSelectionToMeanNoise3D()));
  menuEntry(this, advanced, tr("Reduce Selection to mean noise ratio (3D)"), g,
            SLOT(reduceSelectionToMeanNoiseRatio3D()));
  advanced->addSeparator();
  menuEntry(this, advanced, tr("Triangulate Selection (Delaunay in x,y)"), g, SLOT(triangulateSelectionDelaunayXY()));
  menuEntry(this, advanced, tr("Triangulate Selection (Poisson)"), g, SLOT(triangulateSelectionPoisson()));
  menuEntry(this, advanced, tr("Add single triangle"), g, SLOT(addSingleTriangleFromSelection()),
            tr("Add a single triangle from 3 selected points"));
  menuEntry(this, advanced, tr("Remove duplicate vertices"), g, SLOT(removeDuplicateVertices()));
  advanced->addSeparator();
  menuEntry(this, advanced, tr("Calc volume between 2 surfaces"), g, SLOT(calcVolumeBetweenToSurfaces()),
            tr("Calculate the volume between 2 surfaces"));
  advanced->addSeparator();
  menuEntry(this, advanced, tr("Make Grid from current layer"), g, SLOT(makeGridFromCurrentLayer()),
            tr("Make grid from current layer"));
  menuEntry(this, advanced, tr("Make GCP from selected point"), g, SLOT(makeGCPFromSelectedPoint()),
            tr("Make Ground Control Point from selected point"));
  menuEntry(this, advanced, tr("Match selected SFM point to GCP"), g, SLOT(matchSelectedSFMPointToGCP()),
            tr("Match selected to the current GCP"));
  advanced->addSeparator();
  menuEntry(this, advanced, tr("Flip normals of selected trangles"), g, SLOT(flipNormalsOfSelectedTrianges()));
  advanced->addSeparator();
  menuEntry(this, advanced, tr("Select current image camera"), g, SLOT(selectCurrentImageCamera()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Preferences"), this, SLOT(preferences()));
}

void MainWindow::createViewMenu() {
  Globals* g = getGlobals();
  auto* menu = new QMenu(tr("&View"), this);
  mainMenuBar->addMenu(menu);
  QToolBar* toolBar = addToolBar(tr("View"));

  // The camera modes; the first manipulator looks from (1500, 1500, 1500)
  // at the origin with +z up, whatever the scene holds.
  cameraGroup = new QActionGroup(this);
  // The camera entries get a null tool bar, so they appear only in the View menu. A QActionGroup
  // is exclusive by default, so one mode is checked at a time.
  orbitFixedUpAction =
      groupEntry(this, menu, nullptr, cameraGroup, tr("Orbit camera (Fixed up)"), tr("Orbit camera view"));
  orbitFreeAction = groupEntry(this, menu, nullptr, cameraGroup, tr("Orbit camera (Free)"), tr("Orbit camera view"));
  firstPersonAction =
      groupEntry(this, menu, nullptr, cameraGroup, tr("First person"), tr("First person camera view"));
  // QActionGroup::triggered fires only on user activation. The setChecked call below marks the
  // fixed-up orbit without calling changeManipulator.
  connect(cameraGroup, &QActionGroup::triggered, this, &MainWindow::changeManipulator);
  osg::ref_ptr<MivuOrbitManipulator> orbit = new MivuOrbitManipulator(MivuOrbitManipulator::kProgramFlags);
  // The manipulator is installed before its eye position is set. The camera starts at (1500, 1500,
  // 1500) looking at (0, 0, 0).
  setManipulator(orbit.get());
  applyWheelZoomDirection();
  // The arguments are eye, centre and up, with +z up.
  orbit->setTransformation(osg::Vec3d(1500, 1500, 1500), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 0, 1));
  orbitFixedUpAction->setChecked(true);
  menu->addSeparator();

  menuEntry(this, menu, tr("Reset camera view"), this, SLOT(recenter()), tr("Reset Camera View"));
  menuEntry(this, menu, tr("Rotate camera to +Y axis"), this, SLOT(rotateCameraToPositiveYAxis()));
  menu->addSeparator();
  // The tip mentions Ctrl plus the mouse wheel as another way to change point size. The action
  // itself only calls the controller's step-by-one slot.
  createAction(this, tr("Increase Points Size"), tr("Increase Points Size (Ctrl+Mouse wheel)"), g,
               SLOT(incrementCurrentPointSizeByOne()), menu, toolBar);
  createAction(this, tr("Decrease Points Size"), tr("Decrease Points Size (Ctrl+Mouse wheel)"), g,
               SLOT(decrementCurrentPointSizeByOne()), menu, toolBar);
  menu->addSeparator();
  // Line width steps by one per trigger through the controller, on both the menu and the View tool
  // bar.
  createAction(this, tr("Increase Line Width"), tr("Increase Line Width"), g, SLOT(incrementLineWidthByOne()), menu,
               toolBar);
  createAction(this, tr("Decrease Line Width"), tr("Decrease Line Width"), g, SLOT(decrementLineWidthByOne()), menu,
               toolBar);
  menu->addSeparator();

  // Show Axis has no extra connection here; only the switches below get a redraw link.
  settingSwitch(this, menu, tr("Show Axis"), g->showAxis, tr("Show axis"));
  settingSwitch(this, menu, tr("Show Labels"), g->showLabels);
  // Qt::UniqueConnection keeps a single controller link per setting, even if several windows run
  // createViewMenu.
  connect(&g->showLabels, &SignaledBool::valueChanged, g, &Globals::showLabelsUpdated, Qt::UniqueConnection);
  settingSwitch(this, menu, tr("Hide selection"), g->hideSelection);
  connect(&g->hideSelection, &SignaledBool::valueChanged, g, &Globals::hideSelectionUpdated, Qt::UniqueConnection);
  settingSwitch(this, menu, tr("Show 2D feature points"), g->show2DFeaturePoints,
                tr("Show feature points in the images"));
  settingSwitch(this, menu, tr("Show unused 2D feature points"), g->showUnused2DFeaturePoints,
                tr("Show unused feature points in the images"));
  // The registered photo view redraws its feature marks.
  if (imageView && imageView->metaObject()->indexOfSlot("updateFeatures()") >= 0) {
    connect(&g->show2DFeaturePoints, SIGNAL(valueChanged(bool)), imageView, SLOT(updateFeatures()));
    connect(&g->showUnused2DFeaturePoints, SIGNAL(valueChanged(bool)), imageView, SLOT(updateFeatures()));
  }
  menu->addSeparator();

  // The four SfM colouring entries are menu-only and exclusive. syncAction binds the whole group
  // to the controller's integer sfmColorMode.
  sfmColorGroup = new MyActionGroup(this);
  sfmColorAction = groupEntry(this, menu, nullptr, sfmColorGroup, tr("Sfm Color"), tr("Sfm Color"));
  sfmErrorAction = groupEntry(this, menu, nullptr, sfmColorGroup, tr("Sfm Error"), tr("Sfm Error"));
  sfmScaleAction = groupEntry(this, menu, nullptr, sfmColorGroup, tr("Sfm Scale"), tr("Sfm Scale"));
  sfmViewCountAction = groupEntry(this, menu, nullptr, sfmColorGroup, tr("Sfm view count"), tr("Sfm view count"));
  syncAction(g->sfmColorMode, sfmColorGroup);
  // Checks "Sfm Color" although the value already is 0; connected to the
  // redraw only afterwards, so this first notice redraws nothing.
  g->sfmColorMode.set(0, true);
  // UniqueConnection again keeps one redraw link however many windows are built.
  connect(&g->sfmColorMode, &SignaledInt::valueChanged, g, &Globals::updateFeaturesDisplay, Qt::UniqueConnection);
}

void MainWindow::createProcessingMenu() {
  // The Processing menu is kept in a member, and updateProcessingMenu runs each time the menu is
  // about to open.
  processingMenu = new QMenu(tr("&Processing"), this);
  mainMenuBar->addMenu(processingMenu);
  menuEntry(this, processingMenu, tr("Batch Setup Sidebar"), this, SLOT(gotoStartingSidebar()),
            tr("Jump to Batch Setup Sidebar"));
  menuEntry(this, processingMenu, tr("Check Sfm Sidebar"), this, SLOT(gotoCheckSfmSidebar()),
            tr("Jump to Check Sfm Sidebar"));
  menuEntry(this, processingMenu, tr("Control Point Sidebar"), this, SLOT(gotoGcpSidebar()),
            tr("Jump to Control Point Sidebar"));
  menuEntry(this, processingMenu, tr("Point Cloud/Mesh Sidebar"), this, SLOT(gotoMvsSidebar()),
            tr("Jump to Point Cloud/Mesh Sidebar"));
  menuEntry(this, processingMenu, tr("Generate 3D mesh"), this, SLOT(generate3DMesh()));
  processingMenu->addSeparator();
  // The cancel action is kept in cancelProcessingAction, separate from the jump entries above.
  cancelProcessingAction =
      menuEntry(this, processingMenu, tr("Pause/Cancel processing"), this, SLOT(cancelBackgroundProcessing()),
                tr("Pause/Cancel any background processing. This may take some time!"));
  connect(processingMenu, &QMenu::aboutToShow, this, &MainWindow::updateProcessingMenu);
}

void MainWindow::createToolsMenu() {
  auto* menu = new QMenu(tr("&Tools"), this);
  mainMenuBar->addMenu(menu);
  QToolBar* toolBar = addToolBar(tr("Tools"));
  // One action per tool, shared by the menu and the tool bar; exactly one is
  // checked and names the viewer's tool.
  toolGroup = new QActionGroup(this);
  // Each tool action is shared by the Tools menu and the Tools tool bar, so checking one in either
  // place checks it in both.
  movementToolAction = groupEntry(this, menu, toolBar, toolGroup, tr("Movement"), tr("Movement tool"));
  selectionToolAction = groupEntry(this, menu, toolBar, toolGroup, tr("Selection"), tr("Selection tool"));
  measureToolAction = groupEntry(this, menu, toolBar, toolGroup, tr("Measure"), tr("Measure tool"));
  labelToolAction = groupEntry(this, menu, toolBar, toolGroup, tr("Label"), tr("Label tool"));
  linesToolAction = groupEntry(this, menu, toolBar, toolGroup, tr("Lines"), tr("Lines tool"));
  cutToolAction = groupEntry(this, menu, toolBar, toolGroup, tr("Cut"), tr("Cut Mesh tool"));
  transformToolAction = groupEntry(this, menu, toolBar, toolGroup, tr("Transform"), tr("Transform tool"));
  // changeTool runs only on user triggers. The initial ToolBase below is installed directly.
  connect(toolGroup, &QActionGroup::triggered, this, &MainWindow::changeTool);
  setTool(new ToolBase);
  // setChecked does not emit triggered, so marking Movement does not replace the ToolBase just
  // set.
  movementToolAction->setChecked(true);
}

QMenu* MainWindow::createAdvancedMenu() {
  Globals* g = getGlobals();
  auto* menu = new QMenu(tr("&Advanced"), this);
  mainMenuBar->addMenu(menu);
  // The Advanced menu's slots go to the window for file conversions and to the controller for
  // GPS-layer and camera work.
  menuEntry(this, menu, tr("Convert from MicroPilot File"), this, SLOT(convertFromMicroPilotFile()),
            tr("Convert MicroPilot File to GPS file"));
  menuEntry(this, menu, tr("Remote Dense Point Cloud helper"), this, SLOT(remoteDensePointCloudHelper()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Extract GPS from images Exif"), this, SLOT(extractGPS()));
  menuEntry(this, menu, tr("Import GPS from images Exif"), this, SLOT(importGPSfromExif()));
  menuEntry(this, menu, tr("Extract time stamps images Exif"), this, SLOT(extractTimeStamps()),
            tr("Extract time stamps from images Exif"));
  menuEntry(this, menu, tr("Batch Extract GPS from images Exif"), this, SLOT(batchExtractGPS()));
  menuEntry(this, menu, tr("Combine rough and accurate GPS"), g, SLOT(combineVisibleGPSLayers()),
            tr("Combine rough and accurate GPS (from visible layers)"));
  menuEntry(this, menu, tr("Merge visible GPS layers"), g, SLOT(mergeVisibleGPSLayers()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Import cameras file"), g, SLOT(importCamerasFile()));
  menuEntry(this, menu, tr("Import cameras from XML file"), g, SLOT(importCamerasFromXML()));
  menuEntry(this, menu, tr("Export to Bundler file"), g, SLOT(exportBundlerFile()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Project mesh on to camera views"), g, SLOT(projectMeshOnToCameraViews()));
  menuEntry(this, menu, tr("Project photos onto mesh"), g, SLOT(projectPhotosToMesh()));
  menuEntry(this, menu, tr("Do Stereo from 2 selected cameras"), g, SLOT(doStereoFromTwoCams()),
            tr("Do stereo from 2 selected cameras"));
  menu->addSeparator();
  // Offset to origin is a switch bound to g->offsetToOrigin. The entry after it opens the window's
  // modifyGlobalOffset slot.
  settingSwitch(this, menu, tr("Offset to origin"), g->offsetToOrigin, tr("Offset the scene to the origin"));
  menuEntry(this, menu, tr("Modify global offset"), this, SLOT(modifyGlobalOffset()));
  menuEntry(this, menu, tr("Convert .line files to .xyz files"), this, SLOT(convertLineFilesToXyz()));
  settingSwitch(this, menu, tr("Show Dense Point Cloud"), g->showDensePointCloud, tr("Show Dense Point cloud"));
  settingSwitch(this, menu, tr("Show Grid Point Cloud"), g->showGridPointCloud, tr("Show Grid Point cloud"));
  settingSwitch(this, menu, tr("Show Smoothed Mesh"), g->showSmoothedMesh);
  menu->addSeparator();
  menuEntry(this, menu, tr("Overlap Calculator"), this, SLOT(overlapCalculator()));
  menu->addSeparator();
  menuEntry(this, menu, tr("Convert raw log file"), this, SLOT(convertRawLogFile()));
  menuEntry(this, menu, tr("Batch convert raw log files"), this, SLOT(batchConvertRawLogFiles()));
  // The menu is returned so createActions can append the vertex-buffer switch after the Live menu
  // exists.
  return menu;
}

void MainWindow::createLiveMenu() {
  auto* menu = new QMenu(tr("&Live"), this);
  mainMenuBar->addMenu(menu);
  // Every Live entry calls a window slot. Those slots check for a live model or widget themselves,
  // so the entries can be chosen before any live view exists.
  menuEntry(this, menu, tr("Create Live View"), this, SLOT(createLiveView()));
  menuEntry(this, menu, tr("Add Kml"), this, SLOT(liveOpenKml()));
  menuEntry(this, menu, tr("Save All"), this, SLOT(liveViewSaveAll()));
  menuEntry(this, menu, tr("Enable Bin95 message"), this, SLOT(enableBin95Message()));
  menuEntry(this, menu, tr("Send NMEA message"), this, SLOT(sendNmeaMessage()));
  menuEntry(this, menu, tr("New Footprint Layer"), this, SLOT(newFootprintLayer()));
  menuEntry(this, menu, tr("Recenter view"), this, SLOT(recenterLiveView()));
  menuEntry(this, menu, tr("Center on last footprint"), this, SLOT(recenterLiveViewOnLastFootprint()),
            tr("Center view on last footprint"));
  // This entry works without a live view, since it only reads and writes the user setting.
  menuEntry(this, menu, tr("Set GPS startup commands file"), this, SLOT(setGpsStartupCommandsFile()));
  menu->addSeparator();
  // Plain check boxes of the live view's own display state (last-400 limit
  // off, unconfirmed footprints and labels shown); the initial state is set
  // before the connection, so it calls nothing.
  struct LiveFlag {
    QString text;
    const char* slot;
    bool checked;
  };
  const LiveFlag flags[] = {
      {tr("Show only last 400 footprints"), SLOT(showLastFootprintsChange(bool)), false},
      {tr("Show unconfirmed footprints"), SLOT(showUnconfirmedFootprintsChange(bool)), true},
      {tr("Show Labels"), SLOT(showLiveLabels(bool)), true},
  };
  for (const LiveFlag& flag : flags) {
    // menuEntry gets no receiver. Behaviour comes only from the triggered(bool) connection made
    // below.
    QAction* action = menuEntry(this, menu, flag.text, nullptr, nullptr);
    action->setCheckable(true);
    action->setChecked(flag.checked);
    // triggered(bool) passes the new check state, so unchecking "Show Labels" calls
    // showLiveLabels(false).
    connect(action, SIGNAL(triggered(bool)), this, flag.slot);
  }
}

void MainWindow::createHelpMenu() {
  auto* menu = new QMenu(tr("&Help"), this);
  mainMenuBar->addMenu(menu);
  // Each Help entry calls a window slot directly and has no tool bar or shortcut.
  menuEntry(this, menu, tr("Basic Controls"), this, SLOT(basic_help()));
  menuEntry(this, menu, tr("Tutorial"), this, SLOT(tutorial()));
  // About has its own tip; the other two Help entries use their text as their tip.
  menuEntry(this, menu, tr("About"), this, SLOT(about()), tr("About Pelimbra"));
}
