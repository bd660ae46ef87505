#pragma once
// The application controller: the one program-wide object that holds the
// layers, the batches, the world offset, the scene roots the 3D view draws,
// the display and user settings, the folders the program works with, the
// current geoid model, the background worker pool and the background process
// of the running step. Every subsystem reaches it through getGlobals().
//
// It comes into being at its first use, on the GUI thread before any worker
// thread exists, and lives until program exit. Construction finds the bin
// folder, sets the scene-graph search paths and GDAL's data folder,
// registers the GDAL and OGR drivers, sizes the background pool, reads the
// user settings and the recent-files list and builds the scene roots with
// the axis; then the controller registers itself as the AppController and the
// ResultLayersHost of the lower libraries (withdrawn again by the
// destructor), and its SRTM model as the program's ground-height model.
//
// Threads: every member changes on the GUI thread only. Worker threads read
// the members that no longer change after construction (bin path, folders,
// ortho and matcher constants, the pool), and reach the GUI thread through
// callSlotInMainThreadBlocking / invokeMethodMainThreadBlocking and the
// status-bar functions below. mainWindow may be read from any thread.

#include "core/AppController.h"
#include "core/BPath.h"
#include "core/SignaledValues.h"
#include "core/WorkerPool.h"
#include "core/widgets/BackgroundProcessHolder.h"
#include "layers/LayerMetaTypes.h"

// makeGridFromLayer takes a point-cloud layer by pointer.
Q_MOC_INCLUDE("pointcloud/LayerPointCloud.h")

#include <QGenericArgument>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <Eigen/Core>
#include <osg/Camera>
#include <osg/Matrixd>
#include <osg/Node>
#include <osg/PolygonMode>
#include <osg/Vec2>
#include <osg/Vec3>
#include <osg/Vec3d>
#include <osgViewer/View>
#include <osg/Group>
#include <osg/LineWidth>
#include <osg/Point>
#include <osg/Vec4ub>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Batch;
class GeographicCoordinateFrame;
class Globals;
class LayerCameraCloud;
class LayerCameras;
class LayerFeaturePoints;
class LayerPointCloud;
class Scene;
class Camera2d;
class CurrentGeoidModel;
class Layer;
class LayerAxis;
class LayerLines;
class LayerPointCloud;
class LayerSimpleGeometry;
class MainWindowHost;
class QMenu;
class ResultLayersHost;
class SrtmGroundModel;

// Registers the controller as the host of the layer, point-cloud, scene and
// batch libraries; the registrations end when the returned handle goes.
std::shared_ptr<void> registerControllerHosts(Globals& globals);

class Globals : public AppController {
  Q_OBJECT

 public:
  Globals();
  // Withdraws the registrations, then releases the members in the reverse
  // order of their declaration (batches and layers before the axis layer; a
  // process still held is deleted before the pool ends).
  ~Globals() override;

  // --- Members, in declaration order -----------------------------------------------
  // The main window, attached by its constructor and detached by its
  // destructor; null without one (start-up, headless runs).
  std::atomic<MainWindowHost*> mainWindow{nullptr};
  osg::ref_ptr<osg::Group> rootGroup;   // holds the scene group and the axis transform
  osg::ref_ptr<osg::Group> sceneGroup;  // every listed layer's node; point size and line width
  osg::observer_ptr<osg::Camera> mainCamera;  // set by the viewer widget
  Camera2d* overlayCamera = nullptr;          // set by the viewer's view
  SignaledBool showAxis{true};
  std::shared_ptr<LayerAxis> axisLayer;
  std::vector<std::string> colorSpaceNames;  // "RGB", "Infrared", "Grayscale", "Other"
  CurrentGeoidModel& geoidModel;             // the program-wide geoid model holder
  std::vector<std::shared_ptr<Layer>> layers;
  std::vector<std::shared_ptr<Batch>> batches;
  int currentDisplayItemIndex = -1;  // display item of the current layer; -1 the layer row
  int currentLayerIndex = -1;
  int currentBatchIndex = -1;
  int currentCameraIndex = -1;  // current photo of the current batch
  QStringList openRecentFiles;  // oldest first
  std::vector<osg::Vec4ub> classColors;      // 128, one per point class
  std::vector<osg::Vec4ub> colorRamp;        // blue, green, yellow, red
  std::vector<osg::Vec4ub> viewCountColors;  // six, by number of views
  Eigen::Vector3d globalOffset{0, 0, 0};     // world position = layer position + offset
  bool globalOffsetSet = false;
  SignaledBool savePlyBinary{true};
  SignaledBool offsetToOrigin{true};
  SignaledFloat pointSize;      // 3, at least 1
  SignaledFloat lineWidth;      // 2, at least 1
  SignaledFloat pickTolerance;  // 5 pixels
  WorkerPool backgroundPool;    // getThreadPoolSize() threads
  SignaledBool show2DFeaturePoints{false};
  SignaledBool showUnused2DFeaturePoints{false};
  SignaledBool showOnlySelectedCameraFeatures{false};
  int orthoReductionLevels = 5;
  bool normaliseOrthoBrightness = true;
  bool stretchOrthoContrast = false;
  bool orthoBlockOption = false;
  bool saveTextMatches = false;
  bool showAdvancedOptions = false;  // user setting "ShowAdvancedOptions"
  int matcherThreadCount = -1;       // negative: hardware threads; below 1: 4
  BPath projectBaseFolder;           // user setting "ProjectBaseFolder"
  BPath lastFolder;                  // folder last used for opening
  BPath worldSrtmBaseFolder;         // user setting "WorldSrtmBaseFolder"
  bool reverseMouseWheelZoom = false;           // user setting "ReverseMouseWheelZoom"
  osg::Vec4ub backgroundColor{128, 128, 128, 255};  // user setting "BackgroundColor"
  osg::Vec4ub rulerColor{0, 0, 0, 255};             // user setting "RulerColor"
  // The main window was closed while a step ran; the window's close handler
  // clears it when the close is carried out or refused (Cancel at the save
  // question).
  bool quitRequested = false;
  SignaledBool showLabels{true};
  SignaledBool showDensePointCloud{true};
  SignaledBool showGridPointCloud{true};
  SignaledBool showSmoothedMesh{true};
  SignaledInt sfmColorMode;  // 0 colour, 1 reprojection error, 2 scale, 3 views
  SignaledBool hideSelection{false};
  SignaledBool selectOnAllVisibleLayers{false};
  SignaledFloat anisotropicFilteringLevel;  // 16, at least 1; user setting
  SignaledBool enableVertexBuffers{false};
  // 72 x 24 empty tile slots under worldSrtmBaseFolder; also the program's
  // ground-height model while the controller lives.
  std::shared_ptr<SrtmGroundModel> srtmGroundModel;
  osg::ref_ptr<osg::Point> pointSizeAttribute;
  osg::ref_ptr<osg::LineWidth> lineWidthAttribute;
  BPath binPath;
  std::shared_ptr<LayerLines> activeLineLayer;
  bool lastBackgroundProcessSucceeded = false;
  // (The held background process: heldBackgroundProcess().)

