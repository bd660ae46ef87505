/*
 * Tests the path that gives a photo its feature list. The photo is decoded under a shared lock,
 * its keypoints are detected and thinned on a 6 by 5 grid, and each keypoint becomes an
 * ImageFeature record. Results are stored in a cache file named after the key path.
 * computeImageFeatures and detectPhotoFeaturesTask are checked for their source order (cache, then
 * key text file, then detection) and for how a failing source hands over to the next or fails the
 * photo. Further tests cover the memory limit, empty results, the grey image given to the
 * detector, and reading options from a Configuration.
 */
#include "features/PhotoFeatures.h"
#include "features/FeatureFile.h"
#include "features/SiftDetector.h"
#include "FeatureFileTestUtil.h"

#include "core/Configuration.h"
#include "core/testing/LogCapture.h"
#include "core/testing/MemoryLimit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

namespace {

// Log lines wrap paths in double quotes; this builds the same form so tests can search for it.
QString quoted(const BPath& path) { return "\"" + QString::fromStdString(path.string()) + "\""; }

// A seeded colour texture of smoothed noise, written as a JPEG.
void writePhoto(const BPath& path, int width, int height, unsigned seed) {
  // Random noise, blurred and stretched to the full 0..255 range, gives a textured photo with
  // keypoints, and the seed makes each photo repeatable.
  cv::Mat noise(height, width, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(), 2.0);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  std::vector<uchar> bytes;
  // A fatal assertion in a void helper returns only from the helper; the calling test goes on.
  ASSERT_TRUE(cv::imencode(".jpg", noise, bytes));
  writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Compares every field exactly, floats included, so a reloaded cache must reproduce each value bit
// for bit.
bool sameFeatures(const ImageFeatures& a, const ImageFeatures& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].scale != b[i].scale ||
        a[i].orientation != b[i].orientation || a[i].contrast != b[i].contrast ||
        a[i].descriptor != b[i].descriptor ||
        !std::equal(a[i].color, a[i].color + 3, b[i].color))
      return false;
  }
  return true;
}

class PhotoFeatures : public ::testing::Test {
 protected:
  BPath file(const std::string& name) const { return BPath(dir.path().toStdString()) / name; }
  // Every photo shares the 320 x 240 frame, and its key text path is the photo name plus ".txt".
  ImageFeatureInfo info(const std::string& photo) const {
    ImageFeatureInfo record;
    record.photoPath = file(photo);
    record.keyPath = file(photo + ".txt");
    record.width = 320;
    record.height = 240;
    return record;
  }
  QTemporaryDir dir;
};

// The cache suffix is appended to the whole key file name, with its ".txt" kept.
TEST(PhotoFeatureCache, NameAppendsToTheWholeKeyName) {
  EXPECT_EQ(featureCachePath("features/IMG_0001.JPG.txt"),
            BPath("features/IMG_0001.JPG.txt.MivuFeatures"));
}

