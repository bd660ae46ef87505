/*
 * Builds the main window and routes log lines into it. The constructor installs the window as log
 * sink, attaches it to the controller and hangs a light and the axis under the root group. It then
 * creates docks, central tabs, actions, the logo tool bar and the status bar, in that order. Lines
 * from any thread pass through MainWindowLogSink into log(), which writes the file and queues
 * lines under logMutex_. updateLog() then moves the queued lines into the view on the GUI thread.
 * Menu actions replace the view's camera manipulator or its active tool. The destructor withdraws
 * the registrations before any member goes.
 */
#include "app/MainWindow.h"

#include "app/MivuOrbitManipulator.h"
#include "app/MyPlainTextEdit.h"
#include "app/PreferencesDialog.h"
#include "app/ShellExtensions.h"
#include "app/ToolBase.h"
#include "app/Tools.h"
#include "app/TreeView.h"
#include "app/ViewerWidget.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/StringConversions.h"
#include "core/widgets/ActionFactory.h"
#include "layers/LayerAxis.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTextStream>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <osg/Light>
#include <osg/LightSource>
#include <osgGA/FirstPersonManipulator>
#include <osgGA/OrbitManipulator>

#include <atomic>
#include <cmath>

// What logMessage reaches while the window lives. Worker threads log through
// it under a lock that the window's destructor also takes to detach it, so
// that no line is inside the window while it goes; the GUI thread, which is
// the one that destroys the window, needs no lock.
class MainWindowLogSink : public LogSink {
 public:
  // window_ is atomic, so the unlocked read on the GUI thread and the locked clear in detach() are
  // not a data race.
  explicit MainWindowLogSink(MainWindow* window) : window_(window) {}

  void log(const QString& message, int level) override {
    if (QThread::currentThread() == guiThread_) {
      if (MainWindow* window = window_.load()) window->log(message, level);
      return;
    }
    // Other threads re-read the pointer under the lock. A thread that got past this point before
    // detach() finishes its call into the window before detach() can clear the pointer. A thread
    // arriving later finds null.
    std::lock_guard<std::mutex> lock(detachMutex_);
    if (MainWindow* window = window_.load()) window->log(message, level);
  }

  void detach() {
    std::lock_guard<std::mutex> lock(detachMutex_);
    window_ = nullptr;
  }

 private:
  std::atomic<MainWindow*> window_;
  // Captured when the sink is made in the window's constructor. That thread counts as the GUI
  // thread for the sink's whole life.
  QThread* const guiThread_ = QThread::currentThread();
  std::mutex detachMutex_;
};

namespace {

// Connects `signal` of `sender` to the slot `slotSignature` of `receiver`
// when the receiver has that slot (the registered widgets of other
// libraries); nothing otherwise.
template <class Signal>
void connectIfSlot(const QObject* sender, Signal signal, QObject* receiver, const char* slotSignature) {
  if (!receiver) return;
  // The slot is looked up by its normalised signature. A receiver without the slot gives index -1,
  // and then no connection is attempted.
  const int index = receiver->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slotSignature));
  if (index < 0) return;
  const QMetaMethod slot = receiver->metaObject()->method(index);
  QObject::connect(sender, QMetaMethod::fromSignal(signal), receiver, slot);
}

QDockWidget* makeDock(const QString& title, QMainWindow* window, Qt::DockWidgetAreas areas) {
  // The window parents the dock and so deletes it. The dock is not placed in any area here, so
  // each caller picks its area with addDockWidget.
  auto* dock = new QDockWidget(title, window);
  dock->setAllowedAreas(areas);
  return dock;
}

}  // namespace

