// The ortho steps at the end of the processing chain on the synthetic
// flight: a bit per camera, GeoTIFF tiles placed by their names, and a
// mosaic that GDAL places where it belongs and that shows the flight's
// ground; the combination resumed after the runner was killed, and shared by
// two runners started together; a finished project resumed without a write,
// also with its photos out of reach, and reading each input once.

#include "batch/Batch.h"
#include "batch/MvsWorkFolders.h"
#include "batch/OrthosRequest.h"
#include "batch/testing/FlightOrthoCheck.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "batch/tests/RunnerProcess.h"
#include "camera/ImageFile.h"
#include "camera/Transform.h"
#include "core/FileUtils.h"
#include "core/FingerprintMemo.h"
#include "core/PromptService.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/LayerPointCloud.h"
#include "products/OrthoRendering.h"
#include "scene/Scene.h"

#include <gdal_priv.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Switched on by the chain itself: the ortho steps need the final mesh of
// the grid and mesh step before them.
class FlightOrtho : public TempFolderTest {
 protected:
  void SetUp() override {
    if (!chainHasStep("Grid and mesh")) GTEST_SKIP() << "the chain has no grid and mesh step yet";
    ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
    project = path("flight");
    ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
    GDALAllRegister();
  }
  BPath outputFolder() const { return project / "results" / "Color"; }
  BPath project;
};

struct GdalRaster {
  int bands = 0;
  bool allByte = false;
  int cols = 0, rows = 0;
  double geoTransform[6] = {0, 0, 0, 0, 0, 0};
  bool hasGeoTransform = false;
};

GdalRaster readWithGdal(const BPath& file) {
  GdalRaster raster;
  std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dataset) return raster;
  raster.bands = dataset->GetRasterCount();
  raster.allByte = raster.bands > 0;
  for (int b = 1; b <= raster.bands; ++b)
    raster.allByte = raster.allByte && dataset->GetRasterBand(b)->GetRasterDataType() == GDT_Byte;
  raster.cols = dataset->GetRasterXSize();
  raster.rows = dataset->GetRasterYSize();
  raster.hasGeoTransform = dataset->GetGeoTransform(raster.geoTransform) == CE_None;
  return raster;
}