  // Whether the graphics context `contextId` offers vertex buffer objects;
  // by default the scene-graph library's extension query. Tests replace it.
  std::function<bool(unsigned contextId)> vertexBuffersSupported;

  // --- Small accessors ----------------------------------------------------------------
  // The world offset while it is set, else (0, 0, 0).
  Eigen::Vector3d getGlobalOffset() const;
  // binPath / name with every '/' turned into '\'.
  std::string getBinFilePath(const std::string& name) const;
  // The same between double quotes.
  std::string getQuotedBinFilePath(const std::string& name) const;
  // The open batch whose result layers hold this very layer object (the
  // first in list order, Batch::holdsResultLayer): a batch's control points
  // are coloured by it, and it comes first for the layer's coordinate
  // system (LayerModelHost::owningBatch). Null for any other layer, wherever
  // its file lies (and for null).
  std::shared_ptr<Batch> findBatchOwningLayer(const Layer* layer) const;
  // The layer at currentLayerIndex; null when the index is outside the list.
  std::shared_ptr<Layer> getCurrentLayer() const;
  // The attached main window or null; any thread.
  MainWindowHost* attachedMainWindow() const { return mainWindow.load(); }

  // --- Current batch, current photo, geoid heights --------------------------------------
  // The batch at currentBatchIndex; null when the index is negative or past
  // the list.
  std::shared_ptr<Batch> getCurrentBatch() const;
  // Nothing when both equal the current ones. Otherwise the batch index is
  // taken as given; the photo index becomes `camera` when a batch exists at
  // that index and 0 <= camera < its photo count, else -1; then
  // currentCameraChanged(photo index).
  void setCurrentBatchAndCamera(int batch, int camera);
  // Nothing when `camera` is the current photo or there is no current batch;
  // otherwise stores it (unchecked) and emits currentCameraChanged(camera).
  void setCurrentCamera(int camera);
  // A current batch exists and 0 <= current photo < its photo count.
  bool hasCurrentCamera() const;
  // The geoid-ellipsoid separation at (longitude, latitude) in degrees; 0
  // without a geoid model or outside its grid.
  double getGeoidSeparation(double longitudeDeg, double latitudeDeg) const;
  double geoidToEllipsoidHeight(double longitudeDeg, double latitudeDeg, double heightM) const;
  double ellipsoidToGeoidHeight(double longitudeDeg, double latitudeDeg, double heightM) const;

  // --- Recent files ------------------------------------------------------------------
  // Replaces the list by the user-settings array "recent" (key "filename"),
  // whole, in stored order.
  void loadOpenRecent();
  // Writes the list as that array and synchronises the store.
  void saveOpenRecent();

  // --- Background process ------------------------------------------------------------
  // Keeps the events flowing (a local event loop, no busy wait) until the
  // held process has been deleted; then lastBackgroundProcessSucceeded. At
  // once when no process is held. GUI thread.
  bool waitForBackgroundProcess() override;

  // --- Display -----------------------------------------------------------------------
  // Once per graphics context: with vertex buffers enabled and the context
  // lacking them, INFO "Vertex buffer objects not supported" and the switch
  // turned off; then INFO "Using vertex buffer objects: " Yes or No.
  void checkGLExtensions(unsigned contextId);

  // --- AppController -----------------------------------------------------------------
  WorkerPool& backgroundWorkerPool() override { return backgroundPool; }
  BackgroundProcess* heldBackgroundProcess() const override { return processHolder_.process(); }
  void holdBackgroundProcess(BackgroundProcess* process) override { processHolder_.hold(process); }
  QMainWindow* mainWindowWidget() const override;
  std::shared_ptr<QObject> currentBatchObject() const override;
  std::shared_ptr<QObject> currentLayerObject() const override;

  // === Layer list =====================================================================
  // The ordered layer list (index 0 the layer panel's first row), the current
  // layer, visibility, and the placeholders (LayerUnloaded) that stand for a
  // batch's result files until they are shown. While a layer is listed its
  // node is a child of sceneGroup; removing it detaches the node. The scene
  // group keeps the order of adding. currentLayerIndex is -1 or a valid
  // index (-1 for an empty list). GUI thread only.
 public:
  // The layer at `index`; null outside the list.
  std::shared_ptr<Layer> getLayer(int index) const;
  // Every listed line layer, in list order.
  std::vector<std::shared_ptr<LayerLines>> getLineLayers() const;
  // The current layer's selection text; empty without a current layer.
  QString getCurrentLayerSelectionText() const;

