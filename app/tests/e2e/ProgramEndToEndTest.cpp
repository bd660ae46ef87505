// The program end to end under an X display, on a copy of the small
// synthetic flight's project, each run in a home of its own:
// - `pelimbra` given the project file: its window appears, the project's log
//   file gets the batch's lines, the screen is not blank, and a window-manager
//   close ends it with status 0 (an unmodified project asks nothing);
// - `pelimbra_e2e` scenarios: the processing chain through the window's step
//   slots (layers, files and markers against the flight's checks), a
//   project's road from "New Batch" to the reconstruction check through the
//   program's own dialogs, a new project of ten flight photos made through
//   the camera window (then taken through structure from motion by the
//   headless runner), and a live flight fed through a pseudo-terminal.
#include "batch/Batch.h"
#include "batch/testing/FlightDenseCheck.h"
#include "batch/testing/FlightSurfaceCheck.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "camera/CameraIntrinsics.h"
#include "core/StringConversions.h"
#include "core/testing/TempFolderTest.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <Eigen/Core>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString kWindowTitle = QStringLiteral("Pelimbra (Version 3.11)");
// Bounds on waiting for the programs to get somewhere (each check goes on as
// soon as it holds); a run that needs more has hung.
constexpr int kAppearSeconds = 300;
constexpr int kRunSeconds = 560;
// A grey-level standard deviation below this is a blank picture: one colour,
// or nearly so (a window's panels and view give several tens).
constexpr double kBlankSpread = 8.0;

// The standard deviation of the grey levels (0 to 255) of the picture's
// pixels; 0 for a picture that cannot be read.
double greySpread(const QImage& picture) {
  if (picture.isNull()) return 0;
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0, squares = 0;
  const double count = double(grey.width()) * double(grey.height());
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) {
      sum += row[x];
      squares += double(row[x]) * row[x];
    }
  }
  const double mean = sum / count;
  return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// "key: value" lines; a key seen twice keeps its last value.
std::map<std::string, std::string> readReport(const BPath& file) {
  std::map<std::string, std::string> report;
  std::istringstream in(readFileText(file));
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) report[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return report;
}

// One line of the driver's layer list.
struct ListedLayer {
  std::string role, className, name;
  size_t vertices = 0, triangles = 0, cameras = 0;
  std::string file;
};

std::vector<ListedLayer> readLayerList(const BPath& file) {
  std::vector<ListedLayer> layers;
  std::istringstream in(readFileText(file));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() < 6) continue;
    ListedLayer layer;
    layer.role = fields[0];
    layer.className = fields[1];
    layer.name = fields[2];
    layer.vertices = std::stoul(fields[3]);
    layer.triangles = std::stoul(fields[4]);
    layer.cameras = std::stoul(fields[5]);
    if (fields.size() > 6) layer.file = fields[6];
    layers.push_back(layer);
  }
  return layers;
}

// The one listed layer of `role`; null when there is none or more.
const ListedLayer* layerOfRole(const std::vector<ListedLayer>& layers, const std::string& role) {
  const ListedLayer* found = nullptr;
  for (const ListedLayer& layer : layers)
    if (layer.role == role) {
      if (found) return nullptr;
      found = &layer;
    }
  return found;
}

// Runs `program` with `arguments` to its end (killed after kRunSeconds);
// its output goes to `log`. The exit code; -1 when it did not end normally.
int runToTheEnd(QProcess& process, const QString& program, const QStringList& arguments, const BPath& log) {
  process.setStandardOutputFile(pathToQString(log));
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(60000)) return -1;
  if (!process.waitForFinished(kRunSeconds * 1000)) {
    process.kill();
    process.waitForFinished(60000);
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ProgramEndToEnd : public TempFolderTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
    project = path("flight");
    ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
    home = path("home");
    fs::create_directories(home);
    output = path("out");
  }

  // The user's environment of the runs: a home of its own (settings,
  // documents folder), Qt on the X display.
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", pathToQString(home));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
      env.remove(name);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
  }

  // Runs the driver's scenario on the project; its exit code, with its
  // output and report kept for the messages.
  // `folder`: the folder it works on in place of the project.
  int runScenario(const std::string& scenario, const QStringList& extra = {}, const BPath& folder = {}) {
    QProcess driver;
    driver.setProcessEnvironment(environment());
    QStringList arguments{QString::fromStdString(scenario), pathToQString(folder.empty() ? project : folder),
                          pathToQString(output)};
    arguments += extra;
    const int status = runToTheEnd(driver, PELIMBRA_E2E_DRIVER, arguments, path("driver.log"));
    report = readReport(output / "report.txt");
    return status;
  }
  std::string driverOutput() const {
    return "--- report ---\n" + readFileText(output / "report.txt") + "--- output ---\n" + readFileText(path("driver.log"));
  }

  BPath project, home, output;
  std::map<std::string, std::string> report;
};

