/*
 * Tests how the batch removes processing results from a project folder, through
 * removeProcessingFrom(step, ask) and the single delete methods. Each test starts from a project
 * folder under the temp folder and a scene of three estimated cameras. It places marker files or
 * folders for chosen results and calls a removal. It then checks which allResults paths still
 * exist, what the prompt service was asked and what was logged. Tests that swap the path remover
 * with setPathRemover put it back with nullptr, and tests that change the current folder restore
 * it before any expectation.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "batch/PathRemoval.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/AnnFeatureMatcher.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every result of the pipeline, by the path that shows it.
const std::vector<std::string> allResults = {
    "features",  "matches", "data/Scene.MivuScene", "data/SceneOriginal.MivuScene", "undistorted", "mvs",
    "PointCloudsAndMeshes/GridPointCloud.ply", "PointCloudsAndMeshes/FinalMesh.ply", "orthoBits", "results"};

// Fixture whose batch holds SfM state in memory, so a removal from step 1 has cameras, tie points
// and the SfM flag to reset as well as files.
class Removal : public TempFolderTest {
 protected:
  Removal() {
    project = path("proj");
    fs::create_directories(project);
    batch.projectFolder = project;
    SceneCamera camera;
    camera.estimated = true;
    // Copies one estimated camera three times; DeletersEmptyWhatMemoryHolds expects the three
    // photos to stay while their estimated count drops to 0.
    batch.scene->cameras().assign(3, camera);
    batch.scene->tiePoints().emplace_back();
    batch.scene->setSfmDone(true);
  }
  // Folders get a file inside; names with a dot are files.
  void make(const std::string& result) {
    const BPath at = project / result;
    // The extension alone decides: "data/Scene.MivuScene" and "mvs/MvsTiles/tile.ply" become files
    // with their parent folders made, while "mvs" or "orthoBits" become folders.
    if (BPath(result).has_extension()) {
      fs::create_directories(at.parent_path());
      std::ofstream(at) << "x";
    } else {
      fs::create_directories(at);
      std::ofstream(at / "inside.txt") << "x";
    }
  }
  // Only the ten allResults paths are looked at, so other files such as DensePointCloud.ply or the
  // "x" folder never show up here.
  std::set<std::string> present() const {
    std::set<std::string> found;
    for (const std::string& result : allResults)
      if (fs::exists(fs::symlink_status(project / result))) found.insert(result);
    return found;
  }

  FakeAppController controller{1};
  FakeBatchHost host;
  BPath project;
  Batch batch;
};

// Table of cases: `step` and `ask` go to removeProcessingFrom, `answer` is the scripted reply
// (none means no question may appear), `listed` is the expected body of the question, `result` is
// the return value, and `left` is the set of allResults paths that must survive.
TEST_F(Removal, StepsRemoveTheirResultsAndEveryLaterOne) {
  struct Case {
    const char* name;
    std::vector<std::string> made;
    int step;
    bool ask;
    std::optional<PromptButton> answer;  // none: no box expected
    const char* listed;                  // the box's lines after the heading
    bool result;
    std::set<std::string> left;
  };
  // First case traced: step 2 removes matches and every later result, so of the five made paths
  // only "features" is left. The box lists the four present results in pipeline order, and Ok lets
  // the removal go ahead.
  const Case cases[] = {
      {"matches on, listed and confirmed", {"features", "matches", "data/Scene.MivuScene", "orthoBits", "mvs"}, 2,
       true, PromptButton::Ok, "- feature matches\n- scene\n- dense point cloud\n- ortho photos parts\n", true,
       {"features"}},
      {"no features: no box, all nine", {"data/Scene.MivuScene", "results"}, 1, true, std::nullopt, "", true, {}},
      {"step 10 deletes nothing", {"features", "results"}, 10, true, std::nullopt, "", true, {"features", "results"}},
      {"step 0 deletes nothing", {"features"}, 0, false, std::nullopt, "", true, {"features"}},
      {"scene on without asking",
       {"features", "matches", "data/Scene.MivuScene", "data/SceneOriginal.MivuScene", "undistorted",
        "PointCloudsAndMeshes/FinalMesh.ply"},
       3, false, std::nullopt, "", true, {"features", "matches"}},
      {"cancel keeps everything", {"features", "matches", "data/Scene.MivuScene"}, 1, true, PromptButton::Cancel,
       "- detected features\n- feature matches\n- scene\n", false,
       {"features", "matches", "data/Scene.MivuScene"}},
      {"grid and mesh files", {"PointCloudsAndMeshes/GridPointCloud.ply", "PointCloudsAndMeshes/FinalMesh.ply"}, 6,
       true, PromptButton::Ok, "- resampled grid\n- mesh\n", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty project holding only its own made paths. The batch and its
    // scene carry over from case to case.
    fs::remove_all(project);
    fs::create_directories(project);
    for (const std::string& result : c.made) make(result);
    ScriptedPromptService prompts;
    // With no scripted answer no reply is queued, and the else branch requires that no question
    // was asked at all.
    if (c.answer) prompts.answerQuestion(*c.answer);
    EXPECT_EQ(batch.removeProcessingFrom(c.step, c.ask), c.result);
    EXPECT_EQ(present(), c.left);
    if (c.answer) {
      ASSERT_EQ(prompts.questions.size(), 1u);
      EXPECT_EQ(prompts.questions[0].title, "Delete");
      // The question text is the fixed heading followed by one "- name" line per result that the
      // removal would delete.
      EXPECT_EQ(prompts.questions[0].text,
                QString("This operation will cause the existing processing to be removed:\n") + c.listed);
      EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
      EXPECT_EQ(prompts.questions[0].buttons, PromptButton::Ok | PromptButton::Cancel);
    } else {
      EXPECT_TRUE(prompts.questions.empty());
    }
  }
}

// Fills every in-memory result (layers, image features, the matcher and its flags) and makes a
// dense cloud file and an "mvs" folder, then removes from step 1 without asking.
TEST_F(Removal, DeletersEmptyWhatMemoryHolds) {
  auto dense = std::make_shared<LayerPointCloud>(true, false, false, true);
  auto grid = std::make_shared<LayerPointCloud>(true, false, false, true);
  batch.denseLayer = dense;
  batch.mHeightGridLayer = grid;
  batch.sfmLayer = std::make_shared<LayerFeaturePoints>(batch.scene, false, true);
  const std::shared_ptr<LayerFeaturePoints> tiePointLayer = batch.sfmLayer;
  batch.imageFeatures.assign(3, std::make_shared<ImageFeatures>());
  batch.featuresInMemory = true;
  // The matcher is given the project's "matches" folder, which the step 1 removal also deletes.
  batch.featureMatcher = std::make_shared<AnnFeatureMatcher>(project / "matches", 0.65f);
  batch.matchingDone = true;
  make("PointCloudsAndMeshes/DensePointCloud.ply");
  make("mvs");

  LogCapture log;
  EXPECT_TRUE(batch.removeProcessingFrom(1, false));
  EXPECT_TRUE(batch.imageFeatures.empty());
  EXPECT_FALSE(batch.featuresInMemory);
  EXPECT_EQ(batch.featureMatcher, nullptr);
  EXPECT_FALSE(batch.matchingDone);
  // The scene keeps its photos, none estimated.
  EXPECT_EQ(batch.getNumPhotos(), 3u);
  EXPECT_EQ(batch.getNumEstimatedCameras(), 0u);
  EXPECT_TRUE(batch.scene->tiePoints().empty());
  EXPECT_FALSE(batch.scene->isSfmDone());
  // The layers left the controller's list and the batch.
  EXPECT_EQ(batch.sfmLayer, nullptr);
  EXPECT_EQ(batch.denseLayer, nullptr);
  EXPECT_EQ(batch.mHeightGridLayer, nullptr);
  // The layers are handed to the host for removal, and only these three: the cameras layer is not
  // among them.
  EXPECT_TRUE(host.wasRemoved(tiePointLayer));
  EXPECT_TRUE(host.wasRemoved(dense));
  EXPECT_TRUE(host.wasRemoved(grid));
  EXPECT_EQ(host.removedLayers.size(), 3u);
  // The dense point cloud file stays: the project lists it at its next opening.
  EXPECT_TRUE(fs::exists(project / "PointCloudsAndMeshes/DensePointCloud.ply"));
  EXPECT_FALSE(fs::exists(project / "mvs"));

  EXPECT_TRUE(log.contains("INFO - Deleting folder \"" + QString::fromStdString((project / "features").string()) + "\""));
  EXPECT_TRUE(log.contains("INFO - Deleting Scene file: \"" +
                           QString::fromStdString((project / "data/Scene.MivuScene").string()) + "\""));
  // The grid file was never made in this test, yet its deletion line is still expected in the log.
  EXPECT_TRUE(log.contains("INFO - Deleting file \"" +
                           QString::fromStdString((project / "PointCloudsAndMeshes/GridPointCloud.ply").string()) +
                           "\""));
  EXPECT_TRUE(log.contains("INFO - Success"));
}

// A GridPointCloudFile option that points outside the project folder is not followed. The default
// grid file is still deleted, a warning names the option, and the call succeeds.
TEST_F(Removal, AGridOptionOutsideTheProjectLeavesThatFile) {
  const BPath outside = path("outside.ply");
  std::ofstream(outside) << "x";
  batch.options.mvs.GridPointCloudFile = "../outside.ply";
  make("PointCloudsAndMeshes/GridPointCloud.ply");
  LogCapture log;
  EXPECT_TRUE(batch.deleteGridPointCloud());
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(project / "PointCloudsAndMeshes/GridPointCloud.ply"));
  EXPECT_TRUE(log.containsPart("WARN - The option GridPointCloudFile"));
}

TEST_F(Removal, OnlyPlyFilesGoAsGridOrMesh) {
  // A folder that carries the grid file's name, holding a subfolder, must be refused rather than
  // removed recursively.
  fs::create_directories(project / "PointCloudsAndMeshes/GridPointCloud.ply/inner");
  // The mesh option names a file inside the project, but its extension is not .ply, so it is
  // refused as well.
  batch.options.mvs.FinalMeshFile = "PointCloudsAndMeshes/notes.txt";
  make("PointCloudsAndMeshes/notes.txt");
  LogCapture log;
  // A refusal leaves the result on the disk: a failure.
  EXPECT_FALSE(batch.deleteGridPointCloud());
  EXPECT_FALSE(batch.deleteFinalMesh());
  EXPECT_TRUE(fs::is_directory(project / "PointCloudsAndMeshes/GridPointCloud.ply/inner"));
  EXPECT_TRUE(fs::exists(project / "PointCloudsAndMeshes/notes.txt"));
  EXPECT_TRUE(log.containsPart("ERROR - Not deleting "));
  EXPECT_TRUE(log.containsPart(": it is a folder"));
  EXPECT_TRUE(log.containsPart(": it is not a .ply file"));
}

// A project folder given relative to the current folder, as "." or with
// "./" and ".." steps, is the folder it names: its results go.
TEST_F(Removal, ARelativeProjectFolderIsTheFolderItNames) {
  // The current folder is saved so it can be restored right after the removal and before any
  // expectation, so a failing check cannot leave later tests running from inside the project.
  const fs::path previous = fs::current_path();
  struct Case {
    const char* name;
    BPath current;  // the current folder while removing
    BPath folder;   // the project folder as given
  };
  const Case cases[] = {
      {".", project, "."},
      {"./x", project.parent_path(), BPath(".") / project.filename()},
      {"x/..", project, BPath("x") / ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& result : allResults) make(result);
    // "x" must exist for the "x/.." case to name a real path; it is not in allResults, so
    // present() ignores it.
    fs::create_directories(project / "x");
    fs::current_path(c.current);
    batch.projectFolder = c.folder;
    LogCapture log;
    const bool removed = batch.removeProcessingFrom(1, false);
    fs::current_path(previous);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(log.containsPart("Not deleting"));
    EXPECT_EQ(present(), std::set<std::string>{});
  }
  // Puts back the absolute project folder that the fixture and its other tests rely on.
  batch.projectFolder = project;
}

// Without a project folder nothing is removed (the results would be looked
// for in the current folder), and the refusal is a failure.
TEST_F(Removal, WithoutAProjectFolderNothingIsRemovedAndTheRemovalFails) {
  const fs::path previous = fs::current_path();
  // With the current folder set to the project, a relative "features" would find the folder just
  // made, so its survival shows that the refusal did not depend on the folder being missing.
  fs::current_path(project);
  make("features");
  batch.projectFolder.clear();
  LogCapture log;
  const bool removed = batch.deleteFeatures();
  fs::current_path(previous);
  batch.projectFolder = project;
  EXPECT_FALSE(removed);
  EXPECT_TRUE(fs::exists(project / "features" / "inside.txt"));
  EXPECT_TRUE(log.contains("ERROR - Not deleting \"features\": it is not inside the project folder"));
}

// "features" is a directory link to a folder outside the project and FinalMesh.ply is a file link.
// Both deletions must remove only the links and leave the targets and their contents in place.
TEST_F(Removal, ALinkedFolderLosesOnlyTheLink) {
  const BPath elsewhere = path("elsewhere");
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep.txt") << "x";
  fs::create_directory_symlink(elsewhere, project / "features");
  const BPath meshTarget = path("mesh-target.ply");
  std::ofstream(meshTarget) << "x";
  fs::create_directories(project / "PointCloudsAndMeshes");
  fs::create_symlink(meshTarget, project / "PointCloudsAndMeshes/FinalMesh.ply");

  EXPECT_TRUE(batch.deleteFeatures());
  EXPECT_TRUE(batch.deleteFinalMesh());
  EXPECT_FALSE(fs::exists(fs::symlink_status(project / "features")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(project / "PointCloudsAndMeshes/FinalMesh.ply")));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  EXPECT_TRUE(fs::exists(meshTarget));
}

TEST_F(Removal, AFailingRemovalIsAnErrorAndTheOthersStillRun) {
  for (const std::string& result : allResults) make(result);
  const BPath stuck = project / "matches";
  // The remover fails with permission_denied for the "matches" path alone and removes every other
  // path with remove_all, reporting through the same error_code.
  setPathRemover([stuck](const BPath& target, std::error_code& error) {
    if (target == stuck) {
      error = std::make_error_code(std::errc::permission_denied);
      return;
    }
    fs::remove_all(target, error);
  });
  LogCapture log;
  EXPECT_FALSE(batch.deleteMatches());
  EXPECT_TRUE(log.contains("ERROR - Can not delete \"" + QString::fromStdString(stuck.string()) + "\": " +
                           QString::fromStdString(std::make_error_code(std::errc::permission_denied).message())));
  // A full removal reports the one failure but still deletes every other result, so only "matches"
  // remains.
  EXPECT_FALSE(batch.removeProcessingFrom(1, false));
  setPathRemover(nullptr);
  EXPECT_EQ(present(), std::set<std::string>{"matches"});
}

// The deletion of the dense point cloud takes each dense work folder away
// by one rename before the "mvs" folder is removed: stopped after that (a
// kill, here a removal of the folder that fails), it leaves no folder with
// parts of the old work that the next dense run would resume as done.
TEST_F(Removal, TheDenseDeletionLeavesNoWorkFolderWithOldParts) {
  // Two dense work folders with finished parts, a "made_from" file and a tile folder that must
  // outlive the failed run.
  for (const char* file : {"mvs/DensePointCloud/made_from.txt", "mvs/DensePointCloud/mmvs_0001/Done.txt",
                           "mvs/DensePointCloud/mmvs_0002/options-2.ply", "mvs/Dense2/mmvs_0001/Done.txt",
                           "mvs/MvsTiles/tile.ply"})
    make(file);
  const BPath mvs = project / "mvs";
  // Only the removal of "mvs" itself fails, standing in for a stop after the work folders are
  // gone.
  setPathRemover([mvs](const BPath& target, std::error_code& error) {
    if (target == mvs) {
      error = std::make_error_code(std::errc::permission_denied);
      return;
    }
    fs::remove_all(target, error);
  });
  LogCapture log;
  EXPECT_FALSE(batch.deleteDensePointCloud());
  setPathRemover(nullptr);
  std::set<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(mvs)) left.insert(entry.path().filename().string());
  // Only MvsTiles is left in "mvs": both dense work folders are gone even though removing "mvs"
  // failed.
  EXPECT_EQ(left, std::set<std::string>{"MvsTiles"});
  for (const char* name : {"DensePointCloud", "Dense2"})
    EXPECT_TRUE(log.contains("INFO - Removed the dense work folder \"" + QString::fromStdString((mvs / name).string()) +
                             "\""));
  // Once the remover is back to the default, a second call completes and removes "mvs" entirely.
  EXPECT_TRUE(batch.deleteDensePointCloud());
  EXPECT_FALSE(fs::exists(mvs));
}

TEST_F(Removal, NothingIsRemovedWhileAStepRuns) {
  for (const std::string& result : allResults) make(result);
  // A held background process makes every removal refuse. Both calls log the same warning once
  // each, hence exactly two lines, and nothing on disk or in the scene changes.
  controller.holdBackgroundProcess(new BackgroundProcess);
  ScriptedPromptService prompts;
  LogCapture log;
  EXPECT_FALSE(batch.removeProcessingFrom(1, true));
  EXPECT_FALSE(batch.deleteScene());
  EXPECT_EQ(present(), std::set<std::string>(allResults.begin(), allResults.end()));
  EXPECT_EQ(batch.getNumEstimatedCameras(), 3u);
  EXPECT_EQ(log.lines().filter("WARN - Another background process is already running").size(), 2);
}

}  // namespace
