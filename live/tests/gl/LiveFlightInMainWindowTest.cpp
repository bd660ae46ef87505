// A live flight monitored end to end in the shown main window, with the
// program's prompts and live view: a receiver on a pseudo-terminal feeds the
// GPS bar's port at 10 Hz and marks every shot.
#include "app/MainWindow.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "core/PromptService.h"
#include "dialogs/WorkflowPromptService.h"
#include "live/LiveShellExtensions.h"
#include "live/testing/LiveFlightScenario.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class LiveFlightInMainWindow : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ShellTest::SetUp();
    // The aircraft, the north arrow and the shutter sound beside the program.
    for (const char* name : {"planeImage.png", "NorthArrow.png", "CameraTriggerSound.wav"})
      std::filesystem::copy_file(BPath(PELIMBRA_SOURCE_DIR) / "data" / name, programFolder() / name);
    saved_ = shellExtensions();
    registerLiveView(shellExtensions());
    setPromptService(&prompts_);
  }
  void TearDown() override {
    if (!std::getenv("DISPLAY")) return;
    closeWindowsAndBatches();
    setPromptService(nullptr);
    shellExtensions() = saved_;
    ShellTest::TearDown();
  }

 private:
  WorkflowPromptService prompts_;
  ShellExtensions saved_;
};

TEST_F(LiveFlightInMainWindow, TheBarAndTheMapFollowAFlightFedThroughTheSerialPort) {
  MainWindow& window = makeWindow();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(getGlobals()->createBatchFolder(home() / "Flight", BPath()));

  const LiveFlightOutcome outcome = runLiveFlightScenario(window);
  EXPECT_TRUE(outcome.failures.isEmpty()) << outcome.failures.join("\n").toStdString();
  EXPECT_GE(outcome.fixesSent, 2);
  EXPECT_GE(outcome.marksSent, outcome.confirmedFootprints);
}

}  // namespace
