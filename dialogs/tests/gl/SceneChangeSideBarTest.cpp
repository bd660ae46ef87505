// A finished project in the shown main window whose scene the user changes
// after seeing the products (Batch > Bundle adjust with other GPS weights,
// Batch > Transform > Translate scene, Save batch changes), then the
// products side bar walked again accepting each dialog's proposals: the
// dense step makes a fresh cloud under a new name, the grid, mesh and ortho
// steps make theirs from it, and no product of the earlier scene is taken as
// done.
#include "app/MainWindow.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "batch/BundleAdjustmentParameters.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/GridMeshRequests.h"
#include "batch/OrthosRequest.h"
#include "batch/ProductRecords.h"
#include "batch/testing/SharedFlight.h"
#include "core/CommandRunner.h"
#include "core/FileUtils.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/StepCall.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "dialogs/CheckMvsSideBar.h"
#include "dialogs/WorkflowSideBars.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/Scene.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Named, since the test files are compiled together.
namespace scene_change_side_bar {

// Runs the event loop until `done` holds or five minutes passed (a step
// that needs more has hung).
bool waitLongUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(300000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

// Whether no step runs: no step call and no background process held.
bool noStepRuns() { return !isStepCallRunning() && getGlobals()->heldBackgroundProcess() == nullptr; }

// Clicks `button` from inside a running event loop, as a user's click
// arrives.
void clickInEventLoop(QAbstractButton* button) {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    QTest::mouseClick(button, Qt::LeftButton);
    loop.quit();
  });
  loop.exec();
}

// Triggers the menu entry at `path` ("Batch", "Transform", "Translate
// scene") from inside a running event loop; false when there is none.
bool triggerMenuEntry(MainWindow& window, const QStringList& path) {
  QList<QAction*> actions = window.mainMenuBar->actions();
  QAction* found = nullptr;
  for (const QString& text : path) {
    found = nullptr;
    for (QAction* action : actions)
      if (QString(action->text()).remove('&') == text) found = action;
    if (!found) return false;
    if (found->menu()) actions = found->menu()->actions();
  }
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    found->trigger();
    loop.quit();
  });
  loop.exec();
  return true;
}

// The lines of the captured log holding `text`.
std::string linesHolding(const LogCapture& log, const QString& text) {
  return log.lines().filter(text).join("\n").toStdString();
}

class SceneChangeSideBar : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ShellTest::SetUp();
    saved_ = shellExtensions().createSideBar;
    shellExtensions().createSideBar = nullptr;
    registerWorkflowSideBars(shellExtensions());
    registerPointCloudFileWriters();  // the steps save their clouds and meshes as the program does
  }
  void TearDown() override {
    if (!std::getenv("DISPLAY")) return;
    closeWindowsAndBatches();
    withdrawPointCloudFileWriters();
    shellExtensions().createSideBar = saved_;
    ShellTest::TearDown();
  }
  // The products side bar, shown when the window has another.
  CheckMvsSideBar* productsSideBar(MainWindow& window) {
    auto* products = qobject_cast<CheckMvsSideBar*>(window.sideBarDock->widget());
    if (products) return products;
    window.setSideBarState(4);
    return qobject_cast<CheckMvsSideBar*>(window.sideBarDock->widget());
  }
  // Clicks the products side bar's `button` and waits until the step it
  // started has returned.
  void runStep(MainWindow& window, QPushButton* CheckMvsSideBar::*button) {
    CheckMvsSideBar* products = productsSideBar(window);
    ASSERT_NE(products, nullptr);
    ASSERT_TRUE((products->*button)->isEnabled());
    clickInEventLoop(products->*button);
    // The click is queued to the batch; the step starts after it.
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitLongUntil(noStepRuns));
    QCoreApplication::processEvents();
  }

 private:
  decltype(ShellExtensions::createSideBar) saved_;
};

