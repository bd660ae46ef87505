/*
 * Tests how a Batch opens a project folder and fills its dense, grid and mesh members: reading the
 * scene and control points, listing result files as placeholders, loading them on demand, the
 * setters, and saving. The ProjectOpening fixture ties a Batch to fake hosts, a layer controller,
 * scripted prompts and a log capture inside a temporary folder. It sums up each outcome as a
 * sorted list of layer names and a three-letter string of filled members. The cases in
 * openingCases arrange, act, compare those summaries and then run their own check, while the other
 * tests cover flows of several steps.
 */
#include "batch/Batch.h"
#include "batch/GridMeshRequests.h"

#include "FakeBatchHost.h"
#include "LayerListController.h"
#include "core/FolderUtils.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "georef/GroundControl.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"
#include "scene/tests/GrowthFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds `count` points at z = 1 with x = 0..count-1 and y cycling 0, 2, 4, all one colour; for
// example, count 4 gives (0,0,1), (1,2,1), (2,4,1), (3,0,1). A count of 0 gives an empty cloud,
// whose vertices a caller can set later.
std::shared_ptr<LayerPointCloud> makeCloud(size_t count) {
  auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
  std::vector<Eigen::Vector3d> points;
  for (size_t i = 0; i < count; ++i) points.emplace_back(double(i), 2.0 * double(i % 3), 1.0);
  layer->setVertices(points, osg::Vec4ub(10, 20, 30, 255));
  return layer;
}

class ProjectOpening : public TempFolderTest {
 public:
  // The writers are registered for the whole life of the fixture and withdrawn in the destructor.
  // The project folder is created at once, so paths relative to it resolve before any test writes
  // there.
  ProjectOpening() {
    registerPointCloudFileWriters();
    batch.projectFolder = path("project");
    fs::create_directories(batch.projectFolder);
  }
  ~ProjectOpening() override { withdrawPointCloudFileWriters(); }
  using TempFolderTest::path;
  using TempFolderTest::write;

  // Writes a small cloud to `file` as the steps write theirs.
  void writeCloud(const BPath& file, size_t count = 5) {
    // The target may lie in a sub folder that does not exist yet, such as "sub" or "elsewhere".
    fs::create_directories(file.parent_path());
    // An ASSERT in a void helper leaves only this helper on failure; the calling test goes on
    // running.
    ASSERT_TRUE(makeCloud(count)->savePly(file, nullptr));
  }
  // The layer list: each layer's name, "?" after a placeholder, "*" after
  // a layer that was added as the current one; sorted.
  std::vector<std::string> layerList() const {
    std::vector<std::string> names;
    // Each entry of addedLayers that holds this layer with current set adds one "*", so a layer
    // added twice as current would get two.
    for (const std::shared_ptr<Layer>& layer : layers.layerList) {
      std::string name = layer->getName().toStdString();
      if (dynamic_cast<LayerUnloaded*>(layer.get())) name += "?";
      for (const auto& [added, current] : layers.addedLayers)
        if (added == layer && current) name += "*";
      names.push_back(name);
    }
    // Sorting makes the comparison independent of the order in which layers were added.
    std::sort(names.begin(), names.end());
    return names;
  }
  // "D", "G", "M" for the filled members, "-" for each empty one.
  std::string members() const {
    // For example, "D--" means only denseLayer is set, and "---" means none of the three is.
    return std::string(batch.denseLayer ? "D" : "-") + (batch.mHeightGridLayer ? "G" : "-") +
           (batch.mFinalMeshLayer ? "M" : "-");
  }

  FakeBatchHost host;
  OpeningLayerModelHost model;
  Batch batch;
  // Members are built in declaration order, so the controller, which binds to model and batch,
  // must stay declared after both.
  LayerListController layers{model, batch};
  ScriptedPromptService prompts;
  LogCapture log;
};

