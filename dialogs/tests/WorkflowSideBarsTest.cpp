#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDockWidget>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "EditingCommandTestSupport.h"
#include "app/MainWindow.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "dialogs/CheckMvsSideBar.h"
#include "dialogs/CheckSfmSideBar.h"
#include "dialogs/ProductSideBars.h"
#include "dialogs/WorkflowSideBars.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/LayerPointCloud.h"

namespace fs = std::filesystem;

// Stands in for the main window: records the slots the panels call.
class SideBarWindow : public QWidget {
  Q_OBJECT

 public:
  std::vector<int> states;
  QStringList calls;

 public slots:
  void setSideBarState(int state) { states.push_back(state); }
  void startProcessing() { calls << "startProcessing"; }
  void resumeProcessing() { calls << "resumeProcessing"; }
  void showCameraInfoView() { calls << "showCameraInfoView"; }
  void revertCurrentScene() { calls << "revertCurrentScene"; }
  void saveCurrentSceneAsk() { calls << "saveCurrentSceneAsk"; }
};

namespace {

// Runs the event loop until `done` holds or 20 s passed.
bool waitFor(const std::function<bool()>& done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

class SideBars : public EditingCommandTest {
 protected:
  void SetUp() override {
    EditingCommandTest::SetUp();
    batch = std::make_shared<Batch>();
    batch->projectFolder = root() / "project";
    fs::create_directories(batch->projectFolder);
    g->batches = {batch};
    g->currentBatchIndex = 0;
  }
  void TearDown() override {
    g->batches.clear();
    g->currentBatchIndex = -1;
    batch.reset();
    EditingCommandTest::TearDown();
  }
  void writeDenseFile() {
    const BPath file = batch->getDensePointCloudFile();
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                           "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n";
  }

  SideBarWindow window;
  std::shared_ptr<Batch> batch;
};

TEST_F(SideBars, ReconstructionCheckShowsOnlyTheChosenExplanationAndLeadsOn) {
  auto* panel = new CheckSfmSideBar(&window);
  QGroupBox* boxes[] = {panel->groupBox_1, panel->groupBox_2, panel->groupBox_3, panel->groupBox_4};
  window.show();
  for (QGroupBox* box : boxes) EXPECT_FALSE(box->isVisible());
  panel->radioButton_2->click();
  panel->radioButton_1->click();
  EXPECT_TRUE(boxes[0]->isVisible());
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(boxes[i]->isVisible()) << i;
  panel->radioButton_4->click();
  EXPECT_TRUE(boxes[3]->isVisible());
  EXPECT_FALSE(boxes[0]->isVisible());

  // The window's commands run after the click, never inside the panel's signal.
  panel->pushButtonNext->click();
  EXPECT_TRUE(window.states.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(window.states, std::vector<int>{3});
  for (QPushButton* button : {panel->pushButton_1, panel->pushButton_2, panel->pushButton_3,
                              panel->pushButtonEditAlignment, panel->pushButtonResumeSfmDialog,
                              panel->pushButtonRevertScene, panel->pushButtonSaveScene})
    button->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.calls, (QStringList{"startProcessing", "startProcessing", "startProcessing", "showCameraInfoView",
                                       "resumeProcessing", "revertCurrentScene", "saveCurrentSceneAsk"}));
}

TEST_F(SideBars, ProductsPanelFollowsTheFilesAndLayersOfTheCurrentBatch) {
  auto* panel = new CheckMvsSideBar(&window, batch);
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) [None]");
  EXPECT_FALSE(panel->toolButtonLoadDensePointCloud->isEnabled());
  EXPECT_TRUE(panel->groupBoxDense->isEnabled());
  EXPECT_FALSE(panel->groupBoxGrid->isEnabled());
  EXPECT_FALSE(panel->groupBoxMesh->isEnabled());
  EXPECT_FALSE(panel->groupBoxOrthos->isEnabled());

  // On disk but not loaded: bracketed, loadable; loading drops the brackets.
  // ... listed as the opened project lists it, by a placeholder.
  writeDenseFile();
  g->addLayer(std::make_shared<LayerUnloaded>(batch->getDensePointCloudFile()), false);
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) [DensePointCloud.ply]");
  EXPECT_TRUE(panel->toolButtonLoadDensePointCloud->isEnabled());
  EXPECT_TRUE(panel->groupBoxGrid->isEnabled());
  EXPECT_FALSE(panel->groupBoxMesh->isEnabled());
  panel->toolButtonLoadDensePointCloud->click();
  ASSERT_TRUE(waitFor([&] { return batch->hasDensePointCloud(); })) << log.lines().join("\n").toStdString();
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) DensePointCloud.ply");
  EXPECT_FALSE(panel->toolButtonLoadDensePointCloud->isEnabled());

  // Loaded while the file is gone: "[None]", the grid group still on.
  fs::remove(batch->getDensePointCloudFile());
  emit g->layersChanged();
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) [None]");
  EXPECT_FALSE(panel->toolButtonLoadDensePointCloud->isEnabled());
  EXPECT_TRUE(panel->groupBoxGrid->isEnabled());

  // Without a current batch the texts stay.
  g->currentBatchIndex = -1;
  writeDenseFile();
  emit g->layersChanged();
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) [None]");

  panel->pushButtonBack->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.states, std::vector<int>{3});
}