// The flight processed to its mosaic by the runner, opened in the window;
// Bundle adjust with both GPS error multipliers 0.5 -> 0.05, Translate scene
// by (2, 0, 1) m, Save batch changes; then the products side bar's dense,
// grid, mesh and ortho steps, each dialog accepted as it proposes. The dense
// dialog proposes a free name, the fresh cloud differs from the old one,
// the grid and meshes are made from it, and the ortho bits, tiles and
// mosaic are made again with records of today's surface and cameras; no
// step says its work is already done and nothing is logged at ERROR but the
// refusal of Generate Orthos clicked before the fresh cloud, which shows in
// a box too (as does the dense dialog's word on the cloud of the earlier
// scene).
TEST_F(SceneChangeSideBar, TheSideBarWalkedAfterABundleAdjustmentMakesTheFreshCloudAndOrthos) {
  ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
  const BPath project = home() / "flight";
  ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
  CommandRedirection output;
  output.standardOutput = home() / "runner.txt";
  ASSERT_EQ(runCommand({PELIMBRA_PROJECT_RUNNER, project.string(), "--threads", "2", "--bin", PELIMBRA_MMVS_FOLDER},
                       output),
            0)
      << readFileText(output.standardOutput);
  const BPath oldCloud = project / "PointCloudsAndMeshes" / "DensePointCloud.ply";
  const std::string oldCloudBytes = readFileText(oldCloud);
  ASSERT_FALSE(oldCloudBytes.empty());

  MainWindow& window = makeWindow();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  getGlobals()->binPath = PELIMBRA_MMVS_FOLDER;
  ScriptedPromptService prompts;
  LogCapture log;
  Batch* batch = getGlobals()->openBatchYmlFile(project / "Project.pelimbra");
  ASSERT_NE(batch, nullptr);
  const std::string oldMosaicBytes = readFileText(batch->getMosaicFile());
  ASSERT_FALSE(oldMosaicBytes.empty());
  const std::string oldScene = readFileText(batch->getSceneFile());

  // The scene changed as the user changes it.
  prompts.answerDialog<BundleAdjustmentRequest>([](BundleAdjustmentRequest& request) {
    request.parameters.gpsErrorMultiplierHorizontal = 0.05;
    request.parameters.gpsErrorMultiplierVertical = 0.05;
    return true;
  });
  ASSERT_TRUE(triggerMenuEntry(window, {"Batch", "Bundle adjust"}));
  ASSERT_TRUE(waitLongUntil(noStepRuns));
  prompts.answerForm([](PromptForm& form) {
    for (const auto& [name, value] : {std::pair<const char*, double>{"x", 2}, {"y", 0}, {"z", 1}}) {
      PromptForm::Row* row = form.findRow(PromptForm::RowKind::Double, name);
      if (!row) return false;
      row->doubleValue = value;
    }
    return true;
  });
  ASSERT_TRUE(triggerMenuEntry(window, {"Batch", "Transform", "Translate scene"}));
  ASSERT_TRUE(triggerMenuEntry(window, {"Batch", "Save batch changes"}));
  ASSERT_TRUE(waitLongUntil(noStepRuns));
  EXPECT_NE(readFileText(batch->getSceneFile()), oldScene);

  // Generate Orthos before a fresh cloud is refused: the click shows the
  // refusal's message in a box, as in the log, and asks for nothing more.
  const size_t asked = prompts.questions.size();
  const qsizetype dialogs = prompts.dialogNames.size();
  prompts.answerQuestion(PromptButton::Ok);
  runStep(window, &CheckMvsSideBar::pushButtonGenerateOrthos);
  ASSERT_FALSE(HasFatalFailure());
  const QStringList refusal = log.lines().filter("ERROR - The mesh ");
  ASSERT_EQ(refusal.size(), 1) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(refusal.front().contains("of an earlier scene")) << refusal.front().toStdString();
  ASSERT_EQ(prompts.questions.size(), asked + 1);
  EXPECT_EQ(prompts.questions.back().title, "Orthos refused");
  EXPECT_EQ("ERROR - " + prompts.questions.back().text, refusal.front());
  EXPECT_EQ(prompts.dialogNames.size(), dialogs);

  // The side bar walked again, each dialog accepted as proposed; the dense
  // dialog comes after a box telling the cloud of the earlier scene.
  std::optional<QString> denseName, gridName, meshName;
  prompts.answerQuestion(PromptButton::Ok);
  prompts.answerDialog<DensePointCloudRequest>([&](DensePointCloudRequest& request) {
    denseName = request.answer.layerName;
    return true;
  });
  runStep(window, &CheckMvsSideBar::pushButtonGenerateDensePointCloud);
  ASSERT_FALSE(HasFatalFailure());
  const QStringList told = log.lines().filter("WARN - The dense point cloud ");
  ASSERT_EQ(told.size(), 1) << log.lines().join("\n").toStdString();
  ASSERT_EQ(prompts.questions.size(), asked + 2);
  EXPECT_EQ(prompts.questions.back().title, "Dense point cloud of an earlier scene");
  EXPECT_EQ("WARN - " + prompts.questions.back().text, told.front());
  prompts.answerDialog<GridResampleRequest>([&](GridResampleRequest& request) {
    gridName = request.layerName;
    return true;
  });
  runStep(window, &CheckMvsSideBar::pushButtonGenerateGridPointCloud);
  ASSERT_FALSE(HasFatalFailure());
  prompts.answerDialog<MeshRequest>([&](MeshRequest& request) {
    meshName = request.layerName;
    return true;
  });
  runStep(window, &CheckMvsSideBar::pushButtonGenerateMesh);
  ASSERT_FALSE(HasFatalFailure());
  prompts.answerDialog<OrthosRequest>([](OrthosRequest&) { return true; });
  prompts.answerQuestion(PromptButton::No);  // "Open ortho results folder?"
  runStep(window, &CheckMvsSideBar::pushButtonGenerateOrthos);
  ASSERT_FALSE(HasFatalFailure());

  const std::string logText = log.lines().join("\n").toStdString();
  ASSERT_TRUE(denseName.has_value());
  EXPECT_EQ(denseName->toStdString(), "DensePointCloud_2");
  ASSERT_TRUE(gridName.has_value() && meshName.has_value());
  EXPECT_EQ(gridName->toStdString(), "GridPointCloud_2");
  EXPECT_EQ(meshName->toStdString(), "FinalMesh_2");

  // The fresh cloud, other than the old one, which stays as it was.
  const BPath freshCloud = project / "PointCloudsAndMeshes" / "DensePointCloud_2.ply";
  EXPECT_EQ(batch->getDensePointCloudFile(), freshCloud);
  const std::string freshCloudBytes = readFileText(freshCloud);
  EXPECT_FALSE(freshCloudBytes.empty());
  EXPECT_TRUE(freshCloudBytes != oldCloudBytes);

  // The orthos of today's surface and cameras, made again.
  const std::optional<MadeFrom> bits = readMadeFrom(
      orthoBitsRecordFile(*batch, batch->options.output.currentRenderType, batch->getOrthoResolution()));
  ASSERT_TRUE(bits.has_value());
  EXPECT_TRUE(*bits == orthoBitsMadeFrom(*batch, batch->getOrthoResolution()));
  const std::optional<MadeFrom> tiles = readMadeFrom(tilesRecordFile(*batch));
  ASSERT_TRUE(tiles.has_value());
  EXPECT_TRUE(*tiles == tilesMadeFrom(*batch));
  const std::optional<MadeFrom> mosaic = readMadeFrom(mosaicRecordFile(*batch));
  ASSERT_TRUE(mosaic.has_value());
  EXPECT_TRUE(*mosaic == mosaicMadeFrom(*batch));
  EXPECT_TRUE(readFileText(batch->getMosaicFile()) != oldMosaicBytes);

  // Nothing of the earlier scene taken as done.
  EXPECT_EQ(linesHolding(log, "lready done"), "") << logText;
  EXPECT_EQ(linesHolding(log, "Skipping"), "") << logText;
  QStringList errors = log.lines().filter("ERROR - ");
  errors.removeOne(refusal.front());  // the refused Generate Orthos above
  EXPECT_EQ(errors.join("\n").toStdString(), "") << logText;
  std::cout << "[ window   ] warnings:\n" << linesHolding(log, "WARN - ") << "\n";
}

}  // namespace scene_change_side_bar