  // Appends `layer` (null: ignored) and attaches its node; with makeCurrent
  // it becomes current (currentLayerChanged when the index changed). When a
  // placeholder has the layer's file name the layer takes its place instead
  // (current index unchanged) and the current batch is offered it
  // (Batch::assignLayerSlot). Then layersChanged().
  void addLayer(std::shared_ptr<Layer> layer, bool makeCurrent);
  // Inserts before `index` (the count: at the end) without looking for
  // placeholders, then layersChanged() and, with makeCurrent,
  // setCurrentLayer(index). An index past the count appends through addLayer
  // as the current layer. Null: ignored.
  void insertLayer(size_t index, std::shared_ptr<Layer> layer, bool makeCurrent);
  // Layers for the rest of the program, with enableVertexBuffers as their
  // vertex-buffer switch and `name`; with addToScene (always for lines and
  // feature points) added as the current layer. The layer is returned
  // either way.
  std::shared_ptr<LayerPointCloud> createPointCloudLayer(const QString& name, bool editable, bool addToScene);
  std::shared_ptr<LayerCameraCloud> createCameraCloudLayer(const QString& name, bool editable, bool addToScene);
  std::shared_ptr<LayerCameras> createCamerasLayer(Batch* batch, const QString& name, bool editable,
                                                   bool addToScene);
  std::shared_ptr<LayerLines> createLinesLayer(const QString& name);
  std::shared_ptr<LayerFeaturePoints> createFeaturePointsLayer(std::shared_ptr<Scene> scene, const QString& name);

  // === File dispatch and the world offset ==============================================
  // The world offset: the first file opened while none is set fixes it (the
  // readers derive it from their data); every later file is stored relative
  // to it. Changing it moves every listed geometry layer by minus the change,
  // so world positions stay. hasGlobalOffset/getGlobalOffset may be read from
  // any thread; everything else here runs on the GUI thread.
 public:
  // Stores the new offset and marks it set; every listed LayerSimpleGeometry
  // is translated by -(new - old) (-new when none was set), keeping its
  // modified flag (the world positions, its data, stay). An offset that is
  // not finite is refused with ERROR "Global offset not set: <x, y, z> is not
  // a finite position", and nothing changes.
  void setGlobalOffset(const Eigen::Vector3d& newOffset);
  // Zeroes the offset and marks it unset.
  void clearGlobalOffset();
  // Whether an offset is set, and the offset while set; any thread.
  bool hasGlobalOffset() const;
  std::optional<Eigen::Vector3d> globalOffsetIfSet() const;

  // === Batches ==========================================================================
  // The open projects in the order they were created or opened; one is
  // current. A batch leaves the list only through closeAll. GUI thread only.
 public:
  // The current batch's coordinate frame; null without a batch or frame.
  std::shared_ptr<GeographicCoordinateFrame> getCurrentCoordinateFrame() const;

  // === Picking and view matrices ========================================================
  // Over mainCamera and overlayCamera (row vectors: p times M). Window
  // positions are the viewer's event positions in pixels; overlay
  // coordinates run from -1 to 1 across the viewport (Camera2d). Output
  // points are layer coordinates (world minus the world offset). GUI thread.
 public:
  // (rootGroup, sceneGroup): the path below which every layer node hangs.
  osg::NodePath getSceneNodePath() const;
  // pointSize / 2 and pickTolerance in overlay units of the view: pixels
  // over half the viewport height (800 without a camera or viewport).
  float getPointRadiusInViewUnits(osgViewer::View* view) const;
  float getPickToleranceInViewUnits(osgViewer::View* view) const;

 public slots:
  // --- Layer list
  // True when 0 <= index < layer count.
  bool isValidLayer(int index) const;
  // The first placeholder whose file name equals `path` character by
  // character, '/' matching '\' and letter case significant; -1 when none.
  int getUnloadedLayerIndex(BPath path) const;
  // An empty editable point layer "New layer", added as current; true.
  bool newLayer();
  // A point-layer copy "New layer" of the current geometry layer (copyFrom),
  // added as current; nothing for another kind of layer or none.
  void duplicateCurrentLayer();
  // Detaches and removes the layer; the current index keeps its number
  // (pulled back when past the end; -1 stays -1). A removed layer is held
  // by nothing of the controller any more: every open batch lets it go
  // (Batch::releaseLayer, so a result is taken from its file again) and it
  // is no longer the active line layer. Then the empty-scene reset,
  // layersChanged() and currentLayerChanged(currentLayerIndex). False for
  // an index outside the list.
  bool removeLayer(int index);
  // By identity; false for null, an empty list or a layer not listed.
  bool removeLayer(Layer* layer);
  // Removes the listed positions in one pass, keeping the others' order (a
  // position listed twice goes once; positions outside the list are
  // ignored); the current index is pulled back to count - 1 when past the
  // end; then as removeLayer. True.
  bool removeLayers(std::vector<size_t> indices);
  // The user's Close Layer: the current layer is asked about as Close All
  // asks (Layer::askSaveChanges: Cancel or a failed save keeps it), then
  // removed as removeLayer does. A result layer of an open batch is kept,
  // after the WARN of refuseWhileStepRuns, while a step runs. False when
  // nothing was removed.
  bool closeCurrentLayer();
  // The current layer swaps with its neighbour, the index follows it;
  // currentLayerChanged(new index) then layersChanged(). Nothing at the ends.
  void moveCurrentLayerUp();
  void moveCurrentLayerDown();
  // A valid index as given, any other the last layer (-1 for an empty
  // list, without a signal); currentLayerChanged(index) when it changed.
  void setCurrentLayer(int index);
  void setCurrentLayerAsLast();
  // For a valid index whose visibility differs: Layer::setVisible, a queued
  // loadLayer(index) when a placeholder is shown, then
  // layerVisibleChanged(index).
  void layerSetVisible(int index, bool visible);
  void layerToggleVisible(int index);
  // Every layer hidden (every layer but `layer` hidden and `layer` shown),
  // then layersChanged() once; no placeholder is loaded.
  void hideAllLayers();
  void hideAllLayersExcept(Layer* layer);
  // Opens a placeholder's file (openFile, not a recent file), whose layer
  // then takes the placeholder's place; INFO "layer already loaded" for
  // anything else.
  void loadLayer(int index);
  void loadCurrentLayer();
  // The current layer's polygon mode for front and back faces (hidden
  // layers too); no signal.
  void setCurrentLayerMode(osg::PolygonMode::Mode mode);
  void setCurrentLayerAsWireframe();
  void setCurrentLayerAsSolid();
  void setCurrentLayerAsPoints();

