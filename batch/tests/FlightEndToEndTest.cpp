// The processing chain on the synthetic flight's photos, as far as it is
// built: detection (and the bar matching will have to meet), and resuming
// after the runner was killed in the middle of a step.

#include "DenseMatching.h"
#include "FlightMmvsCells.h"
#include "MmvsRun.h"
#include "MvsInputs.h"
#include "PatchFileReading.h"
#include "batch/Batch.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/DensePartReading.h"
#include "batch/DensePointCloud.h"
#include "batch/MvsWorkFolders.h"
#include "batch/ProductRecords.h"
#include "batch/testing/FlightDenseCheck.h"
#include "batch/testing/FlightMatchCheck.h"
#include "batch/testing/FlightSurfaceCheck.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "batch/tests/RunnerProcess.h"
#include "camera/Transform.h"
#include "core/FolderUtils.h"
#include "core/LogPath.h"
#include "core/AppController.h"
#include "core/Configuration.h"
#include "core/ReplacingFile.h"
#include "core/widgets/BackgroundProcess.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "features/FeatureFile.h"
#include "layers/LayerModelHost.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>

#include <osg/Geode>
#include <osg/Geometry>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FlightEndToEnd : public TempFolderTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();
    project = path("flight");
    ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));
  }
  BPath project;
};

// Our features matched by OpenCV (ratio test, then a RANSAC fundamental
// matrix), in the match table's layout: the upper half, row a < column b.
MatchTable matchWithOpenCv(const SyntheticFlight& flight, const std::vector<ImageFeaturesPtr>& features) {
  const size_t n = features.size();
  std::vector<cv::Mat> descriptors(n);
  for (size_t i = 0; i < n; ++i) {
    descriptors[i].create(int(features[i]->size()), 128, CV_32F);
    for (size_t f = 0; f < features[i]->size(); ++f)
      for (int d = 0; d < 128; ++d) descriptors[i].at<float>(int(f), d) = (*features[i])[f].descriptor[size_t(d)];
  }
  MatchTable table(n, MatchRow(n));
  cv::FlannBasedMatcher matcher;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      if (flight.footprintOverlap(a, b) < 0.5) continue;
      std::vector<std::vector<cv::DMatch>> knn;
      matcher.knnMatch(descriptors[a], descriptors[b], knn, 2);
      std::vector<cv::Point2f> from, to;
      std::vector<cv::DMatch> kept;
      for (const std::vector<cv::DMatch>& m : knn) {
        if (m.size() < 2 || m[0].distance > 0.8f * m[1].distance) continue;
        kept.push_back(m[0]);
        const ImageFeature& fa = (*features[a])[size_t(m[0].queryIdx)];
        const ImageFeature& fb = (*features[b])[size_t(m[0].trainIdx)];
        from.emplace_back(float(fa.x), float(fa.y));
        to.emplace_back(float(fb.x), float(fb.y));
      }
      if (kept.size() < 8) continue;
      std::vector<uchar> inliers;
      cv::findFundamentalMat(from, to, inliers, cv::FM_RANSAC, 1.0, 0.999);
      for (size_t k = 0; k < kept.size(); ++k)
        if (k < inliers.size() && inliers[k])
          table[a][b][size_t(kept[k].queryIdx)] = FeatureMatch{kept[k].distance, size_t(kept[k].trainIdx)};
    }
  return table;
}

TEST_F(FlightEndToEnd, DetectionFindsEnoughFeaturesForTheMatchingBar) {
  const SyntheticFlight& flight = sharedFlight();
  // The photos themselves first: a reference detector finds plenty in each.
  const cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
  for (const FlightPhoto& photo : flight.photos()) {
    const cv::Mat grey = cv::imread((project / "images" / photo.fileName).string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(grey.empty()) << photo.fileName;
    std::vector<cv::KeyPoint> keypoints;
    sift->detect(grey, keypoints);
    EXPECT_GE(keypoints.size(), 1000u) << photo.fileName;
  }

  HeadlessProject runner(2);
  std::string error;
  ASSERT_TRUE(runner.open(project, error)) << error;
  std::vector<StepRun> runs;
  ASSERT_TRUE(runner.runChain(&runs, 0));  // detection only: matching frees the descriptors
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().name, "Feature detection");
  const std::vector<ImageFeaturesPtr>& features = runner.batch().imageFeatures;
  ASSERT_EQ(features.size(), flight.photoCount());
  for (size_t i = 0; i < features.size(); ++i) {
    ASSERT_TRUE(features[i]);
    EXPECT_GE(features[i]->size(), 500u) << flight.photo(i).fileName;
  }

  // The matching bar, here on OpenCV's matches of our features: it holds,
  // and it catches a table whose partners are off by one feature.
  MatchTable table = matchWithOpenCv(flight, features);
  const FlightMatchCheck check = checkFlightMatches(flight, features, table);
  EXPECT_TRUE(check.passed) << check.failures;
  EXPECT_GE(check.pairs.size(), 20u);
  for (MatchRow& row : table)
    for (PairMatches& pair : row)
      for (auto& entry : pair) entry.second.matched += 1;
  const FlightMatchCheck shifted = checkFlightMatches(flight, features, table);
  EXPECT_FALSE(shifted.passed);
  EXPECT_EQ(shifted.pairs.size(), check.pairs.size());
  EXPECT_NE(shifted.failures.find("photos 0 and 1 "), std::string::npos) << shifted.failures;
  EXPECT_FALSE(checkFlightMatches(flight, features, MatchTable()).passed);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every file of `folder` whose name ends with `end`, with its bytes and
// time; any other file must be one of `others` or a temporary file of the
// safe writer.
std::map<std::string, FileState> finalFiles(const BPath& folder, const std::string& end,
                                            const std::vector<std::string>& others) {
  std::map<std::string, FileState> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (endsWith(name, end))
      files[name] = FileState{readFileText(entry.path()), fs::last_write_time(entry.path())};
    else
      EXPECT_TRUE(std::find(others.begin(), others.end(), name) != others.end() ||
                  name.find(".tmp") != std::string::npos)
          << name;
  }
  return files;
}

// A step's files in one folder of the project, for the resume tests: the
// name end of its final files, the other names that may lie there, its
// marker, how many files a finished step leaves, how to read one back, the
// step the runs end with, and final files that a rerun writes again with the
// same bytes.
struct StepFiles {
  std::string folder;
  std::string end;
  std::vector<std::string> others;
  std::string marker;
  size_t total;
  std::function<bool(const BPath&)> readsBack;
  std::string lastStep = "Structure from motion";
  std::vector<std::string> remade = {};
};

// Kills the runner (SIGKILL from its own watcher) once `killAt` final files
// exist, then reruns it to the end: the files complete before the kill keep
// their bytes and times, every final file reads back, nothing partial lies
// under a final name. Returns the files complete before the kill.
std::map<std::string, FileState> killAndResume(const BPath& project, const BPath& scratch, const StepFiles& step,
                                               size_t killAt) {
  const BPath folder = project / step.folder;
  const BPath killedOutput = scratch / "killed.txt", rerunOutput = scratch / "rerun.txt";
  const int killed = runRunner(project, {"--kill-when", step.folder, step.end, std::to_string(killAt)},
                               killedOutput, step.lastStep);
  EXPECT_EQ(killed, 128 + 9) << readFileText(killedOutput);  // SIGKILL
  EXPECT_FALSE(fs::exists(folder / step.marker));
  const std::map<std::string, FileState> before = finalFiles(folder, step.end, step.others);
  EXPECT_GE(before.size(), killAt);
  EXPECT_LT(before.size(), step.total);
  for (const auto& [name, state] : before) EXPECT_TRUE(step.readsBack(folder / name)) << name;

  EXPECT_EQ(runRunner(project, {}, rerunOutput, step.lastStep), 0) << readFileText(rerunOutput);
  EXPECT_TRUE(fs::exists(folder / step.marker));
  const std::map<std::string, FileState> after = finalFiles(folder, step.end, step.others);
  EXPECT_EQ(after.size(), step.total);
  for (const auto& [name, state] : before) {
    SCOPED_TRACE(name);
    if (after.count(name) == 0) {
      ADD_FAILURE() << "gone after the rerun";
      continue;
    }
    EXPECT_TRUE(after.at(name).bytes == state.bytes);
    if (std::find(step.remade.begin(), step.remade.end(), name) == step.remade.end()) {
      EXPECT_EQ(after.at(name).time, state.time);
    }
  }
  for (const auto& [name, state] : after) EXPECT_TRUE(step.readsBack(folder / name)) << name;
  return before;
}

