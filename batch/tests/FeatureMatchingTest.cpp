/*
 * Tests the batch's feature matching step through three kinds of test: a rule test of scale
 * selection, a table of step cases, and a pipeline test that runs detection and then matching on
 * images written to disk. Each step case gets a fresh MatchingProject: its arrange function
 * prepares the batch, doFeatureMatching runs while a LogCapture records the log, and its check
 * function then inspects the batch, the log and the files. The synthetic survey is built once and
 * shared by every case, so feature lists are always copied before they are changed. Cases that
 * need a finished earlier run call matchThenReopen, which records the table, the summary text and
 * the file times so that checks can tell files that were read from files that were written again.
 */
#include "batch/FeatureMatching.h"

#include "FakeBatchHost.h"
#include "batch/Batch.h"
#include "batch/FeatureDetection.h"
#include "core/LogPath.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/FullDisk.h"
#include "core/testing/HeldWorkers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/AnnFeatureMatcher.h"
#include "features/FeatureFile.h"
#include "features/FeatureMatcher.h"
#include "features/FeatureSummary.h"
#include "features/PhotoFeatures.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <QTemporaryDir>
#include <QRegularExpression>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each feature's x is set to its position and its descriptor is filled with that position, so a
// kept copy shows where it came from. With bounds 1 and 25, only positions 1, 2 and 3 (scales 1.0,
// 3.0 and 25.0) are expected: both bounds are inclusive, and values just outside them, NaN of
// either sign and infinity are all dropped.
TEST(FeatureMatchingRules, ScaleSelectionKeepsBothBoundsAndDropsNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { float scale; bool kept; };
  const Case cases[] = {{0.999f, false}, {1.0f, true}, {3.0f, true}, {25.0f, true},
                        {25.001f, false}, {nan, false}, {-nan, false}, {std::numeric_limits<float>::infinity(), false}};
  ImageFeatures all;
  std::vector<size_t> expected;
  for (const Case& c : cases) {
    ImageFeature feature;
    feature.scale = c.scale;
    feature.x = double(all.size());
    feature.descriptor.assign(4, uint8_t(all.size()));
    if (c.kept) expected.push_back(all.size());
    all.push_back(feature);
  }
  // The stray 99 shows that selectFeaturesByScale replaces the index list rather than appending to
  // it, so the list must end up exactly {1, 2, 3}.
  std::vector<size_t> indices = {99};  // replaced
  const ImageFeaturesPtr kept = selectFeaturesByScale(all, 1.0f, 25.0f, indices);
  ASSERT_TRUE(kept);
  EXPECT_EQ(indices, expected);
  ASSERT_EQ(kept->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*kept)[i].x, double(expected[i]));
    EXPECT_EQ((*kept)[i].descriptor, all[expected[i]].descriptor);  // copied with the descriptor
  }
}

// Three photos along a strip over known ground: their features, with byte
// descriptors made per ground point (jittered per photo), so that matching
// finds true partners, and the scene with its tie points and GPS priors.
const SyntheticScene& survey() {
  // A function-local static is built once, on the first call, and every case reads the same scene
  // afterwards, so nothing may change it in place.
  static const SyntheticScene scene = [] {
    SyntheticSceneOptions options = smallSceneOptions(3);
    options.groundPointsPerPhoto = 150;
    options.noisePx = 0.5;
    options.distractorShare = 0.1;
    return makeSyntheticScene(options);
  }();
  return scene;
}