  // --- File dispatch
  // Opens a file by its lower-cased extension (from the file name's last
  // dot): a project (".yml", ".pelimbra"), a lines file (".mivulines",
  // ".line": a new current lines layer, which stays empty when reading
  // fails), a layer list (".mfl": every line a path, relative ones against
  // the list's folder; true when all opened), a DXF drawing (its layers
  // added by the reader), anything else through openLayer as the new
  // current layer (a placeholder of the same file is replaced). With
  // addToRecent the path joins the recent files and its folder becomes
  // lastFolder first, whether or not it then opens. `offset` is added to the
  // vertices of a PLY file. False for an empty path and when nothing opened.
  bool openFile(BPath path, bool addToRecent = true, const Eigen::Vector3d* offset = nullptr);
  // The layer of a data file, read by the reader of its extension with the
  // world offset rules above; not listed, not named, no signal. Null when
  // the reader failed, and after WARN "Unknown file extension <ext>" for
  // an extension no reader takes.
  std::shared_ptr<Layer> openLayer(BPath path, const Eigen::Vector3d* offset = nullptr);

  // --- Batches
  // Creates the folder when missing and a new current batch in it (options
  // from `templateFile` when not empty), its log file, project file and
  // empty scene, and a recent-files entry; batchesChanged(). False, after a
  // WARN and the warning box "Error creating folder", when the folder cannot
  // be made; false, after the writer's ERROR and the warning box "Error
  // creating project" naming the file, when the project file or the scene
  // cannot be written: nothing is then listed, remembered or made current.
  bool createBatchFolder(BPath folder, BPath templateFile);
  // Opens the project whose options file is `projectFile`: version 3 or
  // later, its scene and control points, then its log file, placeholders
  // for its result files; it becomes current (batchesChanged()) and the
  // first view is chosen (live view, resumed matching and the side bar, or
  // the camera window for a project without photos). Null, the batch
  // discarded, when any of that fails; the pointer stays valid while the
  // batch is listed. A file that does not hold what a saved project holds
  // (Configuration::isProjectFile) is refused with two ERROR lines and the
  // warning box "Not a project file" naming it. A project that does not
  // open creates nothing in its folder and leaves the log file as it was.
  Batch* openBatchYmlFile(BPath projectFile);
  // openBatchYmlFile of folder / "Project.pelimbra".
  bool openBatchFolder(BPath folder);
  // Asks to save each modified batch and layer, then closes every batch and
  // layer, unsets the world offset and the active line layer, makes no
  // batch, photo or layer current; batchesChanged() then layersChanged(). False, nothing closed, when the
  // user cancels, when a save fails, or (after the WARN) while a step runs
  // (its background process is held, or its code runs: core/StepCall.h).
  bool closeAll();

  // --- Picking and view matrices
  // The path's local coordinates (the local-to-world matrix of the path
  // without its last node; identity for fewer than two nodes) through the
  // main camera's view, projection and viewport window matrix: window
  // pixels with depth. And its inverse.
  osg::Matrixd getModelViewProjectionMatrix(osg::NodePath path) const;
  osg::Matrixd getInverseModelViewProjectionMatrix(osg::NodePath path) const;
  // World to overlay coordinates: the main camera's view and projection
  // times the inverse of the overlay camera's projection; identity without
  // both cameras.
  osg::Matrixd getWorldToOverlayMatrix() const;
  // The ray under a window position in the path's local coordinates:
  // window depths -1 and +1 through the inverse matrix of the view camera
  // that contains the position (else the view's camera). False for a null
  // view, a view without camera, or an empty path.
  bool getClickRay(osg::NodePath path, osgViewer::View* view, osg::Vec2 position, osg::Vec3d& start,
                   osg::Vec3d& end) const;
  // The scene point under a window position: first the visible layers'
  // points within the point radius, and when none, within the pick
  // tolerance.
  bool findScenePointAtScreenPos(osgViewer::View* view, osg::Vec2 position, osg::Vec3& outputPoint);
  // One pass over the visible layers in list order: meshes by a ray through
  // the scene graph, every other layer by its own vertex search within
  // `closenessSquared` (overlay units) and nearer than `bestDepth` (read and
  // lowered); the last layer that found something gives the point.
  bool findScenePointAtScreenPos(osgViewer::View* view, osg::Vec2 position, osg::Vec3& outputPoint,
                                 float closenessSquared, float& bestDepth);
  // The nearest drawable that a ray through the window position hits below
  // the path's last node (all node-mask bits), in the path's coordinates;
  // the ray is that of getClickRay's camera. False, `outputPoint`
  // unchanged, without a hit, a view or a path.
  bool findScenePointAtScreenPos(osg::NodePath path, osgViewer::View* view, osg::Vec2 position,
                                 osg::Vec3& outputPoint);

 signals:
  void layersChanged();
  void batchesChanged();
  void currentCameraChanged(int index);
  void reprojectionErrorsChanged();
  void currentLayerChanged(int index);
  void layerVisibleChanged(int index);
  void selectionChanged();

 public slots:
  // With a main window attached: refills its "&Layer" menu.
  void layerWasChanged();
  // Rebuilds `menu` (null: ignored): the entries of the previous build are
  // released, then the 51 fixed entries with their separators and four
  // sub-menus are added, and last the current layer's own entries
  // (Layer::addLayerActions). The six entries that call a slot of the
  // current layer share one caller per slot name for the whole run.
  void refreshLayerMenu(QMenu* menu);