// Runs the xclient with `command` and the window title; whether it found the window.
bool xclient(const QString& command) {
  QProcess client;
  client.start(PELIMBRA_XCLIENT, {command, kWindowTitle});
  return client.waitForFinished(60000) && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

// The text of the project's log files (all of them, in name order).
std::string projectLogText(const BPath& project) {
  std::vector<BPath> files;
  std::error_code error;
  for (fs::directory_iterator it(project / "Logs", error), last; !error && it != last; it.increment(error))
    if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const BPath& file : files) text += readFileText(file);
  return text;
}

bool waitFor(const std::function<bool()>& done, int seconds) {
  QDeadlineTimer deadline(qint64(seconds) * 1000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(200);
  }
  return true;
}

TEST_F(ProgramEndToEnd, ProgramOpensTheProjectShowsItAndClosesWithStatusZero) {
  QProcess program;
  program.setProcessEnvironment(environment());
  program.setStandardOutputFile(pathToQString(path("program.log")));
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(PELIMBRA_PROGRAM, {pathToQString(project / "Project.pelimbra")});
  ASSERT_TRUE(program.waitForStarted(60000));
  const auto running = [&] { return program.state() != QProcess::NotRunning; };
  const auto programOutput = [&] { return "--- output ---\n" + readFileText(path("program.log")); };

  // The window appears.
  ASSERT_TRUE(waitFor([&] { return !running() || xclient("find"); }, kAppearSeconds) && running()) << programOutput();

  // The project's log file gets the batch's lines: its scene read, with a
  // camera per photo.
  const std::string sceneRead = "INFO - Using Pelimbra >= 3.0 scene: Success";
  EXPECT_TRUE(waitFor([&] { return projectLogText(project).find(sceneRead) != std::string::npos; }, kAppearSeconds))
      << projectLogText(project) << programOutput();
  const std::string cameraCount = "INFO - Num cams: " + std::to_string(sharedFlight().photoCount()) + "\n";
  EXPECT_NE(projectLogText(project).find(cameraCount), std::string::npos) << projectLogText(project);

  // The screen shows it.
  const BPath shot = path("screen.png");
  double spread = 0;
  waitFor(
      [&] {
        QProcess import;
        import.start("import", {"-window", "root", pathToQString(shot)});
        import.waitForFinished(60000);
        spread = greySpread(QImage(pathToQString(shot)));
        return spread > kBlankSpread || !running();
      },
      kAppearSeconds);
  EXPECT_GT(spread, kBlankSpread) << "the screenshot " << shot << " is blank";

  // A window-manager close ends it with status 0. While the splash screen
  // is up the window is disabled and takes no close, so the close is asked
  // again, as a user would click again, until the program ends; a question
  // (none is due: nothing was changed) would keep it running.
  const bool ended = waitFor(
      [&] {
        if (!running()) return true;
        xclient("close");
        return program.waitForFinished(500);
      },
      kAppearSeconds);
  if (!ended) {
    program.kill();
    program.waitForFinished(60000);
  }
  ASSERT_TRUE(ended) << "the program is still running after the close" << programOutput();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << programOutput();
  EXPECT_EQ(program.exitCode(), 0) << programOutput();
}

