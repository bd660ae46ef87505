// Closing the main window, or File > Close All, while a step started from
// the products side bar runs, as the program runs it (under an X display):
// the application's event loop going, the project held by the controller
// alone (the side bar's buttons reach the batch's slots), the step's button
// clicked and the window closed (or Close All chosen) while the step is at
// its work. Nothing closes until the step has stopped and its code has
// returned; then the event loop ends with status 0 and the batch is gone (or
// every batch, layer and the side bar are gone and the window stays open),
// and the project file is as the step left it.
#include "app/MainWindow.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/OrthosRequest.h"
#include "batch/testing/SharedFlight.h"
#include "core/CommandRunner.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/StepCall.h"
#include "core/StringConversions.h"
#include "core/WorkerPool.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "core/testing/ScriptedPromptService.h"
#include "dialogs/CheckMvsSideBar.h"
#include "dialogs/WorkflowSideBars.h"
#include "scene/Scene.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A bound on the whole run in the event loop: a run that needs more has hung
// (the step ends within seconds once let go).
constexpr int kRunLimitMs = 300000;
// The loop's status when the step ended and Close All left something open.
constexpr int kNotClosedStatus = 3;

// The small flight taken by the headless runner through the grid and mesh
// step (undistorted photos, dense cloud, final mesh), once per program.
struct FinishedFlight {
  QTemporaryDir folder;
  BPath project;
  std::string error;
};

const FinishedFlight& finishedFlight() {
  static FinishedFlight* made = [] {
    static FinishedFlight f;
    if (sharedFlightProject().empty()) {
      f.error = sharedFlightError();
      return &f;
    }
    const BPath project = BPath(f.folder.path().toStdString()) / "flight";
    if (!copyProjectFolder(sharedFlightProject(), project)) {
      f.error = "cannot copy the flight";
      return &f;
    }
    CommandRedirection output;
    output.standardOutput = BPath(f.folder.path().toStdString()) / "runner.txt";
    const int status = runCommand({PELIMBRA_PROJECT_RUNNER, project.string(), "--threads", "2", "--last-step",
                                   "Grid and mesh", "--bin", PELIMBRA_MMVS_FOLDER},
                                  output);
    if (status == 0)
      f.project = project;
    else
      f.error = "the runner ended with " + std::to_string(status) + ":\n" + readFileText(output.standardOutput);
    return &f;
  }();
  return *made;
}

// Records the state of the program when the window's close is accepted.
class RecordingWindow : public MainWindow {
 public:
  int acceptedCloses = 0;
  bool stepCallRanAtClose = false;
  bool processHeldAtClose = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    MainWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    ++acceptedCloses;
    stepCallRanAtClose = isStepCallRunning();
    processHeldAtClose = getGlobals()->heldBackgroundProcess() != nullptr;
  }
};

// Keeps the step in its work until let go: arm() before the click,
// atWork() once the step is there, letGo() after the close.
struct StepHold {
  std::function<void()> arm;
  std::function<bool()> atWork;
  std::function<void()> letGo;
};

// The dense matcher stands in for itself behind a script: its first start
// says that it runs and waits at a named pipe until let go, then the real
// matcher does the part.
class MatcherHold {
 public:
  explicit MatcherHold(const BPath& folder) : folder_(folder) {}
  ~MatcherHold() {
    if (pipe_ >= 0) ::close(pipe_);
  }
  StepHold hold() {
    return {[this] {
              fs::create_directories(folder_);
              ASSERT_EQ(::mkfifo((folder_ / "letgo").c_str(), 0600), 0);
              const BPath script = folder_ / "mmvs";
              std::ofstream(script) << "#!/bin/sh\n"
                                    << "if [ ! -e '" << (folder_ / "started").string() << "' ]; then\n"
                                    << "  : > '" << (folder_ / "started").string() << "'\n"
                                    << "  read -r line < '" << (folder_ / "letgo").string() << "'\n"
                                    << "fi\n"
                                    << "exec '" << (BPath(PELIMBRA_MMVS_FOLDER) / "mmvs").string() << "' \"$@\"\n";
              fs::permissions(script, fs::perms::owner_all);
              getGlobals()->binPath = folder_;
            },
            [this] { return fs::exists(folder_ / "started"); },
            [this] {
              // Read and write, so that opening never waits for the reader;
              // held open until the end, so that the line stays in the pipe
              // until the script has read it.
              pipe_ = ::open((folder_ / "letgo").c_str(), O_RDWR);
              ASSERT_GE(pipe_, 0);
              ASSERT_EQ(::write(pipe_, "go\n", 3), 3);
            }};
  }

