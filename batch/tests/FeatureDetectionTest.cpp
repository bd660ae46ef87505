#include "batch/FeatureDetection.h"

#include "FakeBatchHost.h"
#include "batch/Batch.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "core/SystemInfo.h"
#include "core/WorkerPool.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/HeldWorkers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/PhotoFeatures.h"
#include "scene/Scene.h"

#include <QTimer>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(FeatureDetectionRules, ThreadCountAndKeyTextPaths) {
  struct Case { unsigned threads; std::uint64_t memoryMB; std::uint64_t expected; };
  const Case cases[] = {
      {8, 16384, 5}, {8, 4096, 1}, {8, 2048, 1},
      {8, 0, 8},      // memory unreadable: threads alone
      {8, 1023, 8},   // below 1024 MB memory does not bound
      {8, 1024, 1},   // (1024 - 1024) / 3000 = 0, raised to 1
      {0, 0, 4},      // threads unknown: 4
      {0, 64 * 1024, 4}, {2, 64 * 1024, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.memoryMB) + " MB");
    EXPECT_EQ(featureDetectionThreadCount(c.threads, c.memoryMB), c.expected);
  }

  struct PathCase { const char* stored; const char* key; };
  const PathCase paths[] = {
      {"sub/IMG_1.JPG", "features/sub_IMG_1.txt"},
      {"a/x.jpg", "features/a_x.txt"},
      {"a\\x.jpg", "features/a_x.txt"},
      {"IMG 2.jpeg", "features/IMG 2.txt"},
      {"noext", "features/noext.txt"},
  };
  for (const PathCase& c : paths) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(featureKeyTextPath("features", c.stored), BPath(c.key));
  }
}

// A seeded texture of smoothed noise, so that detection finds features.
void writePhoto(const BPath& path, unsigned seed) {
  fs::create_directories(path.parent_path());
  cv::Mat noise(120, 160, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(), 2.0);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  ASSERT_TRUE(cv::imwrite(path.string(), noise));
}

class DetectionStep : public TempFolderTest {
 protected:
  DetectionStep() {
    project = path("proj");
    fs::create_directories(project);
    batch.projectFolder = project;
  }
  // Photos stored under these names, written into the images folder.
  void addPhotos(const std::vector<std::string>& storedNames) {
    for (size_t i = 0; i < storedNames.size(); ++i) {
      SceneCamera camera;
      camera.imagePath = storedNames[i];
      camera.imageWidth = 160;
      camera.imageHeight = 120;
      batch.scene->cameras().push_back(camera);
      writePhoto(batch.getImagesFolder() / storedNames[i], 50 + unsigned(i));
    }
  }
  BPath marker() const { return project / "features" / "FeaturesDone.txt"; }
  BPath cacheOf(const std::string& stored) const {
    return featureCachePath(featureKeyTextPath(project / "features", stored));
  }

  // 8 threads and 16384 MB: 5 detection threads, the pool (sized to the
  // machine, as the program sizes it) restored to 8.
  std::optional<ScopedSystemInfoOverride> machine{std::in_place, std::uint64_t(16384), 8u};
  FakeAppController controller{8};
  FakeBatchHost host;
  BPath project;
  Batch batch;
};

TEST_F(DetectionStep, DetectsEveryPhotoKeepsTheListsAndWritesTheMarker) {
  addPhotos({"sub/IMG_1.JPG", "b.jpg"});
  LogCapture log;
  ASSERT_TRUE(batch.doFeatureDetection());
  EXPECT_TRUE(log.contains("INFO - doFeatureDetection"));
  EXPECT_TRUE(log.contains("INFO - Using 5 threads for feature detection"));
  EXPECT_EQ(controller.backgroundWorkerPool().size(), 8u);
  EXPECT_EQ(host.sideBarStates, std::vector<int>{0});
  EXPECT_EQ(host.quittingChecks, 1);  // a close asked for during the step is carried out
  ASSERT_EQ(batch.imageFeatures.size(), 2u);
  for (const ImageFeaturesPtr& list : batch.imageFeatures) {
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->empty());
  }
  EXPECT_TRUE(batch.featuresInMemory);
  EXPECT_TRUE(batch.featureDetectionJobs.empty());
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(fs::exists(cacheOf("sub/IMG_1.JPG")));
  EXPECT_TRUE(fs::exists(project / "features" / "sub_IMG_1.txt.MivuFeatures"));

  // A rerun loads the caches instead of detecting again.
  LogCapture rerunLog;
  ASSERT_TRUE(batch.doFeatureDetection());
  EXPECT_TRUE(rerunLog.containsPart("Loading feature cache file: "));
  EXPECT_FALSE(rerunLog.containsPart("Calculating feature points for image: "));
}

