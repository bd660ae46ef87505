// Two projects made one after the other in one program: "New Batch" for the
// first (its camera window left open, empty), then "New Batch" for the
// second with the photos of the scenario's folder added through the camera
// window and "Ok". The second stays current throughout, and the photos go
// to it, not to the first.
#include "app/tests/e2e/E2eDriver.h"

#include "app/MainWindow.h"
#include "app/MyPlainTextEdit.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "editors/EditCamerasWindow.h"
#include "editors/testing/NewProjectPhotosRoad.h"
#include "scene/Scene.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

std::string photoCount(const std::shared_ptr<Batch>& batch) {
  return batch && batch->getScene() ? std::to_string(batch->getScene()->cameras().size()) : std::string("none");
}

}  // namespace

bool runTwoNewBatchesScenario(E2eRun& run) {
  if (!run.scripted) {
    run.note("prompts", "not scripted");
    return false;
  }
  Globals* globals = getGlobals();
  MainWindow& window = run.window;

  const BPath firstFolder = globals->projectBaseFolder / "First";
  run.scripted->answerDialog<NewBatchRequest>([firstFolder](NewBatchRequest& request) {
    request.batchFolder = firstFolder;
    request.templateFile.clear();
    return true;
  });
  window.newBatchFile();
  QApplication::processEvents();
  const std::shared_ptr<Batch> first = globals->getCurrentBatch();
  run.note("first batch", first ? first->projectFolder.string() : std::string("none"));
  auto* cameras = qobject_cast<EditCamerasWindow*>(window.cameraWindow);
  run.note("camera window after the first", cameras && cameras->isVisible() ? "shown" : "missing");
  if (!first || first->projectFolder != firstFolder || !cameras) return false;

  NewProjectPhotos road;
  road.projectFolder = globals->projectBaseFolder / "Second";
  road.photos = filesInNameOrder(run.project);
  run.note("photos", std::to_string(road.photos.size()));
  run.note("second batch", road.projectFolder.string());
  if (road.photos.empty()) return false;
  std::string error;
  const bool written = createProjectWithPhotos(window, *run.scripted, road, error);
  run.note("second project", written ? "written" : "FAILED: " + error);
  QApplication::processEvents();

  const std::shared_ptr<Batch> current = globals->getCurrentBatch();
  run.note("batches", std::to_string(globals->batches.size()));
  run.note("current batch", current ? current->projectFolder.string() : std::string("none"));
  run.note("first batch photos", photoCount(first));
  run.note("second batch photos", photoCount(current));
  const QString log = window.logView->toPlainText();
  run.note("active batch changes", std::to_string(log.count(QStringLiteral("Active batch index"))));
  return saveWindowGrab(window, run.output / "window.png") && written;
}
