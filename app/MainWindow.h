#pragma once
// The program's one top-level window: the docks around the 3D view, the
// central tabs with the viewer and the photo view, the log view, the status
// bar with the selection label and the progress bar, the logo tool bar and
// the hidden "Current Task" dock of the workflow side bar.
//
// The window is the program's log sink: the constructor registers it first
// (before anything else can log) and attaches it to the controller as
// Globals::mainWindow; the destructor withdraws both before the window's
// members go, so later log lines and controller calls find no window.
//
// GUI thread only, except log(), which any thread may call.

#include "controller/MainWindowHost.h"
#include "core/BPath.h"
#include "core/MetaTypes.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <osg/Vec3d>
#include <osg/ref_ptr>
#include <osgViewer/ViewerBase>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MyPlainTextEdit;
class QAction;
class QActionGroup;
class QDockWidget;
class QFile;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QStandardItemModel;
class QTabWidget;
class QTextStream;
class QToolBar;
class QTreeView;
class ToolBase;
class TreeView;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMouseEvent;
class ViewerWidget;
class LogSink;
class Batch;
class QUrl;
namespace osg {
class LightSource;
class Node;
}  // namespace osg
namespace osgGA {
class CameraManipulator;
}

Q_DECLARE_METATYPE(osg::Vec3d)

class MainWindow : public QMainWindow, public MainWindowHost {
  Q_OBJECT

 public:
  // `threadingModel` goes to the viewer (the program passes single-threaded).
  explicit MainWindow(osgViewer::ViewerBase::ThreadingModel threadingModel = osgViewer::ViewerBase::SingleThreaded);
  ~MainWindow() override;

  // --- Log sink ---------------------------------------------------------------------
  // "<level name> - <message>": written (and flushed) to the log file when
  // there is one and queued for the log view. On the GUI thread the view is
  // updated and repainted at once; from any other thread an updateLog() call
  // is posted. Any thread.
  void log(const QString& message, int level);

  // --- Viewer -----------------------------------------------------------------------
  // Installs `manipulator` on the view, carrying over the pose of the one
  // installed (centre, distance, trackball size and rotation between orbit
  // manipulators; the camera matrix in every case). Orbit manipulators may
  // come as close as 1e-10 to their centre.
  void setManipulator(osg::ref_ptr<osgGA::CameraManipulator> manipulator);
  // An orbit manipulator's wheel zooms in on scrolling up unless "Reverse
  // Mouse Wheel Zoom" is set (the factor's sign); other manipulators keep
  // theirs.
  void applyWheelZoomDirection();
  // Deactivates and removes the active tool, then puts `tool` first among
  // the view's event handlers.
  void setTool(osg::ref_ptr<ToolBase> tool);
  // Creates the status-bar progress bar ("%v/%m") when there is none.
  void ensureProgressBar();

  // --- MainWindowHost -----------------------------------------------------------------
  QMainWindow* mainWindowWidget() override { return this; }
  QMenu* getLayerMenu() const override { return layerMenu; }
  // Rebuilds "Open recent" (newest first, then "Clear list"); nothing while
  // the menu does not exist.
  void updateRecentFilesMenu() override;

