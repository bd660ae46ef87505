/*
 * Checks how a Batch turns its project folder into the paths of its folders, files and step
 * markers, how it tells from files on disk which processing steps are finished, and how it keeps
 * stored result paths inside the project. The ProjectFolder fixture makes an empty "proj" folder
 * under the temporary folder from TempFolderTest and points a new Batch at it. Its touch helper
 * creates empty files, and its warnings helper counts the warning lines a LogCapture saw. Most
 * tests run a table of cases under SCOPED_TRACE, so a failure names its case. The last test uses a
 * Batch that has no project folder.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "camera/SceneCamera.h"
#include "core/Configuration.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/UtmFrame.h"
#include "scene/Scene.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProjectFolder : public TempFolderTest {
 protected:
  // The project folder exists before any test runs, so fs::is_empty can check it and relative
  // option paths resolve against a real folder.
  ProjectFolder() {
    project = path("proj");
    fs::create_directories(project);
    // Each test gets a new Batch. Its projectFolder is set directly, and no project file is
    // loaded.
    batch = std::make_unique<Batch>();
    batch->projectFolder = project;
  }
  // Creates the parent folders first because an ofstream does not create folders. Writing an empty
  // string leaves an empty file, which is enough wherever only existence or a timestamp is tested.
  void touch(const BPath& relative) {
    fs::create_directories((project / relative).parent_path());
    std::ofstream(project / relative) << "";
  }
  // QStringList::filter matches by substring, so any captured line containing "WARN - " counts
  // once.
  int warnings(const LogCapture& log) const { return int(log.lines().filter("WARN - ").size()); }
  // A placed photo of the first image type: tiles and a mosaic are only
  // those of a type that has one.
  void placeAPhoto() {
    SceneCamera photo;
    photo.imagePath = "a.jpg";
    photo.estimated = true;
    // Replaces the whole camera list, so the scene holds exactly this one photo.
    batch->scene->cameras() = {photo};
  }

  // Declared before batch so it outlives it, since members are destroyed in reverse order of
  // declaration.
  FakeBatchHost host;
  BPath project;
  std::unique_ptr<Batch> batch;
};

TEST_F(ProjectFolder, EveryGetterNamesItsPlaceInTheProject) {
  // std::function wraps each member-function pointer, so getters of different kinds share one
  // table.
  struct Case { const char* name; std::function<BPath(const Batch&)> get; const char* relative; };
  const Case cases[] = {
      {"images", &Batch::getImagesFolder, "images"},
      {"thumbnails", &Batch::getImageThumbnailsFolder, "imageThumbnails"},
      {"data", &Batch::getDataFolder, "data"},
      {"temp", &Batch::getTempFolder, "temp"},
      {"features", &Batch::getFeaturesFolder, "features"},
      {"matches", &Batch::getMatchesFolder, "matches"},
      {"undistorted", &Batch::getUndistortedFolder, "undistorted"},
      {"mvs", &Batch::getMvsFolder, "mvs"},
      {"orthoBits", &Batch::getOrthoBitsFolder, "orthoBits"},
      {"results", &Batch::getResultsFolder, "results"},
      {"logs", &Batch::getLogsFolder, "Logs"},
      {"clouds", &Batch::getPointCloudsAndMeshesFolder, "PointCloudsAndMeshes"},
      {"scene", &Batch::getSceneFile, "data/Scene.MivuScene"},
      {"original scene", &Batch::getOriginalSceneFile, "data/SceneOriginal.MivuScene"},
      {"image list", &Batch::getImageListFile, "data/imageList.txt"},
      {"dense", &Batch::getDensePointCloudFile, "PointCloudsAndMeshes/DensePointCloud.ply"},
      {"grid", &Batch::getGridPointCloudFile, "PointCloudsAndMeshes/GridPointCloud.ply"},
      {"mesh", &Batch::getFinalMeshFile, "PointCloudsAndMeshes/FinalMesh.ply"},
      {"results output", &Batch::getResultsOutputFolder, "results/Color"},
  };
  // Captures the log across every getter to prove that none of them warns.
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.get(*batch), (project / c.relative).lexically_normal());
  }
  EXPECT_EQ(batch->getProjectFolder(), project);
  // With no output folder name set, the default "Color" gives both the summary and the mosaic
  // their suffix.
  EXPECT_EQ(batch->getSummaryName(), "Summary_Color");
  EXPECT_EQ(batch->getMosaicName(), "Mosaic_Color");
  // The getters only compute paths. They neither log nor create folders, as the next check shows.
  EXPECT_TRUE(log.lines().isEmpty());
  // Nothing was created.
  EXPECT_TRUE(fs::is_empty(project));
}

TEST_F(ProjectFolder, TheImageFolderMayLieAnywhere) {
  // An absolute image folder is returned as it stands.
  batch->options.input.image_folder = "/photos/survey";
  EXPECT_EQ(batch->getImagesFolder(), BPath("/photos/survey"));
  // A relative one resolves against the project folder and is normalized: proj/../shared/photos
  // becomes the sibling folder "shared/photos" under the temporary folder.
  batch->options.input.image_folder = "../shared/photos";
  EXPECT_EQ(batch->getImagesFolder(), path("shared/photos"));

  // The setter does the reverse and stores the folder relative to the project, climbing out with
  // ".." where needed. A folder inside the project becomes a plain relative name.
  batch->setImagesFolder(path("shared/photos"));
  EXPECT_EQ(batch->options.input.image_folder, BPath("../shared/photos"));
  batch->setImagesFolder(project / "images");
  EXPECT_EQ(batch->options.input.image_folder, BPath("images"));
}

TEST_F(ProjectFolder, MarkersTellWhichStepsAreDone) {
  placeAPhoto();
  struct Case {
    const char* marker;
    std::function<bool(const Batch&)> test;
    bool needsUndistortedFiles = false;  // the marker alone is no finished undistortion
  };
  // Both matching cases test the same getter, so either summary file name alone is enough.
  const Case cases[] = {
      {"features/FeaturesDone.txt", &Batch::isFeatureDetectionDone},
      {"matches/FeatureSummary.MivuSummary", &Batch::isFeatureMatchingDone},
      {"matches/FeatureSummary2.txt", &Batch::isFeatureMatchingDone},  // the older name alone
      {"undistorted/UndistortionDone.txt", &Batch::isUndistortionDone, true},
      {"results/Color/ResultsDone.txt", &Batch::isCombineOrthosDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    // Before its marker exists, every step reads as not done.
    EXPECT_FALSE(c.test(*batch));
    touch(c.marker);
    if (c.needsUndistortedFiles) {
      EXPECT_FALSE(c.test(*batch));
      // Names come back relative to the undistorted folder, which is why each is joined to
      // "undistorted" before it is created.
      const std::vector<std::string> missing = batch->missingUndistortedFiles();
      EXPECT_FALSE(missing.empty());  // the placed photo's undistorted photo
      for (const std::string& name : missing) touch(BPath("undistorted") / name);
    }
    EXPECT_TRUE(c.test(*batch));
    // Removing the marker matters for the two matching cases: otherwise the second case's opening
    // EXPECT_FALSE would see the first case's file.
    fs::remove(project / c.marker);
  }
}

// The mosaic is done when every file the mosaic step writes is there and
// none is older than the tiles: its image, world file and compressor
// settings file and, with a coordinate system, its ".prj" and GDAL's side
// file. (A mosaic without a record of its tiles, as here, was made before
// records were kept.)
TEST_F(ProjectFolder, TheMosaicIsDoneWhenMadeAfterTheTiles) {
  placeAPhoto();
  // The tile time is an hour in the past, so the offsets of up to five seconds either way still
  // lie in the past.
  const fs::file_time_type tiles = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const std::vector<std::string> all = {".tif", ".tfw", ".txt"};
  const std::vector<std::string> allGeoreferenced = {".tif", ".tfw", ".txt", ".prj", ".tif.aux.xml"};
  struct Case {
    const char* name;
    bool tilesDone;
    bool withFrame;
    std::vector<std::string> files;  // the mosaic's files there, by what follows its stem
    std::chrono::seconds mosaicAfterTiles;
    bool done;
  };
  // "made with the tiles" shows that equal timestamps count as done: only a mosaic older than the
  // marker fails.
  const Case cases[] = {
      {"made after the tiles", true, false, all, std::chrono::seconds(5), true},
      {"made with the tiles", true, false, all, std::chrono::seconds(0), true},
      {"tiles combined again since", true, false, all, std::chrono::seconds(-5), false},
      {"no world file", true, false, {".tif", ".txt"}, std::chrono::seconds(5), false},
      {"no image", true, false, {".tfw", ".txt"}, std::chrono::seconds(5), false},
      {"no settings file", true, false, {".tif", ".tfw"}, std::chrono::seconds(5), false},
      {"tiles not combined", false, false, all, std::chrono::seconds(5), false},
      {"georeferenced, every file", true, true, allGeoreferenced, std::chrono::seconds(5), true},
      {"georeferenced, no projection", true, true, {".tif", ".tfw", ".txt", ".tif.aux.xml"}, std::chrono::seconds(5),
       false},
      {"georeferenced, no GDAL side file", true, true, {".tif", ".tfw", ".txt", ".prj"}, std::chrono::seconds(5),
       false},
  };
  // Every mosaic file is a sibling that shares this file's stem.
  const BPath mosaic = batch->getMosaicFile();
  const BPath done = batch->getResultsOutputFolder() / "ResultsDone.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the marker and every mosaic file, so each case starts from an empty results folder.
    fs::remove_all(project / "results");
    // Only with a frame set does the test expect the ".prj" and ".tif.aux.xml" files. A null frame
    // leaves them out.
    batch->scene->setFrame(c.withFrame ? std::make_shared<UtmFrame>(33, true) : nullptr);
    // touch wants a path relative to the project, so the absolute file is converted back before
    // the write time is set.
    const auto make = [&](const BPath& file, fs::file_time_type time) {
      touch(fs::relative(file, project));
      fs::last_write_time(file, time);
    };
    // The ResultsDone marker stands for the tiles, stamped at the tile time.
    if (c.tilesDone) make(done, tiles);
    for (const std::string& ending : c.files)
      make(mosaic.parent_path() / (mosaic.stem().string() + ending), tiles + c.mosaicAfterTiles);
    EXPECT_EQ(batch->isMosaicDone(), c.done);
  }
}

TEST_F(ProjectFolder, ExistenceTestsAndTheDenseStage) {
  EXPECT_FALSE(batch->featuresFolderExists());
  EXPECT_FALSE(batch->undistortedFolderExists());
  // A plain file with the folder's name does not count: the check needs a directory.
  touch("features");  // a file, not a folder
  EXPECT_FALSE(batch->featuresFolderExists());
  fs::remove(project / "features");
  fs::create_directories(project / "features");
  fs::create_directories(project / "undistorted");
  EXPECT_TRUE(batch->featuresFolderExists());
  EXPECT_TRUE(batch->undistortedFolderExists());

  SceneCamera camera;
  batch->scene->cameras().push_back(camera);
  // One default camera and no tie points give stage 1.
  EXPECT_EQ(batch->getDenseStage(), 1);  // photos, no reconstruction
  batch->scene->tiePoints().emplace_back();
  // Adding a single tie point moves the stage to 3.
  EXPECT_EQ(batch->getDenseStage(), 3);
  // Clearing the tie points shows that stage 4 below comes from the dense file alone.
  batch->scene->tiePoints().clear();
  EXPECT_FALSE(batch->densePointCloudFileExists());
  touch("PointCloudsAndMeshes/DensePointCloud.ply");
  EXPECT_TRUE(batch->densePointCloudFileExists());
  EXPECT_EQ(batch->getDenseStage(), 4);  // with or without tie points

  EXPECT_FALSE(batch->gridPointCloudFileExists());
  EXPECT_FALSE(batch->finalMeshFileExists());
  touch("PointCloudsAndMeshes/GridPointCloud.ply");
  touch("PointCloudsAndMeshes/FinalMesh.ply");
  EXPECT_TRUE(batch->gridPointCloudFileExists());
  EXPECT_TRUE(batch->finalMeshFileExists());
}

TEST_F(ProjectFolder, PointCloudFileNamesAndUniqueNames) {
  // The extension argument replaces any extension the name already has, so "cloud.old" with ".ply"
  // gives "cloud.ply".
  EXPECT_EQ(batch->getPointCloudsAndMeshesFile("cloud.old", ".ply"), project / "PointCloudsAndMeshes/cloud.ply");
  EXPECT_EQ(batch->getPointCloudsAndMeshesFile("cloud", ".ply"), project / "PointCloudsAndMeshes/cloud.ply");
  // A free name comes back unchanged. A taken name gets the first free suffix: Dense.ply taken
  // gives "Dense_2", and both taken gives "Dense_3".
  EXPECT_EQ(batch->getUniquePointCloudName("Dense", ".ply"), "Dense");
  touch("PointCloudsAndMeshes/Dense.ply");
  EXPECT_EQ(batch->getUniquePointCloudName("Dense", ".ply"), "Dense_2");
  touch("PointCloudsAndMeshes/Dense_2.ply");
  EXPECT_EQ(batch->getUniquePointCloudName("Dense", ".ply"), "Dense_3");
}

TEST_F(ProjectFolder, ResultFilesAreStoredRelativeToTheProject) {
  // Setters store the path relative to the project, and getters join it back onto the current
  // project folder.
  batch->setDensePointCloudFile(project / "PointCloudsAndMeshes/Dense_2.ply");
  EXPECT_EQ(batch->options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes/Dense_2.ply"));
  EXPECT_EQ(batch->getDensePointCloudFile(), project / "PointCloudsAndMeshes/Dense_2.ply");
  batch->setGridPointCloudFile(project / "PointCloudsAndMeshes/Grid.ply");
  EXPECT_EQ(batch->options.mvs.GridPointCloudFile, BPath("PointCloudsAndMeshes/Grid.ply"));
  batch->setFinalMeshFile(project / "PointCloudsAndMeshes/Mesh.ply");
  EXPECT_EQ(batch->options.mvs.FinalMeshFile, BPath("PointCloudsAndMeshes/Mesh.ply"));

  // Moving the whole project keeps its result files.
  const BPath moved = path("moved");
  fs::rename(project, moved);
  // Only projectFolder changes. The stored relative path then resolves inside the moved folder.
  batch->projectFolder = moved;
  EXPECT_EQ(batch->getDensePointCloudFile(), moved / "PointCloudsAndMeshes/Dense_2.ply");
}

TEST_F(ProjectFolder, TheProjectFileReadsBackEqual) {
  batch->options.output.gridCellSize = 0.25;
  batch->options.mvs.level = 3;
  batch->setDensePointCloudFile(project / "PointCloudsAndMeshes/Dense_2.ply");
  // Saving writes Project.pelimbra into the project folder. Reloading it into a new Configuration
  // and comparing YAML text checks that every option survives the round trip.
  ASSERT_TRUE(batch->saveProjectFile());
  ASSERT_TRUE(fs::exists(project / "Project.pelimbra"));
  Configuration reread;
  ASSERT_TRUE(reread.loadYaml(project / "Project.pelimbra"));
  EXPECT_EQ(reread.yamlText(), batch->options.yamlText());
  EXPECT_EQ(reread.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes/Dense_2.ply"));

  // Saving elsewhere writes the same text. It returns false when the target folder is missing,
  // since it does not create one.
  ASSERT_TRUE(batch->saveProjectFileAs(path("template.pelimbra")));
  EXPECT_EQ(readFileText(path("template.pelimbra")), readFileText(project / "Project.pelimbra"));
  EXPECT_FALSE(batch->saveProjectFileAs(path("no/such/folder/x.pelimbra")));
}

TEST_F(ProjectFolder, TheLogFileIsNamedAfterTheClock) {
  LogCapture log;
  QStringList linesAtSwitch;
  // Keeps a snapshot of the log at the moment the host is told about the new file, so the "Logging
  // to file" line must be logged by then.
  host.onLogFile = [&](const BPath&) { linesAtSwitch = log.lines(); };
  const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
  // startLogFile creates the Logs folder and names the file from the given time, down to the
  // second.
  EXPECT_TRUE(batch->startLogFile(now));
  EXPECT_TRUE(fs::is_directory(project / "Logs"));
  ASSERT_EQ(host.logFiles.size(), 1u);
  EXPECT_EQ(host.logFiles[0], project / "Logs" / "Log_2024-03-05_14.07.09.txt");
  EXPECT_TRUE(linesAtSwitch.contains("INFO - Logging to file: Log_2024-03-05_14.07.09.txt"));

  // Opened again within the second (by this run or another one on the
  // project): a file of its own, the first left as it was.
  write("proj/Logs/Log_2024-03-05_14.07.09.txt", "INFO - the first opening\n");
  // The second argument's lines are written into the new file. An existing name gets "_2" instead
  // of being overwritten.
  EXPECT_TRUE(batch->startLogFile(now, {"INFO - Opening it again"}));
  ASSERT_EQ(host.logFiles.size(), 2u);
  EXPECT_EQ(host.logFiles[1], project / "Logs" / "Log_2024-03-05_14.07.09_2.txt");
  EXPECT_EQ(readFileText(host.logFiles[1]), "INFO - Opening it again\n");
  EXPECT_EQ(readFileText(host.logFiles[0]), "INFO - the first opening\n");
  // With both names taken, the suffix counts on to "_3".
  EXPECT_TRUE(batch->startLogFile(now));
  ASSERT_EQ(host.logFiles.size(), 3u);
  EXPECT_EQ(host.logFiles[2], project / "Logs" / "Log_2024-03-05_14.07.09_3.txt");
  EXPECT_TRUE(fs::exists(host.logFiles[2]));
}

TEST_F(ProjectFolder, PlacesOutsideTheProjectFallBackToTheirDefaults) {
  struct Case {
    const char* name;
    std::function<void(Configuration&)> set;
    std::function<std::string(const Batch&)> get;
    std::string expected;  // relative to the project folder for paths
  };
  const auto denseIs = [](const char* value) { return [value](Configuration& o) { o.mvs.DensePointCloudFile = value; }; };
  const auto dense = [](const Batch& b) { return b.getDensePointCloudFile().string(); };
  const auto grid = [](const Batch& b) { return b.getGridPointCloudFile().string(); };
  const auto mesh = [](const Batch& b) { return b.getFinalMeshFile().string(); };
  const auto folder = [](const Batch& b) { return b.getOutputFolderName().string(); };
  const auto summary = [](const Batch& b) { return b.getSummaryName().toStdString(); };
  const auto mosaic = [](const Batch& b) { return b.getMosaicName().toStdString(); };
  const std::string clouds = (project / "PointCloudsAndMeshes").string() + "/";
  // Each case stores a path that leaves the project, is absolute, or names the project folder
  // itself ("sub/.." normalizes to it), or a name with a separator, "..", or nothing. Each must
  // fall back to its default and log exactly one warning.
  const Case cases[] = {
      {"dense climbing out", denseIs("../../outside.ply"), dense, clouds + "DensePointCloud.ply"},
      {"dense absolute", denseIs("/tmp/elsewhere/dense.ply"), dense, clouds + "DensePointCloud.ply"},
      {"dense the project itself", denseIs("sub/.."), dense, clouds + "DensePointCloud.ply"},
      {"grid climbing out", [](Configuration& o) { o.mvs.GridPointCloudFile = "../x.ply"; }, grid,
       clouds + "GridPointCloud.ply"},
      {"mesh absolute", [](Configuration& o) { o.mvs.FinalMeshFile = "/x.ply"; }, mesh, clouds + "FinalMesh.ply"},
      {"folder with separator", [](Configuration& o) { o.output.currentOutputFolderName = "a/b"; }, folder, "Color"},
      {"folder climbing", [](Configuration& o) { o.output.currentOutputFolderName = ".."; }, folder, "Color"},
      {"folder empty", [](Configuration& o) { o.output.currentOutputFolderName = ""; }, folder, "Color"},
      {"summary with separator", [](Configuration& o) { o.output.currentSummaryName = "a/b"; }, summary,
       "Summary_Color"},
      {"summary climbing", [](Configuration& o) { o.output.currentSummaryName = ".."; }, summary, "Summary_Color"},
      {"summary empty", [](Configuration& o) { o.output.currentSummaryName = ""; }, summary, "Summary_Color"},
      {"mosaic with backslash", [](Configuration& o) { o.output.currentMosaicName = "a\\b"; }, mosaic, "Mosaic_Color"},
      {"mosaic climbing", [](Configuration& o) { o.output.currentMosaicName = ".."; }, mosaic, "Mosaic_Color"},
      {"mosaic empty", [](Configuration& o) { o.output.currentMosaicName = ""; }, mosaic, "Mosaic_Color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Batch per case keeps one case's option out of the next.
    Batch fresh;
    fresh.projectFolder = project;
    c.set(fresh.options);
    // The log starts after the option is set, so only the getter's warning is counted.
    LogCapture log;
    EXPECT_EQ(c.get(fresh), c.expected);
    EXPECT_EQ(warnings(log), 1);
  }
  // Plain names and files inside stay as they are.
  batch->options.output.currentOutputFolderName = "Ndvi";
  // A path that stays inside is normalized ("sub/.." drops out) without a warning.
  batch->options.mvs.DensePointCloudFile = "PointCloudsAndMeshes/sub/../Mine.ply";
  LogCapture log;
  EXPECT_EQ(batch->getResultsOutputFolder(), project / "results/Ndvi");
  EXPECT_EQ(batch->getDensePointCloudFile(), project / "PointCloudsAndMeshes/Mine.ply");
  EXPECT_EQ(warnings(log), 0);
}

TEST_F(ProjectFolder, SettersKeepResultFilesInsideTheProject) {
  LogCapture log;
  // A file outside the project is not stored. The default relative path replaces it, with one
  // warning.
  batch->setDensePointCloudFile(path("outside.ply"));
  EXPECT_EQ(batch->options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes/DensePointCloud.ply"));
  EXPECT_EQ(warnings(log), 1);
  // File names compare case-sensitively: another case is another folder.
  const BPath otherCase = path("PROJ/PointCloudsAndMeshes/Mesh.ply");
  batch->setFinalMeshFile(otherCase);
  EXPECT_EQ(batch->options.mvs.FinalMeshFile, BPath("PointCloudsAndMeshes/FinalMesh.ply"));
  // The count is cumulative because the same LogCapture saw both setters.
  EXPECT_EQ(warnings(log), 2);
}

}  // namespace

namespace {

// With no project folder, result paths stay relative: the default is the bare
// "PointCloudsAndMeshes/…" path.
TEST(UnplacedBatch, RelativeResultFilesThatDoNotClimbStay) {
  FakeBatchHost host;
  Batch batch;
  LogCapture log;
  EXPECT_EQ(batch.getDensePointCloudFile(), BPath("PointCloudsAndMeshes/DensePointCloud.ply"));
  // The setter normalizes "./" away and does not warn.
  batch.setGridPointCloudFile("PointCloudsAndMeshes/./Grid_2.ply");
  EXPECT_EQ(batch.options.mvs.GridPointCloudFile, BPath("PointCloudsAndMeshes/Grid_2.ply"));
  EXPECT_TRUE(log.lines().isEmpty());
  // Paths that climb out, absolute paths, and paths naming the base folder itself all fall back to
  // the default mesh file.
  for (const char* climbing : {"../x.ply", "a/../../x.ply", "/abs/x.ply", ".", "a/.."}) {
    SCOPED_TRACE(climbing);
    // Clearing between cases makes each count exactly one warning.
    log.clear();
    batch.options.mvs.FinalMeshFile = climbing;
    EXPECT_EQ(batch.getFinalMeshFile(), BPath("PointCloudsAndMeshes/FinalMesh.ply"));
    EXPECT_EQ(log.lines().filter("WARN - ").size(), 1);
  }
}

}  // namespace
