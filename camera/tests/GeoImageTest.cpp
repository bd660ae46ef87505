/*
 * Tests GeoImage, a raster laid on a map grid. It covers creating the grid from an origin or from
 * bounds, mapping map coordinates to cells, pixels and element pointers, writing world files in
 * either row order, and saving images that GDAL opens again with the same corners. The file tests
 * use the TempFolderTest fixture, whose path() names files inside a temporary folder.
 */
#include "camera/GeoImage.h"

#include "camera/WorldFile.h"
#include "camera/tests/GeotiffReadBack.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <climits>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

namespace {

class GeoImages : public TempFolderTest {};

// 100 rows of 0.5 pixels from (1000, 2000), each row filled with its index.
GeoImage hundredRows() {
  GeoImage image;
  // The origin is (1000, 2000), cells are 0.5 by 0.5, and there are 4 columns and 100 rows, so the
  // image spans x 1000 to 1002 and y 2000 to 2050.
  EXPECT_TRUE(image.create(1000, 2000, 0.5, 0.5, 4, 100, CV_8UC1));
  // Each row holds its own index, so reading one pixel back shows which row a saved file stores
  // first.
  for (int r = 0; r < 100; ++r) image.image.row(r).setTo(r);
  return image;
}

// Splits text at newlines, without the newline characters, so a world file can be compared one
// line per value.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

}  // namespace