  // --- Members ----------------------------------------------------------------------
  ViewerWidget* viewerWidget = nullptr;
  QMenuBar* mainMenuBar = nullptr;
  QMenu* processingMenu = nullptr;
  QMenu* recentFilesMenu = nullptr;
  QMenu* layerMenu = nullptr;
  QActionGroup* cameraGroup = nullptr;
  QAction* orbitFixedUpAction = nullptr;
  QAction* orbitFreeAction = nullptr;
  QAction* firstPersonAction = nullptr;
  QActionGroup* toolGroup = nullptr;
  QAction* movementToolAction = nullptr;
  QAction* selectionToolAction = nullptr;
  QAction* linesToolAction = nullptr;
  QAction* measureToolAction = nullptr;
  QAction* labelToolAction = nullptr;
  QAction* transformToolAction = nullptr;
  QAction* cutToolAction = nullptr;
  // "Sfm Color", "Sfm Error", "Sfm Scale", "Sfm view count": items 0 to 3
  // of the group that follows Globals::sfmColorMode.
  class MyActionGroup* sfmColorGroup = nullptr;
  QAction* sfmColorAction = nullptr;
  QAction* sfmErrorAction = nullptr;
  QAction* sfmScaleAction = nullptr;
  QAction* sfmViewCountAction = nullptr;
  QStandardItemModel* layerModel = nullptr;
  TreeView* layerView = nullptr;
  QStandardItemModel* batchModel = nullptr;
  TreeView* batchView = nullptr;
  QTabWidget* tabWidget = nullptr;
  QWidget* imageView = nullptr;  // the registered photo view; null without one
  QLabel* thumbnailLabel = nullptr;
  QDockWidget* projectsDock = nullptr;
  QDockWidget* filesDock = nullptr;
  QDockWidget* thumbnailDock = nullptr;
  QDockWidget* featureViewDock = nullptr;
  QDockWidget* logDock = nullptr;
  MyPlainTextEdit* logView = nullptr;
  QDockWidget* sideBarDock = nullptr;
  std::shared_ptr<QWidget> sideBar;
  int sideBarState = 0;
  // The batch that was current when the side bar was last set: the side
  // bar follows the controller's current batch (followCurrentBatch).
  std::weak_ptr<Batch> sideBarBatch;
  QLabel* selectionLabel = nullptr;
  QToolBar* logoToolBar = nullptr;
  QProgressBar* progressBar = nullptr;
  std::unique_ptr<QMenu> layerContextMenu;
  QWidget* cameraWindow = nullptr;  // the registered camera editing window, once opened
  osg::ref_ptr<ToolBase> currentTool;
  // "Pause/Cancel processing": enabled by updateProcessingMenu.
  QAction* cancelProcessingAction = nullptr;
  // The floating "Control Points" dock and the registered window in it,
  // created by the first showControlPointsWindow.
  QDockWidget* controlPointsDock = nullptr;
  QWidget* controlPointsWindow = nullptr;
  // The live view, created by the first createLiveView with a registered
  // model: the model of the batch current then, its map ("Live" tab), the
  // hidden "Gps Info" dock with the GPS bar and the "Footprint Layers" dock
  // with its list.
  QObject* liveViewModel = nullptr;
  QWidget* liveViewWidget = nullptr;
  QDockWidget* gpsInfoDock = nullptr;
  QWidget* gpsBar = nullptr;
  QDockWidget* footprintDock = nullptr;
  class CheckListView* footprintList = nullptr;

 signals:
  void layerClicked(int row);
  void layerDoubleClicked(int row);  // connected for compatibility; never raised
  void currentCameraChanged(QModelIndex index);  // never raised by the window
  void featureIndexChanged(int index);

 public slots:
  // Moves the pending log lines into the log view (nothing before it exists).
  void updateLog();
  // Closes the log file and appends to `path` from now on; true when it is open.
  // Otherwise lines go only to the view from now on.
  bool setCurrentLogFile(BPath path) override;

  // value < maximum: the progress bar shows value/maximum; otherwise it is
  // removed.
  void progressBarUpdater(int value, int maximum);
  // Runs the preferences dialog modally.
  void preferences();
  // Returns the 3D view to its home position.
  void recenter() override;

  // Clears the side bar, then shows the registered side bar of `state` (when
  // it needs a batch, only while there is a current batch); the dock is
  // visible exactly while it holds one.
  void setSideBarState(int state) override;
  // Opens the registered camera editing window of the current batch, or
  // shows and resets the one already open.
  void showCameraInfoView() override;
  // Builds the live view of the current batch; a second call opens one more
  // map window on the same model. "Must open a batch" without a batch.
  void createLiveView() override;

