// The workflow in the shown main window with the program's prompts and
// registered side bars: the panels reach the window's commands and the
// real dialogs from their own buttons, and a project goes from "New Batch"
// to the reconstruction check.
#include "app/MainWindow.h"
#include "app/ProjectStartSideBar.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "batch/SceneStepsClaim.h"
#include "batch/SfmRoundState.h"
#include "batch/testing/CopyAfterSceneSaves.h"
#include "batch/testing/SharedFlight.h"
#include "core/CommandRunner.h"
#include "core/FileUtils.h"
#include "core/LogPath.h"
#include "core/StepCall.h"
#include "core/PromptService.h"
#include "dialogs/BatchOptionsDialog.h"
#include "dialogs/CheckMvsSideBar.h"
#include "dialogs/CheckSfmSideBar.h"
#include "dialogs/NewBatchDialog.h"
#include "dialogs/ProductSideBars.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/WorkflowSideBars.h"
#include "dialogs/tests/ModalScript.h"
#include "scene/Scene.h"
#include "core/testing/LogCapture.h"
#include "core/testing/RecordingLogSink.h"

#include <QDeadlineTimer>
#include <QAction>
#include <QDockWidget>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace {

// A script step that closes the batch options dialog by its `button`.
ModalScript::Step closeBatchOptionsBy(QDialogButtonBox::StandardButton button) {
  return [button](QDialog* shown) {
    auto* dialog = dynamic_cast<BatchOptionsDialog*>(shown);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->buttonBox->button(button), Qt::LeftButton);
  };
}

// Runs the event loop until `done` holds or 60 s passed.
bool waitUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

// Clicks `button` from inside a running event loop, as a user's click
// arrives. (QTest::mouseClick called straight from a test body runs outside
// every event loop, where Qt deletes an object released with deleteLater()
// in the first nested loop, which the program never does.)
void clickInEventLoop(QAbstractButton* button) {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    QTest::mouseClick(button, Qt::LeftButton);
    loop.quit();
  });
  loop.exec();
}

// Runs `call` from inside a running event loop, as a command the user
// chose runs (see clickInEventLoop).
void runInEventLoop(const std::function<void()>& call) {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    call();
    loop.quit();
  });
  loop.exec();
}

class WorkflowInMainWindow : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ShellTest::SetUp();
    saved_ = shellExtensions().createSideBar;
    shellExtensions().createSideBar = nullptr;
    registerWorkflowSideBars(shellExtensions());
    setPromptService(&workflow_);
  }
  void TearDown() override {
    if (!std::getenv("DISPLAY")) return;
    closeWindowsAndBatches();
    setPromptService(nullptr);
    shellExtensions().createSideBar = saved_;
    ShellTest::TearDown();
  }
  MainWindow& shownWindow() {
    MainWindow& window = makeWindow();
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return window;
  }
  Batch* openFlight() {
    if (sharedFlightProject().empty()) return nullptr;
    const BPath project = home() / "flight";
    if (!copyProjectFolder(sharedFlightProject(), project)) return nullptr;
    return getGlobals()->openBatchYmlFile(project / "Project.pelimbra");
  }
  // A copy of the shared flight in `project`, its photos matched by the
  // runner, whose output goes to "runner.txt" in the home folder (`output`).
  void copyMatchedFlight(const BPath& project, CommandRedirection& output) {
    ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
    ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
    output.standardOutput = home() / "runner.txt";
    ASSERT_EQ(runCommand({PELIMBRA_PROJECT_RUNNER, project.string(), "--threads", "2", "--last-step", "Feature matching"},
                         output),
              0)
        << readFileText(output.standardOutput);
  }

 private:
  WorkflowPromptService workflow_;
  decltype(ShellExtensions::createSideBar) saved_;
};