bool featureCacheReadsBack(const BPath& file) {
  bool ok = false;
  return !loadFeatureFile(file, &ok)->empty() && ok;
}

TEST_F(FlightEndToEnd, DetectionResumesAfterTheRunnerWasKilled) {
  const StepFiles detection{"features", ".MivuFeatures", {"FeaturesDone.txt"}, "FeaturesDone.txt", 18,
                            featureCacheReadsBack};
  const std::map<std::string, FileState> before = killAndResume(project, path(""), detection, 6);
  // Caches complete before the kill were loaded, the others detected.
  const std::string rerunLog = readFileText(path("rerun.txt"));
  for (const auto& [name, state] : before) {
    const std::string loaded =
        "INFO - Loading feature cache file: \"" + (project / "features" / name).string() + "\"";
    EXPECT_NE(rerunLog.find(loaded), std::string::npos) << name;
  }
  size_t detected = 0;
  for (size_t at = 0; (at = rerunLog.find("Calculating feature points for image: ", at)) != std::string::npos; ++at)
    ++detected;
  EXPECT_EQ(detected, 18 - before.size());

  // The runner's --threads 2 bounds the photos detected at once, and it
  // prints each step's own peak and the whole run's, which is at least the
  // highest of them.
  EXPECT_NE(rerunLog.find("INFO - Using 2 threads for feature detection"), std::string::npos) << rerunLog;
  const std::regex stepLine(R"((^|\n)([A-Za-z ]+): done, [0-9.e+-]+ s, peak ([0-9.]+) MB; )");
  double highestStep = 0;
  std::vector<std::string> steps;
  for (std::sregex_iterator it(rerunLog.begin(), rerunLog.end(), stepLine), end; it != end; ++it) {
    steps.push_back((*it)[2]);
    highestStep = std::max(highestStep, std::stod((*it)[3]));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"Feature detection", "Feature matching", "Structure from motion"}));
  std::smatch whole;
  ASSERT_TRUE(std::regex_search(rerunLog, whole, std::regex(R"(\nwhole run: [0-9.e+-]+ s, peak ([0-9.]+) MB\n)")))
      << rerunLog;
  EXPECT_GE(std::stod(whole[1]), highestStep);
  EXPECT_GT(highestStep, 0);
}

// The runner opens projects as the controller does: without the data
// folder the batch's "Scene not found" box is acknowledged and its text is
// the error.
TEST_F(FlightEndToEnd, RunnerRefusesAProjectWithoutItsScene) {
  fs::remove_all(project / "data");
  HeadlessProject runner(2);
  std::string error;
  EXPECT_FALSE(runner.open(project, error));
  EXPECT_EQ(error, "Note that opening projects made prior Pelimbra-3.00 is not currently supported");
  EXPECT_TRUE(runner.layers().empty());
  EXPECT_FALSE(fs::exists(project / "Logs"));  // a project that does not open starts no log
}

// The runner program makes nothing where no project opens: asked for its
// usage (no folder "--help"), on a folder without a project, on a file that
// is not one, on a project without its scene.
TEST_F(FlightEndToEnd, RunnerCreatesNothingWhereNoProjectOpens) {
  fs::remove_all(project / "data");
  fs::create_directories(path("empty"));
  fs::create_directories(path("other"));
  std::ofstream(path("other") / "Project.pelimbra", std::ios::binary) << "foo: bar\n";
  fs::create_directories(path("cwd"));
  struct Case {
    const char* name;
    QStringList arguments;
    int status;
    const char* output;  // a part of what it prints
  };
  const auto quoted = [](const BPath& folder) { return QString::fromStdString(folder.string()); };
  const std::vector<Case> cases = {
      {"--help", {"--help"}, 0, "usage: project_runner"},
      {"-h", {"-h"}, 0, "usage: project_runner"},
      {"an option in the folder's place", {"--echo"}, 2, "usage: project_runner"},
      {"a folder without a project", {quoted(path("empty"))}, 2, "no project file"},
      {"a file that is not a project", {quoted(path("other"))}, 2, "is not a project file: it has no version"},
      {"a project without its scene", {quoted(project), "--echo"}, 2, "Note that opening projects"},
  };
  const BPath base = path("cwd").parent_path();
  const auto entries = [base] {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base))
      names.insert(entry.path().lexically_relative(base).string());
    return names;
  };
  const std::set<std::string> before = entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess runner;
    runner.setWorkingDirectory(quoted(path("cwd")));
    runner.start(PELIMBRA_PROJECT_RUNNER, c.arguments);
    ASSERT_TRUE(runner.waitForFinished(120000));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), c.status);
    const QString output = QString::fromLocal8Bit(runner.readAllStandardOutput() + runner.readAllStandardError());
    EXPECT_TRUE(output.contains(c.output)) << output.toStdString();
    EXPECT_EQ(entries(), before);
  }
}

// Switched on by the chain itself: these run once it has a matching step.
class FlightMatching : public FlightEndToEnd {
 protected:
  void SetUp() override {
    if (!chainHasStep("Feature matching")) GTEST_SKIP() << "the chain has no matching step yet";
    FlightEndToEnd::SetUp();
  }
};

TEST_F(FlightMatching, MatchingMeetsTheBar) {
  HeadlessProject runner(2);
  std::string error;
  ASSERT_TRUE(runner.open(project, error)) << error;
  ASSERT_TRUE(runner.runChain(nullptr, chainStepIndex("Feature matching")));
  const Batch& batch = runner.batch();
  ASSERT_TRUE(batch.featureMatcher);
  const FlightMatchCheck check = checkFlightMatches(sharedFlight(), batch.imageFeatures, *batch.featureMatcher);
  EXPECT_TRUE(check.passed) << check.failures;
  EXPECT_GE(check.pairs.size(), 20u);
}

// A finished matching whose row file was cut short: the rerun reads the
// other rows, detects no photo again (the caches), matches that row again
// to the same bytes and says so in one WARN naming the file; nothing at
// ERROR, and the step is done.
TEST_F(FlightMatching, ADamagedRowFileIsMatchedAgainWithOneWarning) {
  ASSERT_EQ(runRunner(project, {}, path("first.txt"), "Feature matching"), 0) << readFileText(path("first.txt"));
  const BPath row = absolutePath(project) / "matches" / "matchesFiltered_3.MivuMatches";
  const std::string whole = readFileText(row);
  fs::resize_file(row, fs::file_size(row) / 2);

  ASSERT_EQ(runRunner(project, {}, path("rerun.txt"), "Feature matching"), 0) << readFileText(path("rerun.txt"));
  const std::string rerun = readFileText(path("rerun.txt"));
  std::vector<std::string> warnings;
  std::istringstream lines(rerun);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("WARN - ", 0) == 0 || line.rfind("ERROR - ", 0) == 0) warnings.push_back(line);
  EXPECT_EQ(warnings, (std::vector<std::string>{"WARN - Matching again: the matches of 1 of " +
                                                std::to_string(sharedFlight().photoCount()) +
                                                " photos can not be read: " + quotedPathForLog(row) + " (cut short)"}))
      << rerun;
  EXPECT_EQ(countOccurrences(rerun, "Calculating feature points for image: "), 0u);
  EXPECT_EQ(countOccurrences(rerun, "INFO - Building matching feature set for "), 1u);
  EXPECT_NE(rerun.find("Feature matching: done"), std::string::npos) << rerun;
  EXPECT_TRUE(readFileText(row) == whole);
}

TEST_F(FlightMatching, MatchingResumesAfterTheRunnerWasKilled) {
  const StepFiles matching{"matches", ".MivuMatches", {"FeatureSummary.MivuSummary"}, "FeatureSummary.MivuSummary",
                           18, [](const BPath& file) {
                             MatchRow row;
                             return FeatureMatcher::loadMatches(file, row, 18);
                           }};
  killAndResume(project, path(""), matching, 3);
}

// Switched on by the chain itself: these run once it has a structure-from-
// motion step.
class FlightStructureFromMotion : public FlightEndToEnd {
 protected:
  void SetUp() override {
    if (!chainHasStep("Structure from motion")) GTEST_SKIP() << "the chain has no structure-from-motion step yet";
    FlightEndToEnd::SetUp();
  }

