// The main window's commands that write a project's files, against files
// that cannot be written: each failed write is logged with the file and the
// reason, and the command tells the user and goes no further. Tests run as
// root, whom permissions do not stop, so what is in the way is a folder
// where a file goes, or a file where a folder goes.
#include "app/MainWindow.h"

#include "app/BatchDialogRequests.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "core/LogPath.h"
#include "core/testing/ScriptedPromptService.h"
#include "scene/Scene.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The case table's set-ups are lambdas, not members, so the fixture's home() and newBatch() are
// made public here for them to call through the FailedSavesTest& they receive.
class FailedSavesTest : public ShellTest {
 public:  // the table's set-ups reach in
  using ShellTest::home;
  using ShellTest::newBatch;
};

// A folder where the project file goes.
BPath blockProjectFile(const BPath& folder) {
  // The project file's path, e.g. <folder>/Project.pelimbra, is what a save of the project writes.
  const BPath file = folder / "Project.pelimbra";
  fs::remove(file);
  // create_directories makes both levels, including folder itself when it does not exist yet (as
  // for NewOne), so the project file's path ends up a folder and writing it fails with "Is a
  // directory".
  fs::create_directories(file / "inside");
  return file;
}

// A file where the scene's folder goes.
BPath blockSceneFolder(const Batch& batch) {
  // The scene file's parent folder is replaced by a one-byte regular file, so the scene's folder
  // cannot be created; the scene file itself is returned as the path the command reports.
  const BPath data = batch.getSceneFile().parent_path();
  fs::remove_all(data);
  std::ofstream(data) << "x";
  return batch.getSceneFile();
}

// Photos in the scene, so that processing may start.
void addPhotos(Batch& batch) {
  // Only sizes are set: one default intrinsics group and two default cameras, enough for the scene
  // to count as having photos.
  batch.scene->intrinsicsGroups().resize(1);
  batch.scene->cameras().resize(2);
}

}  // namespace

