/*
 * Tests of the batch's scene file commands: exporting camera poses and intrinsics by file
 * extension or through a save dialog, reloading and saving the scene, merging a partial scene, and
 * importing cameras from a scene or XML file. Each test starts from a four-photo synthetic survey
 * whose true scene the batch holds as its own copy, in a project folder whose data folder already
 * exists. The scripted prompts are given their answer or cancel before the command that asks. Some
 * tests hold a background process on the controller to check which commands refuse while a step
 * runs.
 */
#include "batch/Batch.h"

#include "SceneCommandTest.h"
#include "core/testing/LogCapture.h"
#include "core/widgets/BackgroundProcess.h"
#include "scene/CameraPoseExportRequest.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class SceneFiles : public SceneCommandTest {
 protected:
  void SetUp() override {
    survey = makeSyntheticScene(smallSceneOptions(4));
    batch.projectFolder = path("project");
    // The save dialog's start path in SavingUnderAChosenName lies in this folder.
    std::filesystem::create_directories(batch.getDataFolder());
    // A copy, so tests that change or replace batch.scene can still compare against
    // survey.trueScene.
    batch.scene = std::make_shared<Scene>(survey.trueScene);
  }

  // The survey's scene with photos 2 and 3 not estimated.
  Scene halfScene() const {
    Scene half = survey.trueScene;
    // Leaves two of the four cameras estimated; the reload and import tests expect 2 for that
    // reason.
    half.unestimateCameras({2, 3});
    return half;
  }

  Batch batch;
  SyntheticScene survey;
};

TEST_F(SceneFiles, PosesAreWrittenByTheWriterOfTheirExtension) {
  // Upper-case extensions still select their writers; each rfind(prefix, 0) == 0 checks that the
  // file starts with that writer's header.
  ASSERT_TRUE(batch.exportCameraPoses(path("Poses.XML")));
  EXPECT_NE(readFileText(path("Poses.XML")).find("<?xml"), std::string::npos);
  ASSERT_TRUE(batch.exportCameraPoses(path("views.WRL")));
  EXPECT_EQ(readFileText(path("views.WRL")).rfind("#VRML V2.0", 0), 0u);
  ASSERT_TRUE(batch.exportCameraPoses(path("bundle.out")));
  EXPECT_EQ(readFileText(path("bundle.out")).rfind("# Bundle file v0.3", 0), 0u);

  // No extension: the pose options are asked; cancelled writes nothing.
  prompts.cancelDialog();
  // The cancelled dialog makes the export return false before anything is written.
  EXPECT_FALSE(batch.exportCameraPoses(path("poses")));
  EXPECT_EQ(prompts.dialogNames, QStringList{"ExportCameraPosesDialog"});
  EXPECT_FALSE(std::filesystem::exists(path("poses")));
  prompts.answerDialog<CameraPoseExportRequest>([](CameraPoseExportRequest&) { return true; });
  // A path ending in .csv is written as a regular file.
  EXPECT_TRUE(batch.exportCameraPoses(path("poses.csv")));
  EXPECT_TRUE(std::filesystem::is_regular_file(path("poses.csv")));
}

TEST_F(SceneFiles, TheAskingExportShowsItsDialogAndAcceptsACancel) {
  prompts.answerSaveFileName(QString::fromStdString(path("cams.xml").string()), "XML file (*.xml)");
  // The file name comes from the queued answer; the captured request records the caption and the
  // filter list in the order shown.
  EXPECT_TRUE(batch.exportCameraPosesAsk());
  ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
  EXPECT_EQ(prompts.saveFileRequests[0].caption, "Export camera poses");
  EXPECT_EQ(prompts.saveFileRequests[0].filters,
            (QStringList{"CSV file (*.csv)", "Text file (*.txt)", "VRML (*.wrl)", "XML file (*.xml)",
                         "Bundler file (*.out)"}));
  EXPECT_TRUE(std::filesystem::is_regular_file(path("cams.xml")));
  prompts.cancelSaveFileName();
  // A cancelled save dialog still returns true here, unlike saveSceneAsk below, which returns
  // false.
  EXPECT_TRUE(batch.exportCameraPosesAsk());
}

