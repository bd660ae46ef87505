// The main window offscreen: its frame after construction, its log, the
// status-bar progress, the side-bar dock and the widgets other libraries
// register.
#include "app/MainWindow.h"

#include "app/ShellExtensions.h"
#include "app/ToolBase.h"
#include "app/TreeView.h"
#include "app/ViewerWidget.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "core/Log.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/LayerAxis.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextStream>
#include <QToolBar>
#include <QTreeView>

#include <osg/LightSource>
#include <osgGA/OrbitManipulator>

#include <thread>

namespace {

QStringList fileLines(const BPath& path) {
  QFile file(pathToQString(path));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList lines = QTextStream(&file).readAll().split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Stands in for the photo and feature views of the editing windows: records
// the calls of the slots the window connects by name.
class RecordingView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  std::vector<std::string>* calls = nullptr;

 public slots:
  void updateAll() { calls->push_back("photo view updateAll"); }
  void updateLayerLines() { calls->push_back("photo view updateLayerLines"); }
  void updateToFeature(int index) { calls->push_back("feature view " + std::to_string(index)); }
};

class MainWindowTest : public ShellTest {
 protected:
  void TearDown() override {
    closeWindows();
    shellExtensions() = ShellExtensions();
    ShellTest::TearDown();
  }
};

}  // namespace

