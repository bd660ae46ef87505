/*
 * Tests the two feature summary forms: a binary file written by saveFeatureSummary and read by
 * loadBinaryFeatureSummary, and a plain text file read by loadFeatureSummary. Both loaders fill a
 * caller-owned vector of feature list pointers, one per photo. They replace its lists on success
 * and, in these tests, leave it as it was on failure. The binary form stores positions as floats
 * and holds no descriptors, so loaded coordinates carry single-precision rounding.
 */
#include "features/FeatureSummary.h"
#include "FeatureFileTestUtil.h"

#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FeatureSummary : public ::testing::Test {
 protected:
  BPath file(const char* name) const { return BPath(dir.path().toStdString()) / name; }
  QTemporaryDir dir;
};

ImageFeaturesPtr oneFeature() {
  ImageFeature f;
  f.x = 1.1;  // not exact in single precision
  f.y = 2.2;
  f.scale = 3.0f;
  f.orientation = 0.5f;
  f.contrast = 0.25f;
  f.color[0] = 10;
  f.color[1] = 20;
  f.color[2] = 30;
  f.descriptor.assign(128, 7);
  return std::make_shared<ImageFeatures>(ImageFeatures{f});
}

TEST_F(FeatureSummary, TwoPhotosLayoutAndRoundTrip) {
  const BPath path = file("FeatureSummary.MivuSummary");
  LogCapture log;
  // Photo 0 has no features and photo 1 has one, so the file is the 9-byte head, a uint32 count
  // for each photo and one 23-byte feature (four floats, three colour bytes, a float contrast): 9
  // + 4 + 4 + 23 = 40.
  ASSERT_TRUE(saveFeatureSummary({std::make_shared<ImageFeatures>(), oneFeature()}, path));
  EXPECT_TRUE(log.containsPart("INFO - Saving Feature Summary: \""));
  const std::vector<uint8_t> bytes = readBytes(path);
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MSUM");
  EXPECT_EQ(bytes[4], 3);
  EXPECT_EQ(valueAt<uint32_t>(bytes, 5), 2u);
  EXPECT_EQ(valueAt<uint32_t>(bytes, 9), 0u);
  EXPECT_EQ(valueAt<uint32_t>(bytes, 13), 1u);
  EXPECT_EQ(valueAt<float>(bytes, 17), 1.1f);  // column first
  EXPECT_EQ(bytes[33], 10);                     // colour before contrast
  EXPECT_EQ(valueAt<float>(bytes, 36), 0.25f);

  std::vector<ImageFeaturesPtr> lists(2);
  const ImageFeaturesPtr old = oneFeature();
  // A list already in this slot must be replaced by a newly made one rather than filled.
  lists[1] = old;
  ASSERT_TRUE(loadBinaryFeatureSummary(lists, path));
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(lists[0]->empty());
  ASSERT_EQ(lists[1]->size(), 1u);
  EXPECT_NE(lists[1], old);  // a new list; the old holder keeps its own
  const ImageFeature& f = lists[1]->front();
  // Coordinates come back as the float value widened to double, not as the original 1.1.
  EXPECT_EQ(f.x, double(1.1f));
  EXPECT_EQ(f.y, double(2.2f));
  EXPECT_TRUE(f.descriptor.empty());
  EXPECT_EQ(f.color[2], 30);
  EXPECT_EQ(f.contrast, 0.25f);
}

TEST_F(FeatureSummary, NullListCountsAsEmpty) {
  const BPath path = file("s.MivuSummary");
  // A null list writes a zero count: 9 header bytes plus 4.
  ASSERT_TRUE(saveFeatureSummary({nullptr}, path));
  EXPECT_EQ(readBytes(path).size(), 13u);
}

TEST_F(FeatureSummary, ReadsOlderVersions) {
  // Versions 2 and 1 store no contrast, which loads as 1; only version 2 stores colour, after the
  // four floats x, y, scale and orientation.
  for (int version : {2, 1}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> bytes;
    appendText(bytes, "MSUM");
    bytes.push_back(uint8_t(version));
    append<uint32_t>(bytes, 1);
    append<uint32_t>(bytes, 1);
    for (float v : {4.0f, 5.0f, 6.0f, 7.0f}) append<float>(bytes, v);
    if (version == 2) bytes.insert(bytes.end(), {1, 2, 3});
    const BPath path = file("old.MivuSummary");
    writeBytes(path, bytes);
    std::vector<ImageFeaturesPtr> lists(1);
    ASSERT_TRUE(loadBinaryFeatureSummary(lists, path));
    const ImageFeature& f = lists[0]->front();
    EXPECT_EQ(f.x, 4.0);
    EXPECT_EQ(f.orientation, 7.0f);
    EXPECT_EQ(f.contrast, 1.0f);
    EXPECT_EQ(f.color[0], version == 2 ? 1 : 0);
  }
}