// Every bit, every tile named in "ResultsDone.txt" and placed by its name,
// and the mosaic against the truth.
void expectOrthoResults(const SyntheticFlight& flight, const Batch& batch, const BPath& project) {
  // A bit per camera.
  size_t bits = 0;
  for (const SceneCamera& camera : batch.scene->cameras())
    if (camera.estimated && fs::exists(batch.getOrthoResolutionFolder() / orthoBitFileName(camera))) ++bits;
  EXPECT_EQ(bits, flight.photoCount());

  // "ResultsDone.txt" names every tile file; each is a GeoTIFF of its block.
  const BPath output = project / "results" / "Color";
  std::vector<std::string> listed;
  ASSERT_TRUE(readLines(output / "ResultsDone.txt", listed, true));
  std::set<std::string> tiles;
  for (const fs::directory_entry& entry : fs::directory_iterator(output))
    if (entry.path().extension() == ".tif") tiles.insert(entry.path().filename().string());
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), tiles);
  EXPECT_GE(tiles.size(), 2u);
  for (const std::string& tile : tiles) {
    SCOPED_TRACE(tile);
    const GdalRaster raster = readWithGdal(output / tile);
    EXPECT_EQ(raster.bands, 3);
    EXPECT_TRUE(raster.allByte);
    ASSERT_TRUE(raster.hasGeoTransform);
    const double x = std::stod(tile.substr(0, 7)), y = std::stod(tile.substr(8, 7));
    const double expected[6] = {x, 0.25, 0, y + 128, 0, -0.25};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(raster.geoTransform[i], expected[i], 1e-6) << i;
  }

  // The mosaic through its world file: 1 m, north-up, showing the ground.
  const BPath mosaic = project / "results" / "Mosaic_Color.tif";
  const MosaicTruthCheck check = checkMosaicAgainstTruth(flight, mosaic);
  ASSERT_TRUE(check.read);
  EXPECT_NEAR(check.pixelSizeX, 1.0, 1e-9);
  EXPECT_NEAR(check.pixelSizeY, -1.0, 1e-9);
  ASSERT_GT(check.pixels, 100u);
  const cv::Mat image = readImageFile(mosaic, 1);
  ASSERT_EQ(image.cols, check.cols);
  cv::Mat covered(image.rows, image.cols, CV_8UC1);
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) covered.at<uchar>(r, c) = image.at<cv::Vec3b>(r, c) != cv::Vec3b(0, 0, 0);
  const double west = check.west, north = check.north, ncc = check.ncc;
  const size_t n = check.pixels;

  // The ground seen by three or more photos lies under covered pixels where
  // the final mesh lies (more than 2 px inside it): the mesh's holes, left by
  // a sparse dense cloud, are the mesh's and shown apart.
  ASSERT_TRUE(batch.mFinalMeshLayer);
  const osg::Vec3Array* vertices = batch.mFinalMeshLayer->getVertices();
  const osg::DrawElementsUInt* triangles = batch.mFinalMeshLayer->getPrimitiveSet(GL_TRIANGLES);
  ASSERT_TRUE(vertices && triangles);
  const Eigen::Vector3d offset = batch.scene->offset();  // the runner's world offset
  cv::Mat meshMask(image.rows, image.cols, CV_8UC1, cv::Scalar(0));
  constexpr int kShift = 4;
  for (size_t t = 0; t + 2 < triangles->size(); t += 3) {
    cv::Point corners[3];
    for (int k = 0; k < 3; ++k) {
      const osg::Vec3& v = (*vertices)[(*triangles)[t + size_t(k)]];
      corners[k] = cv::Point(int(std::lround((v.x() + offset.x() - west - 0.5) * (1 << kShift))),
                             int(std::lround((north - v.y() - offset.y() - 0.5) * (1 << kShift))));
    }
    cv::fillConvexPoly(meshMask, corners, 3, cv::Scalar(1), cv::LINE_8, kShift);
  }
  cv::erode(meshMask, meshMask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
  size_t seen = 0, seenCovered = 0, seenOnMesh = 0, seenOnMeshCovered = 0;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      const double x = west + c + 0.5, y = north - r - 0.5;
      const Eigen::Vector3d ground = flight.terrainPoint(x, y);
      int photos = 0;
      for (size_t p = 0; p < flight.photoCount() && photos < 3; ++p) {
        const std::optional<Eigen::Vector2d> pixel = flight.project(p, ground);
        if (pixel && flight.insidePhoto(*pixel)) ++photos;
      }
      if (photos < 3) continue;
      ++seen;
      if (covered.at<uchar>(r, c)) ++seenCovered;
      if (!meshMask.at<uchar>(r, c)) continue;
      ++seenOnMesh;
      if (covered.at<uchar>(r, c)) ++seenOnMeshCovered;
    }
  const double coverage = seenOnMesh ? double(seenOnMeshCovered) / double(seenOnMesh) : 0;
  std::cout << "[ flight   ] mosaic " << image.cols << " x " << image.rows << " px: NCC with the true ortho " << ncc
            << " over " << n << " pixels; cells seen by three photos covered: " << seenCovered << " of " << seen
            << " in the mosaic's extent, " << seenOnMeshCovered << " of " << seenOnMesh << " on the final mesh\n";
  ::testing::Test::RecordProperty("mosaicNcc", std::to_string(ncc));
  EXPECT_GE(ncc, 0.8);
  EXPECT_GE(coverage, 0.98);
}

void printRuns(const std::vector<StepRun>& runs) {
  for (const StepRun& run : runs)
    std::cout << "[ flight   ] " << run.name << ": " << (run.ok ? "" : "FAILED, ") << run.cost.wallSeconds << " s; "
              << run.figures << "\n";
}

}  // namespace

TEST_F(FlightOrtho, MosaicShowsTheFlightsGround) {
  const SyntheticFlight& flight = sharedFlight();
  HeadlessProject runner(2);
  std::string error;
  ASSERT_TRUE(runner.open(project, error)) << error;
  runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
  std::vector<StepRun> runs;
  const bool ok = runner.runChain(&runs, chainStepIndex("Mosaic"));
  printRuns(runs);
  ASSERT_TRUE(ok) << readFileText(runner.logFile());
  expectOrthoResults(flight, runner.batch(), project);
}

