#include "ControllerLayerTestSupport.h"

#include "batch/Batch.h"
#include "batch/GridMeshRequests.h"
#include "core/Configuration.h"
#include "core/StepCall.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/ScopedWorkingFolder.h"
#include "core/LogPath.h"
#include "georef/UtmFrame.h"
#include "layers/LayerUnloaded.h"
#include "layers/results/LayerCameras.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

class GlobalsBatches : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }
  BPath projects() const { return root() / "projects"; }

  // A project made by the controller and then forgotten by it.
  BPath makeProject(const std::string& name, size_t photos = 0) {
    Globals* g = getGlobals();
    EXPECT_TRUE(g->createBatchFolder(projects() / name, BPath()));
    if (photos > 0) {
      Scene& scene = *g->getCurrentBatch()->scene;
      scene.intrinsicsGroups().resize(1);
      scene.cameras().resize(photos);
      EXPECT_TRUE(g->getCurrentBatch()->saveScene());
    }
    resetGlobalsForTests();
    return projects() / name / "Project.pelimbra";
  }
};

std::string quoted(const BPath& path) { return quotedPathForLog(path); }

// Every file and folder below `folder`, relative to it.
std::set<BPath> entriesBelow(const BPath& folder) {
  std::set<BPath> entries;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.insert(it->path().lexically_relative(folder));
  return entries;
}

}  // namespace

TEST_F(GlobalsBatches, CreatingBatchFolders) {
  ScriptedPromptService prompts;
  Globals* g = getGlobals();
  AttachedMainWindow window;
  Emissions batchesChanged(g, &Globals::batchesChanged);
  LogCapture log;

  // An existing folder is used, and its project and scene files rewritten.
  const BPath first = projects() / "first";
  writeTextFile(first / "Project.pelimbra", "garbage");
  writeTextFile(first / "data" / "Scene.MivuScene", "garbage");
  ASSERT_TRUE(g->createBatchFolder(first, BPath()));
  EXPECT_FALSE(log.containsPart("template"));
  std::string project;
  std::getline(std::ifstream(first / "Project.pelimbra"), project);
  EXPECT_NE(project, "garbage");
  Scene reread;
  EXPECT_TRUE(reread.load(first / "data" / "Scene.MivuScene", first / "images", first));

  // A missing template: ERROR, and the batch is made with default options.
  const BPath missingTemplate = root() / "templates" / "none.yml";
  ASSERT_TRUE(g->createBatchFolder(projects() / "second", missingTemplate));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Loading template: " + quoted(missingTemplate))));

  ASSERT_EQ(g->batches.size(), 2u);
  EXPECT_EQ(g->currentBatchIndex, 1);
  EXPECT_EQ(g->getCurrentBatch()->getProjectFolder(), projects() / "second");
  EXPECT_EQ(g->openRecentFiles.back(), pathToQString(projects() / "second" / "Project.pelimbra"));
  EXPECT_EQ(g->openRecentFiles[g->openRecentFiles.size() - 2], pathToQString(first / "Project.pelimbra"));
  EXPECT_EQ(g->lastFolder, projects());
  EXPECT_EQ(batchesChanged.count, 2);
  EXPECT_TRUE(std::filesystem::exists(projects() / "second" / "Logs"));
  EXPECT_EQ(std::count_if(window.calls.begin(), window.calls.end(),
                          [](const std::string& call) { return call.rfind("setCurrentLogFile", 0) == 0; }),
            2);

  // A folder that cannot be made: WARN, the box, nothing added.
  writeTextFile(root() / "plainFile", "x");
  const BPath impossible = root() / "plainFile" / "project";
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_FALSE(g->createBatchFolder(impossible, BPath()));
  EXPECT_TRUE(log.contains(QString::fromStdString("WARN - Can't create project Folder: " + quoted(impossible))));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Error creating folder");
  EXPECT_EQ(prompts.questions[0].text, "Can't create project folder " + pathToQString(impossible) +
                                           ".\nPlease ensure there are no special characters in the path name.");
  EXPECT_EQ(g->batches.size(), 2u);
  EXPECT_EQ(batchesChanged.count, 2);
}