// A case runs arrange, then act, whose text is compared with result; layerList and members are
// compared after act, and check runs last for anything else.
struct OpeningCase {
  const char* name;
  std::function<void(ProjectOpening&)> arrange;
  std::function<std::string(ProjectOpening&)> act;  // its result as text
  std::string result;
  std::vector<std::string> layerList;  // as ProjectOpening::layerList gives it
  std::string members;                 // as ProjectOpening::members gives it
  std::function<void(ProjectOpening&)> check;
};

// Each parameter gets a fresh fixture, so no state passes from one case to the next.
class ProjectOpeningCases : public ProjectOpening, public ::testing::WithParamInterface<OpeningCase> {};

std::string text(bool value) { return value ? "true" : "false"; }

const std::vector<OpeningCase> openingCases = {
    {"AProjectWithoutDataFolderGivesSceneNotFound",
     [](ProjectOpening& f) {
       // A project file with no data folder beside it; the Ok answer is queued before act because
       // opening asks exactly one question.
       ASSERT_TRUE(f.batch.saveProjectFile());
       f.prompts.answerQuestion(PromptButton::Ok);
     },
     [](ProjectOpening& f) { return text(f.batch.loadProjectData()); }, "false", {}, "---",
     [](ProjectOpening& f) {
       ASSERT_EQ(f.prompts.questions.size(), 1u);
       EXPECT_EQ(f.prompts.questions[0].title, "Scene not found");
       EXPECT_EQ(f.prompts.questions[0].text,
                 "Note that opening projects made prior Pelimbra-3.00 is not currently supported");
       EXPECT_EQ(f.prompts.questions[0].icon, PromptQuestion::Icon::Warning);
       // No scene was read, so no offset reached the layer controller.
       EXPECT_TRUE(f.layers.offsetsSet.empty());
     }},
    {"ThreeFilesAndASubFolderGiveThreePlaceholdersNoneCurrent",
     [](ProjectOpening& f) {
       // Three files at the top of the folder and one in "sub"; only the top three become
       // placeholders.
       f.writeCloud(f.batch.getPointCloudsAndMeshesFolder() / "a.ply");
       f.writeCloud(f.batch.getPointCloudsAndMeshesFolder() / "b.ply");
       f.write("project/PointCloudsAndMeshes/c.xyz", "1 2 3\n");
       f.writeCloud(f.batch.getPointCloudsAndMeshesFolder() / "sub" / "d.ply");
       // What a writer killed before its rename leaves: not a result.
       const std::string stale = reserveTemporaryName((f.batch.getPointCloudsAndMeshesFolder() / "a.ply").string());
       // The reserved name sits beside a.ply, yet the expected list leaves it out, so the listing
       // skips such names.
       ASSERT_FALSE(stale.empty());
     },
     [](ProjectOpening& f) {
       f.batch.showUnloadedLayers();
       // The listing returns nothing to compare, so act yields an empty string.
       return std::string();
     },
     "", {"a.ply?", "b.ply?", "c.xyz?"}, "---",
     [](ProjectOpening& f) {
       for (const std::shared_ptr<Layer>& layer : f.layers.layerList)
         EXPECT_EQ(layer->getFilename().parent_path(), f.batch.getPointCloudsAndMeshesFolder());
       // Listing only makes placeholders; model.opened stays empty because no file is read.
       EXPECT_TRUE(f.model.opened.empty());  // nothing read
     }},
    {"TheTagIgnoresSlashDirectionButNotLetterCase", [](ProjectOpening&) {},
     [](ProjectOpening& f) {
       std::string backslashed = f.batch.getDensePointCloudFile().string();
       // The backslashed form still tags "D", while the upper-case extension tags "", so the empty
       // second part of "D|" shows that case matters.
       std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
       std::string upper = f.batch.getDensePointCloudFile().string();
       // Replaces the last four characters, the ".ply" of the dense file name, with ".PLY".
       upper.replace(upper.size() - 4, 4, ".PLY");
       return (f.batch.getLayerFileTag(backslashed) + "|" + f.batch.getLayerFileTag(upper)).toStdString();
     },
     "D|", {}, "---", [](ProjectOpening&) {}},
    {"OneFileForAllThreeIsTaggedDGMAndFillsOnlyTheDenseMember",
     [](ProjectOpening& f) {
       // All three options name one file relative to the project folder, so its tag joins all
       // three letters as "DGM".
       const BPath file = BPath("PointCloudsAndMeshes") / "All.ply";
       f.batch.options.mvs.DensePointCloudFile = file;
       f.batch.options.mvs.GridPointCloudFile = file;
       f.batch.options.mvs.FinalMeshFile = file;
       f.writeCloud(f.batch.projectFolder / file);
       f.batch.showUnloadedLayers();
     },
     [](ProjectOpening& f) {
       // Opening the file fills only the dense member ("D--"), and its placeholder becomes one
       // current layer, "All.ply*".
       f.model.openFile(f.batch.getDensePointCloudFile(), false, nullptr);
       return f.batch.getLayerFileTag(f.batch.getFinalMeshFile()).toStdString();
     },
     "DGM", {"All.ply*"}, "D--", [](ProjectOpening&) {}},
    {"EnsuringALoadedGridDoesNotReopenItAndShowsItAlone",
     [](ProjectOpening& f) {
       // The grid member is already set and named after the grid file, so ensureGridIsLoaded finds
       // it loaded instead of opening it; the unnamed cloud added first is the "" entry of the
       // expected list.
       f.batch.mHeightGridLayer = makeCloud(4);
       f.batch.mHeightGridLayer->setFilename(f.batch.getGridPointCloudFile());
       f.layers.addLayer(makeCloud(3), false);
       f.layers.addLayer(f.batch.mHeightGridLayer, false);
     },
     [](ProjectOpening& f) { return text(f.batch.ensureGridIsLoaded()); }, "true", {"", "GridPointCloud.ply"}, "-G-",
     [](ProjectOpening& f) {
       EXPECT_TRUE(f.model.opened.empty());
       ASSERT_EQ(f.host.shownAlone.size(), 1u);
       EXPECT_EQ(f.host.shownAlone[0], f.batch.mHeightGridLayer);
       // Showing the grid alone hides every other layer in the list.
       EXPECT_FALSE(f.layers.layerList[0]->isVisible());
       EXPECT_TRUE(f.batch.mHeightGridLayer->isVisible());
     }},
    {"SettingAnEmptyFinalMeshEmptiesTheMemberAndKeepsTheFile",
     [](ProjectOpening& f) {
       f.batch.options.mvs.FinalMeshFile = BPath("PointCloudsAndMeshes") / "Mine.ply";
       f.batch.mFinalMeshLayer = makeCloud(3);
     },
     [](ProjectOpening& f) {
       // Clearing the member keeps the option's path; the host sees exactly one layers-changed
       // call.
       f.batch.setFinalMesh(nullptr);
       return f.batch.options.mvs.FinalMeshFile.string();
     },
     "PointCloudsAndMeshes/Mine.ply", {}, "---",
     [](ProjectOpening& f) { EXPECT_EQ(f.host.layersChangedCount, 1); }},
    {"SavingChangesWithoutSceneWritesOnlyTheProjectFile",
     [](ProjectOpening& f) {
       f.batch.denseLayer = makeCloud(3);
       // Without a scene, saveChanges writes neither the scene nor the dense cloud, even though
       // denseLayer is set.
       f.batch.scene.reset();
     },
     [](ProjectOpening& f) {
       f.batch.saveChanges();
       std::vector<BPath> files = listFilesRecursive(f.batch.projectFolder, true);
       // The expected text is a bare file name, so each entry of the listing is relative to the
       // project folder.
       return files.size() == 1 ? files[0].string() : std::to_string(files.size()) + " files";
     },
     "Project.pelimbra", {}, "D--", [](ProjectOpening&) {}},
};