// Fresh lists (the step empties their descriptors) for the survey's photos.
std::vector<ImageFeaturesPtr> featuresWithDescriptors() {
  const SyntheticScene& s = survey();
  // The fixed seed gives the same descriptors and jitter on every call. That is why the caches
  // written by writeFeatureCaches match the lists of the first run, and why rematching a damaged
  // row reproduces the first run's table.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> jitter(-4, 4);
  auto randomDescriptor = [&] {
    std::vector<uint8_t> d(128);
    for (uint8_t& b : d) b = uint8_t(byte(random));
    return d;
  };
  // Each ground point gets one random 128-byte descriptor. Each feature that sees that point gets
  // a copy with every byte moved by up to 4 and clamped (253 with +4 becomes 255), so true
  // partners lie close in descriptor space. Features with no ground point get fresh random bytes.
  std::vector<std::vector<uint8_t>> groundDescriptors(s.groundPoints.size());
  for (auto& d : groundDescriptors) d = randomDescriptor();
  std::vector<ImageFeaturesPtr> lists;
  for (size_t p = 0; p < s.features.size(); ++p) {
    // The survey's list is copied, because the step empties descriptors and the shared static must
    // stay whole for later cases.
    auto list = std::make_shared<ImageFeatures>(*s.features[p]);
    for (size_t i = 0; i < list->size(); ++i) {
      const size_t g = s.featureGroundPoints[p][i];
      if (g == invalidIndex) {
        (*list)[i].descriptor = randomDescriptor();
        continue;
      }
      std::vector<uint8_t> d = groundDescriptors[g];
      for (uint8_t& b : d) b = uint8_t(std::clamp(int(b) + jitter(random), 0, 255));
      (*list)[i].descriptor = std::move(d);
    }
    lists.push_back(list);
  }
  return lists;
}

// One project folder with the survey's photos, a controller and a host;
// reopen() stands for opening the project again (a new batch, nothing in
// memory).
struct MatchingProject {
  // dir is the first member, so the temporary folder already exists when this body runs, and it is
  // destroyed last, after the batch has gone.
  MatchingProject() {
    project = BPath(dir.path().toStdString()) / "proj";
    fs::create_directories(project);
    reopen();
  }
  void reopen() {
    // The old Batch is destroyed before the new one is built, so two batches never exist on the
    // same folder at once. The new batch takes a copy of the survey's true scene, including its
    // tie points and GPS priors.
    batch.reset();
    batch = std::make_unique<Batch>();
    batch->projectFolder = project;
    *batch->scene = survey().trueScene;
  }
  void giveFeatures() {
    // With featuresInMemory set, the step uses these lists instead of loading features from disk.
    batch->imageFeatures = featuresWithDescriptors();
    batch->featuresInMemory = true;
  }
  // A finished first run, then a reopened project.
  void matchThenReopen() {
    giveFeatures();
    // An ASSERT here returns only from this helper; the runner notices the fatal failure after
    // arrange and skips the run.
    ASSERT_TRUE(batch->doFeatureMatching());
    firstTable = table();
    firstSummary = readFileText(summary());
    summaryTime = fs::last_write_time(summary());
    // Row 1's write time, recorded together with the summary's, lets later checks tell a row that
    // was read from a row that was matched and written again.
    rowTime = fs::last_write_time(rowFile(1));
    reopen();
  }
  // The caches a detection of the survey's features leaves.
  void writeFeatureCaches() {
    const std::vector<ImageFeaturesPtr> lists = featuresWithDescriptors();
    for (size_t i = 0; i < lists.size(); ++i) {
      // The caches sit where detection would put them, at the cache path of each photo's key text
      // path, next to the FeaturesDone.txt marker. The damaged-file cases can then reload features
      // without the photos.
      const BPath key = featureKeyTextPath(batch->getFeaturesFolder(), batch->scene->cameras()[i].imagePath);
      fs::create_directories(key.parent_path());
      ASSERT_TRUE(saveFeatureFile(featureCachePath(key), *lists[i]));
    }
    std::ofstream(batch->getFeaturesFolder() / "FeaturesDone.txt");
  }
  // The matching finished as the first run's did, and a run on the project
  // opened again only reads it.
  void expectAFinishedMatchingThatTheNextRunReads() {
    EXPECT_TRUE(batch->matchingDone);
    EXPECT_EQ(table(), firstTable);
    EXPECT_EQ(readFileText(summary()), firstSummary);
    // The project is reopened once more, so this third run starts with nothing in memory and must
    // find everything it needs on disk.
    reopen();
    LogCapture next;
    ASSERT_TRUE(batch->doFeatureMatching());
    EXPECT_FALSE(next.containsPart("Matching again"));
    EXPECT_FALSE(next.containsPart("ERROR"));
    // If no "Building matching feature set" line appears, no row was matched again; every row was
    // read from its file.
    EXPECT_FALSE(next.containsPart("Building matching feature set"));
    EXPECT_EQ(table(), firstTable);
  }
  MatchTable table() const {
    MatchTable rows;
    // The table holds one entry per row, from 0 to getNumImages, so two equal tables mean an equal
    // matcher over every photo.
    for (size_t r = 0; r < batch->featureMatcher->getNumImages(); ++r)
      rows.push_back(batch->featureMatcher->getRowMatches(r));
    return rows;
  }
  BPath matches() const { return project / "matches"; }
  BPath summary() const { return matches() / "FeatureSummary.MivuSummary"; }
  // For example, row 1 is "matches/matchesFiltered_1.MivuMatches".
  BPath rowFile(size_t row) const { return matches() / ("matchesFiltered_" + std::to_string(row) + ".MivuMatches"); }
  // The log lines of calcMatchingInfo.
  QStringList matchingInfo() const {
    // The capture starts just before calcMatchingInfo, so only its lines are returned.
    LogCapture info;
    batch->calcMatchingInfo();
    return info.lines();
  }