TEST_F(PhotoFeatures, ThreePhotosDetectThenLoadTheirCaches) {
  Configuration configuration;
  std::vector<ImageFeatureInfo> infos;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "IMG_000" + std::to_string(i + 1) + ".JPG";
    writePhoto(file(name), i == 2 ? 400 : 320, 240, 100 + i);  // the last wider than the frame
    infos.push_back(info(name));
    infos.back().options = &configuration;
  }
  // 60 points over the 30 cells of the 6 x 5 grid gives a quota of 2 per cell.
  configuration.features.max_num_feature_points = 60;  // 2 per cell
  std::vector<ImageFeaturesPtr> first;
  {
    LogCapture log;
    for (ImageFeatureInfo& record : infos) {
      detectPhotoFeaturesTask(record);
      ASSERT_NE(record.features, nullptr);
      EXPECT_TRUE(log.contains("INFO - Calculating feature points for image: " + quoted(record.photoPath)));
      EXPECT_TRUE(log.contains("INFO - Saving feature cache file: " + quoted(featureCachePath(record.keyPath))));
      EXPECT_TRUE(std::filesystem::exists(featureCachePath(record.keyPath)));
      first.push_back(record.features);
    }
  }
  for (const ImageFeaturesPtr& features : first) {
    ASSERT_GT(features->size(), 20u);
    EXPECT_LE(features->size(), 60u);
    // Cells are counted in the 320 x 240 frame, clamped to the last column and row. For example, x
    // = 390 on the wide photo gives 390 / 320 * 6 = 7.3, which clamps to column 5.
    int perCell[30] = {};
    for (const ImageFeature& f : *features) {
      EXPECT_GT(f.scale, 1.0f);
      EXPECT_LT(f.scale, 25.0f);
      EXPECT_EQ(f.descriptor.size(), 128u);
      const int column = std::min(5, int(float(f.x) / 320.0f * 6));
      const int row = std::min(4, int(float(f.y) / 240.0f * 5));
      ++perCell[row * 6 + column];
    }
    for (int count : perCell) EXPECT_LE(count, 2);
  }
  // The wide photo's keypoints beyond the frame fall into the last column.
  int lastColumn = 0;
  // Column 5 starts at x = 320 * 5 / 6 = 266.7. With 5 rows and a quota of 2 it holds at most 10
  // keypoints, including those beyond the frame.
  for (const ImageFeature& f : *first[2]) lastColumn += f.x >= 320 * 5 / 6.0;
  EXPECT_LE(lastColumn, 10);

  LogCapture log;
  // In the second pass each photo must load its cache, identical to the first detection, however
  // the options change, so no "Calculating" line appears.
  for (size_t i = 0; i < infos.size(); ++i) {
    configuration.features.max_num_feature_points = 5;  // options no longer matter
    configuration.features.minFeatureScale = 20;
    detectPhotoFeaturesTask(infos[i]);
    EXPECT_TRUE(log.contains("INFO - Loading feature cache file: " + quoted(featureCachePath(infos[i].keyPath))));
    EXPECT_TRUE(sameFeatures(*infos[i].features, *first[i]));
  }
  EXPECT_FALSE(log.containsPart("Calculating"));
}

TEST_F(PhotoFeatures, MissingPhotoGivesNullAndNoCache) {
  ImageFeatureInfo record = info("missing.JPG");
  LogCapture log;
  detectPhotoFeaturesTask(record);
  EXPECT_EQ(record.features, nullptr);
  // A photo that cannot be opened gives a null list and an ERROR, and no cache is written.
  EXPECT_TRUE(log.contains("ERROR - opening " + quoted(record.photoPath)));
  EXPECT_FALSE(std::filesystem::exists(featureCachePath(record.keyPath)));
}

TEST_F(PhotoFeatures, SourceOrderCacheThenKeyTextThenDetection) {
  writePhoto(file("a.JPG"), 160, 120, 7);
  const ImageFeatureInfo record = info("a.JPG");
  const PhotoFeatureOptions options;
  const BPath cache = featureCachePath(record.keyPath);
  // One feature in key text form. The header's first number is the count (as "0 2" below shows),
  // and the feature line's second number reads as x = 6.
  writeText(record.keyPath, "1 2\n5 6 2.5 0.1 9 10\n");

  // Key text only: read, and no cache written for it.
  ImageFeaturesPtr features = computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options);
  ASSERT_EQ(features->size(), 1u);
  EXPECT_EQ(features->front().x, 6.0);
  // A list read from key text is not written to the cache.
  EXPECT_FALSE(std::filesystem::exists(cache));

  // Cache and key text: the cache wins.
  ImageFeature cached;
  cached.x = 42;
  // Two features at x = 42 tell the cache's result apart from the key text's single feature at x =
  // 6.
  ASSERT_TRUE(saveFeatureFile(cache, {cached, cached}));
  features = computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options);
  ASSERT_EQ(features->size(), 2u);
  EXPECT_EQ(features->front().x, 42.0);

  // An empty cache (left by options that found nothing) is no result: the
  // next source takes over.
  ASSERT_TRUE(saveFeatureFile(cache, {}));
  {
    // An INFO line names the empty cache before the key text is read in its place.
    LogCapture log;
    features = computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options);
    ASSERT_EQ(features->size(), 1u);
    EXPECT_EQ(features->front().x, 6.0);
    EXPECT_TRUE(log.contains("INFO - The feature cache file holds no feature: " + quoted(cache)));
  }

  // A cache that fails to read gives way to the key text file, not to detection.
  std::vector<uint8_t> truncated = readBytes(cache);
  // Cut short by two bytes, the cache fails to load.
  truncated.resize(truncated.size() - 2);
  writeBytes(cache, truncated);
  LogCapture log;
  features = computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options);
  ASSERT_EQ(features->size(), 1u);
  EXPECT_EQ(features->front().x, 6.0);
  EXPECT_TRUE(log.contains("ERROR - Loading feature file: " + quoted(cache)));
  // The key text path is logged with the same message used for a cache.
  EXPECT_TRUE(log.contains("INFO - Loading feature cache file: " + quoted(record.keyPath)));
  EXPECT_FALSE(log.containsPart("Calculating feature points"));
  EXPECT_EQ(readBytes(cache), truncated);  // only a detection rewrites it
}

