// A new project made in the shown window: "New Batch" with its folder
// scripted, the photos of the scenario's folder (a camera card) through the
// camera window's "Add Photos" (the group, frame and accuracy questions
// scripted), then "Ok", which writes the project file and the scene.
#include "app/tests/e2e/E2eDriver.h"

#include "app/MainWindow.h"
#include "controller/Globals.h"
#include "editors/testing/NewProjectPhotosRoad.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

}  // namespace

bool runNewProjectPhotosScenario(E2eRun& run) {
  if (!run.scripted) {
    run.note("prompts", "not scripted");
    return false;
  }
  NewProjectPhotos road;
  road.projectFolder = getGlobals()->projectBaseFolder / "Survey";
  road.photos = filesInNameOrder(run.project);
  run.note("photos", std::to_string(road.photos.size()));
  run.note("new project folder", road.projectFolder.string());
  if (road.photos.empty()) return false;

  std::string error;
  const bool written = createProjectWithPhotos(run.window, *run.scripted, road, error);
  run.note("new project", written ? "written" : "FAILED: " + error);
  return saveWindowGrab(run.window, run.output / "window.png") && written;
}