  // The files of the project's scene: the scene, its original and the
  // step's claim.
  struct SceneFiles {
    BPath scene, original, claim;
  };

  // Brings the project to where it stands before the step (features and
  // matches done) and takes the files of its scene. Call under
  // ASSERT_NO_FATAL_FAILURE.
  void detectAndMatch(SceneFiles& files) {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    ASSERT_TRUE(runner.runChain(nullptr, 1));  // detection and matching
    files.scene = runner.batch().getSceneFile();
    files.original = runner.batch().getOriginalSceneFile();
    files.claim = runner.batch().getDataFolder() / "Scene.started";
  }
};

// RMS distance (m) between `centres` and the flight's true centres.
double rmsCentreErrorM(const SyntheticFlight& flight, const std::vector<Eigen::Vector3d>& centres) {
  double sum = 0;
  for (size_t i = 0; i < flight.photoCount(); ++i) sum += (centres[i] - flight.photo(i).centre).squaredNorm();
  return std::sqrt(sum / double(flight.photoCount()));
}

const double centreBarM = 0.75;

// The bar on the centres leaves room for the GPS noise: the true centres,
// fitted onto the GPS positions by a similarity as the reconstruction is,
// meet it.
TEST(FlightCentreBar, TrueCentresFittedOntoTheGpsPositionsMeetTheBar) {
  const SyntheticFlight& flight = sharedFlight();
  const size_t n = flight.photoCount();
  Eigen::Matrix3Xd truth(3, n), gps(3, n);
  for (size_t i = 0; i < n; ++i) {
    truth.col(Eigen::Index(i)) = flight.photo(i).centre - flight.blockOrigin();
    gps.col(Eigen::Index(i)) = flight.photo(i).gpsFrame - flight.blockOrigin();
  }
  const Eigen::Matrix4d gpsFromTruth = Eigen::umeyama(truth, gps, true);
  std::vector<Eigen::Vector3d> fitted(n);
  for (size_t i = 0; i < n; ++i)
    fitted[i] = (gpsFromTruth * truth.col(Eigen::Index(i)).homogeneous()).head<3>() + flight.blockOrigin();
  const double rms = rmsCentreErrorM(flight, fitted);
  RecordProperty("fittedTrueCentresRmsM", std::to_string(rms));
  std::cout << "[ flight   ] true centres fitted onto the GPS positions: RMS " << rms << " m\n";
  EXPECT_LT(rms, centreBarM);
}

// Checks the reconstruction of the flight: every camera registered, a mean
// reprojection error below 1 px, the centres (in the project frame, no
// alignment here) within the bar of the truth.
void expectFlightReconstruction(const SyntheticFlight& flight, const Scene& scene, const std::string& figures) {
  SCOPED_TRACE(figures);
  ASSERT_EQ(scene.cameras().size(), flight.photoCount());
  EXPECT_EQ(scene.getNumRegisteredCameras(), flight.photoCount());
  size_t views = 0;
  const double meanErrorPx = meanReprojectionErrorPx(scene, &views);
  ASSERT_GT(views, 0u);
  EXPECT_LT(meanErrorPx, 1.0);
  std::vector<Eigen::Vector3d> centres(flight.photoCount());
  for (size_t i = 0; i < centres.size(); ++i) centres[i] = scene.getCameraCentre(int(i));
  const double rms = rmsCentreErrorM(flight, centres);
  EXPECT_LT(rms, centreBarM);
  ::testing::Test::RecordProperty("meanReprojectionErrorPx", std::to_string(meanErrorPx));
  ::testing::Test::RecordProperty("centreRmsM", std::to_string(rms));
  std::cout << "[ flight   ] " << figures << "; centre RMS " << rms << " m\n";
}

// The saved scene: readable, marked complete, every camera estimated.
void expectSavedScene(const SyntheticFlight& flight, const Batch& batch) {
  Scene saved;
  ASSERT_TRUE(saved.load(batch.getSceneFile(), batch.getImagesFolder(), batch.projectFolder));
  EXPECT_TRUE(saved.isSfmDone());
  EXPECT_EQ(saved.getNumEstimatedCameras(), flight.photoCount());
}

TEST_F(FlightStructureFromMotion, ReconstructionMeetsTheBar) {
  const SyntheticFlight& flight = sharedFlight();
  HeadlessProject runner(2);
  std::string error;
  ASSERT_TRUE(runner.open(project, error)) << error;
  const Batch& batch = runner.batch();
  ASSERT_FALSE(fs::exists(batch.getOriginalSceneFile()));
  std::vector<StepRun> runs;
  const size_t sfmStep = chainStepIndex("Structure from motion");
  ASSERT_TRUE(runner.runChain(&runs, sfmStep));
  ASSERT_EQ(runs.back().name, "Structure from motion");
  expectFlightReconstruction(flight, *batch.scene, runs.back().figures);
  EXPECT_TRUE(batch.scene->isSfmDone());
  expectSavedScene(flight, batch);

  // The original is written once: a rerun finds the reconstruction done and
  // leaves it as it was.
  ASSERT_TRUE(fs::exists(batch.getOriginalSceneFile()));
  const FileState original{readFileText(batch.getOriginalSceneFile()), fs::last_write_time(batch.getOriginalSceneFile())};
  ASSERT_TRUE(runner.runChain(nullptr, sfmStep));
  EXPECT_TRUE(readFileText(batch.getOriginalSceneFile()) == original.bytes);
  EXPECT_EQ(fs::last_write_time(batch.getOriginalSceneFile()), original.time);
}