// Key text files come from another program: one that gives no feature
// fails the photo with an ERROR saying what to do, rather than leaving it
// without features or detecting behind the user's back; removed as the
// message says, the photo is detected.
TEST_F(PhotoFeatures, AKeyFileThatGivesNoFeatureFailsThePhoto) {
  writePhoto(file("k.JPG"), 160, 120, 9);
  const ImageFeatureInfo record = info("k.JPG");
  const PhotoFeatureOptions options;
  const BPath cache = featureCachePath(record.keyPath);
  struct Case { const char* name; const char* text; };
  const Case cases[] = {
      {"cut short", "2 2\n5 6 2.5 0.1 9 10\n7 8"},
      {"no feature", "0 2\n"},
      {"not key text", "garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these texts gives a feature, so the photo gets null instead of a detection, and no
    // cache is written.
    writeText(record.keyPath, c.text);
    LogCapture log;
    EXPECT_EQ(computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options), nullptr);
    EXPECT_TRUE(log.contains("ERROR - The key file " + quoted(record.keyPath) + " gives no feature for " +
                             quoted(record.photoPath) +
                             ": mend it, or remove it so that the features of the photo are detected"));
    EXPECT_FALSE(log.containsPart("Calculating feature points"));
    EXPECT_FALSE(std::filesystem::exists(cache));
  }
  // Once the key text file is gone, the photo's features are detected.
  std::filesystem::remove(record.keyPath);
  const ImageFeaturesPtr detected = computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options);
  ASSERT_NE(detected, nullptr);
  EXPECT_GT(detected->size(), 0u);
}

TEST_F(PhotoFeatures, UnreadableCacheIsDetectedAgain) {
  writePhoto(file("b.JPG"), 160, 120, 8);
  const ImageFeatureInfo record = info("b.JPG");
  const PhotoFeatureOptions options;
  const BPath cache = featureCachePath(record.keyPath);
  // The first call detects and writes the cache, whose bytes become the reference.
  const ImageFeaturesPtr fresh = computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options);
  ASSERT_GT(fresh->size(), 0u);
  const std::vector<uint8_t> good = readBytes(cache);

  // Both copies must fail to load: one truncated by 20 bytes, and one the same length but with
  // four bytes overwritten.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 20);
  std::vector<uint8_t> absurd = good;
  absurd[5] = absurd[6] = absurd[7] = absurd[8] = 0xff;
  for (const auto& bytes : {truncated, absurd}) {
    writeBytes(cache, bytes);
    LogCapture log;
    // With no key text file present, a cache that fails to read falls through to detection.
    const ImageFeaturesPtr again = computeImageFeatures(record.photoPath, record.keyPath, 0, 0, options);
    EXPECT_TRUE(log.contains("ERROR - Loading feature file: " + quoted(cache)));
    EXPECT_TRUE(log.containsPart("INFO - Calculating feature points for image: "));
    ASSERT_NE(again, nullptr);
    // Detection is repeatable: the features equal the first run's exactly.
    EXPECT_TRUE(sameFeatures(*again, *fresh));
    EXPECT_EQ(readBytes(cache), good);  // rewritten whole
  }
}