  QTemporaryDir dir;
  FakeAppController controller{2};
  FakeBatchHost host;
  BPath project;
  std::unique_ptr<Batch> batch;
  MatchTable firstTable;
  std::shared_ptr<FeatureMatcher> firstMatcher;
  std::string firstSummary;
  fs::file_time_type summaryTime;
  fs::file_time_type rowTime;
  std::unique_ptr<HeldWorkers> held;  // the pool's workers in the cancel case; goes before the pool
};

// Only pairs with c greater than r are counted, so mirrored entries are ignored. In the cancelled
// case this count is 0 because no row was matched.
size_t upperHalfMatches(const FeatureMatcher& matcher) {
  size_t count = 0;
  for (size_t r = 0; r < matcher.getNumImages(); ++r)
    for (size_t c = r + 1; c < matcher.getNumImages(); ++c) count += matcher.getPairMatches(r, c).size();
  return count;
}

// The Part's cases of the matching step, each on a project of its own.
TEST(FeatureMatchingStep, Cases) {
  // expected is the step's return value. Each entry of lines must appear in the log as a whole
  // line. fullDisk runs the step on a disk that has almost no room left.
  struct Case {
    const char* name;
    std::function<void(MatchingProject&)> arrange;
    bool expected;
    std::vector<QString> lines;  // log lines expected exactly
    std::function<void(MatchingProject&, const LogCapture&)> check;
    bool fullDisk = false;
  };
  const Case cases[] = {
      {"matches, mirrors and writes the summary", [](MatchingProject& p) { p.giveFeatures(); }, true,
       {"INFO - Batch::doFeatureMatching - here1", "INFO - Do matches for 3", "INFO - Mirror results"},
       [](MatchingProject& p, const LogCapture& log) {
         Batch& b = *p.batch;
         EXPECT_TRUE(b.matchingDone);
         EXPECT_FALSE(b.featuresInMemory);
         EXPECT_TRUE(b.featureMatchingJobs.empty());
         EXPECT_EQ(p.host.sideBarStates, std::vector<int>{0});
         EXPECT_EQ(p.host.quittingChecks, 1);
         EXPECT_TRUE(log.containsPart("Duplicates = "));
         EXPECT_TRUE(fs::exists(p.summary()));
         for (size_t row = 0; row < 3; ++row) EXPECT_TRUE(fs::exists(p.rowFile(row))) << row;
         // Only filtered rows are written to disk; no matchesAll file is written.
         EXPECT_FALSE(fs::exists(p.matches() / "matchesAll_0.MivuMatches"));
         // The configured filters: distance, then rotation and fundamental.
         EXPECT_EQ(b.featureMatcher->preFilters().size(), 1u);
         EXPECT_EQ(b.featureMatcher->postFilters().size(), 2u);
         // After a finished step every descriptor in the full lists has been emptied.
         for (const ImageFeaturesPtr& list : b.imageFeatures)
           for (const ImageFeature& feature : *list) ASSERT_TRUE(feature.descriptor.empty());
         ASSERT_EQ(b.selectedFeatureIndices.size(), 3u);
         // Without fast mode every feature is selected, so the index list is as long as the
         // feature list and ends at its last index.
         EXPECT_EQ(b.selectedFeatureIndices[1].size(), b.imageFeatures[1]->size());
         EXPECT_EQ(b.selectedFeatureIndices[1].back(), b.imageFeatures[1]->size() - 1);

         // Both halves, mostly true partners.
         const SyntheticScene& s = survey();
         size_t matches = 0, correct = 0;
         for (size_t r = 0; r < 3; ++r) {
           for (size_t c = r + 1; c < 3; ++c) {
             EXPECT_GE(b.featureMatcher->getPairMatches(r, c).size(), 30u) << r << " " << c;
             // The lower half is filled too, which shows that the results were mirrored.
             EXPECT_FALSE(b.featureMatcher->getPairMatches(c, r).empty());
             for (const auto& [feature, match] : b.featureMatcher->getPairMatches(r, c)) {
               ++matches;
               if (s.isTrueMatch(r, feature, c, match.matched)) ++correct;
             }
           }
         }
         // At least 95 percent of the matches in the upper half must join features of the same
         // ground point.
         EXPECT_GE(double(correct), 0.95 * double(matches));

         const QStringList info = p.matchingInfo();
         ASSERT_EQ(info.size(), 6);  // "Raw matches", 3 rows, "Scene matches", the scene
         EXPECT_EQ(info[0], "INFO - Raw matches");
         EXPECT_EQ(info[4], "INFO - Scene matches");
         EXPECT_TRUE(info[5].startsWith("INFO - Min: "));
         EXPECT_FALSE(info[5].contains("nan"));
         // 3.40282e+38 is the largest float. Here it must not appear as the scene's Min, which it
         // would if no tie point found a row.
         EXPECT_FALSE(info[5].contains("3.40282e+38"));
       }},
      {"already done", [](MatchingProject& p) {
         p.giveFeatures();
         ASSERT_TRUE(p.batch->doFeatureMatching());
         p.firstTable = p.table();
         p.firstMatcher = p.batch->featureMatcher;
         // deleteCalls is reset after the first run, so the check counts only the second run,
         // which must delete nothing.
         p.controller.deleteCalls = 0;
       }, true, {},
       [](MatchingProject& p, const LogCapture& log) {
         EXPECT_TRUE(log.lines().isEmpty());
         // The same matcher object is kept: the step returns at once because matchingDone is set.
         EXPECT_EQ(p.batch->featureMatcher, p.firstMatcher);
         EXPECT_EQ(p.controller.deleteCalls, 0);
         EXPECT_EQ(p.table(), p.firstTable);
       }},
      {"refused while another step runs", [](MatchingProject& p) {
         p.giveFeatures();
         p.controller.holdBackgroundProcess(new BackgroundProcess);
       }, false, {"WARN - Another background process is alread running"},
       [](MatchingProject& p, const LogCapture&) {
         EXPECT_FALSE(p.batch->featureMatcher);
         EXPECT_TRUE(p.host.sideBarStates.empty());
         EXPECT_TRUE(p.batch->featuresInMemory);
         // The held process is deleted before the project goes out of scope.
         p.controller.deleteBackgroundProcess(true);
       }},
      {"no features leave an empty matcher", [](MatchingProject&) {}, false,
       {"INFO - Need to do feature detection first"},
       [](MatchingProject& p, const LogCapture&) {
         // The step fails, but it still leaves an empty matcher with 0 images, so calcMatchingInfo
         // has something to report on.
         ASSERT_TRUE(p.batch->featureMatcher);
         EXPECT_EQ(p.batch->featureMatcher->getNumImages(), 0u);
         EXPECT_EQ(p.controller.deleteCalls, 0);
         EXPECT_FALSE(fs::exists(p.matches()));
         EXPECT_EQ(p.host.sideBarStates, std::vector<int>{0});
         // No rows to report; the scene's tie points have no row to look in.
         const QStringList info = p.matchingInfo();
         ASSERT_EQ(info.size(), 3);
         EXPECT_EQ(info[0], "INFO - Raw matches");
         EXPECT_EQ(info[1], "INFO - Scene matches");
         // With no rows, Min and Max are never updated and keep their starting values, the largest
         // float and 0.
         EXPECT_TRUE(info[2].startsWith("INFO - Min: 3.40282e+38, Max: 0, Avg: ")) << info[2].toStdString();
       }},
      {"feature lists for other photos", [](MatchingProject& p) {
         p.giveFeatures();
         // Two lists for three cameras must be refused before any process is started, so
         // deleteCalls stays 0.
         p.batch->imageFeatures.pop_back();
       }, false, {"ERROR - The feature lists of 2 photos do not fit the 3 photos of the project; remove the matches "
                  "and detect the features again"},
       [](MatchingProject& p, const LogCapture&) { EXPECT_EQ(p.controller.deleteCalls, 0); }},
      {"pre-filters 0 and 5", [](MatchingProject& p) {
         p.giveFeatures();
         // The photos lie 15 m apart: 20 m lets neighbours be matched only.
         p.batch->options.matcher.preFilterTypes = {0, 5};
         p.batch->options.matcher.preFilterParams = {{20}, {1}};
       }, true,
       {"INFO - Creating navigation distance pre-filter with threshold 20", "WARN - Unrecognised filter type 5"},
       [](MatchingProject& p, const LogCapture&) {
         const FeatureMatcher& m = *p.batch->featureMatcher;
         EXPECT_EQ(m.preFilters().size(), 1u);
         EXPECT_FALSE(m.getPairMatches(0, 1).empty());
         EXPECT_FALSE(m.getPairMatches(1, 2).empty());
         EXPECT_TRUE(m.getPairMatches(0, 2).empty());
         EXPECT_TRUE(m.getPairMatches(2, 0).empty());
       }},
      {"fast mode keeps both scale bounds and drops NaN", [](MatchingProject& p) {
         p.giveFeatures();
         // Scales repeat every 6 features, so positions 1, 2 and 3 (2.0, 3.0 and 4.0) fall inside
         // the bounds of 2 and 4. For example, a list of 12 features keeps 6.
         const float scales[] = {1.99f, 2.0f, 3.0f, 4.0f, 4.01f, std::numeric_limits<float>::quiet_NaN()};
         for (const ImageFeaturesPtr& list : p.batch->imageFeatures)
           for (size_t i = 0; i < list->size(); ++i) (*list)[i].scale = scales[i % 6];
         p.batch->options.sfm.fast_mode = true;
         p.batch->options.features.minFeatureScale = 2.0f;
         p.batch->options.features.maxFeatureScale = 4.0f;
       }, true, {},
       [](MatchingProject& p, const LogCapture& log) {
         Batch& b = *p.batch;
         for (size_t photo = 0; photo < 3; ++photo) {
           const size_t total = b.imageFeatures[photo]->size();
           const std::vector<size_t>& selected = b.selectedFeatureIndices[photo];
           for (size_t index : selected) EXPECT_TRUE(index % 6 >= 1 && index % 6 <= 3) << index;
           size_t expected = 0;
           for (size_t i = 0; i < total; ++i) expected += (i % 6 >= 1 && i % 6 <= 3) ? 1 : 0;
           EXPECT_EQ(selected.size(), expected);
           EXPECT_TRUE(log.contains(QString("INFO - Using %1 of %2 features").arg(expected).arg(total)));
           ASSERT_EQ(b.scaleFilteredFeatures[photo]->size(), expected);
           // The scale-filtered copies keep their descriptors, while the full lists lose theirs.
           EXPECT_FALSE(b.scaleFilteredFeatures[photo]->front().descriptor.empty());  // the copies keep theirs
           EXPECT_TRUE(b.imageFeatures[photo]->front().descriptor.empty());
         }
         // The table speaks of the full lists: only selected features appear.
         ASSERT_FALSE(b.featureMatcher->getPairMatches(0, 1).empty());
         for (const auto& [feature, match] : b.featureMatcher->getPairMatches(0, 1)) {
           // Matched indices refer to the full lists, not to positions in the filtered copies, so
           // every index must still fall in positions 1 to 3 of its block of 6.
           EXPECT_TRUE(feature % 6 >= 1 && feature % 6 <= 3) << feature;
           EXPECT_TRUE(match.matched % 6 >= 1 && match.matched % 6 <= 3) << match.matched;
         }
       }},
      {"a photo without features has a row without matches", [](MatchingProject& p) {
         p.giveFeatures();
         // An empty list for photo 2 is still accepted; its row simply has no matches.
         p.batch->imageFeatures[2] = std::make_shared<ImageFeatures>();
       }, true, {},
       [](MatchingProject& p, const LogCapture&) {
         const QStringList info = p.matchingInfo();
         ASSERT_GE(info.size(), 4);
         EXPECT_FALSE(info[1].contains("nan"));
         // info[3] is row 2's line. With no matches, Min and Max keep their starting values and
         // the average prints as nan, while row 0's line shows no nan.
         EXPECT_TRUE(info[3].startsWith("INFO - Min: 3.40282e+38, Max: 0, Avg: ")) << info[3].toStdString();
         EXPECT_TRUE(info[3].endsWith("nan")) << info[3].toStdString();
       }},
      {"cancelled", [](MatchingProject& p) {
         p.giveFeatures();
         // Both workers are held until the process has been cancelled, so no
         // row is matched.
         p.held = std::make_unique<HeldWorkers>(p.controller.backgroundWorkerPool(), 2);
         p.controller.atNextWait = [&p](BackgroundProcess& process) {
           process.cancel();
           p.held->release();
         };
       }, false, {},
       [](MatchingProject& p, const LogCapture& log) {
         Batch& b = *p.batch;
         EXPECT_FALSE(b.matchingDone);
         EXPECT_TRUE(b.featuresInMemory);
         // Descriptors are emptied only after a finished match, so the cancelled run leaves them
         // in place.
         EXPECT_FALSE(b.imageFeatures[0]->front().descriptor.empty());
         EXPECT_FALSE(log.containsPart("Mirror results"));
         EXPECT_FALSE(fs::exists(p.summary()));
         EXPECT_EQ(b.featureMatchingJobs.size(), 3u);  // kept until the next run
         EXPECT_EQ(upperHalfMatches(*b.featureMatcher), 0u);
       }},
      {"a summary that cannot be written", [](MatchingProject& p) { p.giveFeatures(); }, false, {},
       [](MatchingProject& p, const LogCapture& log) {
         // FullDisk leaves room for the claim but none for the summary. The step then returns
         // false, although matchingDone is set because the table in memory is complete.
         EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Saving feature summary: " +
                                                         quotedPathForLog(p.summary()))));
         EXPECT_FALSE(fs::exists(p.summary()));
         EXPECT_TRUE(p.batch->matchingDone);  // the table in memory is complete
       },
       true},
      {"a reopened project reloads the summary and the rows", [](MatchingProject& p) { p.matchThenReopen(); }, true,
       {}, [](MatchingProject& p, const LogCapture& log) {
         // The reopened run must load the summary and every row, and must neither build feature
         // sets nor save the summary again.
         EXPECT_TRUE(log.containsPart("Load Feature Summary: "));
         EXPECT_FALSE(log.containsPart("Resizing image feature list"));  // an ordinary resume warns of nothing
         EXPECT_FALSE(log.containsPart("Building matching feature set"));
         EXPECT_FALSE(log.containsPart("Saving Feature Summary"));
         EXPECT_EQ(p.table(), p.firstTable);
         EXPECT_TRUE(p.batch->matchingDone);
         EXPECT_FALSE(p.batch->featuresInMemory);
         ASSERT_EQ(p.batch->imageFeatures.size(), 3u);
         EXPECT_EQ(p.batch->imageFeatures[0]->size(), survey().features[0]->size());
         // The summary is never rewritten; the rows are read, not made again.
         EXPECT_EQ(readFileText(p.summary()), p.firstSummary);
         EXPECT_EQ(fs::last_write_time(p.summary()), p.summaryTime);
         // An unchanged write time shows that the row was read, not written again.
         EXPECT_EQ(fs::last_write_time(p.rowFile(1)), p.rowTime);
       }},
      {"a finished matching where no claim can be made", [](MatchingProject& p) {
         p.matchThenReopen();
         // The claim's folder is a file: as in a project folder that may
         // not be written, no claim can be created there.
         fs::remove_all(p.batch->getDataFolder());
         // A file named like the data folder makes creating the claim fail. The run still succeeds
         // from the files on disk and logs nothing about the claim.
         std::ofstream(p.batch->getDataFolder()) << "not a folder";
       }, true, {}, [](MatchingProject& p, const LogCapture& log) {
         EXPECT_FALSE(log.containsPart("claim"));
         EXPECT_EQ(p.table(), p.firstTable);
         EXPECT_TRUE(p.batch->matchingDone);
         EXPECT_EQ(readFileText(p.summary()), p.firstSummary);
       }},
      {"an older text summary", [](MatchingProject& p) {
         p.matchThenReopen();
         // Tokens: photo count, then per photo its count and x y scale orientation.
         std::string text = "3\n";
         for (const ImageFeaturesPtr& list : survey().features) {
           text += std::to_string(list->size()) + "\n";
           for (const ImageFeature& f : *list)
             text += std::to_string(f.x) + " " + std::to_string(f.y) + " " + std::to_string(f.scale) + " " +
                     std::to_string(f.orientation) + "\n";
         }
         std::ofstream(p.matches() / "FeatureSummary2.txt", std::ios::binary) << text;
         // With the binary summary removed, the step can only read the text one. It then writes a
         // binary summary, as after any finished matching.
         fs::remove(p.summary());
       }, true, {"INFO - loadFeatureSummary"},
       [](MatchingProject& p, const LogCapture&) {
         EXPECT_EQ(p.table(), p.firstTable);
         EXPECT_TRUE(fs::exists(p.summary()));  // written as after any finished matching
         EXPECT_EQ(p.batch->imageFeatures[2]->size(), survey().features[2]->size());
       }},
      {"a summary of another photo count", [](MatchingProject& p) {
         p.matchThenReopen();
         std::vector<ImageFeaturesPtr> two = {survey().features[0], survey().features[1]};
         // The summary is written over with two lists, so loading it resizes the lists from 3 to
         // 2. That no longer fits the three cameras, so the step fails without setting
         // matchingDone.
         ASSERT_TRUE(saveFeatureSummary(two, p.summary()));
       }, false,
       {"WARN - Resizing image feature list from 3 to 2",
        "ERROR - The feature lists of 2 photos do not fit the 3 photos of the project; remove the matches "
        "and detect the features again"},
       [](MatchingProject& p, const LogCapture&) { EXPECT_FALSE(p.batch->matchingDone); }},
      // A finished matching with a working file that does not read: the
      // features are loaded again from the detection's caches, the row is
      // matched again (the others read), and the next run only reads. A
      // recovery: one WARN naming the file, no ERROR.
      {"a row file cut short is matched again", [](MatchingProject& p) {
         p.matchThenReopen();
         p.writeFeatureCaches();
         // Keeping only the first 12 bytes cuts row 1 short, while rows 0 and 2 stay whole.
         fs::resize_file(p.rowFile(1), 12);
       }, true, {"INFO - Building matching feature set for 1"},
       [](MatchingProject& p, const LogCapture& log) {
         // Joining every WARN and ERROR line and comparing the result shows there is exactly one
         // such line, the warning that names row 1.
         EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
                   "WARN - Matching again: the matches of 1 of 3 photos can not be read: " +
                       quotedPathForLog(p.rowFile(1)) + " (cut short)");
         EXPECT_FALSE(log.containsPart("Building matching feature set for 0"));  // read
         EXPECT_FALSE(log.containsPart("Calculating feature points"));           // from the caches
         p.expectAFinishedMatchingThatTheNextRunReads();
       }},
      {"a summary cut short is made again", [](MatchingProject& p) {
         p.matchThenReopen();
         p.writeFeatureCaches();
         // Halving the summary cuts it short. The rows stay whole, so they are read and keep their
         // write times.
         fs::resize_file(p.summary(), fs::file_size(p.summary()) / 2);
       }, true, {},
       [](MatchingProject& p, const LogCapture& log) {
         EXPECT_EQ(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString(),
                   "WARN - Matching again: the feature summary in " + quotedPathForLog(p.matches()) +
                       " can not be read: " + quotedPathForLog(p.summary()) + " (cut short)");
         EXPECT_FALSE(log.containsPart("Building matching feature set"));  // every row reads
         EXPECT_EQ(fs::last_write_time(p.rowFile(1)), p.rowTime);
         p.expectAFinishedMatchingThatTheNextRunReads();
       }},
      {"a damaged row whose features can not be loaded again", [](MatchingProject& p) {
         p.matchThenReopen();
         // Without writeFeatureCaches there are neither caches nor photos, so reloading the
         // features through detection fails. Row 1 is removed and the summary is not written
         // again.
         fs::resize_file(p.rowFile(1), 12);
       }, false, {},
       [](MatchingProject& p, const LogCapture& log) {
         EXPECT_TRUE(log.contains(QString::fromStdString(
             "WARN - Matching again: the matches of 1 of 3 photos can not be read: " + quotedPathForLog(p.rowFile(1)) +
             " (cut short)")));
         // No cache and no photo: the detection names the photos.
         EXPECT_TRUE(log.containsPart("ERROR - opening "));
         EXPECT_FALSE(p.batch->matchingDone);
         EXPECT_FALSE(fs::exists(p.summary()));
         EXPECT_FALSE(fs::exists(p.rowFile(1)));
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchingProject project;
    // HasFatalFailure covers the whole test, so the state before arrange is recorded and a case is
    // skipped only when its own arrange failed.
    const bool failedBefore = testing::Test::HasFatalFailure();
    c.arrange(project);
    if (!failedBefore && testing::Test::HasFatalFailure()) continue;
    LogCapture log;
    bool result = false;
    if (c.fullDisk) {
      // Room for the run's claim on the step (three short lines), none for
      // the summary.
      FullDisk full(256);
      ASSERT_TRUE(full.active());
      result = project.batch->doFeatureMatching();
    } else {
      result = project.batch->doFeatureMatching();
    }
    EXPECT_EQ(result, c.expected);
    // Each expected line must appear in the log as a whole line.
    for (const QString& line : c.lines) EXPECT_TRUE(log.contains(line)) << line.toStdString();
    c.check(project, log);
  }
}