TEST_P(ProjectOpeningCases, RunsAsTheCaseSays) {
  const OpeningCase& c = GetParam();
  c.arrange(*this);
  // EXPECT rather than ASSERT, so every mismatch of one case is reported before check runs.
  EXPECT_EQ(c.act(*this), c.result);
  EXPECT_EQ(layerList(), c.layerList);
  EXPECT_EQ(members(), c.members);
  c.check(*this);
}

// Cases are named after their name field, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ProjectOpening, ProjectOpeningCases, ::testing::ValuesIn(openingCases),
                         [](const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

TEST_F(ProjectOpening, LoadingReadsTheSceneSetsTheOffsetAndReadsTheControlPoints) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  {
    // The project as an earlier session left it.
    FakeBatchHost earlierHost;
    Batch earlier;
    earlier.projectFolder = batch.projectFolder;
    earlier.scene = std::make_shared<Scene>(survey.trueScene);
    ASSERT_TRUE(earlier.saveScene());
    earlier.ensureGroundControl();
    ASSERT_TRUE(earlier.addGroundControlPoint(survey.groundPoints[0], "G1", false));
  }
  int gpsSignals = 0;
  // Connected before loading, so the single gpsChanged emission while reading the control points
  // is counted.
  QObject::connect(&batch, &Batch::gpsChanged, [&gpsSignals] { ++gpsSignals; });
  ASSERT_TRUE(batch.loadProjectData());
  EXPECT_EQ(batch.scene->getNumCameras(), survey.trueScene.getNumCameras());
  EXPECT_EQ(batch.scene->getNumTiePoints(), survey.trueScene.getNumTiePoints());
  ASSERT_EQ(layers.offsetsSet.size(), 1u);
  EXPECT_EQ(layers.offsetsSet[0], survey.trueScene.offset());
  EXPECT_EQ(gpsSignals, 1);
  const QStringList lines = log.lines();
  // indexOf gives -1 for a missing line; the GE check proves the first line is present, and each
  // LT then checks order, failing if a later line is missing.
  const auto at = [&lines](const QString& line) { return lines.indexOf(line); };
  EXPECT_GE(at("INFO - Using Pelimbra >= 3.0 scene"), 0);
  EXPECT_LT(at("INFO - Using Pelimbra >= 3.0 scene"), at("INFO - Using Pelimbra >= 3.0 scene: Success"));
  EXPECT_LT(at("INFO - Using Pelimbra >= 3.0 scene: Success"), at("INFO - Try to load GCP"));
  EXPECT_LT(at("INFO - Try to load GCP"), at("INFO - Loaded GCP"));
  ASSERT_NE(batch.groundControl, nullptr);
  EXPECT_EQ(batch.groundControl->points.size(), 1u);
  EXPECT_NE(batch.gcpLayer, nullptr);
  EXPECT_TRUE(prompts.questions.empty());
}

