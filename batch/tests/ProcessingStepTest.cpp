/*
 * Tests runProcessingStep, which drives a ProcessingStep through its callbacks. It returns at once
 * if isDone reports the marker present, then checks preconditions, refuses when the controller
 * already holds a background process, and calls prepare and start on a newly held
 * BackgroundProcess. It then writes the marker, runs followUp and sets the side bar from
 * sideBarAfter. The StepFrame fixture builds a step over four int records whose callbacks append
 * to `calls`, so tests compare the order stages ran. Fakes record held processes, deletions,
 * side-bar states and quitting checks. The busy guard and Batch::checkPhotosBeforeProcessing are
 * covered too.
 */
#include "batch/ProcessingStep.h"

#include "FakeBatchHost.h"
#include "batch/Batch.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "scene/Scene.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A dummy step over a few records, with every optional part recording that
// it ran.
class StepFrame : public TempFolderTest {
 protected:
  ProcessingStep dummyStep() {
    ProcessingStep step;
    step.title = "Dummy";
    // Done means the marker file exists, so writing the marker is what lets a later run skip the
    // step.
    step.isDone = [this] { return fs::exists(marker()); };
    step.checkPreconditions = [this] {
      calls.push_back("preconditions");
      return preconditionsHold;
    };
    step.clearSideBar = true;
    step.prepare = [this] { calls.push_back("prepare"); };
    step.start = [this](BackgroundProcess& process) {
      calls.push_back("start");
      // Records whether start got the very process the controller holds.
      heldDuringStart = controller.heldBackgroundProcess() == &process;
      // Runs body on each of the four records; the default body sets each to 1.
      return process.startForEach(records, [this](int& record) { body(record); }, "Dummy");
    };
    step.marker = marker();
    step.followUp = [this] {
      calls.push_back("followUp");
      heldAtFollowUp = controller.heldBackgroundProcess() != nullptr;
    };
    // Gives 4 after success and 1 after failure. Tests see these after the 0 set when the step
    // begins.
    step.sideBarAfter = [](bool succeeded) { return succeeded ? 4 : 1; };
    return step;
  }
  BPath marker() const { return path("DummyDone.txt"); }

  FakeAppController controller{2};
  FakeBatchHost host;
  std::vector<int> records = std::vector<int>(4, 0);
  std::function<void(int&)> body = [](int& record) { record = 1; };
  bool preconditionsHold = true;
  std::vector<std::string> calls;
  bool heldDuringStart = false;
  // Starts true so a false value proves followUp ran when no process was held any more.
  bool heldAtFollowUp = true;
};

TEST_F(StepFrame, RunsItsStagesInOrderAndLeavesTheMarkerOnSuccess) {
  LogCapture log;
  EXPECT_TRUE(runProcessingStep(dummyStep()));
  EXPECT_EQ(calls, (std::vector<std::string>{"preconditions", "prepare", "start", "followUp"}));
  EXPECT_TRUE(heldDuringStart);
  EXPECT_EQ(records, std::vector<int>(4, 1));
  EXPECT_TRUE(fs::exists(marker()));
  // The queued deletion ran before the step returned.
  EXPECT_EQ(controller.deleteCalls, 1);
  EXPECT_EQ(controller.heldBackgroundProcess(), nullptr);
  EXPECT_FALSE(heldAtFollowUp);
  EXPECT_TRUE(log.contains("INFO - Deleting background process"));
  // 0 is set when the work starts and 4 is sideBarAfter(true).
  EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 4}));
  EXPECT_EQ(host.quittingChecks, 1);
}

TEST_F(StepFrame, APresentMarkerIsDoneEvenWhileAnotherStepRuns) {
  // With the marker present the step returns true before any callback, log line or side-bar
  // change, even while another process is held.
  std::ofstream(marker()) << "";
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  EXPECT_TRUE(runProcessingStep(dummyStep()));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_TRUE(host.sideBarStates.empty());
  EXPECT_EQ(host.quittingChecks, 0);
}

TEST_F(StepFrame, RefusesWhileAnotherStepRunsChangingNothing) {
  BackgroundProcess* other = new BackgroundProcess;
  controller.holdBackgroundProcess(other);
  LogCapture log;
  EXPECT_FALSE(runProcessingStep(dummyStep()));
  EXPECT_EQ(log.lines(), QStringList{"WARN - Another background process is already running"});
  // Preconditions run before the busy check; the refusal leaves the other process held and writes
  // no marker.
  EXPECT_EQ(calls, std::vector<std::string>{"preconditions"});
  EXPECT_EQ(controller.heldBackgroundProcess(), other);
  EXPECT_EQ(records, std::vector<int>(4, 0));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(host.sideBarStates.empty());
  EXPECT_EQ(host.quittingChecks, 0);
}