// From the project as it stood before the step (features and matches
// done), the runner is killed right after a periodic save (both inside the
// round that places the photos after the initial pair: the first as the
// scene file is rewritten, the second inside its camera addition, before
// the adjustment of all cameras that follows it); the rerun continues from
// the saved cameras, in that round, to the scene of an uninterrupted run.
TEST_F(FlightStructureFromMotion, ResumesAfterTheRunnerWasKilled) {
  const SyntheticFlight& flight = sharedFlight();
  SceneFiles files;
  ASSERT_NO_FATAL_FAILURE(detectAndMatch(files));
  const BPath &sceneFile = files.scene, &originalFile = files.original;
  const BPath matched = path("matched"), uninterrupted = path("uninterrupted");
  ASSERT_TRUE(copyProjectFolder(project, matched));
  ASSERT_TRUE(copyProjectFolder(project, uninterrupted));
  ASSERT_EQ(runRunner(uninterrupted, {}, path("uninterrupted.txt")), 0) << readFileText(path("uninterrupted.txt"));
  const std::string uninterruptedScene = readFileText(uninterrupted / "data" / "Scene.MivuScene");

  struct Case {
    const char* what;
    std::vector<std::string> kill;
  };
  const Case cases[] = {
      {"the first periodic save", {"--kill-when-rewritten", "data/Scene.MivuScene"}},
      {"the second periodic save", {"--kill-after-line", "INFO - Do first full bundle adjustment of all cameras"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project);
    ASSERT_TRUE(copyProjectFolder(matched, project));
    const BPath killedOutput = path("killed.txt"), rerunOutput = path("rerun.txt");
    ASSERT_EQ(runRunner(project, c.kill, killedOutput), 128 + 9) << readFileText(killedOutput);  // SIGKILL
    EXPECT_FALSE(fs::exists(originalFile));
    size_t savedCameras = 0;
    {
      Scene saved;
      ASSERT_TRUE(saved.load(sceneFile, project / "images", project));
      EXPECT_FALSE(saved.isSfmDone());
      savedCameras = saved.getNumEstimatedCameras();
      EXPECT_GE(savedCameras, 5u);
      EXPECT_LT(savedCameras, flight.photoCount());
    }
    RecordProperty(std::string("camerasAtTheKill: ") + c.what, std::to_string(savedCameras));

    ASSERT_EQ(runRunner(project, {}, rerunOutput), 0) << readFileText(rerunOutput);
    const std::string rerunLog = readFileText(rerunOutput);
    // The opening names the unfinished step, once, before the chain resumes it.
    EXPECT_EQ(countOccurrences(rerunLog, "WARN - Structure from motion has not finished: " +
                                             std::to_string(savedCameras) + " of " +
                                             std::to_string(flight.photoCount()) + " photos are placed (scene " +
                                             quotedPathForLog(sceneFile) +
                                             "); Resume Sfm Dialog resumes it"),
              1u)
        << rerunLog;
    // The features and matches are loaded (the features from the summary
    // matching left), not made again.
    EXPECT_EQ(countOccurrences(rerunLog, "INFO - Load Feature Summary: "), 1u);
    EXPECT_GE(countOccurrences(rerunLog, "INFO - Loading matches from "), flight.photoCount());
    EXPECT_EQ(countOccurrences(rerunLog, "Calculating feature points for image: "), 0u);
    EXPECT_EQ(countOccurrences(rerunLog, "reestimateInitialPair"), 0u);  // no new initial pair
    EXPECT_NE(rerunLog.find("Scene is not Empty"), std::string::npos);
    EXPECT_EQ(countOccurrences(rerunLog, "the run goes on in that round"), 1u);
    EXPECT_TRUE(fs::exists(originalFile));
    // The scene of the uninterrupted run, to the byte.
    EXPECT_TRUE(readFileText(sceneFile) == uninterruptedScene);

    HeadlessProject reopened(2);
    std::string error;
    ASSERT_TRUE(reopened.open(project, error)) << error;
    const Batch& batch = reopened.batch();
    EXPECT_TRUE(batch.scene->isSfmDone());
    expectFlightReconstruction(flight, *batch.scene,
                               "resumed from " + std::to_string(savedCameras) + " cameras: " + sfmFigures(batch));
    expectSavedScene(flight, batch);
  }
}

// Cancelled, as closing the program cancels it, inside the round that
// places the photos after the first six, right after one of its camera
// additions: the saved scene goes on in that round, and the rerun ends at
// the scene of an uninterrupted run to the byte, the colours of the tie
// points the saved ones share with the photos added after it included.
TEST_F(FlightStructureFromMotion, ACancelInsideALateRoundIsResumedToTheUninterruptedScene) {
  const SyntheticFlight& flight = sharedFlight();
  SceneFiles files;
  ASSERT_NO_FATAL_FAILURE(detectAndMatch(files));
  const BPath uninterrupted = path("uninterrupted");
  ASSERT_TRUE(copyProjectFolder(project, uninterrupted));
  ASSERT_EQ(runRunner(uninterrupted, {}, path("uninterrupted.txt")), 0) << readFileText(path("uninterrupted.txt"));
  const std::string uninterruptedScene = readFileText(uninterrupted / "data" / "Scene.MivuScene");

  size_t savedCameras = 0;
  {
    HeadlessProject cancelled(2);
    // Set on the logging thread by the first addition of several photos.
    std::atomic<bool> cancelSent{false};
    cancelled.setAfterLogLine([&cancelSent](const std::string& line) {
      if (line != "INFO - Align to Nav log" || cancelSent.exchange(true)) return;
      if (BackgroundProcess* process = appController()->heldBackgroundProcess()) process->cancel();
    });
    std::string error;
    ASSERT_TRUE(cancelled.open(project, error)) << error;
    EXPECT_FALSE(cancelled.runChain(nullptr, chainStepIndex("Structure from motion")));
    ASSERT_TRUE(cancelSent);
    Scene saved;
    ASSERT_TRUE(saved.load(files.scene, project / "images", project));
    EXPECT_FALSE(saved.isSfmDone());
    savedCameras = saved.getNumEstimatedCameras();
    EXPECT_GT(savedCameras, 6u);
    EXPECT_LT(savedCameras, flight.photoCount());
  }
  RecordProperty("camerasAtTheCancel", std::to_string(savedCameras));

  ASSERT_EQ(runRunner(project, {}, path("rerun.txt")), 0) << readFileText(path("rerun.txt"));
  EXPECT_EQ(countOccurrences(readFileText(path("rerun.txt")), "the run goes on in that round"), 1u);
  EXPECT_TRUE(readFileText(files.scene) == uninterruptedScene);
}

// Killed between the two saves at the end of the step (as the save of the
// original begins, the complete scene saved): the rerun does not grow the
// complete scene again, writes its original from it and leaves nothing of
// the killed run (its claim, a writer's temporary file).
TEST_F(FlightStructureFromMotion, AKillBetweenTheSceneAndItsOriginalLeavesBothAfterTheRerun) {
  SceneFiles files;
  ASSERT_NO_FATAL_FAILURE(detectAndMatch(files));
  const BPath &sceneFile = files.scene, &originalFile = files.original, &claimFile = files.claim;
  const std::string originalSave = "INFO - Saving Scene: " + quotedPathForLog(originalFile);
  ASSERT_EQ(runRunner(project, {"--kill-after-line", originalSave}, path("killed.txt")), 128 + 9)
      << readFileText(path("killed.txt"));  // SIGKILL
  const std::string killedLog = readFileText(path("killed.txt"));
  ASSERT_NE(killedLog.find(originalSave), std::string::npos) << killedLog;
  EXPECT_FALSE(fs::exists(originalFile));
  EXPECT_TRUE(fs::exists(claimFile));  // the killed run's
  const FileState scene{readFileText(sceneFile), fs::last_write_time(sceneFile)};
  {
    Scene saved;
    ASSERT_TRUE(saved.load(sceneFile, project / "images", project));
    EXPECT_TRUE(saved.isSfmDone());
  }

  ASSERT_EQ(runRunner(project, {}, path("rerun.txt")), 0) << readFileText(path("rerun.txt"));
  const std::string rerunLog = readFileText(path("rerun.txt"));
  EXPECT_EQ(countOccurrences(rerunLog, "WARN - The original scene " + quotedPathForLog(originalFile) +
                                           " is missing: writing it from the complete scene " +
                                           quotedPathForLog(sceneFile)),
            1u)
      << rerunLog;
  EXPECT_EQ(countOccurrences(rerunLog, "ERROR - "), 0u) << rerunLog;
  EXPECT_EQ(countOccurrences(rerunLog, "Analysis before refinement"), 0u);  // not grown again
  EXPECT_NE(rerunLog.find("Structure from motion: done"), std::string::npos) << rerunLog;
  EXPECT_TRUE(readFileText(sceneFile) == scene.bytes);
  EXPECT_EQ(fs::last_write_time(sceneFile), scene.time);
  ASSERT_TRUE(fs::exists(originalFile));
  EXPECT_TRUE(readFileText(originalFile) == scene.bytes);  // the scene as the killed run saved it
  EXPECT_FALSE(fs::exists(claimFile));
  for (const fs::directory_entry& entry : fs::directory_iterator(project / "data"))
    EXPECT_FALSE(isTemporaryFileName(entry.path().filename().string())) << entry.path();
}

// A scene file cut short is the user's work and is not made again: the
// runner stops (status 2) with an ERROR that names the file and what to do;
// done as it says (the original scene put back), the next run completes.
TEST_F(FlightStructureFromMotion, ADamagedSceneIsNamedWithWhatToDo) {
  ASSERT_EQ(runRunner(project, {}, path("first.txt")), 0) << readFileText(path("first.txt"));
  const BPath sceneFile = project / "data" / "Scene.MivuScene", original = project / "data" / "SceneOriginal.MivuScene";
  fs::resize_file(sceneFile, fs::file_size(sceneFile) / 2);

  ASSERT_EQ(runRunner(project, {}, path("damaged.txt")), 2) << readFileText(path("damaged.txt"));
  const std::string damaged = readFileText(path("damaged.txt"));
  const std::string advice = "ERROR - The scene file " + quotedPathForLog(sceneFile) +
                             " can not be read; it holds the photos and cameras of the project and is not made "
                             "again. Put back a copy of it (" +
                             quotedPathForLog(original) +
                             " holds the scene as structure from motion first made it), then open the project again";
  EXPECT_NE(damaged.find(advice), std::string::npos) << damaged;

  fs::copy_file(original, sceneFile, fs::copy_options::overwrite_existing);
  ASSERT_EQ(runRunner(project, {}, path("restored.txt")), 0) << readFileText(path("restored.txt"));
  EXPECT_NE(readFileText(path("restored.txt")).find("Structure from motion: done"), std::string::npos);
}

// Switched on by the chain itself: runs once it has a dense step. The
// project keeps the flight's known lens (see applyKnownLensOptions): the
// default self-calibration leaves the ground 2 m too high under the cameras
// already in the sparse points, and these tests measure the dense step.
class FlightDense : public FlightEndToEnd {
 protected:
  void SetUp() override {
    if (!chainHasStep("Dense point cloud")) GTEST_SKIP() << "the chain has no dense step yet";
    FlightEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(changeFlightProjectOptions(project, applyKnownLensOptions, error)) << error;
  }
};

// The dense cloud (absolute points) against the flight's bars.
void expectDenseCloudOnTheTerrain(const SyntheticFlight& flight, const Scene& scene,
                                  const std::vector<Eigen::Vector3d>& points) {
  ASSERT_GT(points.size(), 1000u);
  const FlightDenseCheck check = checkFlightDenseCloud(flight, scene, points);
  ASSERT_GT(check.seenCells, 0u);
  ::testing::Test::RecordProperty("densePointsWithin1mShare", std::to_string(check.nearShare()));
  ::testing::Test::RecordProperty("seenCellsCoveredShare", std::to_string(check.coveredShare()));
  std::cout << "[ flight   ] " << check.points << " dense points, " << 100 * check.nearShare()
            << " % within 1 m of the terrain (median " << check.medianAboveTerrainM << " m above it); "
            << check.coveredCells << " of " << check.seenCells << " cells seen by three or more photos have points ("
            << 100 * check.coveredShare() << " %)\n";
  const FlightDenseBar bar;
  EXPECT_GE(check.nearShare(), bar.minNearShare);
  EXPECT_GE(check.coveredShare(), bar.minCoveredShare);
}

// The matcher run again in this process on the step's part folder, with
// "-pa" into `scratch`/`name`; its patch records.
std::vector<PatchRecord> rerunMatcher(const BPath& part, const BPath& scratch, const std::string& name,
                                      const std::string& workers, CellOwnership ownership) {
  const BPath out = scratch / name;
  fs::create_directories(out);
  std::ostringstream messages, errors;
  const int status = runMmvs({"-f", "options-1.txt", "-i", (part.parent_path() / "image_list_msfm.txt").string(), "-c",
                              (part / "cameras.out").string(), "-s", part.string(), "-o", out.string(), "-u", workers,
                              "-pa"},
                             messages, errors, nullptr, ownership);
  EXPECT_EQ(status, 0) << errors.str();
  std::vector<PatchRecord> records;
  std::string error;
  EXPECT_TRUE(readPatchRecords((out / "options-1.patch").string(), records, error)) << error;
  return records;
}

// The step's part at the matcher's own density: at least 90 % of the cells
// (csize x csize working-level pixels) of the references that two photos see
// maxAngle apart hold a point, 95 % of the points lie within 0.5 % of their
// distance to the reference camera from the terrain, no two points are
// closer than a fifth of a cell's ground size; the step's file is the one
// one and four workers write; more points than the former rule gave (a
// reference left every cell an earlier depth map agreed with, written there
// or not).
void expectMatcherFillsTheReferenceCells(const SyntheticFlight& flight, const Batch& batch, const BPath& project,
                                         const BPath& scratch) {
  const BPath part = project / "mvs" / "DensePointCloud" / "mmvs_0001";
  MmvsOptions options;
  std::string error;
  ASSERT_TRUE(readMvsOptions((part / "options-1.txt").string(), options, error)) << error;
  Eigen::Vector3d offset;
  ASSERT_TRUE(readOffsetFile(part / "offset.txt", offset.x(), offset.y(), offset.z()));

  const std::vector<PatchRecord> one = rerunMatcher(part, scratch, "one", "1", CellOwnership::writtenPoints);
  const std::vector<PatchRecord> points = rerunMatcher(part, scratch, "four", "4", CellOwnership::writtenPoints);
  const std::vector<PatchRecord> former = rerunMatcher(part, scratch, "former", "4", CellOwnership::earlierDepthMaps);
  ASSERT_FALSE(points.empty());
  EXPECT_TRUE(readFileText(scratch / "one" / "options-1.patch") == readFileText(scratch / "four" / "options-1.patch"));
  EXPECT_TRUE(readFileText(scratch / "one" / "options-1.ply") == readFileText(scratch / "four" / "options-1.ply"));
  EXPECT_TRUE(readFileText(part / "options-1.ply") == readFileText(scratch / "four" / "options-1.ply"));

  const TrueFromEstimated toTruth = fitEstimatedOntoTrueCentres(flight, *batch.scene);
  const std::vector<TruePhoto> photos = flightTruePhotos(flight, options.level);
  std::vector<Eigen::Vector3d> world;
  std::vector<int> referenceOfPoint;
  size_t within = 0;
  for (const PatchRecord& point : points) {
    ASSERT_FALSE(point.visible.empty());
    const Eigen::Vector3d p = toTruth(point.position + offset + batch.scene->offset());
    const size_t reference = size_t(point.visible[0]);
    ASSERT_LT(reference, photos.size());
    const double range = (p - photos[reference].centre).norm();
    if (std::abs(p.z() - flight.terrainHeight(p.x(), p.y())) <= 0.005 * range) ++within;
    world.push_back(p);
    referenceOfPoint.push_back(int(reference));
  }
  const ReferenceCellCoverage cells =
      measureReferenceCells(photos, options.timages, world, options.csize, options.minImageNum, options.maxAngleDeg);
  // The matcher merges a point into an earlier one closer than a quarter of
  // a cell at the reference's depth in the estimated scene; here the
  // distance is taken in the true frame at each point's own reference
  // depth, and merged points move to their weighted mean: a fifth of a cell
  // is what the merge holds to with a margin (the closest pair lies near a
  // quarter).
  const double closeShare = 0.2;
  const PointSpacing spacing = measurePointSpacing(photos, world, referenceOfPoint, options.csize, closeShare);
  const double withinShare = double(within) / double(points.size());
  std::cout << "[ flight   ] matcher at level " << options.level << ": " << points.size() << " points (the former rule "
            << former.size() << ", " << double(points.size()) / double(std::max<size_t>(1, former.size()))
            << " times); " << cells.heldCells << " of " << cells.seenCells << " reference cells hold a point ("
            << 100 * cells.share() << " %); " << 100 * withinShare << " % within 0.5 % of the distance; "
            << spacing.closePairs << " pairs closer than a fifth of a cell (closest " << spacing.smallestRatio
            << " cells)\n";
  ::testing::Test::RecordProperty("referenceCellsHeldShare", std::to_string(cells.share()));
  ::testing::Test::RecordProperty("pointsOverFormerRule",
                                  std::to_string(double(points.size()) / double(std::max<size_t>(1, former.size()))));
  EXPECT_GE(cells.share(), 0.9);
  EXPECT_GE(withinShare, 0.95);
  EXPECT_EQ(spacing.closePairs, 0u);
  EXPECT_GT(points.size(), former.size());
}

// The chain through the dense step with the real matcher: the dense file
// reads back with the layer's points, which lie on the true terrain and
// cover the ground that three or more photos see, and the matcher fills
// the cells of its references.
TEST_F(FlightDense, DenseCloudLiesOnTheTerrainAndCoversTheGround) {
  const SyntheticFlight& flight = sharedFlight();
  HeadlessProject runner(2);
  runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
  std::string error;
  ASSERT_TRUE(runner.open(project, error)) << error;
  std::vector<StepRun> runs;
  const bool ok = runner.runChain(&runs, chainStepIndex("Dense point cloud"));
  for (const StepRun& run : runs)
    std::cout << "[ flight   ] " << run.name << ": " << run.cost.wallSeconds << " s; " << run.figures << "\n";
  ASSERT_TRUE(ok) << readFileText(runner.logFile());
  ASSERT_EQ(runs.back().name, "Dense point cloud");
  const Batch& batch = runner.batch();
  ASSERT_TRUE(batch.denseLayer);
  const osg::Vec3Array& vertices = *batch.denseLayer->getVertices();
  std::vector<Eigen::Vector3d> layerPoints;
  const Eigen::Vector3d worldOffset = globalOffsetOrZero();
  for (const osg::Vec3& v : vertices) layerPoints.push_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + worldOffset);
  expectDenseCloudOnTheTerrain(flight, *batch.scene, layerPoints);

  const BPath file = batch.getDensePointCloudFile();
  ASSERT_EQ(file.extension(), ".ply");
  const std::vector<Eigen::Vector3d> saved = readFlightDenseFile(file);
  ASSERT_EQ(saved.size(), layerPoints.size());
  double largestM = 0;
  for (size_t i = 0; i < saved.size(); ++i) largestM = std::max(largestM, (saved[i] - layerPoints[i]).norm());
  EXPECT_LT(largestM, 0.01);

  expectMatcherFillsTheReferenceCells(flight, batch, project, path("matcher"));
}