TEST_F(ProgramEndToEnd, ProcessingChainThroughTheWindowsStepSlots) {
  const SyntheticFlight& flight = sharedFlight();
  // The flight's known lens, as the dense and mesh checks of the chain have it.
  std::string error;
  ASSERT_TRUE(changeFlightProjectOptions(project, applyKnownLensOptions, error)) << error;

  ASSERT_EQ(runScenario("flight-chain", {"--bin", PELIMBRA_MMVS_FOLDER}), 0) << driverOutput();
  // Each step's slot, in the order of the Processing menu, done.
  // The dense step from the dense side bar's command, through its dialog.
  for (const char* slot : {"doFeatureDetection", "doFeatureMatching", "doStructureFromMotion", "undistortImages",
                           "undistortImagesAndDoDensePointCloud", "doDenseToGrid", "doGridToSmoothMesh", "doOrthos"})
    EXPECT_EQ(report[std::string("step ") + slot], "done") << slot << "\n" << driverOutput();
  // Closed and opened again after the dense step: the project file names
  // the file the step wrote, and the dense side bar shows it.
  EXPECT_EQ(report["reopen after dense"], "done") << driverOutput();
  EXPECT_EQ(report["reopened dense file"], "DensePointCloud.ply");
  EXPECT_NE(report["reopened dense label"], "(D) [None]");
  EXPECT_EQ(report["close"], "done");
  // The dialogs of the dense, grid, mesh and ortho steps, and the results question.
  EXPECT_EQ(report["dialogs asked"], "DensePointCloudDialog,GridResampleDialog,MeshDialog,OrthosDialog");
  EXPECT_EQ(report["questions asked"], "Processing finished!");
  // The dense matcher's lines reach the project's log with one level each.
  const std::string logText = projectLogText(project);
  EXPECT_NE(logText.find("INFO - mmvs: Reference 1 of "), std::string::npos) << logText;
  EXPECT_EQ(logText.find("INFO - INFO - "), std::string::npos) << logText;

  // The window shows something: a copy of its grab is kept for a look.
  const QImage grab(pathToQString(output / "window.png"));
  EXPECT_GT(greySpread(grab), kBlankSpread);
  grab.save(QStringLiteral(PELIMBRA_TEST_OUTPUT_DIR "/flight-chain-window.png"));

  // The project as the steps left it, reopened: every step's marker.
  HeadlessProject reopened(2);
  ASSERT_TRUE(reopened.open(project, error)) << error;
  Batch& batch = reopened.batch();
  EXPECT_TRUE(batch.isFeatureDetectionDone());
  EXPECT_TRUE(batch.isFeatureMatchingDone());
  EXPECT_TRUE(batch.scene->isSfmDone());
  EXPECT_TRUE(batch.isUndistortionDone());
  EXPECT_TRUE(fs::exists(batch.getDensePointCloudFile()));
  EXPECT_TRUE(fs::exists(batch.getGridPointCloudFile()));
  EXPECT_TRUE(fs::exists(batch.getFinalMeshFile()));
  EXPECT_TRUE(batch.isCombineOrthosDone());
  EXPECT_TRUE(fs::exists(batch.getMosaicFile()));

  // The controller's layers: one each of the batch's results, with the
  // counts the flight's checks ask.
  const std::vector<ListedLayer> layers = readLayerList(output / "layers.txt");
  std::cout << "[ e2e      ] report:\n" << readFileText(output / "report.txt") << "[ e2e      ] layers:\n"
            << readFileText(output / "layers.txt");
  const ListedLayer* cameras = layerOfRole(layers, "cameras");
  const ListedLayer* tiePoints = layerOfRole(layers, "tie points");
  const ListedLayer* dense = layerOfRole(layers, "dense");
  const ListedLayer* grid = layerOfRole(layers, "grid");
  const ListedLayer* mesh = layerOfRole(layers, "mesh");
  ASSERT_TRUE(cameras && tiePoints && dense && grid && mesh) << readFileText(output / "layers.txt");

  // Every photo a camera, every camera estimated.
  EXPECT_EQ(cameras->cameras, flight.photoCount());
  EXPECT_EQ(batch.scene->getNumEstimatedCameras(), flight.photoCount());
  // A point per tie point of the saved scene.
  EXPECT_GT(tiePoints->vertices, 0u);
  EXPECT_EQ(tiePoints->vertices, batch.scene->getNumTiePoints());
  // The dense layer is its file, which lies on the terrain and covers the ground.
  const std::vector<Eigen::Vector3d> densePoints = readFlightDenseFile(batch.getDensePointCloudFile());
  EXPECT_EQ(dense->vertices, densePoints.size());
  EXPECT_GT(dense->vertices, 1000u);
  const FlightDenseCheck denseCheck = checkFlightDenseCloud(flight, *batch.scene, densePoints);
  EXPECT_TRUE(denseCheck.passed()) << denseCheck.nearShare() << " of the points near the terrain, "
                                   << denseCheck.coveredShare() << " of the seen cells covered";
  // The grid (a point per filled 1 m cell) and the final mesh cover at
  // least half of the ground that three or more photos see; the mesh lies
  // within half a metre (RMS) of the terrain.
  const FlightGroundCoverage ground(flight, 1.0, 3);
  EXPECT_GE(grid->vertices, ground.seenCells() / 2);
  ASSERT_TRUE(batch.ensureMeshIsLoaded());
  ASSERT_TRUE(batch.mFinalMeshLayer && batch.mFinalMeshLayer->getVertices());
  EXPECT_EQ(mesh->vertices, batch.mFinalMeshLayer->getVertices()->size());
  EXPECT_GT(mesh->triangles, 0u);
  const SurfaceHeightError meshError = surfaceHeightError(flight, fitEstimatedOntoTrueCentres(flight, *batch.scene),
                                                          ground, *batch.mFinalMeshLayer, globalOffsetOrZero());
  EXPECT_GE(meshError.vertices, ground.seenCells() / 2);
  EXPECT_LT(meshError.rmsM, 0.5);
}

