/*
 * Checks the binary feature file written by saveFeatureFile and read by loadFeatureFile, both byte
 * by byte and by round trip. Each test gets a fresh temporary folder from the fixture. It writes a
 * file with saveFeatureFile, or with bytes built by hand through the shared helpers, then reloads
 * it and compares fields. loadFeatureFile reports success through its bool out-parameter, and the
 * tests expect a non-null list even on failure, empty in that case. The layout pinned here is a
 * 13-byte header (tag, version byte, uint32 feature count at 5, uint32 descriptor length at 9)
 * followed by fixed-size records.
 */
#include "features/FeatureFile.h"
#include "FeatureFileTestUtil.h"

#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every field gets a value whose float or double form is exact, so round trips can compare with
// plain equality; descriptor byte i is 2i+1, so byte 0 is 1 and byte 127 is 255.
ImageFeature sampleFeature() {
  ImageFeature feature;
  feature.x = 10.5;
  feature.y = 20.25;
  feature.scale = 2.0f;
  feature.orientation = -1.5f;
  feature.contrast = 0.75f;
  feature.color[0] = 1;
  feature.color[1] = 2;
  feature.color[2] = 3;
  feature.descriptor.resize(128);
  for (int i = 0; i < 128; ++i) feature.descriptor[i] = uint8_t(i * 2 + 1);
  return feature;
}

// The temporary folder lives as long as each test, so every path from file() points into a folder
// that is removed afterwards.
class FeatureFile : public ::testing::Test {
 protected:
  BPath file(const char* name) const { return BPath(dir.path().toStdString()) / name; }
  QTemporaryDir dir;
};