// The dense file of a project that the runner processed, against the bars.
void expectSavedDenseCloudOnTheTerrain(const BPath& project) {
  HeadlessProject runner(2);
  std::string error;
  ASSERT_TRUE(runner.open(project, error)) << error;
  const Batch& batch = runner.batch();
  ASSERT_TRUE(batch.scene && batch.scene->isSfmDone());
  expectDenseCloudOnTheTerrain(sharedFlight(), *batch.scene, readFlightDenseFile(batch.getDensePointCloudFile()));
}

bool undistortedPhotoReadsBack(const BPath& file) {
  const cv::Mat image = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
  const SyntheticFlightOptions& options = sharedFlight().options();
  return image.cols == options.widthPx && image.rows == options.heightPx;
}

// Killed after six undistorted photos (the group's mask comes first), the
// rerun keeps them, undistorts the others and goes on through the dense step.
// The mask is made again with the maps, the same bytes.
TEST_F(FlightDense, UndistortionResumesAfterTheRunnerWasKilled) {
  const StepFiles undistortion{"undistorted", ".png", {"UndistortionDone.txt", "UndistortionMadeFrom.txt"},
                               "UndistortionDone.txt", 19,
                               undistortedPhotoReadsBack, "Dense point cloud", {"mask0.png"}};
  const std::map<std::string, FileState> before = killAndResume(project, path(""), undistortion, 7);
  EXPECT_TRUE(before.count("mask0.png"));
  const std::string rerunLog = readFileText(path("rerun.txt"));
  for (const auto& [name, state] : before) {
    if (name == "mask0.png") continue;
    const std::string skipped = "INFO - Skipping: \"" + (project / "undistorted" / name).string() + "\"";
    EXPECT_NE(rerunLog.find(skipped), std::string::npos) << name;
  }
  expectSavedDenseCloudOnTheTerrain(project);
}