TEST_F(WorkflowInMainWindow, PanelsReachTheWindowsCommandsAndDialogsFromTheirOwnButtons) {
  MainWindow& window = shownWindow();
  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();

  // "Goto Options" opens the batch options; cancelling leaves the panel.
  window.setSideBarState(2);
  QPointer<CheckSfmSideBar> check = qobject_cast<CheckSfmSideBar*>(window.sideBarDock->widget());
  ASSERT_TRUE(check);
  QTest::mouseClick(check->radioButton_1, Qt::LeftButton);
  ASSERT_TRUE(check->pushButton_1->isVisible());
  {
    ModalScript script({closeBatchOptionsBy(QDialogButtonBox::Cancel)});
    QTest::mouseClick(check->pushButton_1, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return script.finished() && !QApplication::activeModalWidget(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(script.seen, QStringList{"BatchOptionsDialog"});
  }
  EXPECT_EQ(window.sideBarState, 2);
  ASSERT_TRUE(check);
  EXPECT_EQ(window.sideBarDock->widget(), check.data());
  EXPECT_TRUE(check->isVisible());

  // "Goto Next Step >" and "< Back" switch to state 3 from the panel that
  // goes away.
  QTest::mouseClick(check->pushButtonNext, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window.sideBarState == 3; }));
  EXPECT_TRUE(waitUntil([&] { return !check; }));
  window.setSideBarState(4);
  QPointer<CheckMvsSideBar> products = qobject_cast<CheckMvsSideBar*>(window.sideBarDock->widget());
  ASSERT_TRUE(products);
  QTest::mouseClick(products->pushButtonBack, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return window.sideBarState == 3; }));
  EXPECT_TRUE(waitUntil([&] { return !products; }));

  // "Create Mesh" reaches the window's mesh step once per press (its
  // dialog, cancelled); "Redo Mesh" starts the mesh step, "Create
  // Orthos" the ortho step.
  window.setSideBarState(5);
  auto* mesh = qobject_cast<CreateMeshSideBar*>(window.sideBarDock->widget());
  ASSERT_NE(mesh, nullptr);
  QSignalSpy meshDone(mesh, SIGNAL(done()));
  {
    ModalScript script({[](QDialog* shown) { shown->reject(); }});
    QTest::mouseClick(mesh->pushButtonCreateMesh, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return script.finished() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(script.seen, QStringList{"MeshDialog"});
  }
  EXPECT_EQ(meshDone.count(), 1);

  window.setSideBarState(6);
  auto* orthos = qobject_cast<CreateOrthosSideBar*>(window.sideBarDock->widget());
  ASSERT_NE(orthos, nullptr);
  {
    ModalScript script({[](QDialog* shown) { shown->reject(); }});
    QTest::mouseClick(orthos->pushButtonRedoMesh, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return script.finished() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(script.seen, QStringList{"MeshDialog"});
  }
  // The flight has no mesh: the ortho step refuses with its warning.
  QTest::mouseClick(orthos->pushButtonCreateOrthos, Qt::LeftButton);
  EXPECT_TRUE(waitUntil(
      [&] { return logViewLines(window).contains("WARN - Need to have created the smoothed grid layer first"); }));
  EXPECT_EQ(window.sideBarState, 6);
}

// A panel whose button switches the side bar straight from its own click
// handler, as the control-point panel's "< Back" and "Done" do, and then goes
// on as a step would: a nested event loop (the step's process), then its own
// members.
class SwitchingSideBar : public QWidget {
 public:
  struct Seen {
    bool hiddenAtOnce = false;
    bool aliveAfterNestedLoop = false;
    int stateAfterSwitch = -1;
  };

  SwitchingSideBar(QWidget* parent, MainWindow* window, Seen* seen) : QWidget(parent) {
    back = new QPushButton(QStringLiteral("< Back"), this);
    (new QVBoxLayout(this))->addWidget(back);
    connect(back, &QPushButton::clicked, this, [this, window, seen] {
      QPointer<QWidget> self(this);
      window->setSideBarState(2);
      seen->hiddenAtOnce = isHidden();
      QEventLoop loop;
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
      loop.exec();
      seen->aliveAfterNestedLoop = !self.isNull();
      back->setText(QStringLiteral("left"));
      seen->stateAfterSwitch = window->sideBarState;
    });
  }

  QPushButton* back = nullptr;
};

TEST_F(WorkflowInMainWindow, APanelReplacedFromItsOwnButtonOutlivesItsClickHandler) {
  MainWindow& window = shownWindow();
  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();
  SwitchingSideBar::Seen seen;
  const auto workflow = shellExtensions().createSideBar;
  shellExtensions().createSideBar = [&](int state, QWidget* parent, std::shared_ptr<Batch> current) -> QWidget* {
    if (state == 3) return new SwitchingSideBar(parent, &window, &seen);
    return workflow(state, parent, std::move(current));
  };

  window.setSideBarState(3);
  QPointer<SwitchingSideBar> panel = dynamic_cast<SwitchingSideBar*>(window.sideBarDock->widget());
  ASSERT_TRUE(panel);
  clickInEventLoop(panel->back);
  EXPECT_TRUE(seen.hiddenAtOnce);
  EXPECT_TRUE(seen.aliveAfterNestedLoop);
  EXPECT_EQ(seen.stateAfterSwitch, 2);
  EXPECT_TRUE(waitUntil([&] { return !panel; }));
  auto* check = qobject_cast<CheckSfmSideBar*>(window.sideBarDock->widget());
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isVisible());

  // The registered panels the same way: the reconstruction check's "Goto
  // Next Step >" leads to the replaced panel and back, repeatedly.
  for (int round = 0; round < 3; ++round) {
    QPointer<CheckSfmSideBar> current = qobject_cast<CheckSfmSideBar*>(window.sideBarDock->widget());
    ASSERT_TRUE(current) << round;
    clickInEventLoop(current->pushButtonNext);
    ASSERT_TRUE(waitUntil([&] { return window.sideBarState == 3 && !current; })) << round;
    QPointer<SwitchingSideBar> next = dynamic_cast<SwitchingSideBar*>(window.sideBarDock->widget());
    ASSERT_TRUE(next) << round;
    clickInEventLoop(next->back);
    ASSERT_TRUE(waitUntil([&] { return window.sideBarState == 2 && !next; })) << round;
  }
}

