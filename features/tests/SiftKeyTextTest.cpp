/*
 * Tests loadExternalSiftKeys on text key files holding a key count and descriptor length, then for
 * each key its row, column, scale, orientation and descriptor values. Bad headers, short files and
 * a missing file must all give an empty, non-null list, with an error logged for the bad files.
 */
#include "features/SiftKeyText.h"
#include "FeatureFileTestUtil.h"

#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SiftKeyText, ReadsTokensAndLowBytes) {
  QTemporaryDir dir;
  const BPath path = BPath(dir.path().toStdString()) / "IMG_0001.JPG.txt";
  // Tokens are read across line breaks; the second key's values 255, 256 and -1 keep only their
  // low byte, giving 255, 0 and 255, while contrast defaults to 1 and colour to 0.
  writeText(path, "2 3\n10.5 20.25 1.5 0.3\n 1 2 3\n0 0 2 -3.1\n255 256 -1\n");
  LogCapture log;
  const ImageFeaturesPtr keys = loadExternalSiftKeys(path);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_TRUE(log.contains("INFO - numFeatures = 2"));
  const ImageFeature& first = (*keys)[0];
  EXPECT_EQ(first.y, 10.5);
  EXPECT_EQ(first.x, 20.25);
  EXPECT_EQ(first.scale, 1.5f);
  EXPECT_EQ(first.orientation, 0.3f);
  EXPECT_EQ(first.descriptor, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(first.contrast, 1.0f);
  EXPECT_EQ(first.color[0], 0);
  EXPECT_EQ((*keys)[1].orientation, -3.1f);
  EXPECT_EQ((*keys)[1].descriptor, (std::vector<uint8_t>{255, 0, 255}));
}

TEST(SiftKeyText, RefusesBadCounts) {
  QTemporaryDir dir;
  const BPath path = BPath(dir.path().toStdString()) / "k.txt";
  struct Case { const char* name; const char* text; };
  const Case cases[] = {{"negative count", "-2 3 1 2 3 4 5 6 7"},
                        {"negative length", "1 -3 1 2 3 4"},
                        {"oversized count", "2000000000 128 1 2"},
                        {"oversized length", "1 2000000000 1 2 3 4"},
                        {"missing tokens", "2 1 1 2 3 4 5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(path, c.text);
    LogCapture log;
    const ImageFeaturesPtr keys = loadExternalSiftKeys(path);
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->empty());
    EXPECT_TRUE(log.containsPart("ERROR - Loading feature file: \""));
  }
  const ImageFeaturesPtr missing = loadExternalSiftKeys(BPath(dir.path().toStdString()) / "none.txt");
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->empty());
}

}  // namespace