TEST_F(FeatureSummary, ResizesToTheFilesPhotoCount) {
  const BPath path = file("five.MivuSummary");
  // Five null lists save as five zero counts; loading into three lists grows the vector to five,
  // logs a warning and puts a non-null list in every slot.
  ASSERT_TRUE(saveFeatureSummary(std::vector<ImageFeaturesPtr>(5), path));
  std::vector<ImageFeaturesPtr> lists(3);
  LogCapture log;
  ASSERT_TRUE(loadBinaryFeatureSummary(lists, path));
  EXPECT_TRUE(log.contains("WARN - Resizing image feature list from 3 to 5"));
  EXPECT_EQ(lists.size(), 5u);
  for (const ImageFeaturesPtr& list : lists) EXPECT_NE(list, nullptr);
}

TEST_F(FeatureSummary, RefusesBadBinaryFiles) {
  const BPath goodPath = file("good.MivuSummary");
  ASSERT_TRUE(saveFeatureSummary({oneFeature(), oneFeature()}, goodPath));
  const std::vector<uint8_t> good = readBytes(goodPath);
  // Each bad file derives from a two-photo file: version raised to 4, last 5 bytes cut, or the
  // high byte of the photo count (offsets 5..8) or of the first photo's feature count (9..12) set
  // to 0x7f.
  std::vector<uint8_t> newer = good;
  newer[4] = 4;
  std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
  std::vector<uint8_t> absurdPhotos = good;
  absurdPhotos[8] = 0x7f;
  std::vector<uint8_t> absurdFeatures = good;
  absurdFeatures[12] = 0x7f;
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  for (const Case& c : {Case{"newer", newer}, Case{"truncated", truncated},
                        Case{"absurd photo count", absurdPhotos}, Case{"absurd feature count", absurdFeatures}}) {
    SCOPED_TRACE(c.name);
    const BPath path = file("bad.MivuSummary");
    writeBytes(path, c.bytes);
    const ImageFeaturesPtr kept = oneFeature();
    std::vector<ImageFeaturesPtr> lists{kept};
    LogCapture log;
    EXPECT_FALSE(loadBinaryFeatureSummary(lists, path));
    EXPECT_TRUE(log.containsPart("ERROR - Bad summary file: \""));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], kept);  // unchanged
  }
  std::vector<ImageFeaturesPtr> lists;
  LogCapture log;
  // A missing file fails without an error line, unlike a malformed one.
  EXPECT_FALSE(loadBinaryFeatureSummary(lists, file("missing")));
  EXPECT_FALSE(log.containsPart("ERROR"));
}

TEST_F(FeatureSummary, TextSummary) {
  const BPath path = file("FeatureSummary2.txt");
  // Two photos: photo 0 has no features and photo 1 has two, each given as x, y, scale and
  // orientation. CRLF and LF both separate tokens, and contrast loads as 1.
  writeText(path, "2\r\n0\r\n2 1.5 2.5 3 0.25\n4 5 6 -0.5");
  std::vector<ImageFeaturesPtr> lists(2);
  ASSERT_TRUE(loadFeatureSummary(lists, path));
  ASSERT_EQ(lists[0]->size(), 0u);
  ASSERT_EQ(lists[1]->size(), 2u);
  EXPECT_EQ((*lists[1])[0].x, 1.5);
  EXPECT_EQ((*lists[1])[0].y, 2.5);
  EXPECT_EQ((*lists[1])[1].orientation, -0.5f);
  EXPECT_EQ((*lists[1])[1].contrast, 1.0f);

  struct Case { const char* name; const char* text; };
  const Case bad[] = {{"negative photo count", "-1 0"},
                      {"negative feature count", "1 -3"},
                      {"oversized feature count", "1 2000000000 1 2 3 4"},
                      {"oversized photo count", "999999999 0"},
                      {"missing tokens", "1 2 1 2 3 4 5"}};
  // The last case promises two features, which need eight numbers after the counts, but gives only
  // five.
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    writeText(path, c.text);
    std::vector<ImageFeaturesPtr> kept(1);
    LogCapture log;
    EXPECT_FALSE(loadFeatureSummary(kept, path));
    EXPECT_TRUE(log.containsPart("ERROR - Bad summary file: \""));
    EXPECT_EQ(kept.size(), 1u);
  }
}

}  // namespace
