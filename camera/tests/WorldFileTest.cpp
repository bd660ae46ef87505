#include "camera/WorldFile.h"

#include "camera/ProjectionFile.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

namespace {

class WorldFiles : public TempFolderTest {};

// A north-up 100 x 50 raster with 0.5 pixels covering (1000, 2000) to
// (1050, 2025), and the same raster stored south-up.
WorldFile northUp() { return WorldFile{0.5, 0, 0, -0.5, 1000.25, 2024.75}; }
WorldFile southUp() { return WorldFile{0.5, 0, 0, 0.5, 1000.25, 2000.25}; }

Bounds box(double minX, double minY, double maxX, double maxY) { return Bounds{minX, minY, maxX, maxY, true}; }

void expectBounds(const Bounds& actual, const Bounds& expected) {
  EXPECT_EQ(actual.valid, expected.valid);
  EXPECT_DOUBLE_EQ(actual.minX, expected.minX);
  EXPECT_DOUBLE_EQ(actual.minY, expected.minY);
  EXPECT_DOUBLE_EQ(actual.maxX, expected.maxX);
  EXPECT_DOUBLE_EQ(actual.maxY, expected.maxY);
}

void expectSame(const WorldFile& a, const WorldFile& b) {
  EXPECT_DOUBLE_EQ(a.pixelSizeX, b.pixelSizeX);
  EXPECT_DOUBLE_EQ(a.pixelSizeY, b.pixelSizeY);
  EXPECT_DOUBLE_EQ(a.firstPixelX, b.firstPixelX);
  EXPECT_DOUBLE_EQ(a.firstPixelY, b.firstPixelY);
  EXPECT_EQ(a.rotationX, 0);
  EXPECT_EQ(a.rotationY, 0);
}

}  // namespace

TEST(WorldFileExtent, BothOrientationsGiveTheSameBounds) {
  struct Case {
    const char* name;
    WorldFile file;
  };
  for (const Case& c : {Case{"north-up", northUp()}, Case{"south-up", southUp()}}) {
    SCOPED_TRACE(c.name);
    const auto [x, y] = c.file.getLowerLeft(50);
    EXPECT_DOUBLE_EQ(x, 1000);
    EXPECT_DOUBLE_EQ(y, 2000);
    expectBounds(c.file.getBounds(100, 50), box(1000, 2000, 1050, 2025));
  }
}

// The operations the ortho work uses, on the raster above in both
// orientations.
TEST(WorldFileExtent, OperationsInBothOrientations) {
  struct Case {
    const char* name;
    WorldFile file;
    Bounds snapped;         // snapBounds of (1010.1, 2010.1) - (1020.4, 2020.4)
    Bounds topLeftRect;     // boundsOfPixelRect of columns 2..5, stored rows 4..6
    std::array<double, 6> transform;
  };
  const Case cases[] = {
      // North-up: rows are counted from the top, so the snapped y corners
      // are the centres of the rows reaching past both edges.
      {"north-up", northUp(), box(1010.75, 2009.75, 1020.25, 2020.25), box(1001, 2021.5, 1003, 2023),
       {1000, 0.5, 0, 2025, 0, -0.5}},
      {"south-up", southUp(), box(1010.75, 2010.75, 1020.25, 2020.25), box(1001, 2002, 1003, 2003.5),
       {1000, 0.5, 0, 2025, 0, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectBounds(c.file.snapBounds(box(1010.1, 2010.1, 1020.4, 2020.4)), c.snapped);
    expectBounds(c.file.boundsOfPixelRect(50, PixelRect{2, 4, 4, 3}), c.topLeftRect);
    expectBounds(c.file.boundsOfPixelRect(50, PixelRect{0, 0, 100, 50}), box(1000, 2000, 1050, 2025));

    const std::array<double, 6> transform = c.file.toGeoTransform(50);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(transform[size_t(i)], c.transform[size_t(i)]) << i;
    WorldFile back;
    ASSERT_TRUE(back.fromGeoTransform(std::vector<double>(transform.begin(), transform.end()), 50));
    expectSame(back, c.file);

    // setFromBounds of the raster's own bounds gives the file back.
    WorldFile fromBounds;
    fromBounds.setFromBounds(box(1000, 2000, 1050, 2025), 0.5, 0.5, c.file.pixelSizeY < 0);
    expectSame(fromBounds, c.file);

    // Half size: pixels of 1, the same outer edges.
    WorldFile halved = c.file;
    halved.doublePixelSize(100, 50);
    EXPECT_DOUBLE_EQ(halved.pixelSizeX, 1);
    EXPECT_DOUBLE_EQ(halved.pixelSizeY, c.file.pixelSizeY * 2);
    expectBounds(halved.getBounds(50, 25), box(1000, 2000, 1050, 2025));
  }
}

TEST(WorldFileExtent, FromGeoTransformRefusesUnusableTransforms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> transforms[] = {
      {}, {1000, 0.5, 0, 2025, 0}, {1000, 0, 0, 2025, 0, -0.5}, {1000, 0.5, 0, 2025, 0, 0}, {nan, 0.5, 0, 2025, 0, -0.5}};
  for (const std::vector<double>& g : transforms) {
    SCOPED_TRACE(g.size());
    WorldFile file = northUp();
    EXPECT_FALSE(file.fromGeoTransform(g, 50));
    expectSame(file, northUp());
  }
}

TEST_F(WorldFiles, ReadsSixNumbersWithAnyLineEnd) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"LF", "0.5\n0\n0\n-0.5\n1000.25\n2024.75\n"},
      {"CR LF", "0.5\r\n0\r\n0\r\n-0.5\r\n1000.25\r\n2024.75\r\n"},
      {"CR, no last end", "0.5\r0\r0\r-0.5\r1000.25\r2.02475e3"},
      {"LF CR, blanks, more lines", "  0.5\n\r0\n\r0\n\r-0.5\n\r1000.25 \n\r2024.75\n\r\n\rextra\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldFile file;
    ASSERT_TRUE(file.read(write("a.tfw", c.text)));
    expectSame(file, northUp());
  }
}