TEST_F(PhotoFeatures, PhotoTooLargeForTheMemoryLeftFailsAlone) {
  // This test caps the process's address space, which sanitizer runtimes cannot run under.
  if (sanitizerBuild()) GTEST_SKIP() << "sanitizer runtimes cannot run with a capped address space";
  // EXPECT_EXIT runs the block in a child process, so the 64 MB cap touches no other test. Exit
  // code 2 means the cap could not be set, and 1 means a check failed.
  writePhoto(file("large.JPG"), 2000, 1500, 11);
  // The small photo, detected after the large one fails, must still succeed: running out of memory
  // fails only that photo.
  writePhoto(file("small.JPG"), 160, 120, 12);
  // Detection holds about 60 bytes per pixel: 180 MB for this photo.
  EXPECT_EXIT(
      {
        LogCapture log;
        if (!capAddressSpace(size_t(64) << 20)) std::_Exit(2);
        const ImageFeaturesPtr large = detectImageFeatures(file("large.JPG"), 0, 0, PhotoFeatureOptions());
        const ImageFeaturesPtr small = detectImageFeatures(file("small.JPG"), 0, 0, PhotoFeatureOptions());
        const bool failedWithMessage =
            !large && log.contains("ERROR - Not enough memory to detect the features of " + quoted(file("large.JPG")));
        std::_Exit(failedWithMessage && small && !small->empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PhotoFeatures, NoFeaturePointsGivesEmptyListsThatAreNotCached) {
  writePhoto(file("c.JPG"), 160, 120, 9);
  // A count of zero and a negative count both mean that no feature point is kept.
  for (int64_t n : {int64_t(0), int64_t(-5)}) {
    SCOPED_TRACE(n);
    Configuration configuration;
    configuration.features.max_num_feature_points = uint64_t(n);  // stored sign-extended
    ImageFeatureInfo record = info("c.JPG");
    record.options = &configuration;
    // An empty cache of an earlier run is removed, not kept.
    ASSERT_TRUE(saveFeatureFile(featureCachePath(record.keyPath), {}));
    LogCapture log;
    // An empty result is an empty list, not null, with a WARN, and afterwards no cache file exists
    // for it.
    detectPhotoFeaturesTask(record);
    ASSERT_NE(record.features, nullptr);
    EXPECT_TRUE(record.features->empty());
    EXPECT_TRUE(log.contains("WARN - No feature found in image: " + quoted(record.photoPath)));
    EXPECT_FALSE(std::filesystem::exists(featureCachePath(record.keyPath)));
  }
}

TEST_F(PhotoFeatures, PhotoReadLockIsHeldOnlyWhileDecoding) {
  writePhoto(file("d.JPG"), 64, 48, 10);
  // Holding the lock on this thread makes the reader's decode wait.
  std::unique_lock<std::mutex> held(photoReadMutex());
  auto reading = std::async(std::launch::async, [&] { return readPhotoForFeatures(file("d.JPG")); });
  // While another task decodes, this one waits (never a false failure: a
  // slow machine only makes the wait longer).
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.unlock();
  // get() waits until the reader, now able to take the lock, finishes decoding.
  const cv::Mat colour = reading.get();
  EXPECT_EQ(colour.type(), CV_8UC3);
  EXPECT_EQ(colour.cols, 64);
  // Free again after decoding, and after a whole detection.
  EXPECT_TRUE(photoReadMutex().try_lock());
  photoReadMutex().unlock();
  ASSERT_NE(detectImageFeatures(file("d.JPG"), 0, 0, PhotoFeatureOptions()), nullptr);
  EXPECT_TRUE(photoReadMutex().try_lock());
  photoReadMutex().unlock();
}

// A keypoint at the given position and peak, with an all-zero descriptor.
KeypointRecord keypointAt(float row, float col, float peak) {
  KeypointRecord key;
  key.imageRow = row;
  key.imageCol = col;
  key.peakValue = peak;
  std::fill(key.descriptorValues, key.descriptorValues + 128, 0.0f);
  return key;
}

// On a 600 x 500 frame, the 6 x 5 grid gives cells of 100 x 100, numbered row * 6 + column.
TEST(FeatureGrid, QuotaPerCellStrongestFirstInCellOrder) {
  std::vector<KeypointRecord> keys;
  // Cell 7 (row 1, column 1 of a 600 x 500 frame): 300 keypoints of rising strength.
  for (int i = 0; i < 300; ++i) keys.push_back(keypointAt(150, 150, (i % 2 ? -1.0f : 1.0f) * float(i)));
  // Cell 0: 100 keypoints; the last cell: a keypoint beyond the frame.
  for (int i = 0; i < 100; ++i) keys.push_back(keypointAt(10, 10, float(i)));
  keys.push_back(keypointAt(499.5f, 900, 0.5f));
  keys.push_back(keypointAt(-3, -3, 0.25f));  // before the frame: cell 0
  std::vector<const KeypointRecord*> candidates;
  for (const KeypointRecord& key : keys) candidates.push_back(&key);

  // The quota is 8000 / 30 = 266.7, rounded up to 267. Cell 0 keeps all 101 of its keypoints (100
  // plus the one at -3, -3). Cell 7 keeps its 267 strongest, 299 down to 33, and the last cell
  // keeps its one.
  selectFeaturesOnGrid(candidates, 8000, 600, 500);
  ASSERT_EQ(candidates.size(), 101u + 267u + 1u);
  EXPECT_EQ(candidates.front()->peakValue, 99.0f);      // cell 0, strongest first
  EXPECT_EQ(candidates[99]->peakValue, 0.25f);           // cell 0 keeps all 101
  EXPECT_EQ(candidates[100]->peakValue, 0.0f);
  // Strength is ranked by magnitude, since the sign alternates in cell 7.
  EXPECT_EQ(std::fabs(candidates[101]->peakValue), 299.0f);
  EXPECT_EQ(std::fabs(candidates[101 + 266]->peakValue), 33.0f);  // 267 kept
  EXPECT_EQ(candidates.back()->imageCol, 900.0f);        // last cell, last

  struct Case { int64_t n; size_t keptInBigCell; };
  // All 300 keypoints lie in cell 7, and the quota follows ceil(n / 30): 30 gives 1, 31 gives 2, 0
  // gives 0.
  for (const Case c : {Case{30, 1}, Case{31, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.n);
    std::vector<const KeypointRecord*> some;
    for (int i = 0; i < 300; ++i) some.push_back(&keys[size_t(i)]);
    selectFeaturesOnGrid(some, c.n, 600, 500);
    EXPECT_EQ(some.size(), c.keptInBigCell);
  }
}

TEST(FeatureRecord, PositionColourContrastAndDescriptorBytes) {
  cv::Mat colour(20, 20, CV_8UC3, cv::Scalar(0, 0, 0));
  // The keypoint at row 12.5, column 7.5 reads its colour from pixel row 13, column 8.
  colour.at<cv::Vec3b>(13, 8) = cv::Vec3b(30, 20, 10);  // blue, green, red
  KeypointRecord key = keypointAt(12.5f, 7.5f, -0.02f);
  key.sigma = 2.5f;
  key.angle = -1.0f;
  key.descriptorValues[0] = 0.3f;
  key.descriptorValues[1] = 0.6f;
  key.descriptorValues[2] = 0.001f;
  bool hadNan = false;
  ImageFeature f = featureFromKeypoint(key, colour, hadNan);
  EXPECT_EQ(f.x, 7.5);
  EXPECT_EQ(f.y, 12.5);
  EXPECT_EQ(f.scale, 2.5f);
  EXPECT_EQ(f.orientation, -1.0f);
  // A negative peak still gives a positive contrast.
  EXPECT_FLOAT_EQ(f.contrast, 0.5f);
  // The pixel's blue, green, red order is stored as red, green, blue.
  EXPECT_EQ(std::vector<uint8_t>(f.color, f.color + 3), (std::vector<uint8_t>{10, 20, 30}));
  // Descriptor values become bytes with saturation: 0.6 caps at 255 and 0.001 falls to 0.
  EXPECT_EQ(f.descriptor[0], 153);
  EXPECT_EQ(f.descriptor[1], 255);
  EXPECT_EQ(f.descriptor[2], 0);
  EXPECT_FALSE(hadNan);

  key.descriptorValues[5] = std::numeric_limits<float>::quiet_NaN();
  key.imageRow = 100;  // beyond the image: clamped to the last row
  f = featureFromKeypoint(key, colour, hadNan);
  // A NaN descriptor value sets hadNan and is written as 0.
  EXPECT_TRUE(hadNan);
  EXPECT_EQ(f.descriptor[5], 0);
}

}  // namespace

namespace {

TEST(PhotoFeatureImage, GreyScaledToUnitRangeAndOptionallyToneMapped) {
  cv::Mat colour(40, 50, CV_8UC3);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 50; ++c) colour.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(c * 5), uchar(r * 6), 255);
  SiftDetector detector;
  SiftImage plain;
  SiftImage toneMapped;
  ASSERT_TRUE(loadImageForFeatures(colour, detector, false, plain));
  ASSERT_TRUE(loadImageForFeatures(colour, detector, true, toneMapped));
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  bool differs = false;
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 50; ++c) {
      // The plain image equals OpenCV's grey conversion divided by 255, exactly.
      EXPECT_EQ(plain.at(r, c), float(grey.at<uchar>(r, c)) / 255.0f);
      // Tone mapping keeps values within 0..1 but must change at least one pixel.
      EXPECT_GE(toneMapped.at(r, c), 0.0f);
      EXPECT_LE(toneMapped.at(r, c), 1.0f);
      differs = differs || toneMapped.at(r, c) != plain.at(r, c);
    }
  EXPECT_TRUE(differs);
  SiftImage none;
  // An empty Mat is refused.
  EXPECT_FALSE(loadImageForFeatures(cv::Mat(), detector, false, none));
}

}  // namespace