TEST_F(ProgramEndToEnd, NewBatchThroughItsDialogAndStartProcessingToTheCheck) {
  ASSERT_EQ(runScenario("new-batch-and-start"), 0) << driverOutput();
  // "New Batch" made the folder with its project file, under the base folder.
  EXPECT_EQ(report["new batch dialogs"], "NewBatchDialog");
  const BPath made = report["new batch folder"];
  EXPECT_EQ(made, BPath(report["project base folder"]) / "Survey") << driverOutput();
  EXPECT_TRUE(fs::is_regular_file(made / "Project.pelimbra")) << made;
  // "Start Processing": the options dialog alone, then the reconstruction
  // check of side-bar state 2.
  EXPECT_EQ(report["side bar state after opening"], "1");
  EXPECT_EQ(report["start processing dialogs"], "BatchOptionsDialog");
  EXPECT_EQ(report["side bar state"], "2");
  EXPECT_EQ(report["side bar panel"], "CheckSfmSideBar");
  EXPECT_EQ(report["structure from motion"], "done");
  EXPECT_EQ(report["cameras estimated"], std::to_string(sharedFlight().photoCount()));
  EXPECT_EQ(report["new batch entry"], "found");
  EXPECT_EQ(report["close"], "done");
  EXPECT_GT(greySpread(QImage(pathToQString(output / "window.png"))), kBlankSpread);
}

TEST_F(ProgramEndToEnd, NewProjectOfTenFlightPhotosThroughTheCameraWindowThenStructureFromMotion) {
  const SyntheticFlight& flight = sharedFlight();
  // Ten photos as a camera card holds them, apart from any project.
  const BPath card = path("card");
  fs::create_directories(card);
  constexpr size_t kPhotos = 10;
  for (size_t i = 0; i < kPhotos; ++i) {
    const std::string name = flight.photo(i).fileName;
    fs::copy_file(sharedFlightProject() / "images" / name, card / name);
  }
  ASSERT_EQ(runScenario("new-project-photos", {}, card), 0) << driverOutput();
  EXPECT_EQ(report["photos"], std::to_string(kPhotos));
  EXPECT_EQ(report["new project"], "written");
  EXPECT_EQ(report["close"], "done");
  EXPECT_GT(greySpread(QImage(pathToQString(output / "window.png"))), kBlankSpread);

  // What "Ok" wrote, read back: one lens group from the EXIF data, the
  // photos where they lie, their positions in the flight's frame.
  const BPath made = report["new project folder"];
  ASSERT_TRUE(fs::is_regular_file(made / "Project.pelimbra")) << driverOutput();
  {
    HeadlessProject written(2);
    std::string error;
    ASSERT_TRUE(written.open(made, error)) << error;
    Batch& batch = written.batch();
    const Scene& scene = *batch.getScene();
    ASSERT_EQ(scene.cameras().size(), kPhotos);
    ASSERT_EQ(scene.intrinsicsGroups().size(), 1u);
    EXPECT_EQ(scene.intrinsicsGroups()[0].name, QString::fromStdString(flight.options().cameraModel));
    EXPECT_EQ(batch.getImagesFolder().lexically_normal(), card.lexically_normal());
    ASSERT_TRUE(scene.frame());
    EXPECT_EQ(scene.frame()->getName(), flight.frame()->getName());
    for (size_t i = 0; i < kPhotos; ++i) {
      const SceneCamera& camera = scene.cameras()[i];
      EXPECT_EQ(camera.imagePath, BPath(flight.photo(i).fileName));
      ASSERT_TRUE(camera.hasInitLocationEstimate) << i;
      EXPECT_LT((camera.initLocationEstimate - flight.photo(i).gpsFrame).norm(), 0.01) << i;
    }
  }

  // The headless runner takes the project through structure from motion.
  QProcess runner;
  const int status = runToTheEnd(runner, PELIMBRA_PROJECT_RUNNER,
                                 {pathToQString(made), "--threads", "2", "--echo", "--last-step", "Structure from motion"},
                                 path("runner.log"));
  const std::string log = readFileText(path("runner.log"));
  ASSERT_EQ(status, 0) << log;
  std::smatch registered;
  ASSERT_TRUE(std::regex_search(log, registered, std::regex("cameras registered: (\\d+) of (\\d+)"))) << log;
  EXPECT_EQ(registered[2].str(), std::to_string(kPhotos));
  EXPECT_GE(std::stoi(registered[1].str()), 9) << log;
}