// Killed after the first block's ".done" with a second block in work, the
// rerun keeps the finished tiles (bytes and times), releases the dead claim
// and writes every tile.
TEST_F(FlightOrtho, CombinationResumesAfterTheRunnerWasKilled) {
  const SyntheticFlight& flight = sharedFlight();
  const BPath killedOutput = path("killed.txt"), rerunOutput = path("rerun.txt");
  // Killed once the second tile is in place: the first block is done, the
  // second holds its claim and maybe no ".done" yet. (Tiles are renamed into
  // place, so a ".tif" is whole.)
  ASSERT_EQ(runRunner(project, {"--kill-when", "results/Color", ".tif", "2"}, killedOutput, "Mosaic"), 128 + 9)
      << readFileText(killedOutput);
  std::map<std::string, FileState> finished;
  for (const fs::directory_entry& entry : fs::directory_iterator(outputFolder() / "temp")) {
    if (entry.path().extension() != ".done") continue;
    const BPath tile = outputFolder() / (entry.path().stem().string() + ".tif");
    if (fs::exists(tile)) finished[tile.filename().string()] = FileState{readFileText(tile), fs::last_write_time(tile)};
  }
  EXPECT_FALSE(fs::exists(outputFolder() / "ResultsDone.txt"));
  EXPECT_FALSE(finished.empty());
  size_t claimedOpen = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(outputFolder() / "temp"))
    if (entry.path().extension() == ".started" && !fs::exists(BPath(entry.path()).replace_extension(".done")))
      ++claimedOpen;

  ASSERT_EQ(runRunner(project, {}, rerunOutput, "Mosaic"), 0) << readFileText(rerunOutput);
  const std::string rerun = readFileText(rerunOutput);
  size_t released = 0;
  for (size_t at = rerun.find("Releasing the claim of ended process"); at != std::string::npos;
       at = rerun.find("Releasing the claim of ended process", at + 1))
    ++released;
  EXPECT_EQ(released, claimedOpen);
  std::cout << "[ flight   ] killed with " << finished.size() << " tiles finished and " << claimedOpen
            << " block in work; the rerun released " << released << " claims\n";
  for (const auto& [name, state] : finished) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(readFileText(outputFolder() / name) == state.bytes);
    EXPECT_EQ(fs::last_write_time(outputFolder() / name), state.time);
  }
  HeadlessProject reopened(2);
  std::string error;
  ASSERT_TRUE(reopened.open(project, error)) << error;
  ASSERT_TRUE(reopened.batch().ensureMeshIsLoaded());
  expectOrthoResults(flight, reopened.batch(), project);
}

// Two runners started together on one project share the ortho blocks: each
// renders the blocks it claims and waits for those the other holds, both
// finish, and the tiles are byte for byte those one run alone makes from
// the same bits. (The project is first processed through the bits by one
// runner, so that both work from one scene.)
TEST_F(FlightOrtho, TwoRunnersStartedTogetherBothFinishTheCombination) {
  const SyntheticFlight& flight = sharedFlight();
  const BPath preparedOutput = path("prepared.txt");
  ASSERT_EQ(runRunner(project, {}, preparedOutput, "Ortho bits"), 0) << readFileText(preparedOutput);

  const BPath outputs[2] = {path("first.txt"), path("second.txt")};
  const TwoRunnerStatus runs = runTwoRunnersTogether(project, outputs, "Mosaic");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string output = readFileText(outputs[i]);
    EXPECT_EQ(runs.status[i], 0) << output;
    EXPECT_NE(output.find("Combine orthos: done"), std::string::npos);
    EXPECT_EQ(output.find("ortho blocks are not finished"), std::string::npos);
    const size_t waits = countOccurrences(output, "Waiting for other runs.");
    std::cout << "[ flight   ] runner " << i << ": "
              << (output.find("is taken by another run") != std::string::npos ? "met blocks of the other run, "
                                                                                 : "met no block of the other run, ")
              << waits << " waits\n";
  }
  std::map<std::string, std::string> shared;
  for (const fs::directory_entry& entry : fs::directory_iterator(outputFolder()))
    if (entry.path().extension() == ".tif") shared[entry.path().filename().string()] = readFileText(entry.path());
  {
    HeadlessProject reopened(2);
    std::string error;
    ASSERT_TRUE(reopened.open(project, error)) << error;
    ASSERT_TRUE(reopened.batch().ensureMeshIsLoaded());
    expectOrthoResults(flight, reopened.batch(), project);
  }

  // One run alone, from the same bits.
  fs::remove_all(outputFolder());
  const BPath aloneOutput = path("alone.txt");
  ASSERT_EQ(runRunner(project, {}, aloneOutput, "Combine orthos"), 0) << readFileText(aloneOutput);
  std::map<std::string, std::string> alone;
  for (const fs::directory_entry& entry : fs::directory_iterator(outputFolder()))
    if (entry.path().extension() == ".tif") alone[entry.path().filename().string()] = readFileText(entry.path());
  ASSERT_EQ(shared.size(), alone.size());
  for (const auto& [name, bytes] : alone) {
    SCOPED_TRACE(name);
    ASSERT_EQ(shared.count(name), 1u);
    EXPECT_TRUE(shared.at(name) == bytes);
  }
}

