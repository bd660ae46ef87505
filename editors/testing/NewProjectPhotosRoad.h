#pragma once
// Test support: the road of a new project in the running program. "New
// Batch" makes the project, the camera window that opens with it takes the
// photos from "Add Photos" (one camera group from their EXIF data, their
// GPS positions in the frame asked for, the accuracies given), and "Ok"
// writes the project file and the scene. Every question is answered through
// the scripted prompt service the caller registered; the buttons are the
// window's own.
//
//   registerEditCamerasWindow();
//   ScriptedPromptService prompts;
//   NewProjectPhotos road;
//   road.projectFolder = base / "Survey";
//   road.photos = {...};
//   std::string error;
//   ASSERT_TRUE(createProjectWithPhotos(mainWindow, prompts, road, error)) << error;
//
// GUI thread; the main window must exist (it need not be shown).

#include "app/BatchDialogRequests.h"
#include "app/MainWindow.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/BPath.h"
#include "core/StringConversions.h"
#include "core/testing/ScriptedPromptService.h"
#include "editors/EditCamerasWindow.h"

#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct NewProjectPhotos {
  BPath projectFolder;               // the new batch's folder; must not exist yet
  std::vector<BPath> photos;         // added in this order
  std::string frameName = "UTM (automatic zone)";
  double horizontalAccuracyM = 0.5;  // given to the photos with EXIF GPS
  double verticalAccuracyM = 0.5;
};

// True when the project was written with one camera per photo; otherwise
// false with `error` saying which step went wrong.
inline bool createProjectWithPhotos(MainWindow& mainWindow, ScriptedPromptService& prompts,
                                    const NewProjectPhotos& road, std::string& error) {
  const BPath folder = road.projectFolder;
  prompts.answerDialog<NewBatchRequest>([folder](NewBatchRequest& request) {
    request.batchFolder = folder;
    request.templateFile.clear();
    return true;
  });
  mainWindow.newBatchFile();
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch || batch->projectFolder != folder) {
    error = "New Batch made no current batch in " + folder.string();
    return false;
  }
  auto* cameras = qobject_cast<EditCamerasWindow*>(mainWindow.cameraWindow);
  if (!cameras || !cameras->isVisible()) {
    error = "New Batch opened no camera window";
    return false;
  }

  QStringList files;
  for (const BPath& photo : road.photos) files << pathToQString(photo);
  prompts.answerOpenFileNames(files);
  prompts.acceptForm();  // "Auto Group", the first photo type
  prompts.answerCoordinateFrameName(road.frameName);
  const double horizontal = road.horizontalAccuracyM, vertical = road.verticalAccuracyM;
  prompts.answerForm([horizontal, vertical](PromptForm& form) {
    PromptForm::Row* h = form.findRow(PromptForm::RowKind::Double, "GPS horizontal accuracy");
    PromptForm::Row* v = form.findRow(PromptForm::RowKind::Double, "GPS vertical accuracy");
    if (!h || !v) return false;
    h->doubleValue = horizontal;
    v->doubleValue = vertical;
    return true;
  });
  QTest::mouseClick(cameras->pushButtonAddPhotos, Qt::LeftButton);
  const size_t added = cameras->workingScene().cameras().size();
  if (added != road.photos.size()) {
    error = "the camera window holds " + std::to_string(added) + " of " + std::to_string(road.photos.size()) +
            " photos";
    return false;
  }

  QTest::mouseClick(cameras->pushButtonOk, Qt::LeftButton);
  if (cameras->isVisible()) {
    error = "\"Ok\" did not write the project (the camera window is still open)";
    return false;
  }
  if (!batch->getScene() || batch->getScene()->cameras().size() != road.photos.size() ||
      !std::filesystem::is_regular_file(batch->getSceneFile()) ||
      !std::filesystem::is_regular_file(folder / "Project.pelimbra")) {
    error = "the project in " + folder.string() + " lacks its photos, its scene file or its project file";
    return false;
  }
  return true;
}