TEST_F(FeatureFile, EmptyListIsThirteenBytes) {
  const BPath path = file("empty.MivuFeatures");
  ASSERT_TRUE(saveFeatureFile(path, {}));
  // Tag, version 3, then zero features and zero descriptor length as two uint32 values.
  const std::vector<uint8_t> expected = {'F', 'E', 'A', 'T', 3, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(readBytes(path), expected);
  bool ok = false;
  const ImageFeaturesPtr loaded = loadFeatureFile(path, &ok);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(loaded->empty());
}

TEST_F(FeatureFile, OneFeatureLayoutAndRoundTrip) {
  const BPath path = file("one.MivuFeatures");
  const ImageFeature feature = sampleFeature();
  ASSERT_TRUE(saveFeatureFile(path, {feature}));
  const std::vector<uint8_t> bytes = readBytes(path);
  // One record is 8+8 for the two doubles, 4+4+4 for the three floats, 3 colour bytes and 128
  // descriptor bytes: 159.
  ASSERT_EQ(bytes.size(), 13u + 159u);
  EXPECT_EQ(valueAt<uint32_t>(bytes, 5), 1u);
  EXPECT_EQ(valueAt<uint32_t>(bytes, 9), 128u);
  EXPECT_EQ(valueAt<double>(bytes, 13), 20.25);  // row first
  EXPECT_EQ(valueAt<double>(bytes, 21), 10.5);
  EXPECT_EQ(valueAt<float>(bytes, 29), 2.0f);
  EXPECT_EQ(valueAt<float>(bytes, 33), -1.5f);
  EXPECT_EQ(valueAt<float>(bytes, 37), 0.75f);
  // Colour starts at 41, right after the three floats (29+12), so its third byte is at 43 and the
  // descriptor starts at 44.
  EXPECT_EQ(bytes[41], 1);
  EXPECT_EQ(bytes[43], 3);
  EXPECT_EQ(bytes[44], 1);  // first descriptor byte

  bool ok = false;
  const ImageFeaturesPtr loaded = loadFeatureFile(path, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(loaded->size(), 1u);
  const ImageFeature& back = loaded->front();
  EXPECT_EQ(back.x, feature.x);
  EXPECT_EQ(back.y, feature.y);
  EXPECT_EQ(back.scale, feature.scale);
  EXPECT_EQ(back.orientation, feature.orientation);
  EXPECT_EQ(back.contrast, feature.contrast);
  EXPECT_EQ(back.descriptor, feature.descriptor);
  EXPECT_EQ(std::vector<uint8_t>(back.color, back.color + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FeatureFile, EveryRecordHoldsTheFirstDescriptorsLength) {
  // The first feature's descriptor sets the length; longer ones are cut,
  // shorter or missing ones padded with zeros.
  struct Case { const char* name; std::vector<uint8_t> first, second, secondStored; };
  const Case cases[] = {
      {"second without descriptor", {4, 3, 2, 1}, {}, {0, 0, 0, 0}},
      {"second shorter", {4, 3, 2, 1}, {9, 8}, {9, 8, 0, 0}},
      {"second longer", {4, 3}, {9, 8, 7}, {9, 8}},
      {"first without descriptor", {}, {9, 8, 7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageFeature first = sampleFeature(), second = sampleFeature();
    first.descriptor = c.first;
    second.descriptor = c.second;
    // Every case writes to the same path, replacing the previous case's file.
    const BPath path = file("lengths.MivuFeatures");
    ASSERT_TRUE(saveFeatureFile(path, {first, second}));
    bool ok = false;
    const ImageFeaturesPtr loaded = loadFeatureFile(path, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(loaded->size(), 2u);
    // The first descriptor always reads back exactly; in the last case its empty descriptor writes
    // a length of 0, so the second feature's three bytes are dropped.
    EXPECT_EQ(loaded->front().descriptor, c.first);
    EXPECT_EQ(loaded->back().descriptor, c.secondStored);
  }
}

// Builds version 2, 1 and 0 files by hand: none of them store contrast and only version 2 stores
// colour, so the loader must supply contrast 1 and colour 0.
TEST_F(FeatureFile, ReadsOlderVersions) {
  struct Case { int version; bool hasColor; };
  for (const Case c : {Case{2, true}, Case{1, false}, Case{0, false}}) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> bytes;
    appendText(bytes, "FEAT");
    bytes.push_back(uint8_t(c.version));
    append<uint32_t>(bytes, 1);
    append<uint32_t>(bytes, 4);
    append<double>(bytes, 7.0);   // y
    append<double>(bytes, 8.0);   // x
    append<float>(bytes, 1.5f);
    append<float>(bytes, 0.5f);
    if (c.hasColor) bytes.insert(bytes.end(), {9, 8, 7});
    bytes.insert(bytes.end(), {4, 3, 2, 1});
    // 13 header bytes, then 8+8+4+4 = 24 record bytes plus 3 for colour, then the 4 descriptor
    // bytes declared at offset 9.
    EXPECT_EQ(bytes.size(), 13u + (c.hasColor ? 27u : 24u) + 4u);
    const BPath path = file("old.MivuFeatures");
    writeBytes(path, bytes);
    bool ok = false;
    const ImageFeaturesPtr loaded = loadFeatureFile(path, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(loaded->size(), 1u);
    const ImageFeature& f = loaded->front();
    EXPECT_EQ(f.y, 7.0);
    EXPECT_EQ(f.x, 8.0);
    EXPECT_EQ(f.contrast, 1.0f);
    EXPECT_EQ(f.color[0], c.hasColor ? 9 : 0);
    EXPECT_EQ(f.descriptor, (std::vector<uint8_t>{4, 3, 2, 1}));
  }
}

TEST_F(FeatureFile, RefusesBadFiles) {
  std::vector<uint8_t> good;
  {
    const BPath path = file("good.MivuFeatures");
    ASSERT_TRUE(saveFeatureFile(path, {sampleFeature(), sampleFeature()}));
    good = readBytes(path);
  }
  // Each bad file is the good two-feature file with one change: version byte raised to 4, tag
  // letter replaced, last 10 bytes cut, feature count set to 0xffffffff, or only 7 bytes kept so
  // that even the header is short.
  std::vector<uint8_t> newer = good;
  newer[4] = 4;
  std::vector<uint8_t> wrongTag = good;
  wrongTag[0] = 'X';
  std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
  std::vector<uint8_t> absurdCount = good;
  absurdCount[5] = absurdCount[6] = absurdCount[7] = absurdCount[8] = 0xff;
  std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 7);

  struct Case { const char* name; std::vector<uint8_t> bytes; const char* message; };
  const Case cases[] = {
      {"newer version", newer, "ERROR - Can open feature file from newer version: "},
      {"wrong tag", wrongTag, "ERROR - Can open feature file from newer version: "},
      {"truncated", truncated, "ERROR - Loading feature file: "},
      {"absurd count", absurdCount, "ERROR - Loading feature file: "},
      {"short header", shortHeader, "ERROR - Loading feature file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath path = file("bad.MivuFeatures");
    writeBytes(path, c.bytes);
    // The capture starts after the file is written, so only the load's lines are checked; each
    // message must end with the path in double quotes.
    LogCapture log;
    bool ok = true;
    const ImageFeaturesPtr loaded = loadFeatureFile(path, &ok);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(loaded->empty());
    EXPECT_TRUE(log.contains(QString(c.message) + "\"" + QString::fromStdString(path.string()) + "\""))
        << log.lines().join("\n").toStdString();
  }

  LogCapture log;
  bool ok = true;
  // A path that was never written gives an opening-stage message, matched only as a prefix.
  const ImageFeaturesPtr missing = loadFeatureFile(file("missing.MivuFeatures"), &ok);
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.containsPart("ERROR - Opening feature file: "));
}

TEST_F(FeatureFile, FailedSaveKeepsTheOldFile) {
  const BPath path = file("keep.MivuFeatures");
  ASSERT_TRUE(saveFeatureFile(path, {sampleFeature()}));
  // Saving into a folder that does not exist must report failure, and the earlier one-feature file
  // still holds its 13 + 159 = 172 bytes.
  EXPECT_FALSE(saveFeatureFile(file("no-such-folder") / "x.MivuFeatures", {sampleFeature()}));
  EXPECT_EQ(readBytes(path).size(), 172u);
}

}  // namespace