 private:
  BPath folder_;
  int pipe_ = -1;
};

// Every worker of the controller's pool is kept busy, so that the step's
// tasks wait in the queue (first in, first out) until let go.
class PoolHold {
 public:
  ~PoolHold() { letGo(); }
  StepHold hold() {
    return {[this] {
              WorkerPool& pool = getGlobals()->backgroundPool;
              for (size_t i = 0; i < pool.size(); ++i) pool.schedule([busy = busy_] { busy.wait(); });
            },
            [] { return getGlobals()->heldBackgroundProcess() != nullptr; }, [this] { letGo(); }};
  }

 private:
  void letGo() {
    if (!free_) release_.set_value();
    free_ = true;
  }
  std::promise<void> release_;
  std::shared_future<void> busy_ = release_.get_future().share();
  bool free_ = false;
};

// What a case knows of the project file: before the click, while the step
// is at its work and after the program ended.
struct ProjectFiles {
  Configuration before;
  std::string atWork;
  std::string after;
};

struct Case {
  const char* name;
  QPushButton* CheckMvsSideBar::*button;
  std::function<void(ScriptedPromptService&)> answers;  // the step's dialog
  std::function<StepHold(const BPath& home)> hold;
  std::function<void(const ProjectFiles&, const BPath& projectFile)> checkProject;
};

// The dense and the ortho step, each held at its work; `matcher` and `pool`
// keep the holds until the case ends.
std::vector<Case> stepCases(std::unique_ptr<MatcherHold>& matcher, std::unique_ptr<PoolHold>& pool) {
  return {
      {"Generate Dense Point Cloud under a new name, while the matcher runs",
       &CheckMvsSideBar::pushButtonGenerateDensePointCloud,
       [](ScriptedPromptService& prompts) {
         prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
           request.answer.layerName = QStringLiteral("Dense2");
           return true;
         });
       },
       [&](const BPath& home) {
         matcher = std::make_unique<MatcherHold>(home / "matcher");
         return matcher->hold();
       },
       // The run was under the new name; cancelled, the project names the
       // dense cloud it had and no unfinished run.
       [](const ProjectFiles& files, const BPath& projectFile) {
         EXPECT_NE(files.atWork.find("Dense2.patch"), std::string::npos) << files.atWork;
         Configuration after;
         ASSERT_TRUE(after.loadYaml(projectFile));
         EXPECT_EQ(after.mvs.DensePointCloudFile, files.before.mvs.DensePointCloudFile);
         EXPECT_TRUE(after.mvs.FinishedDensePointCloudFile.empty());
       }},
      {"Generate Orthos, while the bits wait for the busy workers", &CheckMvsSideBar::pushButtonGenerateOrthos,
       [](ScriptedPromptService& prompts) {
         prompts.answerDialog<OrthosRequest>([](OrthosRequest&) { return true; });
       },
       [&](const BPath&) {
         pool = std::make_unique<PoolHold>();
         return pool->hold();
       },
       // The step wrote the dialog's answers before it rendered, and nothing
       // after it was cancelled.
       [](const ProjectFiles& files, const BPath&) { EXPECT_EQ(files.after, files.atWork); }},
  };
}

// The window's File menu entry `text`; null when there is none.
QAction* fileMenuEntry(MainWindow& window, const QString& text) {
  for (QAction* top : window.mainMenuBar->actions()) {
    if (!top->menu() || top->text().remove('&') != QStringLiteral("File")) continue;
    for (QAction* action : top->menu()->actions())
      if (action->text() == text) return action;
  }
  return nullptr;
}

// How the user asks to close while the step is at its work.
enum class Closing { Window, CloseAll };

// What the program looked like when the step was at its work and the user
// had just asked to close.
struct AtAsking {
  bool windowClosed = true;
  bool visible = false;
  bool quitAsked = false;
  size_t batches = 0;
  size_t layers = 0;
  bool sideBarKept = false;  // the side bar (or none) as the step had it
};