  // --- Processing commands (MainWindowProcessing.cpp)
  // Each starts its step on the current batch and returns when it has
  // ended; without a batch: WARN "No batch selected" and nothing else.
  bool doFeatureDetection();  // false also when the photo check refuses
  void doFeatureMatching();
  void doStructureFromMotion();           // clears both run-time flags first
  void doStructureFromMotionSelection();  // sets "selected photos only"
  void doStructureFromMotionAdjacent();   // sets "adjacent photos only"
  void doStructureFromMotion2();
  void undistortImages();
  void undistortImagesAndDoDensePointCloud();
  void doDensePointCloud();
  void doDenseToGrid();
  void doGridToSmoothMesh();
  void doOrthos();
  void doCombineOrthos();
  // Combined orthophotos over every open batch (needs no current batch).
  bool generateCombinedBatchOrthos();
  // The current batch's 3D mesh; silently nothing without a batch.
  void generate3DMesh();
  // Asks the held background process to cancel; nothing when none runs.
  void cancelBackgroundProcessing();
  // "Pause/Cancel processing" is enabled exactly while a batch is current
  // and a background process is held.
  void updateProcessingMenu();

  // --- Workflow (MainWindowSideBars.cpp)
  void gotoStartingSidebar();
  void gotoCheckSfmSidebar();
  void gotoGcpSidebar();
  void gotoMvsSidebar();
  // The batch options dialog, then feature detection, matching and (when
  // not done yet) structure from motion, then the check side bar. Copies
  // the photos first when the batch asks for it ("Error copying files").
  // A copy or step that fails leaves the side bar in the state it had when
  // the command was given.
  void startProcessing();
  // As startProcessing without the photo check and copy, with structure
  // from motion run again.
  void resumeProcessing();

  // --- Scene and control-point commands (MainWindowSceneCommands.cpp)
  // Forwarders to the current batch; silently nothing without one.
  void saveCurrentGcpViews();
  void alignGcpHeight();
  void alignGcp3D();
  void bundleAdjustUsingGcp();
  void saveCurrentScene();
  void saveCurrentSceneAsk();
  void revertCurrentScene();
  void showReprojectionError();
  void pushPullFocalLength();
  void pushPullCameraHeight();
  void pushPullGPSHeight();
  void fixedFocalLengthBundleAdjust();
  void saveBatchChanges();
  // Shows the photo of the current control-point observation (when its
  // index is a photo of the batch) and centres the photo view on it.
  void showCurrentGcpViewValue();
  // Opens the registered control-point window of the current batch in a
  // floating dock, or resets and shows the one already open; without a
  // current batch only the WARN "Must have a project to open control points
  // window".
  void showControlPointsWindow();
  // "Select Transform File", applied to the current batch's scene.
  void applyTransformFile();
  // Shows the current batch's images folder in the desktop's file manager.
  void gotoImagesFolder();
  bool importGps();  // always false
  // Logs the main camera's view matrix and its turn onto the +Y axis, and
  // puts the view there.
  void rotateCameraToPositiveYAxis();
  // Schedules a repaint of the 3D view.
  void update();
  // The registered "ModifyGlobalOffsetDialog".
  void modifyGlobalOffset();
  // Hides the projects, files and thumbnail docks and shows "Gps Info".
  void hideMainSideBars();

  // --- Live-flight commands (MainWindowLive.cpp); nothing without a live view
  void setGpsStartupCommandsFile();
  void sendNmeaMessage();
  void enableBin95Message();
  void liveOpenKml();
  void liveViewSaveAll();
  void newFootprintLayer();
  void recenterLiveView();
  void recenterLiveViewOnLastFootprint();
  void showLastFootprintsChange(bool on);
  void showUnconfirmedFootprintsChange(bool on);
  void showLiveLabels(bool on);

  // --- Export and remote processing (MainWindowExport.cpp)
  // "Max texture size", then the current batch's textured summary mesh.
  void exportObj();
  // Lends this machine to the dense step of a project another machine
  // processes: a worker runs the free parts of its dense work folder, a
  // modal progress can cancel between parts.
  void remoteDensePointCloudHelper();