TEST_F(SceneFiles, IntrinsicsAsTextAreTheSameLineAsACalFile) {
  ASSERT_TRUE(batch.exportCameraIntrinsics(0, path("camera.cal")));
  ASSERT_TRUE(batch.exportCameraIntrinsics(0, path("camera.txt")));
  const std::string line = readFileText(path("camera.cal"));
  EXPECT_EQ(readFileText(path("camera.txt")), line);
  // The intrinsics are written as a single line with no newline, identical for .cal and .txt.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  Intrinsics back;
  ASSERT_TRUE(back.load(path("camera.txt")));
  // Reading the text file back through Intrinsics::load recovers the true focal length.
  EXPECT_NEAR(back.focalX, survey.trueScene.intrinsicsGroups()[0].intrinsics.focalX, 1e-9);

  LogCapture log;
  // Group index 1 gives false and creates no file.
  EXPECT_FALSE(batch.exportCameraIntrinsics(1, path("none.cal")));
  EXPECT_FALSE(std::filesystem::exists(path("none.cal")));

  prompts.answerSaveFileName(QString::fromStdString(path("asked.cal").string()), "Cal file (*.cal)");
  EXPECT_TRUE(batch.exportCameraIntrinsicsAsk());
  EXPECT_EQ(prompts.saveFileRequests.at(0).caption, "Export camera intrinsics");
  EXPECT_EQ(readFileText(path("asked.cal")), line);

  // Without a group there is nothing to export: refused before the question.
  batch.scene->intrinsicsGroups().clear();
  log.clear();
  // With no groups, the ask fails before any dialog: the request count stays at the one from the
  // earlier ask.
  EXPECT_FALSE(batch.exportCameraIntrinsicsAsk());
  EXPECT_EQ(prompts.saveFileRequests.size(), 1u);
  EXPECT_TRUE(log.contains("ERROR - No intrinsics group 0 to export"));
}

TEST_F(SceneFiles, WhileAStepRunsExportsAreRefusedButTheBundlerFileIsWritten) {
  // While the controller holds a process, each of the four exports below prints "Scene is not
  // complete" once and returns false.
  controller.holdBackgroundProcess(new BackgroundProcess);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(batch.exportCameraPosesAsk());
  EXPECT_FALSE(batch.exportCameraPoses(path("p.xml")));
  EXPECT_FALSE(batch.exportCameraIntrinsicsAsk());
  EXPECT_FALSE(batch.exportCameraIntrinsics(0, path("c.cal")));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Scene is not complete\nScene is not complete\nScene is not complete\nScene is not complete\n");
  EXPECT_TRUE(prompts.saveFileRequests.empty());
  EXPECT_FALSE(std::filesystem::exists(path("p.xml")));

  // The Bundler file and the image list are still written while the process is held.
  EXPECT_TRUE(batch.exportBundlerFile(path("b.out")));
  EXPECT_TRUE(std::filesystem::is_regular_file(path("b.out")));
  EXPECT_TRUE(batch.exportImageList(path("list.txt")));
  EXPECT_TRUE(std::filesystem::is_regular_file(path("list.txt")));
}