  // Runs the member `member` (its plain name, e.g. "batchesChanged") of
  // `object`, which must live in the GUI thread, and returns when it has
  // run: directly on the GUI thread, as a blocking queued call from any
  // other. An object of another thread gets WARN "callSlotInMainThreadBlocking:
  // The object's thead is not the main thread! Ignoring call <member>" and
  // no call. Qt's own warning covers a member the object lacks.
  void callSlotInMainThreadBlocking(QObject* object, const char* member);
  // Emit the signal of the same name in the GUI thread; return when emitted.
  void emitBatchesChangedBlocking();
  void emitReprojectionErrorsChangedBlocking();
  void emitSelectionChangedBlocking();
  // Emits layersChanged() at once, in the calling thread.
  void emitLayersChanged();

  // Connected queued to the held process's finished(bool). With a process:
  // INFO "Deleting background process" and the process deleted; without
  // one: WARN "No background process to delete!". Records and returns
  // whether the step succeeded (not canceled, no task failed).
  bool deleteBackgroundProcess(bool canceled) override;
  // When a close was asked while a step ran (the flag stays set), the main
  // window is closed as closeWhenStepCallsEnd says. Nothing without a main
  // window.
  void checkForQuitting();
  // Closes the main window (whose close handler defers a close asked while
  // a step runs). Nothing without one.
  void quit();
  // A close of the main window is due: it is carried out from the event
  // loop once no step call runs (core/StepCall.h) and no background process
  // is held, so that the batches, layers and window it destroys are in no
  // running code; the end of the last step call carries it out then. The
  // close itself runs the window's close handler (which may still refuse,
  // e.g. on Cancel to a save question).
  void closeWhenStepCallsEnd();
  // Close All is due: carried out in the same way, once no step call runs
  // and no background process is held, as the window's Close All command
  // does it (closeAll, then the view re-centred); nothing closes before. A
  // close of the main window due at the same time is carried out instead
  // (it closes everything too). Nothing without a main window.
  void closeAllWhenStepCallsEnd();
  // AppController: carries out a close or Close All made due meanwhile.
  void stepCallsEnded() override;

  // The path moves to (or joins) the end of the list; when more than 30
  // others remain, the oldest one goes. Saved; the recent menu rebuilt.
  void addOpenRecentItem(QString path);
  // Empties the list, saves it and rebuilds the recent menu.
  void clearOpenRecent();

  void incrementCurrentPointSizeByOne();
  void decrementCurrentPointSizeByOne();
  void incrementLineWidthByOne();
  void decrementLineWidthByOne();
  // The scene group's point size and line width take the settings' values.
  void updatePointSize();
  void updateLineWidth();
  // The current layer may use the wheel (Layer::handleMouseWheel with
  // currentDisplayItemIndex); otherwise the point size changes by `step`.
  void handleMouseWheel(float step);
  // Stored, given to the main camera's clear colour, and written to the
  // user setting "BackgroundColor" ("r g b a").
  void setBackgroundColor(osg::Vec4ub color);
  // Stored and written to "RulerColor".
  void setRulerColor(osg::Vec4ub color);
  // Layer::hideSelectionUpdated on every listed layer, in list order.
  void hideSelectionUpdated(bool hide);

  // No batches: -1; a valid index as given; anything else the last batch.
  // No signal.
  void setCurrentBatch(int index);

  // === Editing commands on the current layer ==============================================
  // Saving layers and layer lists, selections, filters, transforms and the
  // active line. Each command takes the current layer (getCurrentLayer) and
  // ends silently when there is none, when it is of another kind, or, where
  // noted "visible", when it is hidden. Parameters are asked through the
  // prompt service, every dialog opening with the command's fixed defaults;
  // a cancel ends the command without change. GUI thread only.
 public:
  // Makes `lineLayer` (null allowed) the active line of the along-line
  // commands. The pointer keeps the layer alive after it leaves the list.
  void setActiveLineLayer(std::shared_ptr<LayerLines> lineLayer);

 public slots:
  // --- Saving
  // The current layer saves itself to its own file (Layer::saveAs(), the
  // save dialog when it has none) / through the dialog "Export Layer As"
  // (Layer::saveAsk); layersChanged() when it answered true.
  void saveCurrentLayer();
  void saveCurrentLayerAs();
  // Exports every layer as a PLY file and writes a layer list (".mfl")
  // naming them: for the list <folder>/<stem>.mfl chosen in "Export all
  // layers As", layer i (from 1) goes to <folder>/<stem>/<stem>_layer<i>.ply
  // and, when written, its absolute path becomes a line of the list (LF).
  // With a world offset that is not zero, "Use world coordinates?" decides
  // whether the files hold world (Yes) or layer coordinates (No). A layer
  // that cannot be written logs ERROR "Saving layer: <file name>" and gets
  // no line. The list replaces an earlier one only when written whole;
  // otherwise ERROR "Saving <quoted list path>". When a file could not be
  // written, the first is told at the end in the warning box "Error
  // exporting layers" ("Can't write <file>: <reason>.").
  void saveAllLayerAs();

