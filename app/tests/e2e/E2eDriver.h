#pragma once
// The end-to-end test driver `pelimbra_e2e`: the program started through
// its own entry (runPelimbra, with the start-up registrations of
// `pelimbra`), and one named scenario that works the shown main window as
// a user would, through its slots and its real widgets, once the event loop
// runs. A scenario writes what it saw into the output folder:
//
//   report.txt   "key: value" lines, e.g. "step doFeatureMatching: done"
//   layers.txt   the controller's layer list (writeLayerList)
//   window.png   the main window's grab
//
// Exit status: 0 the scenario ran to its end and the window closed; 1 it
// failed (report.txt says where); 2 bad arguments; 3 a question came that
// the scenario did not script.
//
// A scenario is one line of e2eScenarios(): add a function and its line.

#include "core/BPath.h"

#include <QString>

#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

class MainWindow;
class QAction;
class ScriptedPromptService;

struct E2eRun {
  E2eRun(MainWindow& shown, BPath projectFolder, BPath outputFolder, BPath helpers, ScriptedPromptService* answers)
      : window(shown),
        project(std::move(projectFolder)),
        output(std::move(outputFolder)),
        binFolder(std::move(helpers)),
        scripted(answers),
        report(output / "report.txt", std::ios::binary) {}

  MainWindow& window;
  BPath project;       // the project folder the scenario works on (new-project-photos: the photos' folder)
  BPath output;        // where report.txt, layers.txt and window.png go
  BPath binFolder;     // the helper programs (the dense matcher); empty: the program's own
  ScriptedPromptService* scripted = nullptr;  // with ScriptedAnswers scenarios
  std::ofstream report;

  // Appends "key: value" to report.txt (flushed at once, so that a crash
  // leaves what came before).
  void note(const std::string& key, const std::string& value);
};

struct E2eScenario {
  enum class Prompts {
    ScriptedAnswers,  // the steps' questions answered from a script (the run's `scripted`)
    ProgramDialogs,   // the program's own dialogs, worked with QTest
  };
  std::string name;
  std::string summary;
  Prompts prompts;
  std::function<bool(E2eRun&)> run;  // true when everything it checked held
};

const std::vector<E2eScenario>& e2eScenarios();

// --- The scenarios (one file each) ---------------------------------------------------
// Opens the project through the controller and runs the processing steps
// through the window's step slots, from detection to the orthophotos; after
// the dense step ("reopen after dense") the project is closed and opened
// again, and its dense cloud must be there.
bool runFlightChainScenario(E2eRun& run);
// "New Batch" through the real dialog, then the project's "Start
// Processing" through the real batch options dialog, to side-bar state 2.
bool runNewBatchAndStartScenario(E2eRun& run);
// "New Batch" with its folder scripted, the photos of the scenario's folder
// through the camera window's "Add Photos", "Ok": the project written.
bool runNewProjectPhotosScenario(E2eRun& run);
// "New Batch" twice in one program, the first batch's camera window left
// open, the folder's photos added to the second through the camera window:
// the second stays current and takes the photos.
bool runTwoNewBatchesScenario(E2eRun& run);
// The flight's project opened, the live view created, a receiver on a
// pseudo-terminal fed at 10 Hz into the GPS bar's port: the bar and the
// locked map show the flight.
bool runLiveFlightInProgramScenario(E2eRun& run);

// --- Shared helpers --------------------------------------------------------------------
// Runs the event loop until `done` holds or `seconds` passed; whether it holds.
bool e2eWaitUntil(const std::function<bool()>& done, int seconds);
// Writes the controller's layers to `file`, one line each, tab-separated:
//   role  class  name  vertices  triangles  cameras  file
// role: the slot of the current batch that holds the layer ("cameras",
// "tie points", "dense", "grid", "mesh", ...) or "-". False when the file
// cannot be written.
bool writeLayerList(const BPath& file);
// The entry `entry` of the window's menu bar menu `menu` (texts as shown,
// without their '&' marks); null when there is none.
QAction* menuBarAction(MainWindow& window, const QString& menu, const QString& entry);
// Saves the window's grab as PNG; false when it cannot be saved.
bool saveWindowGrab(MainWindow& window, const BPath& file);
// The regular files of `folder`, in name order.
std::vector<BPath> filesInNameOrder(const BPath& folder);