MainWindow::MainWindow(osgViewer::ViewerBase::ThreadingModel threadingModel)
    : QMainWindow(nullptr, Qt::WindowFlags()) {
  // The log sink first, so that every line from here on reaches the window.
  logSink_ = std::make_shared<MainWindowLogSink>(this);
  // The previous sink must be read before setLogSink replaces it, so the destructor can give it
  // back.
  previousLogSink_ = logSink();
  setLogSink(logSink_);

  // Registering the name at run time lets osg::Vec3d values travel through queued signal
  // connections.
  qRegisterMetaType<osg::Vec3d>("osg::Vec3d");
  layerContextMenu = std::make_unique<QMenu>();
  Globals* globals = getGlobals();
  // The destructor clears this pointer only while it still names this window.
  globals->mainWindow = this;
  setWindowTitle(QStringLiteral("Pelimbra (Version 3.11)"));
  setAcceptDrops(true);

  // Full ambient light and no diffuse or specular part.
  osg::ref_ptr<osg::Light> light = new osg::Light;
  light->setAmbient(osg::Vec4(1, 1, 1, 1));
  light->setDiffuse(osg::Vec4(0, 0, 0, 0));
  light->setSpecular(osg::Vec4(0, 0, 0, 0));
  lightSource_ = new osg::LightSource;
  lightSource_->setLight(light.get());
  // lightSource_ keeps a reference to the node, so the destructor can remove that same node from
  // the root.
  globals->rootGroup->addChild(lightSource_.get());
  // The axis hangs a second time straight under the root, at its own size
  // beside the hundredfold one.
  if (globals->axisLayer && globals->axisLayer->getNode()) {
    // axisNode_ stays null when the axis layer or its node is missing, and the destructor checks
    // for that.
    axisNode_ = globals->axisLayer->getNode();
    globals->rootGroup->addChild(axisNode_.get());
  }

  // The order matters. createDocks makes logView and sideBarDock, which updateLog and clearSideBar
  // use. createActions installs the first manipulator and tool on viewerWidget, which
  // createCentralTabs makes.
  createDocks();
  createCentralTabs(threadingModel);
  createActions();
  createLogoToolBar();
  createStatusBar();
  // State 0 starts the window with the side-bar dock empty and hidden.
  clearSideBar(0);
}

MainWindow::~MainWindow() {
  // Nothing reaches the window from here on: no log line, no controller
  // call.
  logSink_->detach();
  // The earlier sink is restored only while this window's sink is still the installed one. A sink
  // that replaced it in the meantime stays in place.
  if (logSink() == logSink_) setLogSink(previousLogSink_);
  Globals* globals = getGlobals();
  MainWindowHost* attached = this;
  // compare_exchange_strong leaves the controller's pointer alone when another host was attached
  // since. The expected value has to be a MainWindowHost* because that is the type the atomic
  // holds.
  globals->mainWindow.compare_exchange_strong(attached, nullptr);

  {
    std::lock_guard<std::mutex> lock(logMutex_);
    // The stream is reset before the file because it writes through a pointer to logFile_.
    logStream_.reset();
    logFile_.reset();
    pendingLogLines_.clear();
  }
  sideBar.reset();
  // This only drops the window's reference to the tool. The tool is neither deactivated nor
  // removed from the view's event handlers here.
  currentTool = nullptr;

  // Takes the light and axis nodes the constructor added out of the controller's root group.
  globals->rootGroup->removeChild(lightSource_.get());
  if (axisNode_) globals->rootGroup->removeChild(axisNode_.get());
}

// --- Construction ----------------------------------------------------------------------

void MainWindow::createDocks() {
  const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
  projectsDock = makeDock(tr("Projects"), this, sides);
  filesDock = makeDock(tr("Files"), this, sides);
  thumbnailDock = makeDock(tr("Thumbnail"), this, sides);

  featureViewDock = makeDock(tr("Feature View"), this, sides);
  // The dock stays empty when no factory is registered or the factory returns null.
  if (shellExtensions().createFeatureView)
    if (QWidget* featureView = shellExtensions().createFeatureView(this)) {
      featureViewDock->setWidget(featureView);
      // featureIndexChanged reaches the feature view only when the view has the slot
      // updateToFeature(int).
      connectIfSlot(this, &MainWindow::featureIndexChanged, featureView, "updateToFeature(int)");
    }
  addDockWidget(Qt::RightDockWidgetArea, featureViewDock);
  // The dock is placed in the right area first, so it has a place when docked again. It is then
  // floated and hidden until asked for.
  featureViewDock->setFloating(true);
  featureViewDock->hide();

  logDock = makeDock(tr("Log"), this, Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);

  // The window parents both models. Each tree view shows one model: batches in Projects and layers
  // in Files.
  layerModel = new QStandardItemModel(this);
  batchModel = new QStandardItemModel(this);
  batchView = new TreeView(this);
  batchView->setModel(batchModel);
  projectsDock->setWidget(batchView);
  addDockWidget(Qt::RightDockWidgetArea, projectsDock);
  layerView = new TreeView(this);
  layerView->setModel(layerModel);
  filesDock->setWidget(layerView);
  addDockWidget(Qt::RightDockWidgetArea, filesDock);

  auto* thumbnail = new QWidget(this);
  auto* thumbnailLayout = new QVBoxLayout(thumbnail);
  thumbnailLabel = new QLabel(thumbnail);
  thumbnailLayout->addWidget(thumbnailLabel);
  thumbnailDock->setWidget(thumbnail);
  addDockWidget(Qt::RightDockWidgetArea, thumbnailDock);
  // Slots of one signal run in connection order. On a camera change, updateThumbnail runs first,
  // then followCurrentBatch, then the photo view and updateRow connected in createCentralTabs.
  connect(getGlobals(), &Globals::currentCameraChanged, this, &MainWindow::updateThumbnail);
  // Emitted also when another batch became current.
  connect(getGlobals(), &Globals::currentCameraChanged, this, &MainWindow::followCurrentBatch);

  logView = new MyPlainTextEdit(QStringLiteral("Log"), this);
  logView->setReadOnly(true);
  logDock->setWidget(logView);
  addDockWidget(Qt::BottomDockWidgetArea, logDock);
  updateLog();  // the lines logged since the sink was registered

  sideBarDock = makeDock(tr("Current Task"), this, sides);
  addDockWidget(Qt::LeftDockWidgetArea, sideBarDock);

  // Giving the corners to the side areas makes the left and right docks run the full height. The
  // bottom log dock then spans only the space between them.
  setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
  setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
  setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
  setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
}