// The two steps one after the other, as a pipeline runs them: three photos
// cut 60 px apart from one texture are detected, then matched; neighbours
// match at that shift.
TEST(FeatureMatchingStep, FollowsDetectionOnOverlappingPhotos) {
  QTemporaryDir dir;
  FakeAppController controller(2);
  FakeBatchHost host;
  Batch batch;
  batch.projectFolder = BPath(dir.path().toStdString()) / "proj";
  const int shiftPx = 60;
  // The texture is 280 px wide, so photo i takes columns 60·i to 60·i+159, and neighbours share
  // 100 columns.
  cv::Mat texture(120, 160 + 2 * shiftPx, CV_8UC3);
  cv::RNG random(11);
  random.fill(texture, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(texture, texture, cv::Size(), 2.0);
  cv::normalize(texture, texture, 0, 255, cv::NORM_MINMAX);
  // The scene gets an intrinsics group before any camera is added, built from syntheticIntrinsics
  // with the photos' size of 160 by 120.
  batch.scene->intrinsicsGroups().emplace_back("lens", syntheticIntrinsics(160, 160, 120, 0),
                                               syntheticIntrinsics(160, 160, 120, 0));
  for (int i = 0; i < 3; ++i) {
    SceneCamera camera;
    camera.imagePath = "IMG_" + std::to_string(i) + ".png";
    camera.imageWidth = 160;
    camera.imageHeight = 120;
    batch.scene->cameras().push_back(camera);
    fs::create_directories(batch.getImagesFolder());
    ASSERT_TRUE(cv::imwrite((batch.getImagesFolder() / camera.imagePath).string(),
                            texture(cv::Rect(i * shiftPx, 0, 160, 120))));
  }

  ASSERT_TRUE(batch.doFeatureDetection());
  ASSERT_TRUE(batch.doFeatureMatching());
  EXPECT_TRUE(batch.matchingDone);
  EXPECT_TRUE(fs::exists(batch.getMatchesFolder() / "FeatureSummary.MivuSummary"));
  // The loop covers the neighbour pairs (0,1) and (1,2).
  for (size_t r = 0; r + 1 < 3; ++r) {
    const PairMatches& pair = batch.featureMatcher->getPairMatches(r, r + 1);
    size_t atShift = 0;
    for (const auto& [feature, match] : pair) {
      const ImageFeature& a = (*batch.imageFeatures[r])[feature];
      const ImageFeature& b = (*batch.imageFeatures[r + 1])[match.matched];
      // A point at x in photo r appears at x−60 in photo r+1, so a true match has a.x − b.x close
      // to 60 and equal y, within 1.5 px.
      if (std::abs(a.x - b.x - shiftPx) < 1.5 && std::abs(a.y - b.y) < 1.5) ++atShift;
    }
    EXPECT_GE(pair.size(), 40u) << r;
    // At least 90 percent of a pair's matches must sit at that shift; the reverse pair must be
    // filled as well.
    EXPECT_GE(double(atShift), 0.9 * double(pair.size())) << r;
    EXPECT_FALSE(batch.featureMatcher->getPairMatches(r + 1, r).empty());
  }
}

}  // namespace