TEST(GeoImageCells, CreateCellsAndContainment) {
  GeoImage image;
  ASSERT_TRUE(image.create(Bounds{10, 20, 13.9, 22, true}, 0.5, 1, CV_32SC1));
  EXPECT_EQ(image.nCols, 8);  // floor(3.9 / 0.5) + 1
  EXPECT_EQ(image.nRows, 3);  // floor(2 / 1) + 1
  EXPECT_EQ(image.image.cols, 8);
  EXPECT_EQ(image.image.rows, 3);
  EXPECT_EQ(image.x0, 10);
  EXPECT_EQ(image.y0, 20);

  struct Case {
    double x, y;
    int col, row;
    bool inside;
  };
  // Cells are found by rounding down from the origin. For (13.6, 22.5), col = floor(3.6 / 0.5) = 7
  // and row = floor(2.5 / 1) = 2, which is inside. (14, 22) gives col 8, which equals nCols and so
  // is outside. (9.99, 21) gives col -1, which shows floor rather than truncation toward zero.
  const Case cases[] = {
      {10, 20, 0, 0, true},      {10.49, 20.99, 0, 0, true}, {13.6, 22.5, 7, 2, true},  {14, 22, 8, 2, false},
      {9.99, 21, -1, 1, false},  {11, 23, 2, 3, false},      {11, 19.5, 2, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const GeoCell cell = image.cellOf(c.x, c.y);
    EXPECT_EQ(cell.col, c.col);
    EXPECT_EQ(cell.row, c.row);
    // cellPointer is null exactly when the cell is outside. Otherwise it addresses at(row, col),
    // so row 0 is the row at y0.
    int* value = image.cellPointer<int>(c.x, c.y);
    EXPECT_EQ(value != nullptr, c.inside);
    if (value) {
      EXPECT_EQ(value, &image.image.at<int>(c.row, c.col));
    }
  }
  // Far away and not-a-number positions saturate instead of overflowing.
  EXPECT_EQ(image.cellOf(1e300, -1e300).col, INT_MAX);
  EXPECT_EQ(image.cellOf(1e300, -1e300).row, INT_MIN);
  EXPECT_EQ(image.cellPointer<int>(std::numeric_limits<double>::quiet_NaN(), 21), nullptr);

  // containsPixel takes fractional column and row positions. It accepts 0 <= x < nCols and 0 <= y
  // < nRows, so 7.99 is inside and 8 is not.
  EXPECT_TRUE(image.containsPixel(0, 0));
  EXPECT_TRUE(image.containsPixel(7.99, 2.5));
  EXPECT_FALSE(image.containsPixel(8, 0));
  EXPECT_FALSE(image.containsPixel(-0.01, 0));
  EXPECT_FALSE(image.containsPixel(0, 3));

  GeoImage negative;
  // A negative column count is clamped to 0. create still succeeds and keeps nRows, but the image
  // is empty.
  ASSERT_TRUE(negative.create(0, 0, 1, 1, -3, 2, CV_8UC3));
  EXPECT_EQ(negative.nCols, 0);
  EXPECT_EQ(negative.nRows, 2);
  EXPECT_TRUE(negative.image.empty());

  GeoImage huge;
  // Bounds 1e12 units wide make create fail and leave no image allocated.
  EXPECT_FALSE(huge.create(Bounds{0, 0, 1e12, 1, true}, 1, 1, CV_8UC1));
  EXPECT_TRUE(huge.image.empty());
}

TEST_F(GeoImages, WorldFileLineSixInBothOrientations) {
  const GeoImage image = hundredRows();
  ASSERT_TRUE(image.writeWorldFile(path("n.tfw"), true));
  ASSERT_TRUE(image.writeWorldFile(path("s.tfw"), false));
  // The values are pixel width, two rotations, signed pixel height, and the centre of the first
  // stored pixel. North-up starts at the top row: 2050 - 0.25 = 2049.75 and 1000 + 0.25 = 1000.25.
  // South-up starts at 2000.25 with a positive height.
  EXPECT_EQ(lines(readFileText(path("n.tfw"))),
            (std::vector<std::string>{"0.5", "0", "0", "-0.5", "1000.25", "2049.75"}));
  EXPECT_EQ(lines(readFileText(path("s.tfw"))),
            (std::vector<std::string>{"0.5", "0", "0", "0.5", "1000.25", "2000.25"}));
  EXPECT_FALSE(image.writeWorldFile(path("missing/n.tfw"), true));
}

// A saved image opens in GDAL through its world file with the same corners
// either way, north-up with the transform toGeoTransform gives.
TEST_F(GeoImages, SavedImagesOpenWithTheSameCorners) {
  const GeoImage image = hundredRows();
  for (bool northUp : {true, false}) {
    SCOPED_TRACE(northUp ? "north-up" : "south-up");
    const BPath file = path(northUp ? "north.tif" : "south.tif");
    ASSERT_TRUE(image.save(file, northUp));
    // save writes a .tfw world file next to the image, and GDAL finds the georeference through it.
    ASSERT_TRUE(std::filesystem::exists(BPath(file).replace_extension(".tfw")));
    const GeotiffReadBack back = GeotiffReadBack::read(file.string());
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.height, 100);
    const std::array<double, 6>& g = back.geoTransform;
    // g[5] is the signed row step. Taking the min and max of the top and bottom makes the extent
    // check hold whichever sign the file has.
    const double top = g[3], bottom = g[3] + g[5] * back.height;
    EXPECT_DOUBLE_EQ(g[0], 1000);
    EXPECT_DOUBLE_EQ(g[0] + g[1] * back.width, 1002);
    EXPECT_DOUBLE_EQ(std::min(top, bottom), 2000);
    EXPECT_DOUBLE_EQ(std::max(top, bottom), 2050);
    // The first file row is the northernmost row when north-up.
    EXPECT_EQ(back.at(0, 0), northUp ? 99 : 0);
    if (northUp) {
      WorldFile worldFile;
      ASSERT_TRUE(worldFile.read(BPath(file).replace_extension(".tfw")));
      // 100 is the row count, which the conversion needs to place the transform's origin.
      const std::array<double, 6> expected = worldFile.toGeoTransform(100);
      for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(g[size_t(i)], expected[size_t(i)]) << i;
    }
  }
}

TEST_F(GeoImages, SaveIsTrueOnlyWhenBothFilesAreWritten) {
  const GeoImage image = hundredRows();
  std::filesystem::create_directory(path("blocked.tfw"));  // the world file cannot take its place
  // The image encoder could write the .tif, but a folder already has the .tfw name, so save
  // reports failure.
  EXPECT_FALSE(image.save(path("blocked.tif"), true));
  EXPECT_FALSE(image.save(path("unknown.xyz"), true));  // no encoder for the image
  // A default GeoImage has no pixels. Saving it fails before any file appears.
  EXPECT_FALSE(GeoImage().save(path("empty.tif"), false));
  EXPECT_FALSE(std::filesystem::exists(path("empty.tif")));
}