TEST_F(MainWindowTest, FrameAfterConstruction) {
  MainWindow& window = makeWindow();
  Globals* globals = getGlobals();
  EXPECT_EQ(window.windowTitle(), "Pelimbra (Version 3.11)");
  EXPECT_EQ(globals->attachedMainWindow(), &window);
  EXPECT_TRUE(window.acceptDrops());

  struct DockCase {
    QDockWidget* dock;
    const char* title;
    Qt::DockWidgetAreas allowed;
    Qt::DockWidgetArea area;
  };
  const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
  const DockCase docks[] = {
      {window.projectsDock, "Projects", sides, Qt::RightDockWidgetArea},
      {window.filesDock, "Files", sides, Qt::RightDockWidgetArea},
      {window.thumbnailDock, "Thumbnail", sides, Qt::RightDockWidgetArea},
      {window.featureViewDock, "Feature View", sides, Qt::RightDockWidgetArea},
      {window.sideBarDock, "Current Task", sides, Qt::LeftDockWidgetArea},
      {window.logDock, "Log", Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea},
  };
  for (const DockCase& c : docks) {
    SCOPED_TRACE(c.title);
    ASSERT_NE(c.dock, nullptr);
    EXPECT_EQ(c.dock->windowTitle(), c.title);
    EXPECT_EQ(c.dock->allowedAreas(), c.allowed);
    EXPECT_EQ(window.dockWidgetArea(c.dock), c.area);
  }
  EXPECT_EQ(window.projectsDock->widget(), window.batchView);
  EXPECT_EQ(window.batchView->model(), static_cast<QAbstractItemModel*>(window.batchModel));
  EXPECT_EQ(window.filesDock->widget(), window.layerView);
  EXPECT_EQ(window.layerView->model(), static_cast<QAbstractItemModel*>(window.layerModel));
  EXPECT_EQ(window.logDock->widget(), window.logView);
  EXPECT_TRUE(window.logView->isReadOnly());
  EXPECT_EQ(window.logView->sizeHint(), QSize(10, 10));
  EXPECT_TRUE(window.logView->toPlainText().startsWith("Log"));
  EXPECT_EQ(window.corner(Qt::TopLeftCorner), Qt::LeftDockWidgetArea);
  EXPECT_EQ(window.corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);
  EXPECT_EQ(window.corner(Qt::TopRightCorner), Qt::RightDockWidgetArea);
  EXPECT_EQ(window.corner(Qt::BottomRightCorner), Qt::RightDockWidgetArea);

  // Hidden at start: the floating feature view and the empty side bar.
  EXPECT_TRUE(window.featureViewDock->isFloating());
  EXPECT_TRUE(window.featureViewDock->isHidden());
  EXPECT_TRUE(window.sideBarDock->isHidden());
  EXPECT_FALSE(window.sideBar);
  EXPECT_EQ(window.sideBarState, 0);

  // The central tabs: the 3D view first and current, then the photos.
  EXPECT_EQ(window.centralWidget(), window.tabWidget);
  ASSERT_EQ(window.tabWidget->count(), 2);
  EXPECT_EQ(window.tabWidget->tabText(0), "Scene");
  EXPECT_EQ(window.tabWidget->widget(0), window.viewerWidget);
  EXPECT_EQ(window.tabWidget->tabText(1), "Images");
  EXPECT_EQ(window.tabWidget->currentIndex(), 0);

  // The logo tool bar at the top, fixed; the selection label reads 0.
  ASSERT_NE(window.logoToolBar, nullptr);
  EXPECT_EQ(window.logoToolBar->windowTitle(), "Pelimbra");
  EXPECT_FALSE(window.logoToolBar->isMovable());
  EXPECT_EQ(window.logoToolBar->allowedAreas(), Qt::TopToolBarArea);
  EXPECT_EQ(window.toolBarArea(window.logoToolBar), Qt::TopToolBarArea);
  // The logo and the splash image come from the program's own images.
  const QList<QLabel*> logoLabels = window.logoToolBar->findChildren<QLabel*>();
  ASSERT_EQ(logoLabels.size(), 1);
  EXPECT_FALSE(logoLabels[0]->pixmap().isNull());
  EXPECT_FALSE(QPixmap(":/images/Pelimbra_splashscreen.png").isNull());
  EXPECT_EQ(window.selectionLabel->text(), "0");
  EXPECT_EQ(window.selectionLabel->frameShape(), QFrame::StyledPanel);
  EXPECT_EQ(window.selectionLabel->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(window.selectionLabel->parentWidget(), window.statusBar());

  // The orbit camera, fixed up, looking from (1500, 1500, 1500) at the
  // origin with +z up; the movement tool first among the view's handlers.
  EXPECT_TRUE(window.orbitFixedUpAction->isChecked());
  EXPECT_FALSE(window.orbitFreeAction->isChecked());
  EXPECT_TRUE(window.cameraGroup->isExclusive());
  auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(window.viewerWidget->getView()->getCameraManipulator());
  ASSERT_NE(orbit, nullptr);
  EXPECT_STREQ(orbit->className(), "MivuOrbitManipulator");
  osg::Vec3d eye, centre, up;
  orbit->getTransformation(eye, centre, up);
  EXPECT_LT((eye - osg::Vec3d(1500, 1500, 1500)).length(), 1e-6);
  EXPECT_LT(centre.length(), 1e-6);
  // The up vector: +z made square to the direction of view.
  osg::Vec3d view = centre - eye;
  view.normalize();
  osg::Vec3d expectedUp = osg::Vec3d(0, 0, 1) - view * view.z();
  expectedUp.normalize();
  EXPECT_LT((up - expectedUp).length(), 1e-9);
  EXPECT_TRUE(window.movementToolAction->isChecked());
  ASSERT_TRUE(window.currentTool);
  EXPECT_STREQ(window.currentTool->className(), "ToolBase");
  EXPECT_EQ(window.viewerWidget->getView()->getEventHandlers().front().get(), window.currentTool.get());

  // The light and the axis hang under the controller's root.
  const osg::Group* root = globals->rootGroup.get();
  bool hasLight = false;
  for (unsigned i = 0; i < root->getNumChildren(); ++i)
    hasLight = hasLight || dynamic_cast<const osg::LightSource*>(root->getChild(i));
  EXPECT_TRUE(hasLight);
  EXPECT_TRUE(root->containsNode(globals->axisLayer->getNode()));
}

TEST_F(MainWindowTest, DestroyedWindowDetachesFromControllerAndLog) {
  {
    MainWindow& window = makeWindow();
    EXPECT_EQ(getGlobals()->attachedMainWindow(), &window);
  }
  closeWindows();
  EXPECT_EQ(getGlobals()->attachedMainWindow(), nullptr);
  EXPECT_EQ(logSink(), nullptr);
  LOG_WARN("after the window");  // reaches nothing, harms nothing
  setCurrentLogFile(root() / "late.txt");
  EXPECT_FALSE(std::filesystem::exists(root() / "late.txt"));
}

TEST_F(MainWindowTest, LogLinesInFileAndView) {
  MainWindow& window = makeWindow();
  const BPath first = root() / "first.txt";
  ASSERT_TRUE(window.setCurrentLogFile(first));
  LOG_WARN("abc");
  logMessage("nine", 9);
  EXPECT_EQ(fileLines(first), (QStringList{"WARN - abc", " - nine"}));
  EXPECT_EQ(logViewLines(window).mid(logViewLines(window).size() - 2), (QStringList{"WARN - abc", " - nine"}));

  // A worker logs while the GUI thread waits for it: the file has the lines
  // at once, the view once the GUI thread runs its events.
  const int viewLinesBefore = static_cast<int>(logViewLines(window).size());
  std::thread worker([] {
    for (const char* text : {"one", "two", "three"}) LOG_INFO(text);
  });
  worker.join();
  EXPECT_EQ(fileLines(first).mid(2), (QStringList{"INFO - one", "INFO - two", "INFO - three"}));
  EXPECT_EQ(logViewLines(window).size(), viewLinesBefore);
  QApplication::processEvents();
  EXPECT_EQ(logViewLines(window).mid(viewLinesBefore), (QStringList{"INFO - one", "INFO - two", "INFO - three"}));

  // A file in a missing folder: false, the previous file closed with all
  // its lines, later lines in the view only.
  EXPECT_FALSE(window.setCurrentLogFile(root() / "missing" / "log.txt"));
  LOG_INFO("view only");
  EXPECT_EQ(fileLines(first).size(), 5);
  EXPECT_EQ(logViewLines(window).back(), "INFO - view only");
}

TEST_F(MainWindowTest, ASecondProjectLogStartsASecondFile) {
  MainWindow& window = makeWindow();
  (void)window;
  Batch batch;
  batch.projectFolder = root() / "project";
  ASSERT_TRUE(batch.startLogFile(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0))));
  LOG_INFO("in the first");
  ASSERT_TRUE(batch.startLogFile(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 5))));
  LOG_INFO("in the second");
  const BPath logs = batch.getLogsFolder();
  EXPECT_EQ(fileLines(logs / "Log_2024-05-01_10.00.00.txt"),
            (QStringList{"INFO - in the first", "INFO - Logging to file: Log_2024-05-01_10.00.05.txt"}));
  EXPECT_EQ(fileLines(logs / "Log_2024-05-01_10.00.05.txt"), (QStringList{"INFO - in the second"}));
}