namespace {

// The product files of a processed project (dense cloud, grid and meshes,
// ortho bits, tiles and mosaic), by their path in the project, with their
// bytes, the project's own place in them (the mosaic's compressor settings
// name their files, with backslashes) written "<project>"; the block markers (which name the
// run that held them) left out.
std::map<std::string, std::string> productFiles(const BPath& project) {
  std::map<std::string, std::string> files;
  for (const char* folder : {"PointCloudsAndMeshes", "orthoBits", "results"}) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(project / folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_directory() && it->path().filename() == "temp") {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      std::string bytes = readFileText(it->path());
      std::string backslashed = project.string();
      std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
      for (const std::string& place : {project.string(), backslashed})
        for (size_t at = bytes.find(place); at != std::string::npos; at = bytes.find(place, at))
          bytes.replace(at, place.size(), "<project>");
      files[fs::relative(it->path(), project).string()] = bytes;
    }
  }
  return files;
}

// The runners' logs in which `text` appears.
int runnersLogging(const std::string logs[2], const std::string& text) {
  return int(logs[0].find(text) != std::string::npos) + int(logs[1].find(text) != std::string::npos);
}

}  // namespace

// Two runners started together on a fresh project: one detects, matches and
// reconstructs while the other waits for its claim and goes on from the
// scene it saved; both finish, the dense parts were made from the scene on
// disk, and the products are byte for byte those one runner alone makes
// from that scene.
TEST_F(FlightOrtho, TwoRunnersStartedTogetherFromTheStartShareOneScene) {
  const SyntheticFlight& flight = sharedFlight();
  const BPath outputs[2] = {path("first.txt"), path("second.txt")};
  const TwoRunnerStatus runs = runTwoRunnersTogether(project, outputs, "Mosaic");
  const std::string logs[2] = {readFileText(outputs[0]), readFileText(outputs[1])};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs.status[i], 0) << logs[i];
    EXPECT_NE(logs[i].find("Mosaic: done"), std::string::npos);
  }
  // One run made the features and the scene; the other waited for its claim
  // and read the scene it saved.
  EXPECT_EQ(runnersLogging(logs, "Calculating feature points for image: "), 1);
  EXPECT_EQ(runnersLogging(logs, "reestimateInitialPair"), 1);
  EXPECT_GE(runnersLogging(logs, "INFO - The steps up to the saved scene (features, matching, structure from "
                                 "motion): held by process "),
            1);
  EXPECT_EQ(runnersLogging(logs, "/data/Scene.MivuScene\" that another run saved"), 1);
  for (int i = 0; i < 2; ++i) {
    std::istringstream lines(logs[i]);
    for (std::string line; std::getline(lines, line);)
      if (line.find("The steps up to the saved scene") != std::string::npos ||
          line.find("that another run saved") != std::string::npos)
        std::cout << "[ flight   ] runner " << i << ": " << line << "\n";
  }
  // Each run logged to a file of its own.
  std::vector<BPath> logFiles;
  for (const fs::directory_entry& entry : fs::directory_iterator(project / "Logs")) logFiles.push_back(entry.path());
  ASSERT_EQ(logFiles.size(), 2u);
  for (const BPath& file : logFiles) {
    SCOPED_TRACE(file);
    const std::string text = readFileText(file);
    EXPECT_EQ(countOccurrences(text, "INFO - Logging to file: "), 1u);
    EXPECT_NE(text.find("INFO - Logging to file: " + file.filename().string()), std::string::npos);
  }

  // Every dense part's cameras are those of the saved scene.
  Scene saved;
  ASSERT_TRUE(saved.load(project / "data" / "Scene.MivuScene", project / "images", project));
  EXPECT_TRUE(saved.isSfmDone());
  const BPath work = project / "mvs" / "DensePointCloud";
  const int parts = countMvsPartFolders(work);
  ASSERT_GE(parts, 1);
  for (int part = 1; part <= parts; ++part) {
    SCOPED_TRACE(part);
    const BPath folder = mvsPartFolder(work, part);
    Eigen::Vector3d centroid;
    ASSERT_TRUE(readOffsetFile(folder / "offset.txt", centroid.x(), centroid.y(), centroid.z()));
    const Eigen::Vector3d shift = -centroid;
    ASSERT_TRUE(saved.exportBundlerFile(path("cameras.out"), &shift, true, false));
    EXPECT_TRUE(readFileText(folder / "cameras.out") == readFileText(path("cameras.out")));
  }
  {
    HeadlessProject reopened(2);
    std::string error;
    ASSERT_TRUE(reopened.open(project, error)) << error;
    ASSERT_TRUE(reopened.batch().ensureMeshIsLoaded());
    expectOrthoResults(flight, reopened.batch(), project);
  }

  // One runner alone on the same scene: its products are the same bytes.
  const BPath alone = path("alone");
  ASSERT_TRUE(copyProjectFolder(project, alone));
  for (const char* folder : {"undistorted", "mvs", "PointCloudsAndMeshes", "orthoBits", "results", "temp", "Logs"})
    fs::remove_all(alone / folder);
  const BPath aloneOutput = path("alone.txt");
  ASSERT_EQ(runRunner(alone, {}, aloneOutput, "Mosaic"), 0) << readFileText(aloneOutput);
  const std::map<std::string, std::string> shared = productFiles(project), single = productFiles(alone);
  EXPECT_GE(shared.size(), 5u);
  std::set<std::string> names;
  for (const auto& [name, bytes] : shared) names.insert(name);
  for (const auto& [name, bytes] : single) names.insert(name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(shared.count(name) && single.count(name));
    EXPECT_TRUE(shared.at(name) == single.at(name));
  }
}