TEST_F(WorkflowInMainWindow, NewBatchMakesTheProjectAndStartProcessingEndsAtTheCheck) {
  MainWindow& window = shownWindow();
  const BPath base = getGlobals()->projectBaseFolder;
  {
    ModalScript script({[](QDialog* shown) {
      auto* dialog = dynamic_cast<NewBatchDialog*>(shown);
      ASSERT_NE(dialog, nullptr);
      dialog->lineEditName->clear();
      QTest::keyClicks(dialog->lineEditName, "Survey");
      QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }});
    window.newBatchFile();
    EXPECT_EQ(script.seen, QStringList{"NewBatchDialog"});
  }
  EXPECT_TRUE(fs::is_regular_file(base / "Survey" / "Project.pelimbra"));
  ASSERT_NE(getGlobals()->getCurrentBatch(), nullptr);
  EXPECT_EQ(getGlobals()->getCurrentBatch()->projectFolder, base / "Survey");
  EXPECT_EQ(window.sideBarState, 1);

  // The synthetic flight from its project-start panel: the options dialog
  // accepted unchanged, the reconstruction runs and the check follows.
  Batch* batch = openFlight();
  ASSERT_NE(batch, nullptr) << sharedFlightError();
  window.setSideBarState(1);
  auto* start = qobject_cast<ProjectStartSideBar*>(window.sideBarDock->widget());
  ASSERT_NE(start, nullptr);
  {
    ModalScript script({closeBatchOptionsBy(QDialogButtonBox::Ok)});
    QTest::mouseClick(start->pushButtonStartProcessing, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.sideBarState == 2; }));
    EXPECT_EQ(script.seen, QStringList{"BatchOptionsDialog"});
  }
  EXPECT_TRUE(batch->getScene()->isSfmDone());
  EXPECT_GT(batch->getScene()->getNumEstimatedCameras(), 0u);
  EXPECT_NE(qobject_cast<CheckSfmSideBar*>(window.sideBarDock->widget()), nullptr);
}

// Structure from motion stopped with photos placed (here its runner killed
// after the first save of the growing scene): the window opens the project
// at the check of its scene, with one WARN naming how many photos are
// placed, and the check's Resume Sfm Dialog places the rest.
TEST_F(WorkflowInMainWindow, AStoppedStructureFromMotionOpensAtItsCheckWhichResumesIt) {
  const BPath project = home() / "flight";
  CommandRedirection output;
  ASSERT_NO_FATAL_FAILURE(copyMatchedFlight(project, output));
  ASSERT_EQ(runCommand({PELIMBRA_PROJECT_RUNNER, project.string(), "--threads", "2", "--kill-when-rewritten",
                        "data/Scene.MivuScene"},
                       output),
            128 + 9)  // SIGKILL
      << readFileText(output.standardOutput);

  MainWindow& window = shownWindow();
  LogCapture log;
  Batch* batch = getGlobals()->openBatchYmlFile(project / "Project.pelimbra");
  ASSERT_NE(batch, nullptr);
  const size_t photos = batch->getNumPhotos();
  const size_t placed = batch->getNumEstimatedCameras();
  EXPECT_GE(placed, 2u);
  EXPECT_LT(placed, photos);
  EXPECT_FALSE(batch->getScene()->isSfmDone());
  EXPECT_EQ(window.sideBarState, 2);
  auto* check = qobject_cast<CheckSfmSideBar*>(window.sideBarDock->widget());
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(log.lines().filter("WARN - ").join("\n").toStdString(),
            "WARN - Structure from motion has not finished: " + std::to_string(placed) + " of " +
                std::to_string(photos) + " photos are placed (scene " + quotedPathForLog(batch->getSceneFile()) +
                "); Resume Sfm Dialog resumes it");

  {
    ModalScript script({closeBatchOptionsBy(QDialogButtonBox::Ok)});
    clickInEventLoop(check->pushButtonResumeSfmDialog);
    ASSERT_TRUE(waitUntil([&] { return batch->getScene()->isSfmDone() && !isStepCallRunning(); }));
    EXPECT_EQ(script.seen, QStringList{"BatchOptionsDialog"});
  }
  EXPECT_EQ(batch->getNumEstimatedCameras(), photos);
  EXPECT_EQ(window.sideBarState, 2);
  EXPECT_TRUE(log.contains("INFO - Scene is not Empty"));  // went on from the placed photos
  // ... inside the round the kill stopped, as the uninterrupted run went on.
  EXPECT_TRUE(log.containsPart("the run goes on in that round"));
  EXPECT_FALSE(log.containsPart("cancelled"));
}