// An opening removes what writers of the project file killed before their
// rename left beside it, also when the scene then does not read; the file of
// a writer at work (a process of this machine) stays, and so does another
// file's.
TEST_F(ProjectOpening, TemporariesOfTheProjectFileOfEndedWritersGo) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  // Both passes share one fixture and project folder; the second overwrites the scene file with
  // bytes that do not read.
  for (const bool sceneReads : {true, false}) {
    SCOPED_TRACE(sceneReads ? "the project opens" : "its scene does not read");
    fs::create_directories(batch.getDataFolder());
    if (sceneReads) {
      Batch earlier;
      earlier.projectFolder = batch.projectFolder;
      earlier.scene = std::make_shared<Scene>(survey.trueScene);
      ASSERT_TRUE(earlier.saveScene());
    } else {
      write("project/data/Scene.MivuScene", "XXXX not a scene");
    }
    const BPath ended = batch.projectFolder / "Project.pelimbra.tmp2147483000_0";  // no such process
    // The current process id names a writer that is still alive, so its temporary must stay.
    const BPath atWork = batch.projectFolder / ("Project.pelimbra.tmp" + std::to_string(getpid()) + "_1");
    const BPath other = batch.projectFolder / "Notes.txt.tmp2147483000_0";
    // Each temporary ofstream writes and closes at the end of its full expression, before loading
    // starts.
    for (const BPath& file : {ended, atWork, other}) std::ofstream(file) << "half a file";
    LogCapture opening;
    EXPECT_EQ(batch.loadProjectData(), sceneReads);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(atWork));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(opening.contains(
        QString::fromStdString("INFO - Removing " + quotedPathForLog(ended) + ": left by an interrupted writer")));
    // The survivors are removed so the second pass starts with the same three files.
    fs::remove(atWork);
    fs::remove(other);
  }
}