void MainWindow::createCentralTabs(osgViewer::ViewerBase::ThreadingModel threadingModel) {
  tabWidget = new QTabWidget(this);
  viewerWidget = new ViewerWidget(this, threadingModel);
  // Scene is tab 0 and Images is tab 1; these are the indices tabChanged receives.
  tabWidget->addTab(viewerWidget, QIcon(), tr("Scene"));

  auto* photoPage = new QWidget(this);
  auto* photoLayout = new QVBoxLayout(photoPage);
  photoLayout->setSpacing(0);
  photoLayout->setContentsMargins(0, 0, 0, 0);
  // Without a registered factory imageView stays null. The Images tab is then an empty page, and
  // the connectIfSlot calls on imageView below do nothing.
  if (shellExtensions().createImageView) imageView = shellExtensions().createImageView(this);
  if (imageView) {
    imageView->setBackgroundRole(QPalette::Dark);
    photoLayout->addWidget(imageView);
  }
  tabWidget->addTab(photoPage, QIcon(), tr("Images"));

  // The controller's signals reach their slots in connection order: the
  // current photo updates the thumbnail, the photo view, then the batch
  // panel's row.
  Globals* globals = getGlobals();
  connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabChanged);
  connectIfSlot(globals, &Globals::currentCameraChanged, imageView, "updateAll()");
  connect(globals, &Globals::currentCameraChanged, this, &MainWindow::updateRow);
  setCentralWidget(tabWidget);
  connect(globals, &Globals::layersChanged, this, &MainWindow::updateLayerModel);
  connect(globals, &Globals::batchesChanged, this, &MainWindow::updateBatchModel);
  connect(globals, &Globals::reprojectionErrorsChanged, this, &MainWindow::updateBatchModel);
  connect(batchView, &TreeView::itemChanged, this, &MainWindow::imageItemChanged);
  connect(layerView, &TreeView::rightClickEvent, this, &MainWindow::onLayersRightClick);
  connect(layerView, &TreeView::itemChanged, this, &MainWindow::clickLayerItem);
  // qOverload selects TreeView's one-argument dataChanged signal among the same-named overloads.
  connect(layerView, qOverload<QModelIndex>(&TreeView::dataChanged), this, &MainWindow::updateLayerIndexData);
  connect(globals, &Globals::currentLayerChanged, this, &MainWindow::updateCurrentLayerDisplay);
  connect(this, &MainWindow::layerClicked, globals, &Globals::setCurrentLayer);
  connectIfSlot(globals, &Globals::layerVisibleChanged, imageView, "updateLayerLines()");
  connect(layerView, &QAbstractItemView::doubleClicked, this, &MainWindow::doubleClickLayerItem);
  connect(this, &MainWindow::layerDoubleClicked, globals, &Globals::layerToggleVisible);
  connect(this, &MainWindow::currentCameraChanged, batchView, &QAbstractItemView::setCurrentIndex);
  // The selection label is refreshed both when the selection changes and when another layer
  // becomes current.
  connect(globals, &Globals::selectionChanged, this, &MainWindow::updateSelectionLabel);
  connect(globals, &Globals::currentLayerChanged, this, &MainWindow::updateSelectionLabel);
}