TEST_F(StepFrame, AFailedPreconditionStopsBeforeTheRefusal) {
  preconditionsHold = false;
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  // A failed precondition returns false silently, before any busy warning.
  EXPECT_FALSE(runProcessingStep(dummyStep()));
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(calls, std::vector<std::string>{"preconditions"});
}

TEST_F(StepFrame, CancelAndAThrowingBodyGiveFalseAndNoMarker) {
  struct Case { const char* name; bool cancel; bool throws; };
  const Case cases[] = {{"cancelled", true, false}, {"throwing body", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    host.sideBarStates.clear();
    std::atomic<bool> release{false};
    if (c.cancel) {
      // The first record waits for the cancel, which comes through the GUI
      // thread's event loop while the step waits.
      records.assign(4, 0);
      // The first record busy-waits until release, so the cancel arrives while work is still
      // running. The timer fires on the GUI thread's event loop, which the step keeps serving
      // while it waits.
      body = [&](int& record) {
        if (&record == &records[0])
          while (!release) std::this_thread::yield();
        record = 1;
      };
    } else {
      // A throwing body fails the step, and its message reaches the log.
      body = [](int&) { throw std::runtime_error("broken photo"); };
    }
    ProcessingStep step = dummyStep();
    auto start = step.start;
    // Wraps the original start so the cancel is queued only after work has begun.
    step.start = [&, start](BackgroundProcess& process) {
      const bool started = start(process);
      if (c.cancel)
        QTimer::singleShot(0, [&process, &release] {
          process.cancel();
          release = true;
        });
      return started;
    };
    LogCapture log;
    EXPECT_FALSE(runProcessingStep(step));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(controller.heldBackgroundProcess(), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"preconditions", "prepare", "start"}));
    // Both failures end with sideBarAfter(false), which is 1, and followUp never runs.
    EXPECT_EQ(host.sideBarStates, (std::vector<int>{0, 1}));
    if (c.throws) {
      EXPECT_TRUE(log.containsPart("broken photo"));
    }
  }
}

TEST_F(StepFrame, AStartThatRefusesReleasesTheProcess) {
  ProcessingStep step = dummyStep();
  // A start that returns false still releases the held process and logs an error naming the step
  // title.
  step.start = [](BackgroundProcess&) { return false; };
  LogCapture log;
  EXPECT_FALSE(runProcessingStep(step));
  EXPECT_EQ(controller.heldBackgroundProcess(), nullptr);
  EXPECT_TRUE(log.contains("ERROR - Could not start \"Dummy\""));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(StepFrame, AMarkerThatCannotBeWrittenFailsTheStep) {
  ProcessingStep step = dummyStep();
  // The marker's parent folder does not exist, so writing fails with ENOENT, the step fails and
  // followUp is skipped.
  step.marker = path("missing/folder/Done.txt");
  LogCapture log;
  EXPECT_FALSE(runProcessingStep(step));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not write the marker file \"" + step.marker.string() +
                                                  "\": " + std::strerror(ENOENT))));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "followUp"), 0);
}

TEST_F(StepFrame, TheGuardRefusesCommandsOnlyWhileAStepRuns) {
  LogCapture log;
  // With no process held the guard refuses nothing and logs nothing. Once one is held it refuses
  // and warns.
  EXPECT_FALSE(isBackgroundProcessRunning());
  EXPECT_FALSE(refuseWhileStepRuns());
  EXPECT_TRUE(log.lines().isEmpty());
  controller.holdBackgroundProcess(new BackgroundProcess);
  EXPECT_TRUE(isBackgroundProcessRunning());
  EXPECT_TRUE(refuseWhileStepRuns());
  EXPECT_EQ(log.lines(), QStringList{"WARN - Another background process is already running"});
}

TEST(CheckPhotos, AnEmptySceneAsksForPhotosFirst) {
  FakeBatchHost host;
  ScriptedPromptService prompts;
  Batch batch;
  // An empty scene asks once with an OK-only warning and returns false. After a camera is added,
  // the check passes without asking again.
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(batch.checkPhotosBeforeProcessing());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "No Photos");
  EXPECT_EQ(prompts.questions[0].text, "You have to add some photos before proceeding");
  EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
  EXPECT_EQ(prompts.questions[0].buttons, static_cast<PromptButtons>(PromptButton::Ok));

  batch.scene->cameras().emplace_back();
  EXPECT_TRUE(batch.checkPhotosBeforeProcessing());
  EXPECT_EQ(prompts.questions.size(), 1u);
}

}  // namespace