TEST_F(SceneFiles, RevertingToAMissingFileLeavesTheSceneAsItWas) {
  // Cleared first, so the check below shows that the failed revert does not mark the scene
  // modified.
  batch.scene->setModified(false);
  prompts.answerOpenFileName(QString::fromStdString(path("gone.MivuScene").string()));
  LogCapture log;
  EXPECT_FALSE(batch.revertSceneAsk());
  ASSERT_EQ(prompts.openFileRequests.size(), 1u);
  EXPECT_EQ(prompts.openFileRequests[0].caption, "Reload Scene file");
  // The open dialog starts at the batch's original scene file.
  EXPECT_EQ(prompts.openFileRequests[0].startPath.toStdString(), batch.getOriginalSceneFile().string());
  EXPECT_EQ(prompts.openFileRequests[0].filters, QStringList{"Scene file (*.MivuScene)"});
  EXPECT_TRUE(log.contains("ERROR - Can not revert scene"));
  EXPECT_EQ(batch.scene->getNumTiePoints(), survey.trueScene.getNumTiePoints());
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), survey.trueScene.getNumEstimatedCameras());
  EXPECT_FALSE(batch.scene->isModified());
  // A failed revert makes no reprojection-error announcement.
  EXPECT_EQ(host.reprojectionErrorAnnouncements, 0);

  // An unreadable file too.
  write("broken.MivuScene", "MSCN");
  // A four-byte file also fails to load; the error count below covers both failures, hence 2.
  EXPECT_FALSE(batch.reloadScene(path("broken.MivuScene")));
  EXPECT_EQ(log.lines().filter("ERROR - Can not revert scene").size(), 2);
  EXPECT_EQ(batch.scene->getNumTiePoints(), survey.trueScene.getNumTiePoints());

  prompts.cancelOpenFileName();
  // A cancelled open dialog makes revertSceneAsk return false.
  EXPECT_FALSE(batch.revertSceneAsk());
}

TEST_F(SceneFiles, AReloadMarksTheSceneCompleteAndModified) {
  Scene saved = halfScene();
  // Saved with SfmDone false, yet after the reload the scene reports it done and modified.
  saved.setSfmDone(false);
  ASSERT_TRUE(saved.save(path("other.MivuScene")));
  LogCapture log;
  EXPECT_TRUE(batch.reloadScene(path("other.MivuScene")));
  EXPECT_TRUE(log.containsPart("INFO - reloading scene: "));
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 2u);
  EXPECT_TRUE(batch.scene->isSfmDone());
  EXPECT_TRUE(batch.scene->isModified());
  EXPECT_TRUE(log.contains("INFO - UpdateSfmLayer"));
  // The single successful reload makes exactly one announcement.
  EXPECT_EQ(host.reprojectionErrorAnnouncements, 1);
}

TEST_F(SceneFiles, SavingUnderAChosenName) {
  prompts.answerSaveFileName(QString::fromStdString(path("mine.MivuScene").string()), "Scene file (*.MivuScene)");
  EXPECT_TRUE(batch.saveSceneAsk());
  EXPECT_EQ(prompts.saveFileRequests.at(0).caption, "Save Scene file");
  // The save dialog proposes SceneTemp.MivuScene in the data folder.
  EXPECT_EQ(prompts.saveFileRequests.at(0).startPath.toStdString(),
            (batch.getDataFolder() / "SceneTemp.MivuScene").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(path("mine.MivuScene")));
  prompts.cancelSaveFileName();
  // Cancelling the save dialog returns false.
  EXPECT_FALSE(batch.saveSceneAsk());
}

TEST_F(SceneFiles, APartialSceneIsMergedWhateverItsName) {
  batch.scene = std::make_shared<Scene>(halfScene());
  ASSERT_TRUE(Scene(survey.trueScene).save(path("part_7.MivuScene")));
  LogCapture log;
  // The file is named part_7, yet the log names result.MivuScene: the merge does not depend on the
  // file name.
  EXPECT_TRUE(batch.addPartialScene(path("part_7.MivuScene")));
  EXPECT_TRUE(log.contains("INFO - Loading result.MivuScene"));
  // The half scene's two estimated cameras plus the file's four give all four estimated.
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 4u);
  EXPECT_TRUE(log.contains("INFO - UpdateSfmLayer"));
  // The merge leaves the batch with a cameras layer.
  EXPECT_NE(batch.camerasLayer, nullptr);

  // An unreadable one: false, the scene untouched.
  const size_t points = batch.scene->getNumTiePoints();
  write("bad.MivuScene", "nothing");
  EXPECT_FALSE(batch.addPartialScene(path("bad.MivuScene")));
  // A failed merge leaves the tie point count unchanged.
  EXPECT_EQ(batch.scene->getNumTiePoints(), points);
}