// The running processes whose command line holds `text`.
size_t processesNaming(const std::string& text) {
  size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), last; !ec && it != last; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = readFileText(it->path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Killed with its matcher (the whole process group) while the matcher runs
// on the part and before it wrote its result (the runner watches for that
// state, however fast the matcher is): nothing writes on afterwards; the
// rerun releases the dead claim, matches the part again and meets the bars.
TEST_F(FlightDense, DensePointCloudResumesAfterTheRunnerWasKilledWithItsMatcher) {
  const BPath part = project / "mvs" / "DensePointCloud" / "mmvs_0001";
  const int killed = runRunner(
      project, {"--kill-when-running", "mmvs", "mvs/DensePointCloud/mmvs_0001", "options-1.ply"},
      path("killed.txt"), "Dense point cloud");
  ASSERT_EQ(killed, 128 + 9) << readFileText(path("killed.txt"));  // SIGKILL
  const std::string killedLog = readFileText(path("killed.txt"));
  ASSERT_NE(killedLog.find("mmvs -f options-1.txt"), std::string::npos) << killedLog;
  ASSERT_NE(killedLog.find("project_runner: killing while mmvs"), std::string::npos) << killedLog;
  ASSERT_TRUE(fs::exists(part / "Started.txt"));
  // No matcher on the part outlived the runner (killed processes no longer
  // show their command line), and none writes on.
  EXPECT_EQ(processesNaming(part.string()), 0u);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(part / "options-1.ply"));
  EXPECT_FALSE(fs::exists(part / "Done.txt"));
  const BPath undistorted = project / "undistorted";
  const std::map<std::string, FileState> photos =
      finalFiles(undistorted, ".png", {"UndistortionDone.txt", "UndistortionMadeFrom.txt"});
  EXPECT_EQ(photos.size(), 19u);

  ASSERT_EQ(runRunner(project, {}, path("rerun.txt"), "Dense point cloud"), 0) << readFileText(path("rerun.txt"));
  const std::string rerunLog = readFileText(path("rerun.txt"));
  EXPECT_NE(rerunLog.find("Releasing"), std::string::npos) << rerunLog;
  EXPECT_TRUE(fs::exists(part / "Done.txt"));
  // The step's line tells the matcher it waited for beside its own peak,
  // and the last line the run's helpers.
  EXPECT_TRUE(std::regex_search(rerunLog, std::regex(R"((^|\n)Dense point cloud: done, [^\n]*; helpers: [1-9][0-9]*, )")))
      << rerunLog;
  EXPECT_TRUE(std::regex_search(rerunLog, std::regex(R"(\nhelpers over the whole run: [1-9][0-9]*, )"))) << rerunLog;
  const std::map<std::string, FileState> after =
      finalFiles(undistorted, ".png", {"UndistortionDone.txt", "UndistortionMadeFrom.txt"});
  ASSERT_EQ(after.size(), photos.size());
  for (const auto& [name, state] : photos) {
    EXPECT_TRUE(after.at(name).bytes == state.bytes) << name;
    EXPECT_EQ(after.at(name).time, state.time) << name;
  }
  expectSavedDenseCloudOnTheTerrain(project);
}

// Killed with its matcher, then the dense cell size changed in the project
// file (4 to 8) and the runner run again: the killed run's work was made
// with a cell size of 4, whose cloud the resume gave as done. The resume
// starts that work again, saying so at WARN, and the cloud it saves is the
// one the matcher makes with a cell size of 8.
TEST_F(FlightDense, AResumeWithAChangedOptionStartsTheKilledRunsWorkAgain) {
  const BPath part = project / "mvs" / "DensePointCloud" / "mmvs_0001";
  const int killed = runRunner(
      project, {"--kill-when-running", "mmvs", "mvs/DensePointCloud/mmvs_0001", "options-1.ply"},
      path("killed.txt"), "Dense point cloud");
  ASSERT_EQ(killed, 128 + 9) << readFileText(path("killed.txt"));  // SIGKILL
  MmvsOptions options;
  std::string error;
  ASSERT_TRUE(readMvsOptions((part / "options-1.txt").string(), options, error)) << error;
  ASSERT_EQ(options.csize, 4);
  ASSERT_TRUE(fs::exists(part / "Started.txt"));
  ASSERT_TRUE(changeFlightProjectOptions(project, [](Configuration& c) { c.mvs.csize = 8; }, error)) << error;

  ASSERT_EQ(runRunner(project, {}, path("rerun.txt"), "Dense point cloud"), 0) << readFileText(path("rerun.txt"));
  const std::string rerunLog = readFileText(path("rerun.txt"));
  EXPECT_NE(rerunLog.find("WARN - The dense work folder \"" + (project / "mvs" / "DensePointCloud").string() +
                          "\" was made with other options than this run's (mvs.csize 4, now 8): starting it again"),
            std::string::npos)
      << rerunLog;
  EXPECT_EQ(rerunLog.find("ERROR - "), std::string::npos) << rerunLog;
  ASSERT_TRUE(readMvsOptions((part / "options-1.txt").string(), options, error)) << error;
  EXPECT_EQ(options.csize, 8);
  ASSERT_EQ(countMvsPartFolders(project / "mvs" / "DensePointCloud"), 1);

  // The matcher run here on the part as it now is writes the same cloud.
  rerunMatcher(part, path("matcher"), "again", "2", CellOwnership::writtenPoints);
  const std::string partCloud = readFileText(part / "options-1.ply");
  ASSERT_FALSE(partCloud.empty());
  EXPECT_TRUE(partCloud == readFileText(path("matcher") / "again" / "options-1.ply"));
  // And the step's line counts that cloud's points.
  const osg::ref_ptr<osg::Geode> geode = readDensePartPly(part / "options-1.ply", Eigen::Vector3d::Zero());
  ASSERT_TRUE(geode);
  const size_t points = geode->getDrawable(0)->asGeometry()->getVertexArray()->getNumElements();
  EXPECT_TRUE(std::regex_search(
      rerunLog, std::regex("(^|\n)Dense point cloud: done, [^\n]*; dense points: " + std::to_string(points) + "(;|\n)")))
      << rerunLog;
  EXPECT_EQ(readFlightDenseFile(project / "PointCloudsAndMeshes" / "DensePointCloud.ply").size(), points);
}