  // --- Layer and batch panels
  // Rebuild the panels from the controller's lists (MainWindowPanels.cpp).
  // Layer rows: the display name ("[name]" for a placeholder, "(D) ",
  // "(G) ", "(M) " for each batch that tags the file, the later batch
  // outermost), its visibility box and the file name as tool tip; under
  // each, its display items with their boxes. Batch rows:
  // "<folder> (<estimated>/<photos> photos)", with one row per photo
  // ("<file> (<observations>: <mean error>)" for an estimated camera).
  void updateLayerModel();
  void updateBatchModel();
  // A layer row makes its layer current (display item -1); a display-item
  // row makes its layer current and remembers the item, keeping the row
  // current.
  void clickLayerItem(QModelIndex index);
  void doubleClickLayerItem(QModelIndex index);
  // A changed box: a layer row shows or hides its layer, a display-item row
  // its item.
  void updateLayerIndexData(QModelIndex index);
  // The context menu of a layer row (the panel's own entries, then the
  // layer's) or of a display-item row (the layer's entries; no menu when
  // there are none).
  void onLayersRightClick(QMouseEvent* event);
  // A batch row makes its batch current with no photo, a photo row the
  // photo of its batch.
  void imageItemChanged(QModelIndex index);
  // The batch panel follows the current photo (-1: the batch row).
  void updateRow(int row);
  // The current photo's thumbnail: its file in the thumbnails folder, else
  // the one embedded in its EXIF data, else none.
  void updateThumbnail();
  void updateSelectionLabel();
  void tabChanged(int index);
  void updateImageTab();
  // Row `row` of the layer panel becomes current (-1: none).
  void updateCurrentLayerDisplay(int row);

  // --- File commands (MainWindowFiles.cpp)
  // "New Batch": the registered NewBatchDialog, then the new batch with
  // its project-start side bar and camera window.
  void newBatchFile();
  // "Select Batch File" from the project base folder; re-centres.
  void openBatchFile();
  // "Save Config Parameters As"; INFO "No batch selected" without a batch.
  void saveBatchFileAs();
  // "Open Layer": the first layer re-centres the view; the new last layer
  // becomes current.
  void openFile();
  // Opens the recent file that the action names (null: nothing).
  void openRecent(QAction* action);
  // Closes every batch and layer (the controller asks about changes); once
  // everything closed, re-centres and removes the side bar. Cancelled or
  // stopped by a save that failed, the window stays as it was. While a step
  // runs nothing closes yet: the step is cancelled and the controller
  // closes all once it has ended and returned
  // (Globals::closeAllWhenStepCallsEnd).
  void closeAll();
  // Opens the current batch's project file in the desktop's editor, after
  // the note that changes need the batch reopened.
  void editBatchSettings();
  // The registered BatchOptionsDialog on the current batch; accepted, the
  // project file and the scene are saved.
  void editBatchOptions();

  // "Orbit camera (Fixed up)", "Orbit camera (Free)", "First person".
  void changeManipulator(QAction* action);
  // The orbit centre moves to `point` (orbit manipulators only).
  void centerOnPoint(osg::Vec3d point);
  // A fresh tool of the action's kind ("Movement": the plain tool).
  void changeTool(QAction* action);

  // --- GPS and photo utilities (MainWindowConversions.cpp)
  // None needs a batch. Dialogs go through the prompt service; cancelling a
  // file or folder choice ends the command.
  // The photos' EXIF GPS as a CSV table (header "Filename, latitude,
  // longitude, Elevation(m), UtcTime"). False, with an ERROR line, when no
  // photo has GPS or the file cannot be written. The frame name has no
  // effect: the table holds geodetic values only.
  bool extractGPS(std::vector<BPath> photos, BPath output, std::string frameName);
  bool extractGPS(std::vector<BPath> photos, BPath output);
  // Photos from the last folder, then the table beside the first one.
  void extractGPS();
  // The photos' EXIF GPS as a navigation log in a new current "GPS layer"
  // (asking for the frame); the first data fixes the world offset.
  void importGPSfromExif();
  // Logs each photo's quoted path and EXIF time stamp, and from the second
  // on the "diff: " from the previous one.
  void extractTimeStamps();
  // For each direct sub-folder of the chosen base folder, its .jpg/.jpeg
  // photos' table as "<sub-folder>.navcsv" beside it (one frame question).
  void batchExtractGPS();
  // One raw GPS receiver log to a navigation log, with the base accuracy
  // when given.
  void convertRawLogFile();
  // Several raw logs, each to "<log>.navcsv" beside it, with one accuracy
  // and one frame for all.
  void batchConvertRawLogFiles();
  void convertFromMicroPilotFile();
  // Copies each ".line" file of a folder to the same name with ".xyz",
  // replacing an existing one; a failed copy is logged and the rest go on.
  void convertLineFilesToXyz();
  // The flight-planning calculator, modal on the window.
  void overlapCalculator();

