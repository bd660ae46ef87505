/*
 * Tests WorldFile, the six-number georeference beside a raster (pixel sizes, two rotation terms
 * and the centre of the first pixel), together with the projection side files. The geometry tests
 * use one 100 x 50 raster stored north-up (negative pixel height, rows counted from the top) and
 * south-up, and expect the same outer bounds from both. File tests in a temporary folder check
 * reading with any line end, refusing text that is not a world file while keeping the old values,
 * writing numbers and writing the ".prj" and ".aux.xml" files. The last test checks that GDAL
 * reads them back.
 */
#include "camera/WorldFile.h"

#include "camera/GeoImage.h"
#include "camera/ProjectionFile.h"
#include "camera/tests/GeotiffReadBack.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

class WorldFiles : public TempFolderTest {};

// A north-up 100 x 50 raster with 0.5 pixels covering (1000, 2000) to
// (1050, 2025), and the same raster stored south-up.
WorldFile northUp() { return WorldFile{0.5, 0, 0, -0.5, 1000.25, 2024.75}; }
WorldFile southUp() { return WorldFile{0.5, 0, 0, 0.5, 1000.25, 2000.25}; }

// Always marked valid, as the bounds computed in these tests are.
Bounds box(double minX, double minY, double maxX, double maxY) { return Bounds{minX, minY, maxX, maxY, true}; }

void expectBounds(const Bounds& actual, const Bounds& expected) {
  EXPECT_EQ(actual.valid, expected.valid);
  EXPECT_DOUBLE_EQ(actual.minX, expected.minX);
  EXPECT_DOUBLE_EQ(actual.minY, expected.minY);
  EXPECT_DOUBLE_EQ(actual.maxX, expected.maxX);
  EXPECT_DOUBLE_EQ(actual.maxY, expected.maxY);
}

// Only the four used values are compared; both rotation terms must be zero because no case sets
// them.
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
    // Given 50 rows, both orientations give the outer lower-left corner, not a pixel centre.
    const auto [x, y] = c.file.getLowerLeft(50);
    EXPECT_DOUBLE_EQ(x, 1000);
    EXPECT_DOUBLE_EQ(y, 2000);
    // Width 100 and height 50 at 0.5 give 50 x 25 map units.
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
  // For columns 2..5, x runs from 1000 + 2 * 0.5 = 1001 to 1000 + 6 * 0.5 = 1003. North-up rows
  // 4..6 run from 2025 - 3.5 = 2021.5 to 2025 - 2 = 2023, and south-up rows from 2000 + 2 = 2002
  // to 2003.5. The north-up transform starts at the outer corner (1000.25 - 0.25, 2024.75 + 0.25).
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
    // The row count is passed because the first pixel's position depends on the raster height in
    // one orientation.
    ASSERT_TRUE(back.fromGeoTransform(std::vector<double>(transform.begin(), transform.end()), 50));
    expectSame(back, c.file);

    // setFromBounds of the raster's own bounds gives the file back.
    WorldFile fromBounds;
    // The last argument asks for north-up storage, which holds when the pixel height is negative.
    fromBounds.setFromBounds(box(1000, 2000, 1050, 2025), 0.5, 0.5, c.file.pixelSizeY < 0);
    expectSame(fromBounds, c.file);

    // Half size: pixels of 1, the same outer edges.
    WorldFile halved = c.file;
    // Pixels double to 1 while the sign of the pixel height is kept, and the 50 x 25 raster keeps
    // the same outer edges.
    halved.doublePixelSize(100, 50);
    EXPECT_DOUBLE_EQ(halved.pixelSizeX, 1);
    EXPECT_DOUBLE_EQ(halved.pixelSizeY, c.file.pixelSizeY * 2);
    expectBounds(halved.getBounds(50, 25), box(1000, 2000, 1050, 2025));
  }
}

TEST(WorldFileExtent, FromGeoTransformRefusesUnusableTransforms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In turn: empty, five values, zero pixel width, zero pixel height and a NaN position. Each is
  // refused, and the file keeps its prior values.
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
  // Any line end, with or without a final one, is accepted; blanks around numbers, exponent form
  // (2.02475e3 = 2024.75) and lines after the sixth are also allowed.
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
  // A pixel width must be positive and a pixel height non-zero, and every value must be finite. A
  // comma as decimal sign is refused like any other unparsable text.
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
  // A missing file or a folder is refused in the same way.
  EXPECT_FALSE(file.read(path("folder.tfw")));
  expectSame(file, southUp());
}