TEST_F(WorldFiles, RefusesWhatIsNoWorldFileAndKeepsTheValues) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"five numbers", "0.5\n0\n0\n-0.5\n1000.25\n"},
      {"a letter", "0.5\n0\n0\n-0.5\n1000.25\n2024.7x\n"},
      {"comma decimal", "0,5\n0\n0\n-0,5\n1000,25\n2024,75\n"},
      {"zero pixel width", "0\n0\n0\n-0.5\n1000.25\n2024.75\n"},
      {"negative pixel width", "-0.5\n0\n0\n-0.5\n1000.25\n2024.75\n"},
      {"zero pixel height", "0.5\n0\n0\n0\n1000.25\n2024.75\n"},
      {"NaN pixel size", "nan\n0\n0\n-0.5\n1000.25\n2024.75\n"},
      {"infinite position", "0.5\n0\n0\n-0.5\ninf\n2024.75\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldFile file = southUp();
    EXPECT_FALSE(file.read(write("bad.tfw", c.text)));
    expectSame(file, southUp());
  }
  WorldFile file = southUp();
  EXPECT_FALSE(file.read(path("missing.tfw")));
  std::filesystem::create_directory(path("folder.tfw"));
  EXPECT_FALSE(file.read(path("folder.tfw")));
  expectSame(file, southUp());
}

TEST_F(WorldFiles, WritesSixteenDigitsAndReadsThemBack) {
  const WorldFile file{0.1, 0, 0, -0.1, 1234567.123456789, -4.5e-7};
  ASSERT_TRUE(file.write(path("w.tfw")));
  EXPECT_EQ(readFileText(path("w.tfw")), "0.1\n0\n0\n-0.1\n1234567.123456789\n-4.5e-07\n");
  WorldFile back;
  ASSERT_TRUE(back.read(path("w.tfw")));
  EXPECT_EQ(back.firstPixelX, file.firstPixelX);

  EXPECT_FALSE(file.write(path("missing/w.tfw")));
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

// The coordinate system beside an image: its WKT in "<image>.prj"; nothing
// for an empty WKT; a file that cannot be written is an ERROR.
TEST_F(WorldFiles, ProjectionFileBesideTheImage) {
  EXPECT_EQ(projectionFilePath("/a/b/tile.tif"), BPath("/a/b/tile.prj"));
  ASSERT_TRUE(writeProjectionFile(path("tile.tif"), "PROJCS[\"x\"]"));
  EXPECT_EQ(readFileText(path("tile.prj")), "PROJCS[\"x\"]");
  EXPECT_TRUE(writeProjectionFile(path("other.tif"), ""));
  EXPECT_FALSE(std::filesystem::exists(path("other.prj")));
  LogCapture log;
  EXPECT_FALSE(writeProjectionFile(path("missing") / "tile.tif", "PROJCS[\"x\"]"));
  EXPECT_TRUE(log.containsPart("ERROR - Can not write "));
}