namespace {

TEST(PhotoFeatureOptionsFromConfiguration, ReadsTheFeatureSection) {
  Configuration configuration;
  const PhotoFeatureOptions defaults = photoFeatureOptions(configuration);
  // These are the defaults of an untouched Configuration.
  EXPECT_EQ(defaults.featurePeakThreshold, 1.0f);
  EXPECT_EQ(defaults.maxFeaturePoints, 8000);
  EXPECT_FALSE(defaults.toneMap);
  EXPECT_EQ(defaults.minFeatureScale, 1.0f);
  EXPECT_EQ(defaults.maxFeatureScale, 25.0f);
  configuration.features.featurePeakThreshold = 2.5f;
  // -1 stored in the unsigned field comes back as -1, so the option is a signed count.
  configuration.features.max_num_feature_points = uint64_t(int64_t(-1));
  configuration.features.do_tonemapping = true;
  configuration.features.minFeatureScale = 2.0f;
  configuration.features.maxFeatureScale = 9.0f;
  const PhotoFeatureOptions set = photoFeatureOptions(configuration);
  EXPECT_EQ(set.featurePeakThreshold, 2.5f);
  EXPECT_EQ(set.maxFeaturePoints, -1);
  EXPECT_TRUE(set.toneMap);
  EXPECT_EQ(set.minFeatureScale, 2.0f);
  EXPECT_EQ(set.maxFeatureScale, 9.0f);
}

}  // namespace

namespace {

// A batch without a first-photo size gives frame 0 x 0; the grid then spans
// each photo itself instead of dropping every keypoint into one cell.
TEST(PhotoFeatureGridFrame, EmptyFrameUsesThePhotosOwnSize) {
  QTemporaryDir dir;
  const BPath photo = BPath(dir.path().toStdString()) / "e.JPG";
  writePhoto(photo, 240, 200, 12);
  PhotoFeatureOptions options;
  options.maxFeaturePoints = 30;  // one per cell
  // Frame 0 x 0 makes the grid span the photo's own 240 x 200.
  const ImageFeaturesPtr features = detectImageFeatures(photo, 0, 0, options);
  ASSERT_NE(features, nullptr);
  // With 30 cells and a quota of 1, keeping more than 15 shows that the keypoints spread over many
  // cells.
  EXPECT_GT(features->size(), 15u);
  EXPECT_LE(features->size(), 30u);
}

}  // namespace