TEST_F(WorldFiles, WritesSixteenDigitsAndReadsThemBack) {
  // The values cover a short decimal, one with 16 significant digits and a tiny value written in
  // exponent form.
  const WorldFile file{0.1, 0, 0, -0.1, 1234567.123456789, -4.5e-7};
  ASSERT_TRUE(file.write(path("w.tfw")));
  // "0.1" appears in its short form, so output is not padded to a fixed digit count.
  EXPECT_EQ(readFileText(path("w.tfw")), "0.1\n0\n0\n-0.1\n1234567.123456789\n-4.5e-07\n");
  WorldFile back;
  ASSERT_TRUE(back.read(path("w.tfw")));
  // Exact equality: the written digits are enough to restore the value.
  EXPECT_EQ(back.firstPixelX, file.firstPixelX);

  // Writing into a missing folder fails and does not create the folder.
  EXPECT_FALSE(file.write(path("missing/w.tfw")));
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

// The coordinate system beside an image: its WKT in "<image>.prj" and, as
// GDAL's auxiliary file, in "<image>.aux.xml" (the text escaped for XML);
// nothing for an empty WKT; a file that cannot be written is an ERROR.
TEST_F(WorldFiles, ProjectionFileBesideTheImage) {
  EXPECT_EQ(projectionFilePath("/a/b/tile.tif"), BPath("/a/b/tile.prj"));
  EXPECT_EQ(gdalAuxFilePath("/a/b/tile.tif"), BPath("/a/b/tile.tif.aux.xml"));
  // The WKT contains &, < and >, so the XML file must escape them while the ".prj" keeps them as
  // written.
  ASSERT_TRUE(writeProjectionFile(path("tile.tif"), "PROJCS[\"x & <y>\"]"));
  EXPECT_EQ(readFileText(path("tile.prj")), "PROJCS[\"x & <y>\"]");
  EXPECT_EQ(readFileText(path("tile.tif.aux.xml")),
            "<PAMDataset>\n  <SRS>PROJCS[\"x &amp; &lt;y&gt;\"]</SRS>\n</PAMDataset>\n");
  // An empty WKT counts as success but writes neither file.
  EXPECT_TRUE(writeProjectionFile(path("other.tif"), ""));
  EXPECT_FALSE(std::filesystem::exists(path("other.prj")));
  EXPECT_FALSE(std::filesystem::exists(path("other.tif.aux.xml")));
  struct Blocked {
    const char* image;
    const char* folderInPlaceOf;
  };
  // A folder in place of either target file makes the write fail, and the ERROR line names that
  // target.
  for (const Blocked& b : {Blocked{"blocked.tif", "blocked.prj"}, Blocked{"held.tif", "held.tif.aux.xml"}}) {
    SCOPED_TRACE(b.folderInPlaceOf);
    std::filesystem::create_directory(path(b.folderInPlaceOf));
    LogCapture log;
    EXPECT_FALSE(writeProjectionFile(path(b.image), "PROJCS[\"x\"]"));
    EXPECT_TRUE(log.containsPart("ERROR - Can not write "));
    EXPECT_TRUE(log.containsPart(b.folderInPlaceOf));
  }
  LogCapture log;
  // A missing parent folder also fails with an ERROR.
  EXPECT_FALSE(writeProjectionFile(path("missing") / "tile.tif", "PROJCS[\"x\"]"));
  EXPECT_TRUE(log.containsPart("ERROR - Can not write "));
}

// GDAL's TIFF reader ignores a ".prj": it reads the system of an image with
// a world file from the ".aux.xml", in the axis order of the world file
// (easting or longitude first), projected or geographic.
TEST_F(WorldFiles, GdalReadsTheCoordinateSystemOfAnImageWithWorldFile) {
  struct Case {
    int epsg;
    std::vector<int> axisMapping;
  };
  // The data axes of the first system map straight to its axes, while the second system's two axes
  // are swapped.
  const Case cases[] = {{32633, {1, 2}}, {4326, {2, 1}}};
  // GDALOpen below needs the registered drivers.
  GDALAllRegister();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epsg);
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(system, c.epsg), OGRERR_NONE);
    char* text = nullptr;
    // The WKT text is allocated by GDAL and released with CPLFree once copied.
    ASSERT_EQ(OSRExportToWkt(system, &text), OGRERR_NONE);
    const std::string wkt = text;
    CPLFree(text);
    OSRDestroySpatialReference(system);

    GeoImage image;
    // The expected origin (10, 21.5) is the lower edge 20 plus three rows of 0.5.
    ASSERT_TRUE(image.create(10, 20, 0.5, 0.5, 4, 3, CV_8UC3));
    image.image.setTo(cv::Scalar(1, 2, 3));
    const BPath file = path(std::to_string(c.epsg) + ".tif");
    ASSERT_TRUE(image.save(file, true));
    ASSERT_TRUE(writeProjectionFile(file, wkt));

    const GeotiffReadBack back = GeotiffReadBack::read(file.string());
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.hasSpatialReference(wkt)) << back.spatialReferenceWkt;
    EXPECT_EQ(back.geoTransform, (std::array<double, 6>{10, 0.5, 0, 21.5, 0, -0.5}));
    GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    OGRSpatialReferenceH read = GDALGetSpatialRef(dataset);
    ASSERT_NE(read, nullptr);
    int count = 0;
    // The mapping must follow the world file's axis order, as the comment above the test states.
    const int* mapping = OSRGetDataAxisToSRSAxisMapping(read, &count);
    EXPECT_EQ(std::vector<int>(mapping, mapping + count), c.axisMapping);
    GDALClose(dataset);
  }
}
