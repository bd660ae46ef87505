#pragma once
// The program's entry: the Qt application under the identity that names the
// user settings ("Mivu", "Pelimbra-3"), the splash screen while the
// controller and the main window come into being, the standard streams in the
// log, the command-line files opened, and the event loop until the main
// window quits.

#include <functional>
#include <string>
#include <vector>

class MainWindow;
class PromptService;

// Whether the lower-cased extension (with its dot) is one of the twelve that
// the command line opens: ".pelimbra", ".ply", ".obj", ".dxf", ".xyz",
// ".xyzrgb", ".las", ".laz", ".mfl", ".patch", ".csv", ".txt".
bool isStartupFileExtension(const std::string& lowerCaseExtension);

// The arguments (after the program name) whose extension, lower-cased, is one
// of them, unchanged and in order; the others are left out without a word.
std::vector<std::string> startupFiles(const std::vector<std::string>& arguments);

// Opens each file through the controller (and its recent list), in order;
// after each the view is re-centred and the newest layer becomes current.
void openStartupFiles(MainWindow& window, const std::vector<std::string>& files);

// The whole program; returns the event loop's result. `prompts` answers the
// user's questions once the main window exists (the program's entry passes
// the workflow dialogs' service); null: the plain widget service, whose
// forms and named dialogs answer as cancelled. `started`, when given, is
// called once with the main window as soon as the event loop runs (after the
// splash screen and the command-line files): the end-to-end test driver
// works the window from there; the program passes none.
int runPelimbra(int argc, char** argv, PromptService* prompts = nullptr,
                const std::function<void(MainWindow&)>& started = nullptr);