  // --- Selection. With selectOnAllVisibleLayers the first six act on every
  // visible layer in list order (selectLabeledPoints: the selectable ones),
  // else on the current layer when visible; the others on the current layer
  // alone.
  void selectAll();
  void selectNone();
  void invertSelection();
  void selectRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd viewProjectionMatrix,
                    Selection::SelectionMode mode);
  void deleteSelection();
  void selectLabeledPoints();
  // Visible selectable layer: the layer's operation; reduceSelectionToNoise
  // with the steepness limit 0.5, smoothSelection with the radius 5.
  void flattenSelection();
  void growSelection();
  void reduceSelectionToNoise();
  void reduceSelectionToBuildings();
  void smoothSelection();
  void addSingleTriangleFromSelection();
  // Visible geometry layer.
  void removeDuplicateVertices();
  // Selectable layer, hidden too.
  void currentLayerMeshToPoints();
  void flipNormalsOfSelectedTrianges();
  // The selection of the current layer moved or copied (Layer::moveSelectionTo,
  // copySelectionTo) into the next layer of the list (the first after the
  // last; nothing with fewer than two layers), or into a new empty editable
  // point layer "New layer" inserted right after the current one, which
  // stays current. Layers of any kind and visibility: the source's
  // operation decides.
  void moveSelectionToNextLayer();
  void copySelectionToNextLayer();
  void moveSelectionToNewLayer();
  void copySelectionToNewLayer();

  // --- Point-cloud and mesh filters: a form or a single number (0 to
  // 2147483647, 3 decimals), then the layer's operation.
  // Visible selectable layer.
  void reduceSelectionToMeanNoise3D();
  void reduceSelectionToMeanNoiseRatio3D();
  void medianNoiseRemoval();
  void triangulateSelectionPoisson();
  void gaussianSmoothSelection();
  void medianSmoothSelection();
  // Triangulates the selection at once, then asks "Clean edge triangles":
  // accepted, the selection is cleared and the boundary triangles cleaned
  // with the radius; cancelled, the new triangles stay as they are.
  void triangulateSelectionDelaunayXY();
  // Geometry or selectable layer, hidden too.
  void currentLayerSplitLargeTriangles();
  void smart3dSmoothing();
  void smart3dSmoothing2();
  void mergeCurrentLayerClosePoints();
  void offsetCurrentLayerTextureCoordinates();
  // Geometry layer with one normal per vertex (else WARN "Layer does not
  // have normals", no dialog), hidden too.
  void displayCurrentLayerNormals();
  void smoothCurrentLayerNormals();
  // Point-cloud layer, hidden too; the two smoothings ask "Use median
  // smoothing?" after the radius; the grid smoothing asks cell size, then
  // radius.
  void reduceCurrentLayerMeshNoise();
  void currentLayerQuickMeshSmooth();
  void currentLayerMeshSmooth();
  void smoothGridCurrentLayer();
  // A new current line layer "normals": per vertex of the current geometry
  // layer a two-point line from the vertex along its normal scaled to
  // `length` (a zero normal gives a line of length 0).
  void displayCurrentLayerNormals(double length);
  // A new current point layer "Grid" rebuilt from `source` gridded at
  // `cellSize` (LayerPointCloud::makeGridFromLayer); its result. False,
  // creating nothing, for a null source.
  bool makeGridFromLayer(const LayerPointCloud* source, double cellSize);

  // --- Layer transforms (geometry layer, hidden too) and jiggles of the
  // current batch's scene. The jiggles do nothing while a background
  // process runs.
  void jiggleFeaturePoints();
  void jiggleCameraPositions();
  void jiggleFeatureAndCameraPositions();
  void currentLayerScale();
  void currentLayerScale(double factor);
  // Asks x, y and z in turn (-2147483647 to 2147483647, 4 decimals); a
  // cancel at any of them moves nothing.
  void translateCurrentLayer();
  void translateCurrentLayer(Eigen::Vector3d delta);
  void translateCurrentLayerToOrigin();

  // --- Active line and ground reference.
  // The current layer becomes the active line when it is a line layer; any
  // other (or none) clears the active line.
  void setCurrentLayerAsActiveLineLayer();
  // Visible selectable layer; the width and radii along the active line
  // (null: the layer operations do nothing).
  void selectCurrentLayerAlongActiveLine();
  void smoothCurrentLayerAlongActiveLine();
  // The smoothed strip goes into a new current point layer "Smoothed road".
  void smoothCurrentLayerAlongActiveLine2();
  void reduceSelectionToMedianNoiseAlongActiveLine();
  // The current batch's ground reference layer becomes the current layer
  // when it is a geometry layer, else none.
  void setGroundReferenceLayer();

  // === Quality filters, several layers, geoid and frames, SRTM, GPS logs ====================
  // Commands that clean dense and tie points by their quality measures, that
  // work on several visible layers at once, choose the geoid model and
  // coordinate system, reach the current batch's SRTM ground model, and join
  // or pair the GPS logs of visible camera-cloud layers. Every question goes
  // through the prompt service with the command's fixed defaults; a cancel
  // ends the command without change. GUI thread only.
 public slots:
  // --- Tie points. The two removals act on the current batch's scene and do
  // nothing, silently, without a batch or while a background process is held.
  // The selections need a current LayerFeaturePoints (hidden too) and add to
  // its selection.
  void removeLowAngleFeatures();
  void removeViewsWithHighReprojectionError();
  void selectLowAngleFeatures();
  void selectFeaturesWithHighReprojectionError();
  void selectFeaturesWithLessThanNViews();
  // --- Dense points: the current layer (hidden too) must be a
  // LayerMvsPoints, else INFO "Requires a Mvs layer to perform this action"
  // and no question (selectLowAngleMvsPoints: silently). Each adds to the
  // layer's selection.
  void selectPointsWithLessThanNViews();
  void selectPointsWithMoreThanNBadViews();
  void selectPointsWithGoodBadViewRatio();
  void selectPointsWithLowCorrelation();
  void selectPointsWithLowDScale();
  void selectPointsWithLowAScale();
  void selectPointsWithLowAvgScale();
  void select2CameraPointsInNonGaps();
  void selectWorstMvsPoints();
  void selectLowAngleMvsPoints();

  // --- Several layers.
  // The first visible geometry layer in list order takes in every later
  // visible one (copyFrom; mergeGaps2D with the radius 2: only their points
  // in its two-dimensional gaps); the layers taken in leave the list, those
  // whose operation answered false stay.
  void mergeAllVisibleLayers();
  void mergeGaps2DAllVisibleLayers();
  // Exactly two visible selectable layers (else WARN "Requires 2 visible
  // point layers"): the first's selection grows by the points the second
  // does not confirm in height / by those the second matches in space.
  void reduceNoiseByCombiningVisibleLayers();
  void selectPointsThatMatchOtherVisibleLayer3d();
  // The volume by which a chosen top surface lies above a chosen bottom
  // surface (every geometry layer with a triangle set, hidden too); the box
  // "No enough surfaces" with fewer than two. The rasters of the
  // calculation go to a private temporary folder, never the working folder.
  void calcVolumeBetweenToSurfaces();

  // --- Geoid and coordinate frames.
  // The form "Set Geoid Model": the worldwide EGM96 grid or the New Zealand
  // grid from the bin folder's "geoids" folder becomes the program's geoid
  // model; a grid that does not load, and the Australian choice (no grid
  // exists), keep the current model.
  void setCurrentGeoidModel();
  // Logs "Geoid Height = " with the separation at a latitude and longitude
  // asked for (0 outside the model); asks for a model first when none is set.
  void getGeiodElipsoidSeparation();
  // The coordinate-system chooser; its only effect is its recent list.
  void setCurrentCRS();
  // The GPS log of the current camera-cloud layer into the local cartesian
  // frame around the world offset, and the layer rebuilt from it.
  void convertCurrentLayerToLocalCartesian();

  // --- SRTM ground model and ground reference, forwarded to the current
  // batch (false, or nothing, without one).
  bool loadSRTMGroundTile();
  bool loadSRTMGroundTileFit();
  bool createMatchingSRTMLayer();
  bool createMatchingGroundRefLayer();
  void setGroundReferenceLayer(std::shared_ptr<LayerSimpleGeometry> layer);

  // --- GPS logs of the visible camera-cloud layers.
  // Joins their GPS logs, in list order, into the new current layer "Merged
  // GPS layer"; false without any.
  bool mergeVisibleGPSLayers();
  // Exactly two visible camera-cloud layers with GPS logs, one with position
  // accuracies: the rough log's entries take the values of the accurate
  // entries up to 2 s after them (the last such partner wins), in the new
  // current layer "Combined GPS layer"; the pairs are drawn as red lines in
  // the layer "Matching GPS". False, with an ERROR line, otherwise.
  bool combineVisibleGPSLayers();

  // === Commands on the current batch ========================================================
  // Forwarders to the current batch's slots, the current layer as one of its
  // result layers, camera imports and scene exports, alignment and transforms
  // of a batch or a layer, texture projection and the label switch. The
  // commands that change a batch's scene or layers refuse (WARN "Another
  // background process is already running") while a processing step runs,
  // before asking anything. GUI thread only.
 public slots:
  // --- Forwarders. Without a current batch the first eighteen do nothing;
  // the last five log "Need a batch" at ERROR. The first three do nothing
  // while a background process is held; reTriangulateAllFeaturePoints and
  // clearScene refuse then.
  void bundleAdjustAsk();
  void alignSceneToNavigationLog();
  void alignSceneToGcp();
  void updateFeaturesDisplay();
  void recalcAllTiePoints();
  void recalcAllIntrinsics();
  void resetCamerasToLocationEstimate();
  void showAverageCameraToGroundDistance();
  // Batch::addGcpViewsFromSfmPoints.
  void matchSelectedSFMPointToGCP();
  // The batch's asking exports.
  void exportCameraPoses();
  void exportCameraIntrinsics();
  // The batch's result; false without a batch.
  bool initialiseFromEstimatedCameraPoses();
  void calcMatchingInfo();
  void removeBadViews();
  void removeInconsistentViews();
  void doStereoFromTwoCams();
  void calcAverageGpsHeightOffset();
  void calc3DGcpError();
  // The camera of the current photo (the batch ignores an index outside its
  // photos).
  void selectCurrentImageCamera();
  void exportDensePointCloudLayer();
  void exportGridMeshLayer();
  void reTriangulateAllFeaturePoints();
  void clearScene();

  // --- The current layer as a result layer of the current batch ("Need a
  // batch"; "Need a point cloud layer" / "Need a mesh layer" for another
  // kind, the final mesh also without triangles), then the project file
  // written; when it cannot be, the warning box "Error saving project" says
  // so (the choice stays in memory).
  void setCurrentLayerAsDensePointCloud();
  void setCurrentLayerAsGridPointCloud();
  void setCurrentLayerAsFinalMesh();
  // The batch's options written to a template file chosen in "Save template
  // file" (the templates folder made first, also when the dialog is then
  // cancelled); false without a batch, when cancelled or not written (then
  // after the warning box "Error saving template" naming the file).
  bool saveCurrentBatchAsTemplate();

  // --- Camera imports and scene exports: file dialogs, then the batch's
  // reader or writer. A cancelled dialog ends the command. The imports log
  // "Need a batch" without one; a file that cannot be read leaves the scene
  // as it was.
  void addPartialScene();
  void importCamerasFile();
  void importCamerasFromXML();
  // ERROR "Saving image list: <path>" when the list cannot be written.
  void exportImageList();
  void exportBundlerFile();

  // --- Alignment and transforms.
  // The current batch moved so that its structure-from-motion layer's
  // labelled points land on the equal labels of the current layer / the
  // current layer moved onto the equal labels of the other visible
  // selectable layers. Both need three pairs not on one line and a finite
  // fit; otherwise INFO "Need to have matching labels between the layers"
  // (the layer variant: "... between other visible the layers") and nothing
  // moves.
  void rotateCurrentBatchToAlignLabels();
  void rotateCurrentLayerToAlignToOtherVisibleLayerLabels();
  // The rotation of the main camera's view, turned a quarter about x, logged
  // as "Rotation: (x, y, z), degrees" and applied to the current geometry
  // layer / the current batch. Nothing without a camera or target.
  void rotateCurrentLayerToCameraView();
  void rotateCurrentBatchToCameraView();
  // The rotation dialog: an angle about x, y or z applied to the current
  // layer or the current batch.
  void openTransformDialog();
  // The forms "Scale scene" / "Translate scene", then Batch::applyTransform.
  void scaleCurrentBatch();
  void translateCurrentBatch();
  // The current selectable layer's labels (those on an existing vertex) as
  // control points of the current batch, at their world positions.
  void addLabelsToControlPoints();
  // The single selected vertex of the visible current selectable layer as a
  // control point named in "Grond Control Point Name".
  void makeGCPFromSelectedPoint();

  // --- Texture projection and scene maintenance.
  // The current geometry layer handed to the batch: rendered into every
  // camera's view / painted from the photos. "Need a batch" at ERROR,
  // "projectTexturesToMesh Requires a mesh layer to be selected" at INFO.
  void projectMeshOnToCameraViews();
  void projectPhotosToMesh();
  // Every point of the active line layer outside the current geometry
  // layer's x-y box removed; WARN "Need an active line layer, and current
  // layer" without either.
  void removeActiveLinePointsNotInCurrentLayer();
  // INFO "showLabelsUpdated: 1/0"; bit 1 (value 2) of the main camera's
  // cull mask set or cleared, the other bits kept.
  void showLabelsUpdated(bool visible);

  // --- Layer menu.
  // The current point-cloud layer resampled to a grid at the cell size
  // asked in the grid dialog (no batch); false for another kind of layer
  // (no dialog) and when cancelled.
  bool makeGridFromCurrentLayer();

 private slots:
  // The status-bar halves of showStatusBarProgress and clearStatusBarMessage,
  // run on the GUI thread.
  void showStatusBarText(QString text);
  void clearStatusBarText();

 private:
  void readUserSettings();
  void buildSceneRoots();

  BackgroundProcessHolder processHolder_;
  std::unique_ptr<ResultLayersHost> resultLayersHost_;
  // A close of the main window or a Close All waits for the step calls to
  // end (closeWhenStepCallsEnd, closeAllWhenStepCallsEnd); a queued attempt
  // to carry it out is pending.
  bool closeDue_ = false;
  bool closeAllDue_ = false;
  bool closeAttemptQueued_ = false;
  // Queues the attempt (once) and, when it runs while no step call runs and
  // no process is held, closes the window if that is due, else closes all if
  // that is due.
  void queueCloseAttempt();
  void attemptDueClose();

  // === Layer list, file dispatch, batches: private ======================================
  // After a removal: with neither batches nor layers left, the world offset
  // unset, no batch or photo current, batchesChanged() and the view
  // re-centred.
  void resetEmptyScene();
  // The layers of a lines file, a layer list; see openFile.
  bool openLinesFile(const BPath& path, bool mivuLines, bool calcGlobalOffset);
  bool openLayerList(const BPath& path);
  // Picking: whether a layer is picked as a mesh (a geometry layer with
  // triangles); the ray pick of such a layer; one pass over the first
  // `layerCount` listed layers.
  static bool isMeshLayer(const Layer& layer);
  bool pickMesh(const Layer& layer, osgViewer::View* view, const osg::Vec2& position, osg::Vec3& outputPoint);
  bool pickLayers(size_t layerCount, osgViewer::View* view, const osg::Vec2& position, osg::Vec3& outputPoint,
                  float closenessSquared, float& bestDepth);

  // The layer menu: what the last build put into it (released by the next
  // build) and the callers of the layer slots, one per slot name.
  std::vector<QPointer<QObject>> layerMenuEntries_;
  std::map<std::string, QObject*> layerSlotCallers_;
  // Guards the world offset, which worker threads read.
  mutable std::mutex globalOffsetMutex_;
  // The layer lists being read, outermost first (a list naming one of them
  // again is skipped).
  std::vector<BPath> layerListsBeingOpened_;
  // The controller as the lower libraries' hosts see it (layers, point
  // clouds, scene, batch); registered while the controller lives. Declared
  // last: made after every other member, withdrawn before any goes.
  std::shared_ptr<void> hosts_ = registerControllerHosts(*this);
};