// A loaded product closed with Layer > Close Layer is shown as a file to be
// loaded again, and the Load button opens the file once more.
TEST_F(SideBars, AClosedProductIsOfferedForLoadingAgain) {
  auto* panel = new CheckMvsSideBar(&window, batch);
  writeDenseFile();
  g->addLayer(std::make_shared<LayerUnloaded>(batch->getDensePointCloudFile()), false);
  panel->toolButtonLoadDensePointCloud->click();
  ASSERT_TRUE(waitFor([&] { return batch->hasDensePointCloud(); })) << log.lines().join("\n").toStdString();
  const std::shared_ptr<LayerPointCloud> loaded = batch->denseLayer;
  g->setCurrentLayer(int(std::find(g->layers.begin(), g->layers.end(), loaded) - g->layers.begin()));
  ASSERT_TRUE(g->closeCurrentLayer());
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) [DensePointCloud.ply]");
  EXPECT_TRUE(panel->toolButtonLoadDensePointCloud->isEnabled());

  panel->toolButtonLoadDensePointCloud->click();
  ASSERT_TRUE(waitFor([&] { return batch->hasDensePointCloud(); })) << log.lines().join("\n").toStdString();
  EXPECT_NE(batch->denseLayer, loaded);
  EXPECT_EQ(batch->denseLayer->getVertices()->size(), 3u);
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) DensePointCloud.ply");
  EXPECT_FALSE(panel->toolButtonLoadDensePointCloud->isEnabled());
}

// A dense run under a new name that a killed program left: the project file
// names the run's file, never written, and the dense point cloud the project
// had. The panel shows that one and its later products, and says that the
// run is unfinished and how to resume it, or, once another machine holds a
// part of it, that it is running there.
TEST_F(SideBars, ProductsPanelShowsTheDenseCloudOfAProjectWhoseDenseRunIsUnfinished) {
  writeDenseFile();
  std::ofstream(batch->getGridPointCloudFile()) << "x";
  std::ofstream(batch->getFinalMeshFile()) << "x";
  batch->startDenseRun(batch->getPointCloudsAndMeshesFolder() / "Dense2.patch");
  ASSERT_EQ(batch->options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "Dense2.patch");
  auto* panel = new CheckMvsSideBar(&window, batch);
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) [DensePointCloud.ply]");
  EXPECT_TRUE(panel->toolButtonLoadDensePointCloud->isEnabled());
  EXPECT_EQ(panel->labelGridPointCloud->text(), "(G) [GridPointCloud.ply]");
  EXPECT_EQ(panel->labelFinalMesh->text(), "(M) [FinalMesh.ply]");
  EXPECT_TRUE(panel->groupBoxGrid->isEnabled());
  EXPECT_TRUE(panel->groupBoxMesh->isEnabled());
  EXPECT_TRUE(panel->groupBoxOrthos->isEnabled());
  EXPECT_FALSE(panel->labelUnfinishedDenseRun->isHidden());
  EXPECT_EQ(panel->labelUnfinishedDenseRun->text(), "Unfinished run \"Dense2\": Generate Dense Point Cloud resumes it");

  // Its part taken up by a run on another machine: that run goes on there.
  const BPath part = batch->getMvsFolder() / "Dense2" / "mmvs_0001";
  fs::create_directories(part);
  std::ofstream(part / "Started.txt", std::ios::binary) << "host elsewhere.example\r\npid 4321\r\n";
  emit g->layersChanged();
  EXPECT_FALSE(panel->labelUnfinishedDenseRun->isHidden());
  EXPECT_EQ(panel->labelUnfinishedDenseRun->text(),
            "Run \"Dense2\" is running elsewhere (host elsewhere.example, process 4321)");
  // That run ends: its part done, its work folder complete.
  fs::remove(part / "Started.txt");
  std::ofstream(part / "Done.txt");
  fs::create_directories(part.parent_path() / "folders_all_made");

  // The run finished: its file is the dense point cloud, nothing unfinished.
  const BPath written = batch->getPointCloudsAndMeshesFolder() / "Dense2.ply";
  fs::copy_file(batch->getDensePointCloudFile(), written);
  batch->endDenseRun(written);
  emit g->layersChanged();
  EXPECT_EQ(panel->labelDensePointCloud->text(), "(D) [Dense2.ply]");
  EXPECT_TRUE(panel->labelUnfinishedDenseRun->isHidden());
}