namespace {

// Every entry of a project but its logs (each run writes a log of its own),
// folders included, by path: its inode, size and modification time. A file
// written, replaced, made or removed anywhere (a claim taken and released
// too, through its folder's time) changes the listing.
std::map<std::string, std::string> projectListing(const BPath& project) {
  std::map<std::string, std::string> listing;
  std::error_code error;
  for (fs::recursive_directory_iterator it(project, error), end; !error && it != end; it.increment(error)) {
    const BPath relative = fs::relative(it->path(), project);
    if (*relative.begin() == "Logs") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0) continue;
    listing[relative.string()] = std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
                                 std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  }
  return listing;
}

// The entries of `after` that differ from `before`, one a line.
std::string listingChanges(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [name, state] : after)
    if (!before.count(name) || before.at(name) != state) changes += "written: " + name + "\n";
  for (const auto& [name, state] : before)
    if (!after.count(name)) changes += "removed: " + name + "\n";
  return changes;
}

}  // namespace

// A finished project resumed: every step finds its result there and the
// project stays as it was (no file written, no claim taken and released);
// on a read-only view of its folder (where the system gives one) the resume
// ends with status 0 too.
TEST_F(FlightOrtho, AFinishedProjectResumesWithoutWritingAnything) {
  ASSERT_EQ(runRunner(project, {}, path("first.txt"), "Mosaic"), 0) << readFileText(path("first.txt"));
  const std::map<std::string, std::string> finished = projectListing(project);

  ASSERT_EQ(runRunner(project, {}, path("resumed.txt"), "Mosaic"), 0) << readFileText(path("resumed.txt"));
  const std::string resumed = readFileText(path("resumed.txt"));
  EXPECT_NE(resumed.find("Mosaic: done"), std::string::npos);
  EXPECT_EQ(resumed.find("claim"), std::string::npos);
  EXPECT_EQ(listingChanges(finished, projectListing(project)), "");

  const std::optional<int> readOnly = runRunnerOnReadOnlyView(project, path("view"), path("readonly.txt"), "Mosaic");
  if (!readOnly) GTEST_SKIP() << "this system makes no read-only mount for a test";
  const std::string output = readFileText(path("readonly.txt"));
  EXPECT_EQ(*readOnly, 0) << output;
  EXPECT_NE(output.find("Mosaic: done"), std::string::npos);
  EXPECT_EQ(listingChanges(finished, projectListing(project)), "");
}