TEST_F(SceneFiles, ASceneImportMarksTheSceneComplete) {
  Scene saved = halfScene();
  saved.setSfmDone(false);
  ASSERT_TRUE(saved.save(path("cams.MivuScene")));
  bool loaded = false;
  // The out flag reports the load; it is set to true only on success.
  EXPECT_TRUE(batch.importCamerasFromScene(path("cams.MivuScene"), loaded));
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(batch.scene->isSfmDone());
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 2u);

  loaded = false;
  // A missing file returns false and leaves the flag false.
  EXPECT_FALSE(batch.importCamerasFromScene(path("missing.MivuScene"), loaded));
  EXPECT_FALSE(loaded);
}

TEST_F(SceneFiles, AnXmlImportSetsUpTheProjectAndAFailedOneChangesNothing) {
  // Exported with a zero offset, which the successful import below hands to the layer model.
  ASSERT_TRUE(survey.trueScene.exportCamerasXml(path("cams.xml"), Eigen::Vector3d::Zero()));
  batch.scene = std::make_shared<Scene>(survey.startingScene);
  batch.scene->setSfmDone(false);

  // A failed import: false, nothing written, the offset still unset.
  write("bad.xml", "<document/>");
  // The failed import changes nothing: the image folder stays "images", no project file is
  // written, and the model offset stays unset.
  EXPECT_FALSE(batch.importCamerasFromXml(path("bad.xml"), path("project") / "photos"));
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 0u);
  EXPECT_FALSE(batch.scene->isSfmDone());
  EXPECT_EQ(batch.options.input.image_folder, BPath("images"));
  EXPECT_FALSE(std::filesystem::exists(batch.projectFolder / "Project.pelimbra"));
  EXPECT_FALSE(model.offsetSet);

  EXPECT_TRUE(batch.importCamerasFromXml(path("cams.xml"), path("project") / "photos"));
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), survey.trueScene.getNumCameras());
  EXPECT_TRUE(batch.scene->isSfmDone());
  // The image folder becomes the last part of the photos path given to the import.
  EXPECT_EQ(batch.options.input.image_folder, BPath("photos"));
  EXPECT_TRUE(std::filesystem::is_regular_file(batch.projectFolder / "Project.pelimbra"));
  EXPECT_TRUE(std::filesystem::is_regular_file(batch.getImageListFile()));
  EXPECT_TRUE(model.offsetSet);
  EXPECT_EQ(model.offset, Eigen::Vector3d::Zero());

  // A world offset already set stays.
  model.setOffset(Eigen::Vector3d(1, 2, 3));
  // A repeated import keeps an offset the model already has.
  EXPECT_TRUE(batch.importCamerasFromXml(path("cams.xml"), path("project") / "photos"));
  EXPECT_EQ(model.offset, Eigen::Vector3d(1, 2, 3));
}

TEST_F(SceneFiles, SceneChangingFileCommandsRefuseWhileAStepRuns) {
  ASSERT_TRUE(Scene(survey.trueScene).save(path("s.MivuScene")));
  // Each of the four commands below logs the warning once (4 in all) and returns false.
  controller.holdBackgroundProcess(new BackgroundProcess);
  bool loaded = false;
  LogCapture log;
  EXPECT_FALSE(batch.reloadScene(path("s.MivuScene")));
  EXPECT_FALSE(batch.addPartialScene(path("s.MivuScene")));
  EXPECT_FALSE(batch.importCamerasFromScene(path("s.MivuScene"), loaded));
  EXPECT_FALSE(batch.importCamerasFromXml(path("cams.xml"), path("photos")));
  EXPECT_EQ(log.lines().filter("WARN - Another background process is already running").size(), 4);
  EXPECT_FALSE(loaded);
}

}  // namespace