void MainWindow::createLogoToolBar() {
  auto* logo = new QLabel(this);
  logo->setPixmap(QPixmap(QStringLiteral(":/images/Pelimbra_toolbar.png")));
  auto* holder = new QWidget(this);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  // The stretch before the logo pushes it to the right end of the fixed top tool bar.
  layout->addStretch(1);
  layout->addWidget(logo);
  logoToolBar = new QToolBar(tr("Pelimbra"), this);
  logoToolBar->setMovable(false);
  logoToolBar->setAllowedAreas(Qt::TopToolBarArea);
  logoToolBar->addWidget(holder);
  addToolBar(Qt::TopToolBarArea, logoToolBar);
}

void MainWindow::createStatusBar() {
  statusBar()->show();
  // Starts at "0" until updateSelectionLabel sets the text.
  selectionLabel = new QLabel(QStringLiteral("0"), this);
  selectionLabel->setFrameShape(QFrame::StyledPanel);
  selectionLabel->setFrameShadow(QFrame::Sunken);
  statusBar()->addPermanentWidget(selectionLabel, 0);
}

// --- Log sink --------------------------------------------------------------------------

void MainWindow::log(const QString& message, int level) {
  const QString line = formatLogLine(message, level);
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    // Without a log file the line reaches only the view.
    if (logStream_) {
      *logStream_ << line << "\n";
      logStream_->flush();  // a line in the file is there at once, whatever follows
    }
    // The line is queued for the view whether or not it was written to the file.
    pendingLogLines_.push_back(line);
  }
  // Compares against the window's own thread. The mutex is released before updateLog, which takes
  // the same mutex again, and that mutex is not recursive.
  if (QThread::currentThread() == thread()) {
    updateLog();
    // Shown at once even while the GUI thread is busy; inside a viewer frame
    // (a repaint already running) at the next one.
    if (logView) {
      if (viewerFrameRunning())
        logView->update();
      else
        logView->repaint();
    }
  } else {
    // Each line from another thread posts one call by name, which needs updateLog to be a slot. If
    // five lines arrive before the GUI thread runs, the first call empties the queue and the other
    // four find it empty.
    QMetaObject::invokeMethod(this, "updateLog", Qt::QueuedConnection);
  }
}

void MainWindow::updateLog() {
  // Until createDocks makes the view, lines stay queued. The updateLog call in createDocks then
  // shows them.
  if (!logView) return;
  std::lock_guard<std::mutex> lock(logMutex_);
  for (const QString& line : pendingLogLines_) logView->appendPlainText(line);
  pendingLogLines_.clear();
}

bool MainWindow::setCurrentLogFile(BPath path) {
  std::lock_guard<std::mutex> lock(logMutex_);
  // The old stream and file close before the new path is tried. After a failed open both members
  // stay null and only the view gets lines.
  logStream_.reset();
  logFile_.reset();
  // The file is kept in a local until it opens, so a file that fails to open is simply dropped.
  auto file = std::make_shared<QFile>(pathToQString(path));
  // Appended: a project's log may already hold the lines of its opening.
  if (!file->open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Append)) return false;
  logFile_ = file;
  // The stream writes through the raw pointer of logFile_, which is why both are always reset
  // stream first.
  logStream_ = std::make_shared<QTextStream>(logFile_.get());
  logStream_->setEncoding(QStringConverter::Utf8);
  return true;
}

// --- Status bar, preferences, view ---------------------------------------------------

void MainWindow::ensureProgressBar() {
  if (progressBar) return;
  progressBar = new QProgressBar(this);
  // "%v/%m" shows value over maximum, for example "3/10".
  progressBar->setFormat(QStringLiteral("%v/%m"));
  statusBar()->addPermanentWidget(progressBar);
}

void MainWindow::progressBarUpdater(int value, int maximum) {
  // For example (3, 10) shows "3/10", and (10, 10) removes and deletes the bar. Null after
  // deletion lets the next call with value < maximum create a new bar. With no bar, value >=
  // maximum does nothing.
  if (value < maximum) {
    ensureProgressBar();
    progressBar->setMaximum(maximum);
    progressBar->setValue(value);
  } else if (progressBar) {
    statusBar()->removeWidget(progressBar);
    delete progressBar;
    progressBar = nullptr;
  }
}

void MainWindow::preferences() {
  PreferencesDialog dialog(this);
  dialog.exec();
}

void MainWindow::recenter() { viewerWidget->getView()->home(); }

// --- Manipulators ----------------------------------------------------------------------