// A finished project whose scene was moved and saved (a translation by
// (2, 0, 1) m) is resumed by the runner: the ortho bits, tiles and mosaic
// of the earlier scene are made again, each after one WARN naming what
// changed, and end byte for byte as the ortho products a run from scratch
// makes over the same mesh.
TEST_F(FlightOrtho, AResumeAfterTheSceneMovedMakesTheOrthoProductsAgain) {
  {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
    ASSERT_TRUE(runner.runChain(nullptr, chainStepIndex("Mosaic"))) << readFileText(runner.logFile());
    Transform translation;
    translation.translation = Eigen::Vector3d(2, 0, 1);
    runner.batch().scene->applyTransform(translation);
    ASSERT_TRUE(runner.batch().saveScene());
  }
  const auto resume = [this](std::string& log) {
    HeadlessProject runner(2);
    std::string error;
    if (!runner.open(project, error)) return false;
    runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
    const bool ok = runner.runChain(nullptr, chainStepIndex("Mosaic"));
    log = readFileText(runner.logFile());
    return ok;
  };
  std::string log;
  ASSERT_TRUE(resume(log)) << log;
  const auto countOf = [&log](const std::string& text) {
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(countOf("WARN - The RGB ortho bits in "), 1) << log;
  EXPECT_EQ(countOf("cameras changed since they were rendered; rendering them again"), 1) << log;
  EXPECT_EQ(countOf("ortho bits changed since they were combined; combining them again"), 1) << log;
  EXPECT_EQ(countOf("tiles changed since it was made; making it again"), 1) << log;
  const std::map<std::string, std::string> resumed = productFiles(project);

  fs::remove_all(project / "orthoBits");
  fs::remove_all(project / "results");
  ASSERT_TRUE(resume(log)) << log;
  const std::map<std::string, std::string> fresh = productFiles(project);
  std::set<std::string> names;
  for (const auto& [name, bytes] : resumed) names.insert(name);
  for (const auto& [name, bytes] : fresh) names.insert(name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(resumed.count(name) && fresh.count(name));
    EXPECT_TRUE(resumed.at(name) == fresh.at(name));
  }
}

namespace {

// projectListing without the photo folder.
std::map<std::string, std::string> listingBesidesPhotos(const BPath& project) {
  std::map<std::string, std::string> listing = projectListing(project);
  for (auto it = listing.begin(); it != listing.end();)
    it = *BPath(it->first).begin() == "images" ? listing.erase(it) : std::next(it);
  return listing;
}

// The WARN and ERROR lines of a log, one a line.
std::string warningsAndErrors(const std::string& log) {
  std::string lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find("WARN - ") != std::string::npos || line.find("ERROR - ") != std::string::npos) lines += line + "\n";
  return lines;
}

// The undistorted photos and every product, by path, with their bytes.
std::map<std::string, std::string> undistortedAndProducts(const BPath& project) {
  std::map<std::string, std::string> files = productFiles(project);
  std::error_code error;
  for (fs::recursive_directory_iterator it(project / "undistorted", error), end; !error && it != end;
       it.increment(error))
    if (it->is_regular_file()) files[fs::relative(it->path(), project).string()] = readFileText(it->path());
  return files;
}

}  // namespace