TEST_F(MainWindowTest, StatusBarProgress) {
  MainWindow& window = makeWindow();
  window.progressBarUpdater(0, 0);  // no bar shown: nothing
  EXPECT_EQ(window.progressBar, nullptr);
  window.progressBarUpdater(3, 10);
  ASSERT_NE(window.progressBar, nullptr);
  EXPECT_EQ(window.progressBar->text(), "3/10");
  EXPECT_EQ(window.progressBar->parentWidget(), window.statusBar());
  window.progressBarUpdater(4, 10);
  EXPECT_EQ(window.progressBar->text(), "4/10");
  window.progressBarUpdater(10, 10);
  EXPECT_EQ(window.progressBar, nullptr);
  EXPECT_TRUE(window.statusBar()->findChildren<QProgressBar*>().isEmpty());
  window.progressBarUpdater(1, 5);  // a later step gets a new bar
  ASSERT_NE(window.progressBar, nullptr);
  EXPECT_EQ(window.progressBar->text(), "1/5");
}

TEST_F(MainWindowTest, SideBarDockShowsExactlyARegisteredSideBar) {
  std::vector<int> made;
  shellExtensions().createSideBar = [&](int state, QWidget* parent, std::shared_ptr<Batch>) -> QWidget* {
    made.push_back(state);
    return new QLabel(QString::number(state), parent);
  };
  MainWindow& window = makeWindow();
  window.show();  // a dock is visible only in a shown window
  EXPECT_FALSE(window.sideBarDock->isVisible());

  window.setSideBarState(2);  // needs no batch
  EXPECT_TRUE(window.sideBarDock->isVisible());
  ASSERT_TRUE(window.sideBar);
  EXPECT_EQ(window.sideBarDock->widget(), window.sideBar.get());
  EXPECT_EQ(window.sideBarState, 2);

  window.setSideBarState(3);  // needs a batch, and there is none
  EXPECT_FALSE(window.sideBarDock->isVisible());
  EXPECT_FALSE(window.sideBar);
  EXPECT_EQ(window.sideBarState, 3);

  window.setSideBarState(0);
  window.setSideBarState(9);  // behaves as 0
  EXPECT_FALSE(window.sideBarDock->isVisible());
  EXPECT_EQ(made, std::vector<int>{2});
}

TEST_F(MainWindowTest, ControllerSignalsReachTheRegisteredViewsInOrder) {
  std::vector<std::string> calls;
  shellExtensions().createImageView = [&](QWidget* parent) {
    auto* view = new RecordingView(parent);
    view->calls = &calls;
    return view;
  };
  shellExtensions().createFeatureView = [&](QWidget* parent) {
    auto* view = new RecordingView(parent);
    view->calls = &calls;
    return view;
  };
  MainWindow& window = makeWindow();
  ASSERT_NE(window.imageView, nullptr);
  EXPECT_EQ(window.imageView->backgroundRole(), QPalette::Dark);
  Globals* globals = getGlobals();
  emit globals->currentCameraChanged(4);
  emit globals->layerVisibleChanged(1);
  emit window.featureIndexChanged(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"photo view updateAll", "photo view updateLayerLines",
                                             "feature view 7"}));

  // A click on a layer row makes that layer current.
  writeColouredPly(root() / "a.ply", sixColouredPoints());
  writeColouredPly(root() / "b.ply", sixColouredPoints());
  ASSERT_TRUE(globals->openFile(root() / "a.ply", false));
  ASSERT_TRUE(globals->openFile(root() / "b.ply", false));
  emit window.layerClicked(0);
  EXPECT_EQ(globals->currentLayerIndex, 0);
}

#include "MainWindowTest.moc"