TEST_F(DetectionStep, DoneMatchingStartsNoProcess) {
  addPhotos({"a.jpg"});
  struct Case { const char* name; bool flag; bool summary; };
  const Case cases[] = {{"flag", true, false}, {"summary on disk", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.matchingDone = c.flag;
    fs::remove_all(project / "matches");
    if (c.summary) {
      fs::create_directories(project / "matches");
      std::ofstream(project / "matches" / "FeatureSummary.MivuSummary") << "x";
    }
    LogCapture log;
    EXPECT_TRUE(batch.doFeatureDetection());
    EXPECT_FALSE(log.containsPart("doFeatureDetection"));
    EXPECT_EQ(controller.deleteCalls, 0);
    EXPECT_FALSE(fs::exists(project / "features"));
    EXPECT_TRUE(batch.imageFeatures.empty());
  }
}

TEST_F(DetectionStep, EmptySceneWritesTheMarker) {
  ASSERT_TRUE(batch.doFeatureDetection());
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(batch.featuresInMemory);
  EXPECT_TRUE(batch.imageFeatures.empty());
}

TEST_F(DetectionStep, RefusedWhileAnotherStepRuns) {
  addPhotos({"a.jpg"});
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  EXPECT_FALSE(batch.doFeatureDetection());
  EXPECT_TRUE(log.contains("WARN - Another background process is already running"));
  EXPECT_FALSE(fs::exists(project / "features"));
  EXPECT_EQ(controller.backgroundWorkerPool().size(), 8u);  // untouched
  controller.deleteBackgroundProcess(true);
}

TEST_F(DetectionStep, MissingPhotoFailsWithoutMarker) {
  addPhotos({"a.jpg", "b.jpg"});
  fs::remove(batch.getImagesFolder() / "b.jpg");
  batch.featuresInMemory = true;  // lists of an earlier run
  LogCapture log;
  EXPECT_FALSE(batch.doFeatureDetection());
  EXPECT_TRUE(log.containsPart("Feature detection failed for 1 of 2 photos"));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(batch.featuresInMemory);
  EXPECT_EQ(controller.backgroundWorkerPool().size(), 8u);
  // The photo that worked keeps its cache for the rerun.
  EXPECT_TRUE(fs::exists(cacheOf("a.jpg")));
}

// A photo cut to half its bytes is named and not detected on made-up rows:
// the step fails as for a missing photo, and succeeds once the photo is
// whole again.
TEST_F(DetectionStep, APhotoCutShortFailsNamingIt) {
  for (const char* name : {"b.jpg", "b.png", "b.tif"}) {
    SCOPED_TRACE(name);
    fs::remove_all(project);
    batch.scene = std::make_shared<Scene>();
    addPhotos({"a.jpg", name});
    const BPath photo = batch.getImagesFolder() / name;
    fs::resize_file(photo, fs::file_size(photo) / 2);
    LogCapture log;
    EXPECT_FALSE(batch.doFeatureDetection());
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - opening " + quotedPathForLog(photo))));
    EXPECT_TRUE(log.contains("ERROR - Feature detection failed for 1 of 2 photos; see the messages above"));
    if (extensionString(photo) == ".jpg") {
      EXPECT_TRUE(log.contains(QString::fromStdString("WARN - The image " + quotedPathForLog(photo) +
                                                      " is damaged or cut short (Premature end of JPEG file); it "
                                                      "is not used")));
    }
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(cacheOf(name)));
    EXPECT_FALSE(batch.featuresInMemory);

    writePhoto(photo, 51);
    EXPECT_TRUE(batch.doFeatureDetection());
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_TRUE(fs::exists(cacheOf(name)));
  }
}

TEST_F(DetectionStep, CancelRestoresThePoolAndKeepsTheOldLists) {
  addPhotos({"a.jpg", "b.jpg", "c.jpg"});
  const auto earlier = std::make_shared<ImageFeatures>(3);
  batch.imageFeatures.assign(3, earlier);
  batch.featuresInMemory = true;

  // One detection thread; a task already on the pool holds it until the
  // process has been cancelled, so no photo is detected.
  machine.reset();
  machine.emplace(std::uint64_t(0), 1u);
  HeldWorkers held(controller.backgroundWorkerPool(), 1);
  controller.atNextWait = [&held](BackgroundProcess& process) {
    process.cancel();
    held.release();
  };
  EXPECT_FALSE(batch.doFeatureDetection());
  EXPECT_EQ(controller.backgroundWorkerPool().size(), 8u);  // its size before the step
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(batch.featuresInMemory);
  ASSERT_EQ(batch.imageFeatures.size(), 3u);
  for (const ImageFeaturesPtr& list : batch.imageFeatures) EXPECT_EQ(list, earlier);
  EXPECT_EQ(batch.featureDetectionJobs.size(), 3u);  // kept until the next run
  EXPECT_FALSE(fs::exists(cacheOf("a.jpg")));
}

// A pool given fewer threads than the machine has (a headless run's
// --threads) bounds the photos in detection at once. The test holds the
// photo reading lock until two photos have started, so that they are both
// in detection when the pool's size is read; over the whole run, the photos
// started and not yet saved are never more than two.
TEST_F(DetectionStep, PoolThreadsBoundThePhotosDetectedAtOnce) {
  addPhotos({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"});
  WorkerPool& pool = controller.backgroundWorkerPool();
  pool.resize(2);
  LogCapture log;
  const auto linesWith = [&](const QString& part) { return log.lines().filter(part).size(); };
  std::unique_lock<std::mutex> reading(photoReadMutex());
  size_t poolWhileTwoDetect = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!reading.owns_lock() || linesWith("Calculating feature points for image: ") < 2) return;
    poolWhileTwoDetect = pool.size();
    reading.unlock();
  });
  watch.start(1);
  ASSERT_TRUE(batch.doFeatureDetection());
  watch.stop();
  if (reading.owns_lock()) reading.unlock();

  EXPECT_TRUE(log.contains("INFO - Using 2 threads for feature detection"));
  EXPECT_EQ(poolWhileTwoDetect, 2u);
  int inDetection = 0, most = 0, started = 0;
  for (const QString& line : log.lines()) {
    if (line.contains("Calculating feature points for image: ")) {
      ++started;
      most = std::max(most, ++inDetection);
    } else if (line.contains("Saving feature cache file: ")) {
      --inDetection;
    }
  }
  EXPECT_EQ(started, 6);
  EXPECT_EQ(most, 2);
  EXPECT_EQ(pool.size(), 2u);  // given back as it was
  EXPECT_EQ(batch.imageFeatures.size(), 6u);
  EXPECT_TRUE(batch.featuresInMemory);
}

}  // namespace