// When Close All emptied the batch list.
struct AtCloseAll {
  int count = 0;
  bool stepCallRan = false;
  bool processHeld = false;
};

class ClosingDuringSideBarStep : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ShellTest::SetUp();
    saved_ = shellExtensions().createSideBar;
    shellExtensions().createSideBar = nullptr;
    registerWorkflowSideBars(shellExtensions());
  }
  void TearDown() override {
    if (!std::getenv("DISPLAY")) return;
    window_.reset();
    shellExtensions().createSideBar = saved_;
    ShellTest::TearDown();
  }

  // Opens a copy of the flight in a shown window, clicks the case's step
  // button in the products side bar and asks to close as `closing` says
  // once the step is at its work, then lets the step go; checks the
  // program from the moment of asking until the event loop has ended.
  void runCase(const Case& c, Closing closing, const FinishedFlight& flight);
  // runCase for every step case, on the finished flight.
  void runEveryStep(Closing closing);
  // As runCase with the project's scene changed: the close (or Close All)
  // asked while the step works comes once the step has returned, with its
  // question "Save changes to batch?", which the user cancels; then the
  // user runs the step again and it runs to its end. Checks that the
  // cancelled close was forgotten: the window, the batch and its side bar
  // stay, and nothing asks again.
  void runCancelledCase(const Case& c, Closing closing, const FinishedFlight& flight);
  // Copies the flight to home() / "flight" and shows a new window, the only
  // shown one, so that its close ends the loop.
  void showWindowOverAFlightCopy(const FinishedFlight& flight) {
    const BPath project = home() / "flight";
    fs::remove_all(project);
    ASSERT_TRUE(copyProjectFolder(flight.project, project));
    window_ = std::make_unique<RecordingWindow>();
    window_->show();
    for (QWidget* other : QApplication::topLevelWidgets())
      if (other != window_.get() && other->isVisible()) other->hide();
  }

  std::unique_ptr<RecordingWindow> window_;

 private:
  decltype(ShellExtensions::createSideBar) saved_;
};