// A structure from motion stopped with photos placed (cancelled, or its
// process killed) opens at the check of its scene, whose Resume Sfm Dialog
// resumes it, with one WARN naming how many photos are placed. A finished
// one (also one that left photos out) opens at the control points, and one
// that placed no photo at the start, both without a WARN.
TEST_F(ProjectOpening, AnUnfinishedStructureFromMotionIsNamedAndOpensAtItsCheck) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(6));
  struct Case {
    const char* name;
    // keepOnlyCameras keeps cameras 0..placed-1, so 4 keeps four of the six.
    size_t placed;  // the first photos placed
    bool done;      // the scene marked finished
    // The dense stage expected after opening: 3 at the control points, 2 at the scene check, 1 at
    // the start.
    int stage;
    std::string warn;
  };
  const std::string sceneFile = quotedPathForLog(batch.getSceneFile());
  const Case cases[] = {
      {"finished", 6, true, 3, ""},
      {"finished, leaving photos out", 4, true, 3, ""},
      {"stopped with photos placed", 4, false, 2,
       "WARN - Structure from motion has not finished: 4 of 6 photos are placed (scene " + sceneFile +
           "); Resume Sfm Dialog resumes it"},
      {"stopped before a photo was placed", 0, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Batch earlier;
      earlier.projectFolder = batch.projectFolder;
      earlier.scene = std::make_shared<Scene>(survey.trueScene);
      // Cameras past `placed` are dropped, so the saved scene places exactly that many photos.
      keepOnlyCameras(*earlier.scene, [&c](size_t i) { return i < c.placed; });
      earlier.scene->setSfmDone(c.done);
      ASSERT_TRUE(earlier.saveScene());
    }
    // A fresh scene before each load, so the previous pass's cameras cannot satisfy the count
    // check.
    batch.scene = std::make_shared<Scene>();
    LogCapture opening;
    ASSERT_TRUE(batch.loadProjectData());
    EXPECT_EQ(batch.getNumEstimatedCameras(), c.placed);
    // Unfinished exactly when a WARN is expected: not marked done with at least one photo placed.
    EXPECT_EQ(batch.isStructureFromMotionUnfinished(), !c.warn.empty());
    EXPECT_EQ(batch.getDenseStage(), c.stage);
    // Joining the filtered lines gives "" when no WARN appears, which matches the finished and
    // empty cases.
    EXPECT_EQ(opening.lines().filter("WARN - ").join("\n").toStdString(), c.warn);
  }
}

TEST_F(ProjectOpening, AnUnreadableSceneGivesFalseWithoutABox) {
  fs::create_directories(batch.getDataFolder());
  // A data folder holding a scene that does not read; unlike the missing-folder case, no question
  // is asked.
  write("project/data/Scene.MivuScene", "XXXX not a scene");
  EXPECT_FALSE(batch.loadProjectData());
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_TRUE(layers.offsetsSet.empty());
  EXPECT_FALSE(log.contains("INFO - Using Pelimbra >= 3.0 scene: Success"));
  EXPECT_TRUE(log.containsPart("WARN - "));
}