TEST_F(FailedSavesTest, CommandsReportUnwritableFilesAndStop) {
  struct Case {
    const char* name;
    // Makes what the command needs and blocks a file; the file the command
    // cannot write.
    std::function<BPath(FailedSavesTest&, ScriptedPromptService&)> setUp;
    std::function<void(MainWindow&)> command;
    QString logLine;  // the ERROR line's start, before the quoted path
    QString boxTitle;
    QString boxReason;  // ": <reason>" when the box gives one
    // Case-specific assertions after the common ones; several cases have nothing more to check.
    std::function<void(FailedSavesTest&, MainWindow&, const BPath& unwritten)> check;
  };
  const Case cases[] = {
      {"New Batch into a folder whose project file is a folder",
       [](FailedSavesTest& t, ScriptedPromptService& prompts) {
         const BPath folder = t.home() / "NewOne";
         const BPath unwritten = blockProjectFile(folder);
         prompts.answerDialog<NewBatchRequest>([folder](NewBatchRequest& request) {
           request.batchFolder = folder;
           return true;
         });
         return unwritten;
       },
       [](MainWindow& w) { w.newBatchFile(); }, "ERROR - Can't write the project yaml file ", "Error creating project",
       ": Is a directory",
       [](FailedSavesTest&, MainWindow& w, const BPath&) {
         // A failed first save leaves nothing behind: no batch, no current index, no recent entry,
         // the side bar not switched and no camera info view opened.
         EXPECT_TRUE(getGlobals()->batches.empty());
         EXPECT_EQ(getGlobals()->currentBatchIndex, -1);
         EXPECT_TRUE(getGlobals()->openRecentFiles.isEmpty());
         EXPECT_EQ(w.sideBarState, 0);
         EXPECT_FALSE(logViewLines(w).contains("INFO - showCameraInfoView"));
         EXPECT_EQ(w.cameraWindow, nullptr);
       }},
      {"Save Config Parameters As under a regular file",
       [](FailedSavesTest& t, ScriptedPromptService& prompts) {
         EXPECT_TRUE(t.newBatch("Saved"));
         // plainFile is a regular file, so a path under it fails with "Not a directory" rather
         // than "Is a directory".
         std::ofstream(t.home() / "plainFile") << "x";
         const BPath unwritten = t.home() / "plainFile" / "copy.yml";
         prompts.answerSaveFileName(pathToQString(unwritten), "Yaml File (*.yml)");
         return unwritten;
       },
       [](MainWindow& w) { w.saveBatchFileAs(); }, "ERROR - Can't write the project yaml file ", "Error saving file",
       ": Not a directory", [](FailedSavesTest&, MainWindow&, const BPath&) {}},
      {"Batch Options accepted, the project file a folder",
       [](FailedSavesTest& t, ScriptedPromptService& prompts) {
         const std::shared_ptr<Batch> batch = t.newBatch("Options");
         prompts.answerDialog<BatchOptionsRequest>([](BatchOptionsRequest& request) {
           // The accepted dialog changes an option; the check later proves the change stays on the
           // batch even though writing it failed.
           request.batch->options.sfm.min_inliers = 77;
           return true;
         });
         return blockProjectFile(batch->getProjectFolder());
       },
       [](MainWindow& w) { w.editBatchOptions(); }, "ERROR - Can't write the project yaml file ",
       "Error saving project", ": Is a directory",
       [](FailedSavesTest&, MainWindow&, const BPath&) {
         // The options stay accepted for the session.
         EXPECT_EQ(getGlobals()->getCurrentBatch()->options.sfm.min_inliers, 77u);
       }},
      {"Batch Options accepted, the scene's folder a file",
       [](FailedSavesTest& t, ScriptedPromptService& prompts) {
         const std::shared_ptr<Batch> batch = t.newBatch("OptionsScene");
         prompts.answerDialog<BatchOptionsRequest>([](BatchOptionsRequest&) { return true; });
         return blockSceneFolder(*batch);
       },
       [](MainWindow& w) { w.editBatchOptions(); }, "ERROR - Can not create ", "Error saving project", "",
       [](FailedSavesTest&, MainWindow&, const BPath&) {}},
      {"Start Processing, the project file a folder",
       [](FailedSavesTest& t, ScriptedPromptService& prompts) {
         const std::shared_ptr<Batch> batch = t.newBatch("Start");
         addPhotos(*batch);
         prompts.answerDialog<BatchOptionsRequest>([](BatchOptionsRequest&) { return true; });
         return blockProjectFile(batch->getProjectFolder());
       },
       [](MainWindow& w) {
         // The side bar is put at stage 1 so the check can show the failed save does not move it
         // on.
         w.setSideBarState(1);
         w.startProcessing();
       },
       "ERROR - Can't write the project yaml file ", "Error saving project", ": Is a directory",
       [](FailedSavesTest&, MainWindow& w, const BPath&) {
         EXPECT_EQ(w.sideBarState, 1);
         // Feature detection not done and no background process held: the command stopped before
         // any processing step began.
         EXPECT_FALSE(getGlobals()->getCurrentBatch()->isFeatureDetectionDone());
         EXPECT_FALSE(getGlobals()->heldBackgroundProcess());
       }},
      {"Start Processing, the scene's folder a file",
       [](FailedSavesTest& t, ScriptedPromptService& prompts) {
         const std::shared_ptr<Batch> batch = t.newBatch("StartScene");
         addPhotos(*batch);
         prompts.answerDialog<BatchOptionsRequest>([](BatchOptionsRequest&) { return true; });
         return blockSceneFolder(*batch);
       },
       [](MainWindow& w) {
         w.setSideBarState(1);
         w.startProcessing();
       },
       "ERROR - Can not create ", "Error saving project", "",
       [](FailedSavesTest&, MainWindow& w, const BPath&) {
         EXPECT_EQ(w.sideBarState, 1);
         EXPECT_FALSE(getGlobals()->getCurrentBatch()->isFeatureDetectionDone());
       }},
      {"Resume Processing, the project file a folder",
       [](FailedSavesTest& t, ScriptedPromptService& prompts) {
         const std::shared_ptr<Batch> batch = t.newBatch("Resume");
         addPhotos(*batch);
         // With SfM marked done, the check confirms the flag survives the failed save.
         batch->scene->setSfmDone(true);
         prompts.answerDialog<BatchOptionsRequest>([](BatchOptionsRequest&) { return true; });
         return blockProjectFile(batch->getProjectFolder());
       },
       [](MainWindow& w) {
         // Stage 3 here; the check expects the side bar still at 3 after the failure.
         w.setSideBarState(3);
         w.resumeProcessing();
       },
       "ERROR - Can't write the project yaml file ", "Error saving project", ": Is a directory",
       [](FailedSavesTest&, MainWindow& w, const BPath&) {
         EXPECT_EQ(w.sideBarState, 3);
         EXPECT_TRUE(getGlobals()->getCurrentBatch()->scene->isSfmDone());
         EXPECT_FALSE(getGlobals()->heldBackgroundProcess());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no windows, batches or recent files, so checks such as batches.empty()
    // speak for that case alone.
    closeWindowsAndBatches();
    getGlobals()->clearOpenRecent();
    MainWindow& w = makeWindow();
    // A fresh service per case, so questions holds only this case's boxes.
    ScriptedPromptService prompts;
    const BPath unwritten = c.setUp(*this, prompts);
    // Queued after the set-up's answers; it dismisses the one error box the command is expected to
    // show.
    prompts.answerQuestion(PromptButton::Ok);
    c.command(w);

    // The expected log text is the case's prefix plus the path as the log quotes it, e.g. "ERROR -
    // Can't write the project yaml file " followed by quotedPathForLog of
    // .../NewOne/Project.pelimbra.
    const QString errorLine = c.logLine + QString::fromStdString(quotedPathForLog(unwritten));
    // filter() matches any line containing errorLine; on failure the whole log view is printed to
    // show what was logged instead.
    EXPECT_FALSE(logViewLines(w).filter(errorLine).isEmpty()) << logViewLines(w).join("\n").toStdString();
    // ASSERT keeps questions[0] from being read when no box was shown; a failure here ends the
    // whole test, not just this case.
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].title, c.boxTitle);
    // For the plainFile case this reads "Can't write .../plainFile/copy.yml: Not a directory.";
    // the scene-folder cases have an empty reason, so only "Can't write <scene file>." is matched.
    EXPECT_TRUE(prompts.questions[0].text.startsWith("Can't write " + pathToQString(unwritten) + c.boxReason + "."))
        << prompts.questions[0].text.toStdString();
    c.check(*this, w, unwritten);
  }
}