// Two "New Batch" runs in one program: the second batch stays current (no
// "Active batch index" change), and the photos added through the camera
// window go to it; the first keeps none.
TEST_F(ProgramEndToEnd, SecondNewBatchStaysCurrentAndTakesThePhotosAdded) {
  const SyntheticFlight& flight = sharedFlight();
  const BPath card = path("card");
  fs::create_directories(card);
  constexpr size_t kPhotos = 3;
  for (size_t i = 0; i < kPhotos; ++i) {
    const std::string name = flight.photo(i).fileName;
    fs::copy_file(sharedFlightProject() / "images" / name, card / name);
  }
  ASSERT_EQ(runScenario("two-new-batches", {}, card), 0) << driverOutput();
  EXPECT_EQ(report["camera window after the first"], "shown");
  EXPECT_EQ(report["second project"], "written") << driverOutput();
  EXPECT_EQ(report["batches"], "2");
  EXPECT_EQ(report["current batch"], report["second batch"]);
  EXPECT_EQ(report["second batch photos"], std::to_string(kPhotos));
  EXPECT_EQ(report["first batch photos"], "0");
  EXPECT_EQ(report["active batch changes"], "0");
  EXPECT_EQ(report["close"], "done");

  // What was written: the photos in the second project only.
  for (const auto& [key, photos] : {std::pair<const char*, size_t>{"first batch", 0}, {"second batch", kPhotos}}) {
    SCOPED_TRACE(key);
    HeadlessProject written(2);
    std::string error;
    ASSERT_TRUE(written.open(BPath(report[key]), error)) << error;
    ASSERT_TRUE(written.batch().getScene());
    EXPECT_EQ(written.batch().getScene()->cameras().size(), photos);
  }
}

TEST_F(ProgramEndToEnd, LiveFlightFedThroughAPseudoTerminalShowsOnTheGpsBarAndTheLockedMap) {
  // The aircraft, the north arrow and the shutter sound in the bin folder
  // the program is given, as an installed program has them beside it.
  const BPath bin = path("bin");
  fs::create_directories(bin);
  for (const char* name : {"planeImage.png", "NorthArrow.png", "CameraTriggerSound.wav"})
    fs::copy_file(BPath(PELIMBRA_DATA_DIR) / name, bin / name);

  ASSERT_EQ(runScenario("live-flight", {"--bin", pathToQString(bin)}), 0) << driverOutput();
  EXPECT_EQ(report["open"], "done");
  // Every check of the flight held: the bar's title, altitudes and speed,
  // the plane at the anchor with green footprints behind it.
  EXPECT_EQ(report["live flight failures"], "none") << driverOutput();
  EXPECT_GE(std::stoi(report["fixes sent"]), 2);
  EXPECT_GE(std::stoi(report["confirmed footprints"]), 2);
  EXPECT_GE(std::stoi(report["marks sent"]), std::stoi(report["confirmed footprints"]));
  EXPECT_EQ(report["close"], "done");
  // The window's picture is not blank; copies are kept for a look.
  const QImage window(pathToQString(output / "window.png"));
  EXPECT_GT(greySpread(window), kBlankSpread);
  window.save(QStringLiteral(PELIMBRA_TEST_OUTPUT_DIR "/live-flight-window.png"));
  QImage(pathToQString(output / "map.png")).save(QStringLiteral(PELIMBRA_TEST_OUTPUT_DIR "/live-flight-map.png"));
}

}  // namespace