// A scene file cut short is the project's own work, never made again: the
// opening fails with an ERROR naming the file and what to do (put back a
// copy; the original scene when it reads), and opens once that is done.
TEST_F(ProjectOpening, ADamagedSceneIsNamedWithWhatToDo) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  {
    FakeBatchHost earlierHost;
    Batch earlier;
    earlier.projectFolder = batch.projectFolder;
    earlier.scene = std::make_shared<Scene>(survey.trueScene);
    ASSERT_TRUE(earlier.saveScene());
    // The same scene is also saved as the original, so the first case's original still reads.
    ASSERT_TRUE(earlier.saveScene(earlier.getOriginalSceneFile()));
  }
  const BPath sceneFile = batch.getSceneFile(), original = batch.getOriginalSceneFile();
  // The whole scene text, kept to restore the file after each pass.
  const std::string whole = readFileText(sceneFile);
  const std::string named = "ERROR - The scene file " + quotedPathForLog(sceneFile) +
                            " can not be read; it holds the photos and cameras of the project and is not made "
                            "again. Put back a copy of it";
  struct Case {
    const char* name;
    std::function<void()> damageOriginal;
    std::string advice;  // after named
  };
  const Case cases[] = {
      {"with the original scene", [] {},
       " (" + quotedPathForLog(original) + " holds the scene as structure from motion first made it), then open "
                                            "the project again"},
      {"the original cut short too", [&] { fs::resize_file(original, 100); }, ", then open the project again"},
      {"without the original", [&] { fs::remove(original); }, ", then open the project again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass cuts the scene file to half its length; damageOriginal then treats the original
    // its own way.
    fs::resize_file(sceneFile, whole.size() / 2);
    c.damageOriginal();
    LogCapture opening;
    std::string message;
    EXPECT_FALSE(batch.loadProjectData(&message));
    EXPECT_TRUE(opening.containsPart(QString::fromStdString("ERROR - Bad scene file " + quotedPathForLog(sceneFile))));
    EXPECT_TRUE(opening.contains(QString::fromStdString(named + c.advice))) << opening.lines().join("\n").toStdString();
    // The message returned through the pointer lacks the "ERROR - " prefix that the log line
    // carries.
    EXPECT_EQ("ERROR - " + message, named + c.advice);
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_TRUE(layers.offsetsSet.empty());

    // The copy put back, the project opens.
    write("project/data/Scene.MivuScene", whole);
    write("project/data/SceneOriginal.MivuScene", whole);
    EXPECT_TRUE(batch.loadProjectData());
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), 3u);
    // Cleared so the next pass's check that no offset was set holds again.
    layers.offsetsSet.clear();
  }
}

TEST_F(ProjectOpening, EnsuringTheDenseCloudOpensItsPlaceholderInPlace) {
  // A second file in the folder, so the test can show only the dense placeholder is opened and
  // replaced.
  writeCloud(batch.getPointCloudsAndMeshesFolder() / "Another.ply");
  writeCloud(batch.getDensePointCloudFile(), 9);
  batch.showUnloadedLayers();
  const std::vector<std::string> before = layerList();
  // Only the dense file is opened, and not as a recent file; its layer replaces its placeholder in
  // the list, so the count stays 2.
  ASSERT_TRUE(batch.ensureMvsIsLoaded());
  ASSERT_EQ(model.opened.size(), 1u);
  EXPECT_EQ(model.opened[0], batch.getDensePointCloudFile());
  EXPECT_FALSE(model.openedWithRecent[0]);
  ASSERT_NE(batch.denseLayer, nullptr);
  EXPECT_EQ(batch.denseLayer->getVertices()->size(), 9u);
  EXPECT_EQ(layers.layerList.size(), 2u);  // in the placeholder's place
  EXPECT_EQ(layerList(), (std::vector<std::string>{"Another.ply?", "DensePointCloud.ply*"}));
  EXPECT_EQ(before, (std::vector<std::string>{"Another.ply?", "DensePointCloud.ply?"}));
  EXPECT_EQ(host.shownAlone, (std::vector<std::shared_ptr<Layer>>{batch.denseLayer}));

  // A second call does not open it again.
  ASSERT_TRUE(batch.ensureMvsIsLoaded());
  EXPECT_EQ(model.opened.size(), 1u);
}

