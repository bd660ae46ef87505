// pelimbra_e2e: the program under a scenario of its end-to-end tests.
//
//   pelimbra_e2e <scenario> <project folder> <output folder> [--bin <folder>]
//
// Starts the program as `pelimbra` does (the same registrations and entry,
// no files on its command line) and, once its event loop runs, works the
// main window through the scenario; then closes the window as a user would.
// --bin names the folder of the helper programs (the dense matcher) in place
// of the program's own. See E2eDriver.h for the scenarios, the output and
// the exit status. Test infrastructure: never installed.
#include "app/tests/e2e/E2eDriver.h"

#include "app/MainWindow.h"
#include "app/ProgramEntry.h"
#include "app/program/ProgramParts.h"
#include "core/testing/ScriptedPromptService.h"
#include "dialogs/WorkflowPromptService.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

namespace {

int usage() {
  std::cerr << "usage: pelimbra_e2e <scenario> <project folder> <output folder> [--bin <folder>]\nscenarios:\n";
  for (const E2eScenario& scenario : e2eScenarios()) std::cerr << "  " << scenario.name << ": " << scenario.summary << "\n";
  return 2;
}

}  // namespace

const std::vector<E2eScenario>& e2eScenarios() {
  using Prompts = E2eScenario::Prompts;
  static const std::vector<E2eScenario> scenarios = {
      {"flight-chain",
       "the project opened through the controller, detection to orthophotos through the window's step slots, "
       "the project closed and reopened after the dense step",
       Prompts::ScriptedAnswers, runFlightChainScenario},
      {"new-batch-and-start",
       "\"New Batch\" through its dialog, then \"Start Processing\" on the project to side-bar state 2",
       Prompts::ProgramDialogs, runNewBatchAndStartScenario},
      {"new-project-photos",
       "\"New Batch\" (scripted), the folder's photos through the camera window's \"Add Photos\", \"Ok\"",
       Prompts::ScriptedAnswers, runNewProjectPhotosScenario},
      {"live-flight",
       "the project opened, the live view fed at 10 Hz through a pseudo-terminal: the GPS bar and the locked map",
       Prompts::ProgramDialogs, runLiveFlightInProgramScenario},
  };
  return scenarios;
}

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const E2eScenario* scenario = nullptr;
  for (const E2eScenario& candidate : e2eScenarios())
    if (candidate.name == argv[1]) scenario = &candidate;
  if (!scenario) return usage();
  const BPath project = std::filesystem::absolute(argv[2]).lexically_normal();
  const BPath output = std::filesystem::absolute(argv[3]).lexically_normal();
  BPath binFolder;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bin" && i + 1 < argc)
      binFolder = std::filesystem::absolute(argv[++i]).lexically_normal();
    else
      return usage();
  }
  std::error_code error;
  std::filesystem::create_directories(output, error);
  if (error) {
    std::cerr << "pelimbra_e2e: cannot make " << output << "\n";
    return 2;
  }

  registerProgramParts();
  std::unique_ptr<ScriptedPromptService> scripted;
  std::unique_ptr<WorkflowPromptService> dialogs;
  PromptService* prompts = nullptr;
  if (scenario->prompts == E2eScenario::Prompts::ScriptedAnswers) {
    scripted = std::make_unique<ScriptedPromptService>();
    prompts = scripted.get();
  } else {
    dialogs = std::make_unique<WorkflowPromptService>();
    prompts = dialogs.get();
  }

  bool ran = false;
  bool closed = false;
  // The program's own command line stays empty: the scenario opens what it works on.
  int programArgc = 1;
  char* programArgv[] = {argv[0], nullptr};
  const int loopStatus = runPelimbra(programArgc, programArgv, prompts, [&](MainWindow& window) {
    E2eRun run(window, project, output, binFolder, scripted.get());
    run.note("scenario", scenario->name);
    ran = scenario->run(run);
    run.note("result", ran ? "done" : "FAILED");
    window.close();
    closed = !window.isVisible();
    run.note("close", closed ? "done" : "refused");
    if (scripted) {
      // What the steps and the close asked, in order, for the messages of a failed run.
      QStringList titles;
      for (const PromptQuestion& question : scripted->questions) titles << question.title;
      run.note("questions asked", titles.join(QLatin1Char(',')).toStdString());
      run.note("dialogs asked", scripted->dialogNames.join(QLatin1Char(',')).toStdString());
    }
    if (!closed) QCoreApplication::exit(1);
  });
  // Unused answers are failures too: the service checks them as it goes.
  scripted.reset();
  dialogs.reset();
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) return 3;
  return ran && closed && loopStatus == 0 ? 0 : 1;
}