void MainWindow::changeManipulator(QAction* action) {
  osg::ref_ptr<osgGA::CameraManipulator> manipulator;
  // A null action or one matching none of the three keeps the installed manipulator. The wheel
  // direction is still reapplied to it.
  if (action && action == orbitFixedUpAction) {
    manipulator = new MivuOrbitManipulator(MivuOrbitManipulator::kProgramFlags);
  } else if (action && action == orbitFreeAction) {
    osg::ref_ptr<MivuOrbitManipulator> orbit = new MivuOrbitManipulator(MivuOrbitManipulator::kProgramFlags);
    orbit->setVerticalAxisFixed(false);
    manipulator = orbit;
  } else if (action && action == firstPersonAction) {
    // The first-person manipulator is not an orbit manipulator, so applyWheelZoomDirection leaves
    // its wheel as it is.
    manipulator = new osgGA::FirstPersonManipulator(MivuOrbitManipulator::kProgramFlags);
  }
  if (manipulator) setManipulator(manipulator);
  applyWheelZoomDirection();
}

void MainWindow::setManipulator(osg::ref_ptr<osgGA::CameraManipulator> manipulator) {
  osgViewer::View* view = viewerWidget->getView();
  osg::ref_ptr<osgGA::CameraManipulator> old = view->getCameraManipulator();
  auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(manipulator.get());
  // The false makes 1e-10 an absolute distance rather than one relative to the model's size.
  if (orbit) orbit->setMinimumDistance(1e-10, false);
  if (old) {
    auto* oldOrbit = dynamic_cast<osgGA::OrbitManipulator*>(old.get());
    if (orbit && oldOrbit) {
      // The orbit fields are copied first. The camera matrix, set next for every pair, then puts
      // the view at the old pose.
      orbit->setCenter(oldOrbit->getCenter());
      orbit->setDistance(oldOrbit->getDistance());
      orbit->setTrackballSize(oldOrbit->getTrackballSize());
      orbit->setRotation(oldOrbit->getRotation());
    }
    manipulator->setByMatrix(old->getMatrix());
  }
  // The false keeps setCameraManipulator from sending the new manipulator to its home position,
  // which would undo the carried-over pose.
  view->setCameraManipulator(manipulator.get(), false);
}

void MainWindow::applyWheelZoomDirection() {
  auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(viewerWidget->getView()->getCameraManipulator());
  if (!orbit) return;
  // The absolute value makes the result independent of the current sign. A factor of 0.1 or -0.1
  // becomes 0.1 with reverse zoom and -0.1 without it.
  const double factor = std::abs(orbit->getWheelZoomFactor());
  orbit->setWheelZoomFactor(getGlobals()->reverseMouseWheelZoom ? factor : -factor);
}

void MainWindow::centerOnPoint(osg::Vec3d point) {
  // Non-orbit manipulators keep their pose.
  if (auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(viewerWidget->getView()->getCameraManipulator()))
    orbit->setCenter(point);
}

// --- Tools -----------------------------------------------------------------------------

void MainWindow::changeTool(QAction* action) {
  if (!action) return;
  osg::ref_ptr<ToolBase> tool;
  // Every call makes a fresh tool instance. An action that matches none of the tools leaves the
  // current tool installed.
  if (action == movementToolAction)
    tool = new ToolBase;
  else if (action == selectionToolAction)
    tool = new ToolSelect;
  else if (action == cutToolAction)
    tool = new ToolCut;
  else if (action == labelToolAction)
    tool = new ToolLabel;
  else if (action == linesToolAction)
    tool = new ToolLines;
  else if (action == measureToolAction)
    tool = new ToolMeasure;
  else if (action == transformToolAction)
    tool = new ToolTransform;
  if (tool) setTool(tool);
}

void MainWindow::setTool(osg::ref_ptr<ToolBase> tool) {
  osgViewer::View* view = viewerWidget->getView();
  if (currentTool) {
    // The old tool is deactivated before it leaves the handler list.
    currentTool->deactivate();
    view->removeEventHandler(currentTool.get());
  }
  currentTool = tool;
  // At the front of the list the tool sees each event before the view's other handlers.
  view->getEventHandlers().push_front(currentTool.get());
}

// --- Seams of the controller -----------------------------------------------------------

void MainWindow::clearSideBar(int state) {
  sideBar.reset();
  // The batch that is current now is recorded, so followCurrentBatch can tell when another batch
  // became current.
  sideBarBatch = getGlobals()->getCurrentBatch();
  auto* empty = new QWidget(this);
  empty->setMaximumSize(10, 10);
  // A throwaway widget is set and deleted at once. setWidget takes the previous content out of the
  // dock, and deleting the placeholder leaves the dock with no widget.
  sideBarDock->setWidget(empty);
  delete empty;
  // The state is kept even though the dock is now empty and hidden.
  sideBarState = state;
  sideBarDock->setVisible(false);
}