// A dense file no placeholder stands for (one outside the point-clouds-and-
// meshes folder, or one whose placeholder was closed) is the batch's dense
// cloud all the same once loaded; a missing grid or mesh file opens nothing.
TEST_F(ProjectOpening, ADenseFileWithoutPlaceholderBecomesTheDenseLayer) {
  // A dense path outside the point-clouds-and-meshes folder, so no placeholder stands for it
  // before loading.
  batch.options.mvs.DensePointCloudFile = BPath("elsewhere") / "Dense.ply";
  writeCloud(batch.getDensePointCloudFile());
  EXPECT_TRUE(batch.ensureMvsIsLoaded());
  EXPECT_EQ(model.opened.size(), 1u);
  ASSERT_NE(batch.denseLayer, nullptr);
  EXPECT_EQ(batch.denseLayer->getFilename(), batch.getDensePointCloudFile());
  EXPECT_EQ(layerList(), (std::vector<std::string>{"Dense.ply*"}));
  EXPECT_EQ(host.shownAlone, (std::vector<std::shared_ptr<Layer>>{batch.denseLayer}));
  EXPECT_TRUE(batch.ensureMvsIsLoaded());
  EXPECT_EQ(model.opened.size(), 1u);  // not opened again
  // The grid and mesh files were never written, so both calls return false and open nothing.
  EXPECT_FALSE(batch.ensureGridIsLoaded());
  EXPECT_FALSE(batch.ensureMeshIsLoaded());
  EXPECT_EQ(model.opened.size(), 1u);
  EXPECT_EQ(members(), "D--");
}

TEST_F(ProjectOpening, TheSettersStoreTheLayersFileRelativeToTheProject) {
  const std::shared_ptr<LayerPointCloud> grid = makeCloud(3);
  grid->setFilename(batch.getPointCloudsAndMeshesFolder() / "Grid2.ply");
  // The setter stores the grid's path relative to the project folder and makes its file tag "G".
  batch.setGridPointCloud(grid);
  EXPECT_EQ(batch.mHeightGridLayer, grid);
  EXPECT_EQ(batch.options.mvs.GridPointCloudFile, BPath("PointCloudsAndMeshes") / "Grid2.ply");
  EXPECT_EQ(batch.getLayerFileTag(grid->getFilename()), "G");

  // A layer made in the program, without a file, leaves the option alone.
  batch.setDensePointCloud(makeCloud(2));
  EXPECT_EQ(members(), "DG-");
  EXPECT_EQ(batch.options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "DensePointCloud.ply");
  // One layers-changed call per setter: the grid's and the dense cloud's.
  EXPECT_EQ(host.layersChangedCount, 2);

  // Any other kind of layer is filed nowhere.
  batch.assignLayerSlot(std::make_shared<LayerUnloaded>(batch.getFinalMeshFile()));
  EXPECT_EQ(members(), "DG-");
  const std::shared_ptr<LayerPointCloud> mesh = makeCloud(3);
  mesh->setFilename(batch.getFinalMeshFile());
  batch.assignLayerSlot(mesh);
  EXPECT_EQ(batch.mFinalMeshLayer, mesh);
}

TEST_F(ProjectOpening, SavingChangesWritesTheSceneDenseCloudControlPointsAndProjectFile) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  batch.scene = std::make_shared<Scene>(survey.trueScene);
  batch.ensureGroundControl();
  batch.groundControl->addPoint(survey.groundPoints[0], "G1", false);
  batch.denseLayer = makeCloud(6);
  // With a scene, control points and a dense layer, saveChanges writes all five files checked
  // below.
  batch.saveChanges();
  EXPECT_TRUE(fs::is_regular_file(batch.getSceneFile()));
  EXPECT_TRUE(fs::is_regular_file(batch.getDensePointCloudFile()));
  EXPECT_TRUE(fs::is_regular_file(batch.getDataFolder() / "gcp.txt"));
  EXPECT_TRUE(fs::is_regular_file(batch.getGcpViewsFile()));
  EXPECT_TRUE(fs::is_regular_file(batch.projectFolder / "Project.pelimbra"));
  // Re-reading the dense file proves it holds all 6 points and not just a name.
  const std::shared_ptr<LayerPointCloud> reread = LayerPointCloud::loadPlyFile(batch.getDensePointCloudFile());
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->getVertices()->size(), 6u);
}