// Lines of `log` that hold `text`.
size_t linesHolding(const std::string& log, const std::string& text) {
  size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

// The runner over a finished dense cloud after the scene was translated
// (Translate scene by 2, 0, 1 m) and saved: the undistortion keeps its photos
// (the intrinsics are the same), the dense step makes the cloud again with
// one WARN naming it and what changed, and the cloud is byte for byte the
// one a run from scratch makes on the translated scene.
TEST_F(FlightDense, ARunnerResumeOverACloudOfAnEarlierSceneMakesItAgain) {
  ASSERT_EQ(runRunner(project, {}, path("first.txt"), "Dense point cloud"), 0) << readFileText(path("first.txt"));
  const BPath cloud = project / "PointCloudsAndMeshes" / "DensePointCloud.ply";
  const std::string before = readFileText(cloud);
  ASSERT_FALSE(before.empty());
  {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    Transform translation;
    translation.translation = {2, 0, 1};
    runner.batch().applyTransform(translation);
    ASSERT_TRUE(runner.batch().saveScene());
    EXPECT_FALSE(runner.batch().densePointCloudChanges().empty());
    EXPECT_EQ(runner.batch().getDenseStage(), 3);
  }

  ASSERT_EQ(runRunner(project, {}, path("rerun.txt"), "Dense point cloud"), 0) << readFileText(path("rerun.txt"));
  const std::string rerunLog = readFileText(path("rerun.txt"));
  const std::string told = "WARN - The dense point cloud " + quotedPathForLog(cloud) + " was made from other cameras";
  EXPECT_EQ(linesHolding(rerunLog, told), 1u) << rerunLog;
  EXPECT_EQ(linesHolding(rerunLog, "WARN - The dense work folder"), 0u) << rerunLog;  // told with the cloud
  EXPECT_EQ(linesHolding(rerunLog, "WARN - The undistorted photos"), 0u) << rerunLog;
  EXPECT_EQ(rerunLog.find("ERROR - "), std::string::npos) << rerunLog;
  const std::string remade = readFileText(cloud);
  EXPECT_TRUE(remade != before);

  // From scratch on the translated scene.
  fs::remove_all(project / "mvs");
  fs::remove(cloud);
  fs::remove(densePointCloudRecordFile(cloud));
  ASSERT_EQ(runRunner(project, {}, path("scratch.txt"), "Dense point cloud"), 0)
      << readFileText(path("scratch.txt"));
  EXPECT_TRUE(readFileText(cloud) == remade) << "the cloud made again differs from one made from scratch";
  expectSavedDenseCloudOnTheTerrain(project);
}

// The dense step whose matcher reconstructs no point (a point must be seen in
// every photo of the flight): the runner's chain stops at it with an
// ERROR saying why, no dense file is written or recorded and no part is left
// that a later run takes as done; with the value mended, the next run matches
// again and completes.
TEST_F(FlightDense, ADenseRunThatMakesNoPointFailsAndTheMendedRunCompletes) {
  const size_t denseStep = chainStepIndex("Dense point cloud");
  {
    HeadlessProject runner(2);
    runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    runner.batch().options.mvs.minNumImages = sharedFlight().photoCount();
    std::vector<StepRun> runs;
    EXPECT_FALSE(runner.runChain(&runs, chainStepIndex("Grid and mesh")));
    ASSERT_EQ(runs.size(), denseStep + 1);
    EXPECT_FALSE(runs.back().ok);
    EXPECT_EQ(runs.back().figures, "dense points: 0");
    const std::string log = readFileText(runner.logFile());
    EXPECT_NE(log.find("ERROR - The dense matcher reconstructed no point in \"" +
                       (project / "mvs" / "DensePointCloud").string() + "\" (1 part); nothing saved. Check the "
                       "dense options (minNumImages " + std::to_string(sharedFlight().photoCount())),
              std::string::npos)
        << log;
    const Batch& batch = runner.batch();
    EXPECT_FALSE(fs::exists(project / "mvs" / "DensePointCloud"));
    EXPECT_FALSE(batch.densePointCloudFileExists());
    EXPECT_FALSE(batch.denseLayer);
    EXPECT_FALSE(fs::exists(project / "PointCloudsAndMeshes"));
  }
  HeadlessProject runner(2);
  runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
  std::string error;
  ASSERT_TRUE(runner.open(project, error)) << error;
  runner.batch().options.mvs.minNumImages = 2;  // mended
  std::vector<StepRun> runs;
  ASSERT_TRUE(runner.runChain(&runs, denseStep)) << readFileText(runner.logFile());
  EXPECT_TRUE(runner.batch().densePointCloudFileExists());
  expectSavedDenseCloudOnTheTerrain(project);
}

// Switched on by the chain itself: these run once it has the grid and mesh
// step, with the real dense matcher before it (and the flight's known lens,
// as the dense tests).
class FlightGridMesh : public FlightDense {
 protected:
  void SetUp() override {
    if (!chainHasStep("Grid and mesh")) GTEST_SKIP() << "the chain has no grid and mesh step yet";
    FlightDense::SetUp();
  }
};

const double meshHeightBarM = 0.5;  // RMS over the ground three or more photos see

// The final mesh against the true terrain after the similarity fit of the
// estimated centres onto the true ones, over the ground that three or more
// photos see; printed and recorded.
SurfaceHeightError finalMeshHeightError(const SyntheticFlight& flight, const Batch& batch, const std::string& figures,
                                        size_t* seenCells) {
  const FlightGroundCoverage ground(flight, 1.0, 3);
  const SurfaceHeightError error = surfaceHeightError(flight, fitEstimatedOntoTrueCentres(flight, *batch.scene),
                                                      ground, *batch.mFinalMeshLayer, globalOffsetOrZero());
  *seenCells = ground.seenCells();
  ::testing::Test::RecordProperty("finalMeshHeightRmsM", std::to_string(error.rmsM));
  ::testing::Test::RecordProperty("finalMeshHeightMeanM", std::to_string(error.meanM));
  std::cout << "[ flight   ] " << figures << "; final mesh over the ground seen by three photos: " << error.vertices
            << " vertices (of " << ground.seenCells() << " cells of 1 m), height error RMS " << error.rmsM
            << " m, mean " << error.meanM << " m, largest " << error.maxAbsM << " m\n";
  return error;
}

// The final mesh within the bar, covering at least half of that ground.
void expectFinalMeshOnTheTerrain(const SyntheticFlight& flight, const Batch& batch, const std::string& figures) {
  SCOPED_TRACE(figures);
  ASSERT_TRUE(batch.mFinalMeshLayer);
  ASSERT_TRUE(batch.mFinalMeshLayer->hasTriangles());
  size_t seenCells = 0;
  const SurfaceHeightError error = finalMeshHeightError(flight, batch, figures, &seenCells);
  EXPECT_GE(error.vertices, seenCells / 2);
  EXPECT_LT(error.rmsM, meshHeightBarM);
}

// Runs the chain to its grid and mesh step in-process; false when a step failed.
bool runThroughGridMesh(HeadlessProject& runner, std::vector<StepRun>& runs) {
  runner.setBinFolder(PELIMBRA_MMVS_FOLDER);
  const bool ok = runner.runChain(&runs, chainStepIndex("Grid and mesh"));
  for (const StepRun& run : runs)
    std::cout << "[ flight   ] " << run.name << ": " << (run.ok ? "" : "FAILED, ") << run.cost.wallSeconds << " s; "
              << run.figures << "\n";
  return ok;
}

// The files of the point-clouds-and-meshes folder, without what a killed
// writer left under a temporary name and the records of what the results
// were made from.
std::set<std::string> resultFileNames(const BPath& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && !isTemporaryFileName(entry.path().filename().string()) &&
        !isMadeFromFile(entry.path()))
      names.insert(entry.path().filename().string());
  return names;
}

// The project reopened as the controller opens it: the scene read and saved
// again byte-identical, one placeholder per result file, and the final mesh
// loaded on demand into its placeholder's place; then `checkMesh` on the
// reopened batch.
void expectProjectReopens(const BPath& project, const std::function<void(const Batch&)>& checkMesh) {
  HeadlessProject reopened(2);
  std::string error;
  ASSERT_TRUE(reopened.open(project, error)) << error;
  Batch& batch = reopened.batch();
  const std::string sceneBytes = readFileText(batch.getSceneFile());
  ASSERT_TRUE(batch.saveScene());
  EXPECT_TRUE(readFileText(batch.getSceneFile()) == sceneBytes) << "the scene saved again differs";

  const BPath folder = batch.getPointCloudsAndMeshesFolder();
  std::set<std::string> placeholders;
  for (const std::shared_ptr<Layer>& layer : reopened.layers())
    if (dynamic_cast<const LayerUnloaded*>(layer.get())) {
      EXPECT_EQ(layer->getFilename().parent_path(), folder);
      placeholders.insert(layer->getFilename().filename().string());
    }
  EXPECT_EQ(placeholders, resultFileNames(folder));
  EXPECT_EQ(placeholders.count("FinalMesh.ply"), 1u);

  ASSERT_FALSE(batch.mFinalMeshLayer);
  ASSERT_TRUE(batch.ensureMeshIsLoaded());
  ASSERT_TRUE(batch.mFinalMeshLayer);
  ASSERT_TRUE(batch.mFinalMeshLayer->hasTriangles());
  const std::vector<std::shared_ptr<Layer>>& layers = reopened.layers();
  EXPECT_NE(std::find(layers.begin(), layers.end(), batch.mFinalMeshLayer), layers.end());
  checkMesh(batch);
}