  // --- Help (HelpTexts.cpp, AboutBox.cpp): modal boxes on the window.
  void basic_help();
  void tutorial();
  void about();

 protected:
  // While a step runs (its process is held, or its code has not returned:
  // core/StepCall.h) the window stays open: the step is cancelled and the
  // controller closes the window once it has ended and returned
  // (Globals::closeWhenStepCallsEnd). Otherwise the window closes when the
  // controller closed everything; a close refused there (Cancel at the save
  // question, a save that failed) is forgotten, also one asked during a step
  // (Globals::quitRequested is cleared), so a later step does not close the
  // window.
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  // Opens every dropped local file in order; when one opened, as openFile.
  void dropEvent(QDropEvent* event) override;

 private:
  // After files were opened: the first layer re-centres the view, and the
  // last layer becomes current.
  void showOpenedLayers();
  // Whether a step runs (its process is held, or its code has not
  // returned: core/StepCall.h); a held process is cancelled after INFO
  // "Have to cancel background process first".
  bool cancelRunningStep();
  void createDocks();
  void createCentralTabs(osgViewer::ViewerBase::ThreadingModel threadingModel);
  // The menu bar with its ten menus, the File, Edit, View and Tools tool
  // bars, the camera, tool and SfM colouring groups and the setting
  // switches (MainWindowMenus.cpp); installs the first camera manipulator
  // and the movement tool.
  void createActions();
  void createFileMenu();
  void createBatchMenu();
  void createEditMenu();
  void createViewMenu();
  void createProcessingMenu();
  void createToolsMenu();
  QMenu* createAdvancedMenu();
  void createLiveMenu();
  void createHelpMenu();
  void createLogoToolBar();
  void createStatusBar();
  // Releases the side bar and leaves the dock without content.
  void clearSideBar(int state);
  // When the current batch is no longer the one the side bar was set for
  // (another project chosen in Projects): that batch's stage, as on
  // opening it (none for a live-flight project or without a batch). While
  // a step runs the side bar is the step's, which switches it at its end.
  void followCurrentBatch();
  // The common frame of the step slots: `step` on the current batch, held
  // and as a step call (core/StepCall.h) until it returns, or WARN "No batch
  // selected" (false).
  bool runStepOnCurrentBatch(const std::function<bool(Batch&)>& step);
  // The batch options dialog, the saves and the first three steps of
  // startProcessing (`restart`: resumeProcessing).
  void runWorkflowStart(bool restart);

  // The log: the mutex guards the pending lines, the file and its stream.
  std::mutex logMutex_;
  QStringList pendingLogLines_;
  std::shared_ptr<QFile> logFile_;
  std::shared_ptr<QTextStream> logStream_;
  // What logMessage reaches while the window lives, and what it reached
  // before (given back when the window goes).
  std::shared_ptr<class MainWindowLogSink> logSink_;
  std::shared_ptr<LogSink> previousLogSink_;
  QActionGroup* recentFilesGroup_ = nullptr;
  // The scene light and the unscaled axis, which the window hangs under the
  // controller's root group while it lives.
  osg::ref_ptr<osg::LightSource> lightSource_;
  osg::ref_ptr<osg::Node> axisNode_;
};

// How "Edit Batch Settings" opens the project file: the desktop's handler
// for the file (QDesktopServices::openUrl). Tests replace it.
std::function<bool(const QUrl&)>& projectFileOpener();

// Writes the batch's project file, then (when `withScene`) its scene; at the
// first that cannot be written, the warning box "Error saving project"
// names the file (the writers have logged why) and the result is false.
bool saveProjectAndSceneOrWarn(Batch& batch, bool withScene);


// The matcher and the pauses the remote dense helper's runner uses (the
// program's own by default). Tests replace them.
struct MvsRunnerSettings;
MvsRunnerSettings& remoteDenseRunnerSettings();