TEST_F(SideBars, ShowResultsFolderReachesTheBatch) {
  const BPath dense = batch->getDensePointCloudFile();
  fs::create_directories(dense.parent_path());
  std::ofstream(dense) << "x";  // the chain of enabled groups needs no loaded layer
  std::ofstream(batch->getGridPointCloudFile()) << "x";
  std::ofstream(batch->getFinalMeshFile()) << "x";
  auto* panel = new CheckMvsSideBar(&window, batch);
  EXPECT_TRUE(panel->groupBoxOrthos->isEnabled());
  log.clear();
  panel->pushButtonOpenResultsFolder->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.containsPart("Opening results folder"));
}

TEST_F(SideBars, MeshAndOrthoPanelsEmitOncePerPress) {
  CreateMeshSideBar mesh(nullptr);
  QSignalSpy meshDone(&mesh, SIGNAL(done()));
  mesh.pushButtonCreateMesh->click();
  mesh.pushButtonCreateMesh->click();
  EXPECT_EQ(meshDone.count(), 2);
  CreateOrthosSideBar orthos(nullptr);
  QSignalSpy orthosDone(&orthos, SIGNAL(done()));
  QSignalSpy redo(&orthos, SIGNAL(redoMesh()));
  orthos.pushButtonRedoMesh->click();
  EXPECT_EQ(redo.count(), 1);
  EXPECT_EQ(orthosDone.count(), 0);
  orthos.pushButtonCreateOrthos->click();
  EXPECT_EQ(orthosDone.count(), 1);
  EXPECT_EQ(redo.count(), 1);
}

TEST_F(SideBars, RegisteredForStatesTwoAndFourToSixKeepingTheOthers) {
  ShellExtensions extensions;
  int earlierAsked = 0;
  extensions.createSideBar = [&](int, QWidget*, std::shared_ptr<Batch>) -> QWidget* {
    ++earlierAsked;
    return nullptr;
  };
  registerWorkflowSideBars(extensions);
  const struct {
    int state;
    const char* objectName;
  } cases[] = {{2, "CheckSfmSideBar"}, {4, "CheckMvsSideBar"}, {5, "CreateMeshSideBar"}, {6, "CreateOrthosSideBar"}};
  for (const auto& c : cases) {
    std::unique_ptr<QWidget> panel(extensions.createSideBar(c.state, &window, c.state == 2 ? nullptr : batch));
    ASSERT_NE(panel, nullptr) << c.state;
    EXPECT_EQ(panel->objectName(), c.objectName);
  }
  EXPECT_EQ(earlierAsked, 0);
  EXPECT_EQ(extensions.createSideBar(1, &window, batch), nullptr);
  EXPECT_EQ(earlierAsked, 1);
}

// The real main window with the registered panels: a panel that switches the
// state from its own button is replaced after its signal returned.
class SideBarsInMainWindow : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    saved_ = shellExtensions().createSideBar;
    shellExtensions().createSideBar = nullptr;
    registerWorkflowSideBars(shellExtensions());
    batch = std::make_shared<Batch>();
    batch->projectFolder = root() / "project";
    fs::create_directories(batch->projectFolder);
    getGlobals()->batches = {batch};
    getGlobals()->currentBatchIndex = 0;
  }
  void TearDown() override {
    closeWindowsAndBatches();
    batch.reset();
    shellExtensions().createSideBar = saved_;
    ShellTest::TearDown();
  }
  std::shared_ptr<Batch> batch;

 private:
  decltype(ShellExtensions::createSideBar) saved_;
};

TEST_F(SideBarsInMainWindow, PanelsLeadFromTheirOwnButtons) {
  // Not shown: the offscreen platform draws no 3D view.
  MainWindow& window = makeWindow();
  window.setSideBarState(2);
  auto* check = qobject_cast<CheckSfmSideBar*>(window.sideBarDock->widget());
  ASSERT_NE(check, nullptr);
  check->pushButtonNext->click();
  ASSERT_TRUE(waitFor([&] { return window.sideBarState == 3; }));

  window.setSideBarState(4);
  auto* products = qobject_cast<CheckMvsSideBar*>(window.sideBarDock->widget());
  ASSERT_NE(products, nullptr);
  products->pushButtonBack->click();
  ASSERT_TRUE(waitFor([&] { return window.sideBarState == 3; }));

  const struct {
    int state;
    const char* objectName;
  } products56[] = {{5, "CreateMeshSideBar"}, {6, "CreateOrthosSideBar"}};
  for (const auto& c : products56) {
    window.setSideBarState(c.state);
    ASSERT_NE(window.sideBarDock->widget(), nullptr);
    EXPECT_EQ(window.sideBarDock->widget()->objectName(), c.objectName);
  }
}

}  // namespace

#include "WorkflowSideBarsTest.moc"