// A finished project whose photo folder is out of reach (a drive not
// mounted, a project copied without its photos) is resumed: a photo that
// cannot be read is not a changed photo, so every step finds its product
// made from today's inputs. Through the runner nothing is written and
// nothing told; through the window's steps (the side bar's stage on
// opening, the undistortion, the dense cloud, the grid and mesh, the
// orthos) every undistorted photo and product stays byte for byte, and
// nothing is told. With the photos back, a resume again writes nothing and
// tells nothing.
TEST_F(FlightOrtho, AFinishedProjectWhosePhotosAreOutOfReachKeepsEveryProduct) {
  ASSERT_EQ(runRunner(project, {}, path("first.txt"), "Mosaic"), 0) << readFileText(path("first.txt"));
  const std::map<std::string, std::string> finished = listingBesidesPhotos(project);
  const std::map<std::string, std::string> products = undistortedAndProducts(project);
  const BPath images = project / "images";
  const BPath away = path("photos moved away");
  fs::rename(images, away);

  ASSERT_EQ(runRunner(project, {}, path("resumed.txt"), "Mosaic"), 0) << readFileText(path("resumed.txt"));
  const std::string resumed = readFileText(path("resumed.txt"));
  EXPECT_NE(resumed.find("Mosaic: done"), std::string::npos);
  EXPECT_EQ(warningsAndErrors(resumed), "");
  EXPECT_EQ(listingChanges(finished, listingBesidesPhotos(project)), "");

  {
    HeadlessProject window(2);
    std::string error;
    ASSERT_TRUE(window.open(project, error)) << error;
    window.setBinFolder(PELIMBRA_MMVS_FOLDER);
    Batch& batch = window.batch();
    EXPECT_EQ(batch.getDenseStage(), 4);
    EXPECT_EQ(batch.densePointCloudChanges(), std::vector<std::string>{});
    EXPECT_TRUE(batch.isUndistortionDone());
    EXPECT_TRUE(batch.undistortImages());
    EXPECT_TRUE(batch.doDensePointCloud());
    answerGridDialog(batch, window.prompts());
    EXPECT_TRUE(batch.doDenseToGrid2());
    window.prompts().answerDialog<OrthosRequest>([](OrthosRequest&) { return true; });
    window.prompts().answerQuestion(PromptButton::No);
    EXPECT_TRUE(batch.doOrthos());
    EXPECT_TRUE(batch.isCombineOrthosDone());
    EXPECT_TRUE(batch.isMosaicDone());
    const std::string log = readFileText(window.logFile());
    EXPECT_EQ(warningsAndErrors(log), "") << log;
  }
  const std::map<std::string, std::string> kept = undistortedAndProducts(project);
  EXPECT_EQ(kept.size(), products.size());
  for (const auto& [name, bytes] : products) {
    SCOPED_TRACE(name);
    ASSERT_EQ(kept.count(name), 1u);
    EXPECT_TRUE(kept.at(name) == bytes);
  }

  fs::rename(away, images);
  const std::map<std::string, std::string> before = listingBesidesPhotos(project);
  ASSERT_EQ(runRunner(project, {}, path("back.txt"), "Mosaic"), 0) << readFileText(path("back.txt"));
  EXPECT_EQ(warningsAndErrors(readFileText(path("back.txt"))), "");
  EXPECT_EQ(listingChanges(before, listingBesidesPhotos(project)), "");
}

// A resume with nothing to do takes each input's fingerprint once: the
// dense cloud and the final mesh are read once, and each photo's head once,
// however many steps and looks of the side bar ask for them.
TEST_F(FlightOrtho, AResumeWithNothingToDoReadsEachInputOnce) {
  ASSERT_EQ(runRunner(project, {}, path("first.txt"), "Mosaic"), 0) << readFileText(path("first.txt"));
  std::map<std::string, int> reads;
  std::mutex readsMutex;
  // The hooks of the memo, taken back however the test ends.
  struct MemoHooks {
    MemoHooks(std::map<std::string, int>& reads, std::mutex& readsMutex, const BPath& project) {
      setFingerprintReadObserver([&reads, &readsMutex, project](const BPath& file, std::string_view) {
        const std::lock_guard<std::mutex> lock(readsMutex);
        ++reads[fs::relative(file, project).lexically_normal().string()];
      });
      // A minute ahead: the files the first run wrote count as settled.
      setFingerprintMemoClock([] {
        using namespace std::chrono;
        return std::int64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count()) +
               std::int64_t(60) * 1000000000;
      });
    }
    ~MemoHooks() {
      setFingerprintReadObserver(nullptr);
      setFingerprintMemoClock(nullptr);
    }
  };
  std::optional<MemoHooks> hooks;
  hooks.emplace(reads, readsMutex, project);
  bool ran = false;
  std::string log;
  size_t photos = 0;
  {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
    Batch& batch = runner.batch();
    photos = batch.scene->cameras().size();
    EXPECT_EQ(batch.getDenseStage(), 4);
    ran = runner.runChain(nullptr, chainStepIndex("Mosaic"));
    EXPECT_EQ(batch.getDenseStage(), 4);
    log = readFileText(runner.logFile());
  }
  hooks.reset();
  ASSERT_TRUE(ran) << log;
  EXPECT_EQ(warningsAndErrors(log), "");
  size_t photoHeads = 0;
  std::string listed;
  for (const auto& [file, count] : reads) {
    SCOPED_TRACE(file);
    EXPECT_EQ(count, 1);
    listed += file + ": " + std::to_string(count) + "\n";
    if (*BPath(file).begin() == "images") ++photoHeads;
  }
  EXPECT_EQ(photoHeads, photos) << listed;
  EXPECT_EQ(reads.count("PointCloudsAndMeshes/DensePointCloud.ply"), 1u) << listed;
}
