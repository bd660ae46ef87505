/*
 * Tests saveImageList and loadImageList, which handle a text list of photo paths. Saving writes
 * each path on its own CRLF-ended line; loading appends the paths it reads to the caller's vector
 * and returns false for a missing file.
 */
#include "features/ImageList.h"
#include "FeatureFileTestUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ImageList, WritesCrLfAndReadsBack) {
  QTemporaryDir dir;
  const BPath path = BPath(dir.path().toStdString()) / "imageList.txt";
  ASSERT_TRUE(saveImageList({"images/IMG_0001.JPG", "/abs/Ä.jpg"}, path));
  const std::vector<uint8_t> bytes = readBytes(path);
  // A non-ASCII name is written as its UTF-8 bytes.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "images/IMG_0001.JPG\r\n/abs/\xC3\x84.jpg\r\n");
  std::vector<BPath> paths{"kept"};
  ASSERT_TRUE(loadImageList(paths, path));
  EXPECT_EQ(paths, (std::vector<BPath>{"kept", "images/IMG_0001.JPG", "/abs/Ä.jpg"}));
}

TEST(ImageList, DropsTheImagesPrefixAndEmptyLines) {
  QTemporaryDir dir;
  const BPath path = BPath(dir.path().toStdString()) / "imageList.txt";
  // Only an exact lowercase images prefix followed by a backslash is dropped; other backslashes
  // become slashes, a lone CR also ends a line, and empty lines are skipped.
  writeText(path, "images\\IMG_0001.JPG\r\n\r\nImages\\IMG_0002.JPG\nsub\\IMG_0003.JPG\rimages/x.jpg\n\n");
  std::vector<BPath> paths;
  ASSERT_TRUE(loadImageList(paths, path));
  EXPECT_EQ(paths, (std::vector<BPath>{"IMG_0001.JPG", "Images/IMG_0002.JPG", "sub/IMG_0003.JPG",
                                       "images/x.jpg"}));
  std::vector<BPath> unchanged{"a"};
  EXPECT_FALSE(loadImageList(unchanged, BPath(dir.path().toStdString()) / "missing.txt"));
  EXPECT_EQ(unchanged.size(), 1u);
}

}  // namespace