void ClosingDuringSideBarStep::runCase(const Case& c, Closing closing, const FinishedFlight& flight) {
  showWindowOverAFlightCopy(flight);
  if (HasFatalFailure()) return;
  const BPath projectFile = home() / "flight" / "Project.pelimbra";
  Globals* g = getGlobals();
  RecordingWindow& window = *window_;
  QAction* closeAllEntry = fileMenuEntry(window, QStringLiteral("Close All"));
  ASSERT_TRUE(closeAllEntry);

  ScriptedPromptService prompts;
  LogCapture log;
  // Only the controller holds the batch.
  std::weak_ptr<Batch> opened;
  {
    ASSERT_NE(g->openBatchYmlFile(projectFile), nullptr);
    opened = g->getCurrentBatch();
  }
  const size_t layersOpened = g->layers.size();
  window.setSideBarState(4);
  QPointer<CheckMvsSideBar> products = qobject_cast<CheckMvsSideBar*>(window.sideBarDock->widget());
  ASSERT_TRUE(products);
  QPushButton* button = (*products).*(c.button);
  ASSERT_TRUE(button->isEnabled());

  ProjectFiles files;
  ASSERT_TRUE(files.before.loadYaml(projectFile));
  c.answers(prompts);
  const StepHold hold = c.hold(home());
  hold.arm();

  // The program when everything was closed.
  AtCloseAll atCloseAll;
  QObject watching;
  QObject::connect(g, &Globals::batchesChanged, &watching, [&] {
    if (!g->batches.empty()) return;
    ++atCloseAll.count;
    atCloseAll.stepCallRan = atCloseAll.stepCallRan || isStepCallRunning();
    atCloseAll.processHeld = atCloseAll.processHeld || g->heldBackgroundProcess() != nullptr;
  });

  // After a Close All the window stays: once the step has stopped and its
  // code has returned, the loop ends after what that end queued (the due
  // Close All runs before a call queued later), with status 0 when
  // everything was closed by then.
  QTimer stepEnd;
  QObject::connect(&stepEnd, &QTimer::timeout, [&] {
    if (isStepCallRunning() || g->heldBackgroundProcess()) return;
    stepEnd.stop();
    QMetaObject::invokeMethod(
        &stepEnd, [g] { QCoreApplication::exit(g->batches.empty() ? 0 : kNotClosedStatus); },
        Qt::QueuedConnection);
  });

  // The user's part, from the event loop: the click, then the close once
  // the step is at its work, then the step let go.
  AtAsking asking;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (!hold.atWork()) return;
    user.stop();
    files.atWork = readFileText(projectFile);
    // The side bar while the step runs: the products side bar for the dense
    // step, none for the ortho step, which clears it while it renders.
    const QWidget* sideBar = window.sideBar.get();
    const bool sideBarShown = window.sideBarDock->isVisible();
    if (closing == Closing::Window) {
      asking.windowClosed = window.close();
    } else {
      asking.windowClosed = false;
      closeAllEntry->trigger();
    }
    asking.visible = window.isVisible();
    asking.quitAsked = g->quitRequested;
    asking.batches = g->batches.size();
    asking.layers = g->layers.size();
    asking.sideBarKept = window.sideBar.get() == sideBar && window.sideBarDock->isVisible() == sideBarShown;
    hold.letGo();
    if (closing == Closing::CloseAll) stepEnd.start(10);
  });
  QTimer::singleShot(0, &window, [&] {
    button->click();
    user.start(10);
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  limit.start(kRunLimitMs);
  const int status = QApplication::exec();
  limit.stop();
  user.stop();
  stepEnd.stop();

  EXPECT_EQ(status, 0) << log.lines().join("\n").toStdString();
  // Nothing closed while the step ran.
  EXPECT_FALSE(asking.windowClosed);
  EXPECT_TRUE(asking.visible);
  EXPECT_EQ(asking.batches, 1u);
  EXPECT_EQ(asking.layers, layersOpened);
  EXPECT_TRUE(asking.sideBarKept);
  EXPECT_TRUE(log.contains("INFO - Have to cancel background process first"));
  EXPECT_FALSE(log.contains("WARN - Another background process is already running"));
  // Everything closed once it had stopped and its code had returned.
  EXPECT_GE(atCloseAll.count, 1);
  EXPECT_FALSE(atCloseAll.stepCallRan);
  EXPECT_FALSE(atCloseAll.processHeld);
  EXPECT_TRUE(g->batches.empty());
  EXPECT_TRUE(opened.expired());
  EXPECT_EQ(prompts.dialogNames.size(), 1);
  EXPECT_TRUE(prompts.questions.empty());
  if (closing == Closing::Window) {
    EXPECT_TRUE(asking.quitAsked);
    EXPECT_EQ(window.acceptedCloses, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.stepCallRanAtClose);
    EXPECT_FALSE(window.processHeldAtClose);
  } else {
    EXPECT_FALSE(asking.quitAsked);
    EXPECT_EQ(window.acceptedCloses, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(g->layers.empty());
    EXPECT_EQ(window.sideBar, nullptr);
    EXPECT_FALSE(window.sideBarDock->isVisible());
  }
  files.after = readFileText(projectFile);
  c.checkProject(files, projectFile);

  window_.reset();
}

void ClosingDuringSideBarStep::runEveryStep(Closing closing) {
  const FinishedFlight& flight = finishedFlight();
  ASSERT_FALSE(flight.project.empty()) << flight.error;
  std::unique_ptr<MatcherHold> matcher;
  std::unique_ptr<PoolHold> pool;
  for (const Case& c : stepCases(matcher, pool)) {
    SCOPED_TRACE(c.name);
    runCase(c, closing, flight);
    matcher.reset();
    pool.reset();
    if (HasFatalFailure()) return;
  }
}

void ClosingDuringSideBarStep::runCancelledCase(const Case& c, Closing closing, const FinishedFlight& flight) {
  showWindowOverAFlightCopy(flight);
  if (HasFatalFailure()) return;
  const BPath project = home() / "flight";
  Globals* g = getGlobals();
  RecordingWindow& window = *window_;
  QAction* closeAllEntry = fileMenuEntry(window, QStringLiteral("Close All"));
  ASSERT_TRUE(closeAllEntry);

  ScriptedPromptService prompts;
  LogCapture log;
  std::weak_ptr<Batch> opened;
  {
    ASSERT_NE(g->openBatchYmlFile(project / "Project.pelimbra"), nullptr);
    opened = g->getCurrentBatch();
    // A change of the scene not yet saved: closing asks about it.
    opened.lock()->getScene()->setModified(true);
  }
  window.setSideBarState(4);
  QPointer<CheckMvsSideBar> products = qobject_cast<CheckMvsSideBar*>(window.sideBarDock->widget());
  ASSERT_TRUE(products);
  QPushButton* button = (*products).*(c.button);
  ASSERT_TRUE(button->isEnabled());
  c.answers(prompts);
  prompts.answerQuestion(PromptButton::Cancel);  // "Save changes to batch?"
  c.answers(prompts);                            // the step run again
  const StepHold hold = c.hold(home());
  hold.arm();

  // The user's part, from the event loop: the click, the close once the
  // step is at its work, the step let go; once the close was cancelled at
  // the question and no step runs, the click again; once that step has
  // run and returned, the loop ends after what its end queued.
  enum class Phase { AtWork, Cancelled, Again, Ended };
  Phase phase = Phase::AtWork;
  bool asked = false;
  bool againRan = false;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    const bool stepRuns = isStepCallRunning() || g->heldBackgroundProcess();
    switch (phase) {
      case Phase::AtWork:
        if (!hold.atWork()) return;
        if (closing == Closing::Window)
          window.close();
        else
          closeAllEntry->trigger();
        asked = true;
        hold.letGo();
        phase = Phase::Cancelled;
        return;
      case Phase::Cancelled:
        if (stepRuns || prompts.questions.empty()) return;
        phase = Phase::Again;
        // The products side bar came back with the batch.
        products = qobject_cast<CheckMvsSideBar*>(window.sideBarDock->widget());
        if (!products) {
          QCoreApplication::exit(kNotClosedStatus);
          return;
        }
        ((*products).*(c.button))->click();
        return;
      case Phase::Again:
        if (stepRuns) {
          againRan = true;
          return;
        }
        if (!againRan) return;
        phase = Phase::Ended;
        QMetaObject::invokeMethod(&user, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return;
      case Phase::Ended:
        return;
    }
  });
  QTimer::singleShot(0, &window, [&] {
    button->click();
    user.start(10);
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  limit.start(kRunLimitMs);
  const int status = QApplication::exec();
  limit.stop();
  user.stop();

  EXPECT_EQ(status, 0) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(againRan);
  // Asked once, when the first step had returned; the end of the step run
  // again neither closed nor asked.
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Save changes to batch?");
  EXPECT_EQ(prompts.dialogNames.size(), 2);
  EXPECT_EQ(window.acceptedCloses, 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(g->quitRequested);
  EXPECT_EQ(g->batches.size(), 1u);
  EXPECT_FALSE(opened.expired());
  EXPECT_NE(window.sideBar, nullptr);
  EXPECT_TRUE(log.contains("INFO - Have to cancel background process first"));
  // Nothing is left due: a later step's end closes nothing either.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.acceptedCloses, 0);
  EXPECT_EQ(g->batches.size(), 1u);

  window_.reset();
}

TEST_F(ClosingDuringSideBarStep, TheProgramEndsOnceTheStepHasReturned) { runEveryStep(Closing::Window); }

TEST_F(ClosingDuringSideBarStep, CloseAllEmptiesTheWindowOnceTheStepHasReturned) { runEveryStep(Closing::CloseAll); }

// A close, or Close All, that the user cancelled at the save question is
// forgotten: the end of the next step leaves the window and the project open.
// The dense step under a new name: run again, it resumes the cancelled run.
TEST_F(ClosingDuringSideBarStep, ACancelledCloseDoesNotComeBackAfterTheNextStep) {
  const FinishedFlight& flight = finishedFlight();
  ASSERT_FALSE(flight.project.empty()) << flight.error;
  std::unique_ptr<MatcherHold> matcher;
  std::unique_ptr<PoolHold> pool;
  runCancelledCase(stepCases(matcher, pool).front(), Closing::Window, flight);
}

TEST_F(ClosingDuringSideBarStep, ACancelledCloseAllDoesNotComeBackAfterTheNextStep) {
  const FinishedFlight& flight = finishedFlight();
  ASSERT_FALSE(flight.project.empty()) << flight.error;
  std::unique_ptr<MatcherHold> matcher;
  std::unique_ptr<PoolHold> pool;
  runCancelledCase(stepCases(matcher, pool).front(), Closing::CloseAll, flight);
}

}  // namespace