// Pauses a run as a user does, from the Processing menu (opened, so that the
// entry is enabled as it is shown) and its entry "Pause/Cancel processing",
// when the run logs `line` for the first time. The run waits in that log
// call until the window has taken the pause, so it is seen at the run's
// next look at its progress, right after that camera addition.
class PauseAtLine : public RecordingLogSink {
 public:
  PauseAtLine(MainWindow& window, QString line) : window_(window), line_(std::move(line)) {}
  void log(const QString& message, int level) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      record(message, level);
      if (paused_ || message != line_) return;
      paused_ = true;
    }
    MainWindow* window = &window_;
    const auto pause = [window] {
      emit window->processingMenu->aboutToShow();
      window->cancelProcessingAction->trigger();
    };
    if (QThread::currentThread() == window->thread())
      pause();
    else
      QMetaObject::invokeMethod(window, pause, Qt::BlockingQueuedConnection);
  }
  bool paused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
  }

 private:
  MainWindow& window_;
  const QString line_;
  bool paused_ = false;
};

std::string fileBytes(const BPath& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Structure from motion paused inside a round of camera additions (Processing
// > "Pause/Cancel processing" as the fifth photo is placed) goes back to the
// side bar it was started from, and goes on in that round by every way on
// the window offers: Start Processing again, after Edit Batch Options OK or
// Save batch changes, or Resume Sfm Dialog; so does a run killed right after
// a periodic save inside a round, its project opened again. Each ends at the
// uninterrupted run's scene, byte for byte.
TEST_F(WorkflowInMainWindow, APausedOrKilledStructureFromMotionGoesOnInItsRound) {
  const BPath matched = home() / "matched";
  CommandRedirection output;
  ASSERT_NO_FATAL_FAILURE(copyMatchedFlight(matched, output));

  MainWindow& window = shownWindow();
  // Every row in the same folder: the scene file names its photos' paths.
  const BPath project = home() / "flight";
  const auto openProject = [&](const std::optional<BPath>& dataFolder) -> Batch* {
    {
      ModalScript none({});
      EXPECT_TRUE(getGlobals()->closeAll());
      EXPECT_TRUE(none.seen.isEmpty()) << none.seen.join(", ").toStdString();
    }
    std::error_code error;
    fs::remove_all(project, error);
    if (!copyProjectFolder(matched, project)) return nullptr;
    if (dataFolder) {
      fs::remove_all(project / "data");
      fs::copy(*dataFolder, project / "data", fs::copy_options::recursive);
    }
    return getGlobals()->openBatchYmlFile(project / "Project.pelimbra");
  };
  const auto triggerMenuEntry = [&](const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
      if (action->text() == text) {
        action->trigger();
        return true;
      }
    return false;
  };
  // Start Processing from the project-start side bar (reached by its menu
  // entry), the options accepted as they are; returns once the chain ended.
  const auto startProcessing = [&] {
    ASSERT_TRUE(triggerMenuEntry("Batch Setup Sidebar"));
    auto* start = qobject_cast<ProjectStartSideBar*>(window.sideBarDock->widget());
    ASSERT_NE(start, nullptr);
    ModalScript script({closeBatchOptionsBy(QDialogButtonBox::Ok)});
    clickInEventLoop(start->pushButtonStartProcessing);
    ASSERT_TRUE(waitUntil([&] { return !isStepCallRunning(); }));
    EXPECT_EQ(script.seen, QStringList{"BatchOptionsDialog"});
  };

  // The uninterrupted run, with the data folder as a kill right after each
  // save of the scene file would leave it.
  Batch* batch = openProject(std::nullopt);
  ASSERT_NE(batch, nullptr);
  const BPath sceneFile = batch->getSceneFile(), stateFile = sfmRoundStateFile(sceneFile);
  BPath killedAtAPeriodicSave;
  std::string uninterrupted;
  {
    const auto copies = std::make_shared<CopyAfterSceneSaves>(sceneFile, sceneStepsClaimFile(*batch), home() / "copies");
    setLogSink(copies);
    startProcessing();
    setLogSink(nullptr);
    ASSERT_TRUE(batch->getScene()->isSfmDone());
    EXPECT_EQ(batch->getNumEstimatedCameras(), batch->getNumPhotos());
    EXPECT_EQ(window.sideBarState, 2);
    uninterrupted = fileBytes(sceneFile);
    for (const BPath& copy : copies->copies())
      if (killedAtAPeriodicSave.empty() && fs::exists(copy / stateFile.filename())) killedAtAPeriodicSave = copy;
    ASSERT_FALSE(killedAtAPeriodicSave.empty());
  }

  enum class WayOn { startAgain, optionsOk, saveBatchChanges, resumeSfmDialog, reopenedAfterAKill };
  struct Case { const char* what; WayOn way; };
  const Case cases[] = {
      {"paused, Start Processing", WayOn::startAgain},
      {"paused, Edit Batch Options OK, Start Processing", WayOn::optionsOk},
      {"paused, Save batch changes, Start Processing", WayOn::saveBatchChanges},
      {"paused, Resume Sfm Dialog", WayOn::resumeSfmDialog},
      {"killed at a periodic save, reopened, Start Processing", WayOn::reopenedAfterAKill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.way == WayOn::reopenedAfterAKill) {
      batch = openProject(killedAtAPeriodicSave);
      ASSERT_NE(batch, nullptr);
    } else {
      batch = openProject(std::nullopt);
      ASSERT_NE(batch, nullptr);
      const auto pause = std::make_shared<PauseAtLine>(window, "Num cams estimated = 5");
      setLogSink(pause);
      startProcessing();
      setLogSink(nullptr);
      ASSERT_TRUE(pause->paused());
      EXPECT_EQ(pause->lines().filter("WARN - The structure from motion was cancelled with ").size(), 1)
          << pause->lines().filter("WARN").join("\n").toStdString();
      EXPECT_EQ(window.sideBarState, 1);  // the side bar it was started from
      EXPECT_FALSE(batch->getScene()->isSfmDone());
    }
    ASSERT_TRUE(fs::exists(stateFile));
    LogCapture log;
    switch (c.way) {
      case WayOn::optionsOk: {
        {
          ModalScript script({closeBatchOptionsBy(QDialogButtonBox::Ok)});
          runInEventLoop([&] { window.editBatchOptions(); });
          EXPECT_EQ(script.seen, QStringList{"BatchOptionsDialog"});
        }
        startProcessing();
        break;
      }
      case WayOn::saveBatchChanges:
        ASSERT_TRUE(triggerMenuEntry("Save batch changes"));
        EXPECT_TRUE(log.contains("INFO - Saving Scene: " + QString::fromStdString(quotedPathForLog(sceneFile))));
        startProcessing();
        break;
      case WayOn::resumeSfmDialog: {
        ASSERT_TRUE(triggerMenuEntry("Check Sfm Sidebar"));
        auto* check = qobject_cast<CheckSfmSideBar*>(window.sideBarDock->widget());
        ASSERT_NE(check, nullptr);
        ModalScript script({closeBatchOptionsBy(QDialogButtonBox::Ok)});
        clickInEventLoop(check->pushButtonResumeSfmDialog);
        ASSERT_TRUE(waitUntil([&] { return script.finished() && !isStepCallRunning(); }));
        break;
      }
      case WayOn::startAgain:
      case WayOn::reopenedAfterAKill:
        startProcessing();
        break;
    }
    EXPECT_TRUE(log.containsPart("the run goes on in that round"));
    EXPECT_TRUE(log.lines().filter("WARN").isEmpty()) << log.lines().filter("WARN").join("\n").toStdString();
    EXPECT_TRUE(batch->getScene()->isSfmDone());
    EXPECT_EQ(window.sideBarState, 2);
    EXPECT_TRUE(fileBytes(sceneFile) == uninterrupted);
    EXPECT_FALSE(fs::exists(stateFile));
  }
}

}  // namespace