// A project whose files cannot be written is reported and made nothing of:
// no batch, no recent entry, the current batch as it was. (Tests run as
// root, whom permissions do not stop: what is in the way is a folder where
// the project file goes, or a file where the scene's folder goes.)
TEST_F(GlobalsBatches, ProjectFilesThatCannotBeWrittenMakeNoBatch) {
  ScriptedPromptService prompts;
  Globals* g = getGlobals();
  AttachedMainWindow window;
  ASSERT_TRUE(g->createBatchFolder(projects() / "good", BPath()));

  struct Case {
    const char* name;
    std::function<void(const BPath& folder)> block;
    BPath unwritten;    // relative to the project folder
    QString logLine;    // the start of the ERROR line, after the quoted path
    QString boxReason;  // ": <reason>" in the box, or ""
  };
  const Case cases[] = {
      {"a folder in place of the project file",
       [](const BPath& folder) { std::filesystem::create_directories(folder / "Project.pelimbra" / "inside"); },
       "Project.pelimbra", "ERROR - Can't write the project yaml file ", ": Is a directory"},
      {"a file in place of the scene's folder", [](const BPath& folder) { writeTextFile(folder / "data", "x"); },
       BPath("data") / "Scene.MivuScene", "ERROR - Can not create ", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath folder = projects() / ("blocked" + std::to_string(++n));
    std::filesystem::create_directories(folder);
    c.block(folder);
    const QStringList recentBefore = g->openRecentFiles;
    Emissions batchesChanged(g, &Globals::batchesChanged);
    LogCapture log;
    const size_t questionsBefore = prompts.questions.size();
    prompts.answerQuestion(PromptButton::Ok);
    window.calls.clear();

    EXPECT_FALSE(g->createBatchFolder(folder, BPath()));
    // The log stays where it was; no log folder is left in the folder.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "Logs"));
    ASSERT_EQ(g->batches.size(), 1u);
    EXPECT_EQ(g->currentBatchIndex, 0);
    EXPECT_EQ(g->getCurrentBatch()->getProjectFolder(), projects() / "good");
    EXPECT_EQ(g->openRecentFiles, recentBefore);
    EXPECT_EQ(batchesChanged.count, 0);
    EXPECT_FALSE(log.lines().filter(c.logLine + QString::fromStdString(quoted(folder / c.unwritten))).isEmpty())
        << log.lines().join("\n").toStdString();
    ASSERT_EQ(prompts.questions.size(), questionsBefore + 1);
    EXPECT_EQ(prompts.questions.back().title, "Error creating project");
    EXPECT_EQ(prompts.questions.back().text, "Can't write " + pathToQString(folder / c.unwritten) + c.boxReason +
                                                 ".\nThe new project was not opened.");
  }
  // What was in the way is left alone.
  EXPECT_TRUE(std::filesystem::is_directory(projects() / "blocked1" / "Project.pelimbra" / "inside"));
}

TEST_F(GlobalsBatches, OpeningProjects) {
  ScriptedPromptService prompts;
  const BPath plain = makeProject("plain");
  const BPath withPhotos = makeProject("photos", 3);
  const BPath live = makeProject("live");
  std::filesystem::create_directories(live.parent_path() / "Live");
  const BPath old = makeProject("old");
  writeTextFile(old, "general:\n  version: 2.9\n");
  const BPath unversioned = makeProject("unversioned");
  writeTextFile(unversioned, "general:\n  maxNumberOfThreads: 2\n");
  const BPath sceneless = makeProject("sceneless");
  std::filesystem::remove(sceneless.parent_path() / "data" / "Scene.MivuScene");

  struct Case {
    const char* name;
    BPath file;
    bool opens;
    std::vector<std::string> windowCalls;  // after the log file switch
    std::vector<QString> boxes;            // titles of the boxes shown
    QString logLine;                       // a line the log holds ("" none)
  };
  const Case cases[] = {
      {"no photos", plain, true, {"setSideBarState 1", "showCameraInfoView"}, {}, "INFO - Batch version: 3.11"},
      {"photos, no features", withPhotos, true, {"setSideBarState 1"}, {}, ""},
      {"live", live, true, {"createLiveView"}, {}, ""},
      // Without its version a file is not taken for a project.
      {"no version", unversioned, false, {}, {"Not a project file"},
       QString::fromStdString("ERROR - Opening " + quoted(unversioned))},
      {"version 2.9", old, false, {}, {"Batch version 2.9"}, "INFO - Batch version: 2.9"},
      {"no scene file", sceneless, false, {}, {"Scene not found"}, ""},
      {"no project file", projects() / "none" / "Project.pelimbra", false, {}, {},
       QString::fromStdString("WARN - Can't open file: " + quoted(projects() / "none" / "Project.pelimbra"))},
      {"a folder", projects() / "plain", false, {}, {},
       QString::fromStdString("ERROR - Opening " + quoted(projects() / "plain"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGlobalsForTests();
    Globals* g = getGlobals();
    AttachedMainWindow window;
    Emissions batchesChanged(g, &Globals::batchesChanged);
    LogCapture log;
    const size_t questionsBefore = prompts.questions.size();
    for (size_t i = 0; i < c.boxes.size(); ++i) prompts.answerQuestion(PromptButton::Ok);
    const std::set<BPath> entriesBefore = entriesBelow(c.file.parent_path());

    Batch* batch = g->openBatchYmlFile(c.file);
    EXPECT_EQ(batch != nullptr, c.opens);
    EXPECT_EQ(g->batches.size(), c.opens ? 1u : 0u);
    EXPECT_EQ(batchesChanged.count, c.opens ? 1 : 0);
    std::vector<QString> boxes;
    for (size_t i = questionsBefore; i < prompts.questions.size(); ++i) boxes.push_back(prompts.questions[i].title);
    EXPECT_EQ(boxes, c.boxes);
    if (!c.logLine.isEmpty()) {
      EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join("\n").toStdString();
    }
    std::vector<std::string> calls = window.calls;
    EXPECT_EQ(!calls.empty() && calls[0].rfind("setCurrentLogFile", 0) == 0, c.opens);
    if (!calls.empty() && calls[0].rfind("setCurrentLogFile", 0) == 0) calls.erase(calls.begin());
    EXPECT_EQ(calls, c.windowCalls);
    if (!c.opens) {
      // No log file started, nothing made beside the file.
      EXPECT_EQ(entriesBelow(c.file.parent_path()), entriesBefore);
      continue;
    }
    EXPECT_EQ(g->getCurrentBatch().get(), batch);
    EXPECT_EQ(batch->getProjectFolder(), c.file.parent_path());
    EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Opening " + quoted(c.file))));
  }

  // openBatchFolder: the folder's project file; placeholders for the
  // point-cloud folder's files.
  resetGlobalsForTests();
  Globals* g = getGlobals();
  writeAsciiPly(plain.parent_path() / "PointCloudsAndMeshes" / "DensePointCloud.ply", {{1, 2, 3}});
  EXPECT_TRUE(g->openBatchFolder(plain.parent_path()));
  // The batch's camera layer, then the placeholder, which is not made current.
  ASSERT_EQ(g->layers.size(), 2u);
  EXPECT_EQ(g->layers[0], std::static_pointer_cast<Layer>(g->getCurrentBatch()->camerasLayer));
  EXPECT_TRUE(dynamic_cast<LayerUnloaded*>(g->layers[1].get()));
  EXPECT_EQ(g->layers[1]->getFilename(), plain.parent_path() / "PointCloudsAndMeshes" / "DensePointCloud.ply");
  EXPECT_FALSE(g->layers[1]->isVisible());
  EXPECT_EQ(g->currentLayerIndex, 0);
  // The current batch's coordinate frame: none until its scene has one.
  EXPECT_EQ(g->getCurrentCoordinateFrame(), nullptr);
  const auto frame = std::make_shared<UtmFrame>(60, false);
  g->getCurrentBatch()->scene->setFrame(frame);
  EXPECT_EQ(g->getCurrentCoordinateFrame(), frame);
  LogCapture log;
  EXPECT_FALSE(g->openBatchFolder(projects() / "none"));
  EXPECT_TRUE(log.contains(
      QString::fromStdString("WARN - Can't open file: " + quoted(projects() / "none" / "Project.pelimbra"))));
  EXPECT_EQ(g->batches.size(), 1u);
}

// The window opens a project at the step that fits what its scene holds: a
// structure from motion stopped with photos placed (the window closed while
// it ran) at the check of the scene, whose Resume Sfm Dialog resumes it,
// with one WARN; a finished one at the control points, without.
TEST_F(GlobalsBatches, AStoppedStructureFromMotionOpensAtTheCheckOfItsScene) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  struct Case {
    const char* name;
    bool done;
    size_t placed;
    std::vector<std::string> windowCalls;  // after the log file switch
    int warnings;
  };
  const Case cases[] = {
      {"finished", true, 4, {"setSideBarState 3"}, 0},
      {"stopped with 2 of 4 photos placed", false, 2, {"setSideBarState 2"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGlobalsForTests();
    Globals* g = getGlobals();
    const BPath folder = projects() / (c.done ? "finished" : "stopped");
    ASSERT_TRUE(g->createBatchFolder(folder, BPath()));
    {
      Scene& scene = *g->getCurrentBatch()->scene;
      scene = survey.trueScene;
      std::vector<size_t> left;
      for (size_t i = c.placed; i < scene.cameras().size(); ++i) left.push_back(i);
      scene.removeViewsOfCameras(left);
      for (const size_t i : left) scene.cameras()[i].estimated = false;
      scene.setSfmDone(c.done);
      ASSERT_TRUE(g->getCurrentBatch()->saveScene());
    }
    resetGlobalsForTests();
    g = getGlobals();
    AttachedMainWindow window;
    LogCapture log;
    Batch* batch = g->openBatchYmlFile(folder / "Project.pelimbra");
    ASSERT_NE(batch, nullptr);
    std::vector<std::string> calls = window.calls;
    ASSERT_FALSE(calls.empty());
    calls.erase(calls.begin());  // the log file
    EXPECT_EQ(calls, c.windowCalls);
    EXPECT_EQ(log.lines().filter("WARN - ").size(), c.warnings) << log.lines().join("\n").toStdString();
    if (c.warnings > 0)
      EXPECT_TRUE(log.contains(QString::fromStdString(
          "WARN - Structure from motion has not finished: 2 of 4 photos are placed (scene " +
          quoted(batch->getSceneFile()) + "); Resume Sfm Dialog resumes it")));
  }
}

// A project whose scene file was cut short: the box and the log name the
// file and what to do, nothing is made beside it; once a copy is put back
// as they say, the project opens.
TEST_F(GlobalsBatches, ADamagedSceneIsNamedWithWhatToDo) {
  ScriptedPromptService prompts;
  const BPath file = makeProject("damaged", 3);
  const BPath sceneFile = file.parent_path() / "data" / "Scene.MivuScene";
  const std::string whole = readFileText(sceneFile);
  std::filesystem::resize_file(sceneFile, whole.size() / 2);
  const std::string message = "The scene file " + quoted(sceneFile) +
                              " can not be read; it holds the photos and cameras of the project and is not made "
                              "again. Put back a copy of it, then open the project again";

  resetGlobalsForTests();
  Globals* g = getGlobals();
  AttachedMainWindow window;
  const std::set<BPath> before = entriesBelow(file.parent_path());
  LogCapture log;
  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_EQ(g->openBatchYmlFile(file), nullptr);
  EXPECT_TRUE(g->batches.empty());
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - " + message)));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Scene can not be read");
  EXPECT_EQ(prompts.questions[0].text.toStdString(), message);
  EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
  EXPECT_TRUE(window.calls.empty());  // no log file started
  EXPECT_EQ(entriesBelow(file.parent_path()), before);

  writeTextFile(sceneFile, whole);
  Batch* batch = g->openBatchYmlFile(file);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->scene->cameras().size(), 3u);
}

// Files taken for projects: picked in the batch dialog (whose filter offers
// every YAML file), dropped or named on the command line. Each is refused
// with the box naming it; nothing is made beside it, the log stays where it was.
TEST_F(GlobalsBatches, FilesThatAreNotProjectsAreRefused) {
  ScriptedPromptService prompts;
  std::string randomBytes(300, '\0');
  unsigned state = 12345;
  for (char& byte : randomBytes) {
    state = state * 1103515245u + 12345u;
    byte = char(state >> 23);
  }
  Configuration defaults;
  std::string saved = defaults.yamlText();
  const auto without = [&saved](const std::string& section) {
    std::string text = saved;
    const size_t begin = text.find(section + ":\r\n");
    const size_t end = text.find("\r\n\r\n", begin);
    return text.erase(begin, end == std::string::npos ? std::string::npos : end + 4 - begin);
  };
  struct Case {
    const char* name;
    const char* fileName;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", "Project.pelimbra", ""},
      {"blank lines", "Project.pelimbra", "\n\n  \n"},
      {"another program's map", "Project.pelimbra", "foo: bar\n"},
      {"random bytes", "Project.pelimbra", randomBytes},
      {"a list", "Project.pelimbra", "- general\n- mvs\n"},
      {"a YAML file of another program", "build.yml", "jobs:\n  test:\n    runs: make\n"},
      {"a version alone", "Project.pelimbra", "general:\n  version: 3.11\n"},
      {"a version that is no number", "Project.pelimbra", "general:\n  version: new\n"},
      {"a project without its section mvs", "Project.pelimbra", without("mvs")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGlobalsForTests();
    Globals* g = getGlobals();
    AttachedMainWindow window;
    const BPath folder = root() / "notProjects" / c.name;
    const BPath file = writeTextFile(folder / c.fileName, c.text);
    const std::set<BPath> before = entriesBelow(folder);
    LogCapture log;
    prompts.questions.clear();
    prompts.answerQuestion(PromptButton::Ok);
    prompts.answerQuestion(PromptButton::Ok);

    EXPECT_EQ(g->openBatchYmlFile(file), nullptr);
    EXPECT_FALSE(g->openFile(file, false));
    EXPECT_TRUE(g->batches.empty());
    EXPECT_EQ(entriesBelow(folder), before);
    EXPECT_TRUE(window.calls.empty());  // no log file started, no view changed
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Opening " + quoted(file))));
    EXPECT_TRUE(log.containsPart("ERROR - Not a project file: "));
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_EQ(prompts.questions[0].title, "Not a project file");
    EXPECT_TRUE(prompts.questions[0].text.startsWith(pathToQString(file) + " is not a Pelimbra project file: "))
        << prompts.questions[0].text.toStdString();
  }

  // The same defaults, as saved, open.
  resetGlobalsForTests();
  ASSERT_TRUE(getGlobals()->createBatchFolder(projects() / "saved", BPath()));
  resetGlobalsForTests();
  EXPECT_NE(getGlobals()->openBatchYmlFile(projects() / "saved" / "Project.pelimbra"), nullptr);
}

// A project that does not open (its scene is gone) leaves the log where it
// was: the lines of the failed opening go to the log of the open project.
TEST_F(GlobalsBatches, AFailedOpeningLeavesTheLogWhereItWas) {
  ScriptedPromptService prompts;
  const BPath open = makeProject("open");
  const BPath sceneless = makeProject("sceneless");
  std::filesystem::remove_all(sceneless.parent_path() / "data");
  std::filesystem::remove_all(sceneless.parent_path() / "Logs");
  Globals* g = getGlobals();
  AttachedMainWindow window;
  ASSERT_NE(g->openBatchYmlFile(open), nullptr);
  ASSERT_EQ(window.calls.size(), 3u);
  EXPECT_EQ(window.calls[0].rfind("setCurrentLogFile ", 0), 0u);
  // The log that starts once the project opened begins with its opening.
  const BPath logFile = window.calls[0].substr(std::string("setCurrentLogFile ").size());
  EXPECT_EQ(readFileText(logFile).rfind("INFO - Opening " + quotedPathForLog(open) + "\n", 0), 0u)
      << readFileText(logFile);
  window.calls.clear();

  prompts.answerQuestion(PromptButton::Ok);
  EXPECT_EQ(g->openBatchYmlFile(sceneless), nullptr);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(sceneless.parent_path() / "Logs"));
  EXPECT_EQ(g->batches.size(), 1u);
  EXPECT_EQ(g->getCurrentBatch()->getProjectFolder(), open.parent_path());
}

TEST_F(GlobalsBatches, ClosingEverything) {
  ScriptedPromptService prompts;
  Globals* g = getGlobals();
  AttachedMainWindow window;

  {  // Nothing open: true, both signals, the offset stays unset.
    Emissions batchesChanged(g, &Globals::batchesChanged);
    Emissions layersChanged(g, &Globals::layersChanged);
    EXPECT_TRUE(g->closeAll());
    EXPECT_EQ(batchesChanged.count, 1);
    EXPECT_EQ(layersChanged.count, 1);
    EXPECT_FALSE(g->hasGlobalOffset());
  }

  ASSERT_TRUE(g->createBatchFolder(projects() / "a", BPath()));
  ASSERT_TRUE(g->createBatchFolder(projects() / "b", BPath()));
  std::shared_ptr<Batch> a = g->batches[0], b = g->batches[1];
  g->setGlobalOffset(Eigen::Vector3d(5, 6, 7));
  auto cloud = g->createPointCloudLayer("cloud", true, true);
  cloud->clearModified();
  g->currentCameraIndex = 0;
  const BPath aScene = projects() / "a" / "data" / "Scene.MivuScene";
  const auto aWritten = std::filesystem::last_write_time(aScene);

  // Cancel on the second modified batch: the first is saved, nothing closes.
  a->scene->setModified(true);
  b->scene->setModified(true);
  a->scene->intrinsicsGroups().resize(1);
  a->scene->cameras().resize(2);
  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerQuestion(PromptButton::Cancel);
  EXPECT_FALSE(g->closeAll());
  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[1].title, "Save changes to batch?");
  EXPECT_EQ(prompts.questions[1].text, "Save changes to batch " + pathToQString(projects() / "b"));
  EXPECT_EQ(prompts.questions[1].buttons, PromptButton::Yes | PromptButton::No | PromptButton::Cancel);
  Scene saved;
  ASSERT_TRUE(saved.load(aScene, projects() / "a" / "images", projects() / "a"));
  EXPECT_EQ(saved.cameras().size(), 2u);
  EXPECT_NE(std::filesystem::last_write_time(aScene), aWritten);
  EXPECT_EQ(g->batches.size(), 2u);
  EXPECT_EQ(g->layers.size(), 1u);
  EXPECT_TRUE(g->hasGlobalOffset());

  // A save that fails keeps everything open.
  std::filesystem::remove_all(projects() / "b" / "data");
  writeTextFile(projects() / "b" / "data", "a file where the data folder belongs");
  a->scene->setModified(true);
  prompts.answerQuestion(PromptButton::No);
  prompts.answerQuestion(PromptButton::Yes);
  {
    LogCapture log;
    EXPECT_FALSE(g->closeAll());
    EXPECT_TRUE(log.containsPart("WARN - Not every change to the batch " + QString::fromStdString(quoted(projects() / "b"))));
  }
  EXPECT_EQ(g->batches.size(), 2u);

  // A running step keeps its batch.
  auto* process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  {
    LogCapture log;
    EXPECT_FALSE(g->closeAll());
    EXPECT_TRUE(log.contains("WARN - Another background process is already running"));
  }
  g->holdBackgroundProcess(nullptr);
  delete process;
  EXPECT_EQ(g->batches.size(), 2u);
  // So does one whose process has gone while its code has not returned.
  {
    const StepCall step;
    LogCapture log;
    EXPECT_FALSE(g->closeAll());
    EXPECT_TRUE(log.contains("WARN - Another background process is already running"));
  }
  EXPECT_EQ(g->batches.size(), 2u);

  // Answering No closes everything.
  prompts.answerQuestion(PromptButton::No);
  prompts.answerQuestion(PromptButton::No);
  Emissions batchesChanged(g, &Globals::batchesChanged);
  Emissions layersChanged(g, &Globals::layersChanged);
  Emissions cameraChanged(g, &Globals::currentCameraChanged);
  window.calls.clear();
  EXPECT_TRUE(g->closeAll());
  EXPECT_TRUE(g->batches.empty());
  EXPECT_TRUE(g->layers.empty());
  EXPECT_EQ(g->sceneGroup->getNumChildren(), 0u);
  EXPECT_FALSE(g->hasGlobalOffset());
  EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d::Zero());
  EXPECT_EQ(g->currentBatchIndex, -1);
  EXPECT_EQ(g->currentCameraIndex, -1);
  EXPECT_EQ(g->currentLayerIndex, -1);
  EXPECT_EQ(cameraChanged.count, 1);
  EXPECT_EQ(batchesChanged.count, 1);
  EXPECT_EQ(layersChanged.count, 1);
  EXPECT_EQ(window.calls, std::vector<std::string>{"setSideBarState 0"});
  EXPECT_EQ(g->getCurrentCoordinateFrame(), nullptr);
}

// A project named relative to the working folder (on the command line, in a
// layer list, as a new folder) is held in its absolute folder: a step stores
// its file relative to that folder and writes it there, not in the folder
// joined to itself; the recent files and the layers keep absolute paths.
TEST_F(GlobalsBatches, AProjectNamedRelativeToTheWorkingFolderKeepsItsFolder) {
  ScriptedPromptService prompts;
  registerPointCloudFileWriters();
  Globals* g = getGlobals();
  const BPath folder = projects() / "survey";
  const BPath projectFile = folder / "Project.pelimbra";
  std::filesystem::create_directories(projects());
  const ScopedWorkingFolder working(projects());

  ASSERT_TRUE(g->createBatchFolder("survey", BPath()));
  EXPECT_EQ(g->getCurrentBatch()->getProjectFolder(), folder);
  EXPECT_EQ(g->openRecentFiles.back(), pathToQString(projectFile));
  std::vector<Eigen::Vector3d> dense;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) dense.emplace_back(x + 0.5, y + 0.5, 20.0 + 0.1 * x);
  writeAsciiPly(folder / "PointCloudsAndMeshes" / "DensePointCloud.ply", dense);
  resetGlobalsForTests();

  g = getGlobals();
  ASSERT_TRUE(g->openFile("survey/Project.pelimbra"));
  const std::shared_ptr<Batch> batch = g->getCurrentBatch();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->getProjectFolder(), folder);
  EXPECT_EQ(g->openRecentFiles.back(), pathToQString(projectFile));
  EXPECT_EQ(g->lastFolder, folder);

  prompts.answerDialog<GridResampleRequest>([](GridResampleRequest& request) {
    request.cellSize = 1.0;
    request.layerName = "GridPointCloud";
    return true;
  });
  ASSERT_TRUE(batch->doDenseToGrid());
  const BPath gridFile = folder / "PointCloudsAndMeshes" / "GridPointCloud.ply";
  EXPECT_EQ(batch->options.mvs.GridPointCloudFile, BPath("PointCloudsAndMeshes") / "GridPointCloud.ply");
  EXPECT_EQ(batch->getGridPointCloudFile(), gridFile);
  EXPECT_TRUE(std::filesystem::exists(gridFile));
  EXPECT_FALSE(std::filesystem::exists(folder / "survey"));
  std::string projectText;
  {
    std::ifstream in(projectFile);
    projectText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(projectText.find("GridPointCloudFile: PointCloudsAndMeshes/GridPointCloud.ply"), std::string::npos)
      << projectText;

  // A layer list named relative to the working folder, with an entry
  // relative to the list: the layer is the batch's grid file.
  writeTextFile(projects() / "layers.mfl", "survey/PointCloudsAndMeshes/GridPointCloud.ply\n");
  ASSERT_TRUE(g->openFile("layers.mfl"));
  EXPECT_EQ(g->openRecentFiles.back(), pathToQString(projects() / "layers.mfl"));
  EXPECT_EQ(g->layers.back()->getFilename(), gridFile);
  EXPECT_EQ(batch->getLayerFileTag(g->layers.back()->getFilename()), "G");
}