// The controller, constructed by the first call (on the GUI thread) and
// destroyed at program exit. A construction that throws leaves no
// controller behind: the next call tries again.
Globals* getGlobals();

// Destroys the controller, so that the next getGlobals() builds a fresh one
// (for instance after a test changed the user settings). Tests only.
void resetGlobalsForTests();

// The background pool's thread count: the hardware thread count, 4 when the
// system reports none.
size_t getThreadPoolSize();

// callSlotInMainThreadBlocking with up to ten arguments (Q_ARG) passed
// through; its WARN names "invokeMethodMainThreadBlocking".
void invokeMethodMainThreadBlocking(QObject* object, const char* member,
                                    QGenericArgument val0 = QGenericArgument(nullptr),
                                    QGenericArgument val1 = QGenericArgument(),
                                    QGenericArgument val2 = QGenericArgument(),
                                    QGenericArgument val3 = QGenericArgument(),
                                    QGenericArgument val4 = QGenericArgument(),
                                    QGenericArgument val5 = QGenericArgument(),
                                    QGenericArgument val6 = QGenericArgument(),
                                    QGenericArgument val7 = QGenericArgument(),
                                    QGenericArgument val8 = QGenericArgument(),
                                    QGenericArgument val9 = QGenericArgument());

// "<done>/<total>" in the main window's status bar until replaced or
// cleared; returns when shown. Nothing without a main window. Any thread.
void showStatusBarProgress(int done, int total);
// Clears the status bar's message; nothing without a main window. Any thread.
void clearStatusBarMessage();

// The folder of the settings templates: "SettingsTemplates" in the user's
// application data folder. Not created here.
BPath getSettingsTemplatesFolder();

// Makes `path` the program's log file through the main window; nothing
// without one. GUI thread.
void setCurrentLogFile(const BPath& path);