TEST_F(ProjectOpening, AReopenedProjectListsTheStepsFilesAndLoadsTheMeshOnDemand) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  std::string sceneBytes;
  {
    // The session that made the results (through the same hosts).
    Batch earlier;
    earlier.projectFolder = batch.projectFolder;
    earlier.scene = std::make_shared<Scene>(survey.trueScene);
    ASSERT_TRUE(earlier.saveScene());
    sceneBytes = readFileText(earlier.getSceneFile());
    std::vector<Eigen::Vector3d> points;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) points.emplace_back(x + 0.5, y + 0.5, 0.1 * x);
    earlier.denseLayer = makeCloud(0);
    earlier.denseLayer->setVertices(points, osg::Vec4ub(1, 2, 3, 255));
    // The grid dialog is accepted with its default values.
    prompts.answerDialog<GridResampleRequest>([](GridResampleRequest&) { return true; });
    ASSERT_TRUE(earlier.doDenseToGrid2());
    earlier.saveChanges();
  }
  // Emptied so the list shows only what this opening adds.
  layers.layerList.clear();
  layers.addedLayers.clear();
  // The controller's opening: the project file, then the batch's part.
  ASSERT_TRUE(batch.options.loadYaml(batch.projectFolder / "Project.pelimbra"));
  ASSERT_TRUE(batch.loadProjectData());
  batch.showUnloadedLayers();
  // One placeholder per saved file, beside the scene's own layers.
  EXPECT_EQ(layerList(), (std::vector<std::string>{"CamerasLayer*", "DensePointCloud.ply?", "FinalMesh.ply?",
                                                   "GridPointCloud.ply?", "Mesh.ply?", "SfmLayer*"}));
  // Placeholders only, so no member is filled until one is loaded on demand.
  EXPECT_EQ(members(), "---");
  ASSERT_TRUE(batch.ensureMeshIsLoaded());
  EXPECT_EQ(members(), "--M");
  EXPECT_GT(batch.mFinalMeshLayer->getPrimitiveSet(GL_TRIANGLES)->size(), 0u);
  EXPECT_EQ(batch.getLayerFileTag(batch.mFinalMeshLayer->getFilename()), "M");
  // The scene saved again is the same file.
  ASSERT_TRUE(batch.saveScene(path("again.MivuScene")));
  // Saving the read scene again gives the same bytes, so reading and writing lose nothing.
  EXPECT_EQ(readFileText(path("again.MivuScene")), sceneBytes);
}

TEST(TemporaryFileNames, OnlyTheWritersTemporaryNamesAreRecognised) {
  struct Case {
    const char* name;
    bool temporary;
  };
  // As these cases show, a temporary name is a base name, ".tmp", digits, "_", digits, and at most
  // one further extension; a missing base name or missing digits on either side of "_" fails.
  for (const Case& c : std::vector<Case>{{"Mesh.ply.tmp1234_0", true},
                                         {"Mesh.ply.tmp1_17.tif", true},
                                         {"Mesh.ply", false},
                                         {"Mesh.tmp.ply", false},
                                         {"Mesh.ply.tmp_3", false},
                                         {"Mesh.ply.tmp12_", false},
                                         {".tmp1_2", false},
                                         {"Mesh.ply.tmp1_2.a.b", false}})
    EXPECT_EQ(isTemporaryFileName(c.name), c.temporary) << c.name;
}

}  // namespace