TEST_F(FlightGridMesh, FinalMeshLiesOnTheTerrainAndTheProjectReopens) {
  const SyntheticFlight& flight = sharedFlight();
  std::vector<StepRun> runs;
  {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    ASSERT_TRUE(runThroughGridMesh(runner, runs)) << readFileText(runner.logFile());
    ASSERT_EQ(runs.back().name, "Grid and mesh");
    const Batch& batch = runner.batch();
    EXPECT_EQ(batch.options.output.gridCellSize, 1.0);
    for (const BPath& file : {batch.getGridPointCloudFile(), batch.getTriangulatedGridFile(), batch.getGridMeshFile(),
                              batch.getFinalMeshFile()})
      EXPECT_TRUE(fs::exists(file)) << file;
    expectFinalMeshOnTheTerrain(flight, batch, runs.back().figures);
  }
  expectProjectReopens(project, [&](const Batch& batch) { expectFinalMeshOnTheTerrain(flight, batch, "reopened"); });
}

// Kills the runner once the triangulated grid "Mesh.ply" and its record
// are written (at the first line of the grid mesh that follows them), then
// starts it again: the rerun reads the grid file and "Mesh.ply" (bytes and
// times unchanged, no new triangulation) and finishes the final mesh.
void killAndResumeOnceTheGridIsTriangulated(const BPath& project, const BPath& scratch) {
  const BPath killedOutput = scratch / "killed.txt", rerunOutput = scratch / "rerun.txt";
  ASSERT_EQ(runRunner(project, {"--kill-after-line", "trianglesToHeightGrid, Tris: "}, killedOutput, "Grid and mesh"),
            128 + 9)
      << readFileText(killedOutput);  // SIGKILL

  const BPath folder = project / "PointCloudsAndMeshes";
  const BPath gridFile = folder / "GridPointCloud.ply", triangulatedFile = folder / "Mesh.ply";
  ASSERT_TRUE(fs::exists(gridFile));
  ASSERT_TRUE(fs::exists(triangulatedFile));
  EXPECT_FALSE(fs::exists(folder / "FinalMesh.ply"));
  const FileState grid{readFileText(gridFile), fs::last_write_time(gridFile)};
  const FileState triangulated{readFileText(triangulatedFile), fs::last_write_time(triangulatedFile)};
  EXPECT_EQ(countOccurrences(readFileText(killedOutput), "Cleaning boundry triangles"), 1u);

  ASSERT_EQ(runRunner(project, {}, rerunOutput, "Grid and mesh"), 0) << readFileText(rerunOutput);
  EXPECT_EQ(countOccurrences(readFileText(rerunOutput), "Cleaning boundry triangles"), 0u);  // read, not made
  EXPECT_TRUE(readFileText(gridFile) == grid.bytes);
  EXPECT_EQ(fs::last_write_time(gridFile), grid.time);
  EXPECT_TRUE(readFileText(triangulatedFile) == triangulated.bytes);
  EXPECT_EQ(fs::last_write_time(triangulatedFile), triangulated.time);
  EXPECT_TRUE(fs::exists(folder / "FinalMesh.ply"));
}

TEST_F(FlightGridMesh, ResumesAfterTheRunnerWasKilledOnceTheGridIsTriangulated) {
  const SyntheticFlight& flight = sharedFlight();
  killAndResumeOnceTheGridIsTriangulated(project, path(""));
  if (HasFatalFailure()) return;
  expectProjectReopens(project, [&](const Batch& batch) { expectFinalMeshOnTheTerrain(flight, batch, "resumed"); });
}

// The runner killed with its matcher during a dense run started under a new
// name: the dense dialog saved the project before the run (the helpers on
// other machines find the run's work folder by it), and nothing under the
// new name was written. Opened again, the project shows the dense cloud, grid
// and mesh it has, at the dense stage, and its log says that the run is
// unfinished and how to resume it; the runner's dense step resumes the run,
// whose file then is the project's.
TEST_F(FlightGridMesh, AKilledDenseRunUnderANewNameIsToldOnReopeningAndResumes) {
  {
    HeadlessProject runner(2);
    std::string error;
    ASSERT_TRUE(runner.open(project, error)) << error;
    std::vector<StepRun> runs;
    ASSERT_TRUE(runThroughGridMesh(runner, runs)) << readFileText(runner.logFile());
    runner.prompts().answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
      request.answer.layerName = "Dense2";
      return true;
    });
    ASSERT_TRUE(runner.batch().doDensePointCloudDialog());
  }
  const BPath part = project / "mvs" / "Dense2" / "mmvs_0001";
  const int killed = runRunner(project, {"--kill-when-running", "mmvs", "mvs/Dense2/mmvs_0001", "options-1.ply"},
                               path("killed.txt"), "Dense point cloud");
  ASSERT_EQ(killed, 128 + 9) << readFileText(path("killed.txt"));  // SIGKILL
  ASSERT_TRUE(fs::exists(part / "Started.txt"));
  const BPath folder = project / "PointCloudsAndMeshes";
  ASSERT_FALSE(fs::exists(folder / "Dense2.ply"));
  ASSERT_FALSE(fs::exists(folder / "Dense2.patch"));

  {
    HeadlessProject reopened(2);
    reopened.setBinFolder(PELIMBRA_MMVS_FOLDER);
    std::string error;
    ASSERT_TRUE(reopened.open(project, error)) << error;
    Batch& batch = reopened.batch();
    EXPECT_EQ(batch.getDensePointCloudFile(), folder / "DensePointCloud.ply");
    EXPECT_TRUE(batch.densePointCloudFileExists());
    EXPECT_TRUE(batch.gridPointCloudFileExists());
    EXPECT_TRUE(batch.finalMeshFileExists());
    EXPECT_EQ(batch.getDenseStage(), 4);
    std::set<std::string> placeholders;
    for (const std::shared_ptr<Layer>& layer : reopened.layers())
      if (dynamic_cast<const LayerUnloaded*>(layer.get()) && !batch.getLayerFileTag(layer->getFilename()).isEmpty())
        placeholders.insert(layer->getFilename().filename().string());
    EXPECT_EQ(placeholders, (std::set<std::string>{"DensePointCloud.ply", "GridPointCloud.ply", "FinalMesh.ply"}));
    const std::string log = readFileText(reopened.logFile());
    EXPECT_NE(log.find("WARN - A dense point cloud run is unfinished: \"Dense2\" (work folder \"" +
                       (project / "mvs" / "Dense2").string() + "\") did not finish; the project shows its dense "
                       "point cloud \"" + (folder / "DensePointCloud.ply").string() + "\" meanwhile. To resume "
                       "it, generate the dense point cloud again under the name \"Dense2\""),
              std::string::npos)
        << log;

    std::vector<StepRun> runs;
    ASSERT_TRUE(reopened.runChain(&runs, chainStepIndex("Dense point cloud"))) << readFileText(reopened.logFile());
    EXPECT_NE(readFileText(reopened.logFile()).find("Releasing the claim of ended process"), std::string::npos);
    EXPECT_EQ(batch.getDensePointCloudFile(), folder / "Dense2.ply");
    EXPECT_TRUE(batch.densePointCloudFileExists());
    EXPECT_FALSE(batch.unfinishedDenseRun());
  }
  HeadlessProject reopened(2);
  std::string error;
  ASSERT_TRUE(reopened.open(project, error)) << error;
  EXPECT_EQ(reopened.batch().getDensePointCloudFile(), folder / "Dense2.ply");
  EXPECT_EQ(readFileText(reopened.logFile()).find("run is unfinished"), std::string::npos);
}

}  // namespace
