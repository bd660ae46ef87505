// The processing chain on the synthetic flight's photos, as far as it is
// built: detection (and the bar matching will have to meet), and resuming
// after the runner was killed in the middle of a step.

#include "batch/Batch.h"
#include "batch/testing/FlightMatchCheck.h"
#include "batch/testing/ProjectRunner.h"
#include "batch/testing/SharedFlight.h"
#include "core/CommandRunner.h"
#include "core/testing/TempFolderTest.h"
#include "features/FeatureFile.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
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
  ASSERT_TRUE(runner.runChain(&runs));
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

struct FileState {
  std::string bytes;
  fs::file_time_type time;
};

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

// Runs the runner as a child process; its output (the echoed log) goes to `output`.
int runRunner(const BPath& project, const std::vector<std::string>& extra, const BPath& output) {
  std::vector<std::string> command = {PELIMBRA_PROJECT_RUNNER, project.string(), "--threads", "2", "--echo"};
  command.insert(command.end(), extra.begin(), extra.end());
  CommandRedirection redirection;
  redirection.standardOutput = output;
  return runCommand(command, redirection);
}

TEST_F(FlightEndToEnd, DetectionResumesAfterTheRunnerWasKilled) {
  const BPath features = project / "features";
  const int killed = runRunner(project, {"--kill-when", "features", ".MivuFeatures", "6"}, path("killed.txt"));
  ASSERT_EQ(killed, 128 + 9) << readFileText(path("killed.txt"));  // SIGKILL
  EXPECT_FALSE(fs::exists(features / "FeaturesDone.txt"));
  const std::map<std::string, FileState> before = finalFiles(features, ".MivuFeatures", {"FeaturesDone.txt"});
  ASSERT_GE(before.size(), 6u);
  ASSERT_LT(before.size(), 18u);
  for (const auto& [name, state] : before) {
    bool ok = false;
    EXPECT_FALSE(loadFeatureFile(features / name, &ok)->empty()) << name;
    EXPECT_TRUE(ok) << name;
  }

  ASSERT_EQ(runRunner(project, {}, path("rerun.txt")), 0) << readFileText(path("rerun.txt"));
  EXPECT_TRUE(fs::exists(features / "FeaturesDone.txt"));
  const std::map<std::string, FileState> after = finalFiles(features, ".MivuFeatures", {"FeaturesDone.txt"});
  EXPECT_EQ(after.size(), 18u);
  const std::string rerunLog = readFileText(path("rerun.txt"));
  for (const auto& [name, state] : before) {
    SCOPED_TRACE(name);
    ASSERT_EQ(after.count(name), 1u);
    EXPECT_TRUE(after.at(name).bytes == state.bytes);
    EXPECT_EQ(after.at(name).time, state.time);
    const std::string loaded = "INFO - Loading feature cache file: \"" + (features / name).string() + "\"";
    EXPECT_NE(rerunLog.find(loaded), std::string::npos);
  }
  size_t detected = 0;
  for (size_t at = 0; (at = rerunLog.find("Calculating feature points for image: ", at)) != std::string::npos; ++at)
    ++detected;
  EXPECT_EQ(detected, 18 - before.size());
  for (const auto& [name, state] : after) {
    bool ok = false;
    EXPECT_FALSE(loadFeatureFile(features / name, &ok)->empty()) << name;
    EXPECT_TRUE(ok) << name;
  }
}

}  // namespace
