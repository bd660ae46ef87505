/*
 * Tests for building one mosaic from georeferenced ortho tiles. stitchOrthoTiles fills the
 * fixture's worldFiles and paths lists from a folder, and stitchMosaic takes those lists as they
 * are. stitchMosaic then halves each tile n times, places it on one canvas and writes the image,
 * its ".tfw", a compressor settings text and, when given a coordinate system, the ".prj" and
 * GDAL's ".aux.xml". Because the two lists are shared fixture state, stitchOrthoTiles must run
 * before each stitchMosaic. The tests check log lines, pixel placement, trimming, cancelling,
 * unreadable tiles, the memory check, write failures and the non-black bounding rectangle.
 */
#include "products/MosaicStitching.h"

#include "camera/GdalRaster.h"
#include "camera/GeotiffWriter.h"
#include "camera/ImageFile.h"
#include "camera/WorldFile.h"
#include "camera/tests/GeotiffReadBack.h"
#include "core/SystemInfo.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/UtmFrame.h"
#include "products/NonBlackRect.h"
#include "products/OrthoTileList.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <cerrno>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// The path as the compressor settings file writes it.
std::string backslashed(const BPath& path) {
  // Every '/' becomes '\\'. The tests compare the settings text exactly, so each tile path in an
  // expected text must go through the same conversion.
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The six fixed lines every settings file starts with. The mosaic's name appears with ".ecw" in
// place of ".tif". An empty folder yields exactly these lines and nothing more.
std::string settingsHeader(const BPath& mosaic) {
  return "AU ECW Compressor settings 2005\tAL9 5JZ\n" + backslashed(BPath(mosaic).replace_extension(".ecw")) +
         "\nRAW\nRAW\nmetres\ndownwards\n";
}

// Counts pixels with any non-zero channel. The image must be CV_8UC3, since every pixel is read as
// a Vec3b.
int nonBlackPixels(const cv::Mat& image) {
  int count = 0;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c)
      if (image.at<cv::Vec3b>(r, c) != cv::Vec3b(0, 0, 0)) ++count;
  return count;
}

}  // namespace

// Each test gets its own temporary folder with an empty "tiles" folder for the tiles to stitch.
class MosaicStitching : public TempFolderTest {
 protected:
  void SetUp() override { std::filesystem::create_directory(path("tiles")); }

  BPath tiles() const { return path("tiles"); }
  BPath mosaic() const { return path("mosaic.tif"); }

  // A square tile of `pixels` x `pixels` in one colour with its south-west
  // corner at (minX, minY), north-up, and its ".tfw".
  BPath writeTile(const std::string& name, int pixels, double pixelSize, double minX, double minY,
                  cv::Vec3b colour = cv::Vec3b(40, 80, 120)) const {
    // The tile spans pixels * pixelSize metres each way; for example, 1000 pixels at 0.1 m give a
    // 100 m square.
    const BPath file = tiles() / (name + ".tif");
    EXPECT_TRUE(writeImageFile(file, cv::Mat(pixels, pixels, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]))));
    WorldFile world;
    world.setFromBounds(Bounds{minX, minY, minX + pixels * pixelSize, minY + pixels * pixelSize, true}, pixelSize,
                        pixelSize, true);
    EXPECT_TRUE(world.write(BPath(file).replace_extension(".tfw")));
    return file;
  }

  // Refills worldFiles and paths from the folder, then stitches them. The n argument is the number
  // of halvings, 2 unless a test asks for more.
  bool stitchFolder(bool trim = false, bool overlay = false, TaskProgress* progress = nullptr, int n = 2) {
    stitchOrthoTiles(tiles(), worldFiles, paths);
    return stitchMosaic(worldFiles, paths, mosaic(), trim, progress, n, overlay);
  }

  std::string settings() const { return readFileText(path("mosaic.txt")); }

  // Filled in parallel by stitchOrthoTiles: entry i of worldFiles places the file at entry i of
  // paths.
  std::vector<WorldFile> worldFiles;
  std::vector<BPath> paths;
};

TEST_F(MosaicStitching, EmptyFolderGivesFalseAndTheSixHeaderLines) {
  EXPECT_FALSE(stitchFolder());
  EXPECT_TRUE(paths.empty());
  const std::string text = settings();
  EXPECT_EQ(text, settingsHeader(mosaic()));
  EXPECT_NE(text.find("\\mosaic.ecw\n"), std::string::npos);  // backslashes though the path has '/'
  EXPECT_EQ(text.find('/'), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(mosaic()));
  EXPECT_FALSE(std::filesystem::exists(path("mosaic.tfw")));
}

// Each 100 m tile is 1000 pixels at 0.1 m. Halved twice, that is 250 pixels at 0.4 m, so the two
// tiles side by side make a 500 x 250 canvas, with the east tile's rectangle starting at column
// 250. Type 16 is CV_8UC3.
TEST_F(MosaicStitching, TilesAreHalvedNTimesAndPlacedByTheirWorldFiles) {
  writeTile("west", 1000, 0.1, 5000, 7000, cv::Vec3b(10, 20, 30));
  writeTile("east", 1000, 0.1, 5100, 7000, cv::Vec3b(30, 20, 10));
  LogCapture log;
  ASSERT_TRUE(stitchFolder());
  EXPECT_TRUE(log.contains("INFO - resX = 0.4"));
  EXPECT_TRUE(log.contains("INFO - resY = 0.4"));
  EXPECT_TRUE(log.contains("INFO - Big image size: 500x250"));
  EXPECT_TRUE(log.contains("INFO - Big image size before rounding: 500, 250"));
  EXPECT_TRUE(log.contains("INFO - rect: 0, 0, 250, 250"));
  EXPECT_TRUE(log.contains("INFO - rect: 250, 0, 250, 250"));
  EXPECT_TRUE(log.contains("INFO - bigImage.type() = 16"));

  const cv::Mat image = readImageFile(mosaic(), -1);
  ASSERT_EQ(image.type(), CV_8UC3);
  ASSERT_EQ(image.cols, 500);
  ASSERT_EQ(image.rows, 250);
  EXPECT_EQ(image.at<cv::Vec3b>(125, 100), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(image.at<cv::Vec3b>(125, 400), cv::Vec3b(30, 20, 10));
  WorldFile world;
  ASSERT_TRUE(world.read(path("mosaic.tfw")));
  EXPECT_NEAR(world.pixelSizeX, 0.4, 1e-12);
  EXPECT_NEAR(world.pixelSizeY, -0.4, 1e-12);
  // The world file holds pixel centres: 5000 + 0.4 / 2 = 5000.2, and the north edge 7100 - 0.2 =
  // 7099.8.
  EXPECT_NEAR(world.firstPixelX, 5000.2, 1e-9);
  EXPECT_NEAR(world.firstPixelY, 7099.8, 1e-9);

  // GDAL places the mosaic through its world file, north up.
  registerGdalDrivers();
  GDALDatasetH dataset = GDALOpen(mosaic().c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  double transform[6] = {};
  EXPECT_EQ(GDALGetGeoTransform(dataset, transform), CE_None);
  EXPECT_EQ(GDALGetRasterCount(dataset), 3);
  GDALClose(dataset);
  const std::array<double, 6> expected = world.toGeoTransform(250);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(transform[i], expected[size_t(i)], 1e-9) << i;
  // GDAL's transform holds the outer corner instead, so it gives back the tiles' west and north
  // edges exactly.
  EXPECT_NEAR(transform[0], 5000, 1e-9);
  EXPECT_NEAR(transform[3], 7100, 1e-9);
}

// With a coordinate system GDAL reads the mosaic in it (from the
// ".aux.xml"); the ".prj" holds it too. Without one there is neither.
TEST_F(MosaicStitching, MosaicCarriesItsCoordinateSystemWhereGdalReadsIt) {
  const std::string utm = UtmFrame(33, true).getWkt();
  ASSERT_FALSE(utm.empty());
  writeTile("a", 64, 12.8, 5000, 7000);
  stitchOrthoTiles(tiles(), worldFiles, paths);
  // The same tile list is stitched twice into the same mosaic path. The second pass shows that the
  // ".prj" and ".aux.xml" appear only when a system is passed.
  for (const bool withSystem : {false, true}) {
    SCOPED_TRACE(withSystem);
    ASSERT_TRUE(stitchMosaic(worldFiles, paths, mosaic(), false, nullptr, 2, false, withSystem ? utm : std::string()));
    const GeotiffReadBack back = GeotiffReadBack::read(mosaic().string());
    ASSERT_TRUE(back.ok);
    // 64 pixels at 12.8 m make 819.2 m. Two halvings give 16 pixels of 51.2 m, with the north edge
    // at 7000 + 819.2.
    const std::array<double, 6> expected = {5000, 51.2, 0, 7000 + 819.2, 0, -51.2};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(back.geoTransform[i], expected[i], 1e-9) << i;
    EXPECT_EQ(back.hasSpatialReference(utm), withSystem) << back.spatialReferenceWkt;
    EXPECT_EQ(back.spatialReferenceWkt.empty(), !withSystem);
    EXPECT_EQ(std::filesystem::exists(path("mosaic.prj")), withSystem);
    EXPECT_EQ(std::filesystem::exists(path("mosaic.tif.aux.xml")), withSystem);
  }
}

// Tiles of 64 pixels at 12.8 (819.2 wide), the grid of the compressor.
TEST_F(MosaicStitching, SettingsGridListsTheTilesFromTheNorthRowWestToEast) {
  struct Corner {
    const char* name;
    double minX, minY;
  };
  // Four tiles of 819.2 m on a 2 x 2 grid starting at the origin.
  const Corner all[] = {{"sw", 0, 0}, {"se", 819.2, 0}, {"nw", 0, 819.2}, {"ne", 819.2, 819.2}};
  for (bool withAll : {true, false}) {
    SCOPED_TRACE(withAll ? "four tiles" : "three tiles");
    // The folder is emptied on each pass, so the three-tile pass sees no leftover "se" tile.
    std::filesystem::remove_all(tiles());
    std::filesystem::create_directory(tiles());
    for (const Corner& corner : all)
      if (withAll || std::string(corner.name) != "se") writeTile(corner.name, 64, 12.8, corner.minX, corner.minY);
    ASSERT_TRUE(stitchFolder());
    const auto tile = [&](const char* name) { return backslashed(tiles() / (std::string(name) + ".tif")) + "\n"; };
    // 1638.4 is two tiles of 819.2 m. Tiles are listed north row first, west to east. A missing
    // tile keeps its slot as an empty line, so the count lines stay the same for three tiles.
    EXPECT_EQ(settings(), settingsHeader(mosaic()) + "0\n1638.4\n1638.4\n1638.4\n4\n2\n2\n" + tile("nw") + tile("ne") +
                              tile("sw") + (withAll ? tile("se") : std::string("\n")));
  }
}

TEST_F(MosaicStitching, TileThatDoesNotFitItsRectangleIsLeftOutWithoutOutline) {
  writeTile("a", 64, 12.8, 0, 0);
  writeTile("b", 128, 12.8, 819.2, 0, cv::Vec3b(200, 200, 200));  // larger than the first tile
  stitchOrthoTiles(tiles(), worldFiles, paths);
  ASSERT_EQ(paths.size(), 2u);
  if (paths[0].filename() == "b.tif") {  // the first tile sets the size
    std::swap(paths[0], paths[1]);
    std::swap(worldFiles[0], worldFiles[1]);
  }
  LogCapture log;
  // Overlay is on, so tile outlines are drawn in white. That is why the check on b's columns also
  // rules out an outline.
  ASSERT_TRUE(stitchMosaic(worldFiles, paths, mosaic(), false, nullptr, 2, true));
  ASSERT_TRUE(log.contains("ERROR - error on copyTo"));
  const cv::Mat image = readImageFile(mosaic(), -1);
  // b is taken to have a's size at its north-west corner: the canvas spans
  // 0 to 1638.4 both ways (32 x 32), and b's 32 x 32 pixels from column 16
  // do not fit.
  ASSERT_EQ(image.cols, 32);
  ASSERT_EQ(image.rows, 32);
  EXPECT_EQ(nonBlackPixels(image(cv::Rect(16, 0, 16, 32))), 0);     // neither pixels nor an outline
  // a, halved twice to 16 x 16 pixels, lies in the south half of the 32-row canvas: rows 16 to 31,
  // columns 0 to 15.
  EXPECT_EQ(image.at<cv::Vec3b>(16, 0), cv::Vec3b(255, 255, 255));  // a's outline
  EXPECT_EQ(image.at<cv::Vec3b>(31, 15), cv::Vec3b(255, 255, 255));
}

TEST_F(MosaicStitching, TrimmingOnlyBlackTilesCreatesNoMosaic) {
  writeTile("a", 64, 12.8, 0, 0, cv::Vec3b(0, 0, 0));
  writeTile("b", 64, 12.8, 819.2, 0, cv::Vec3b(0, 0, 0));
  // An old world file is put in place to show that a failed trim does not overwrite it.
  write("mosaic.tfw", "old");
  LogCapture log;
  EXPECT_FALSE(stitchFolder(true, true));  // the outlines drawn after the crop rectangle do not count
  EXPECT_TRUE(log.contains("INFO - Cropping Mosaic"));
  EXPECT_TRUE(log.contains("WARN - Cropped Mosaic is empty. No mosaic created"));
  EXPECT_FALSE(std::filesystem::exists(mosaic()));
  EXPECT_EQ(readFileText(path("mosaic.tfw")), "old");
  EXPECT_GT(settings().size(), settingsHeader(mosaic()).size());  // the grid is written before the crop
}

TEST_F(MosaicStitching, TrimKeepsTheCoveredPartAndLabelsNeverWidenIt) {
  // Each tile is 256 pixels at 3.2 m (819.2 m), halved to 64 pixels of 12.8 m. The 128 x 128
  // canvas is trimmed to the grey north-east quarter.
  writeTile("black", 256, 3.2, 0, 0, cv::Vec3b(0, 0, 0));
  writeTile("grey", 256, 3.2, 819.2, 819.2, cv::Vec3b(90, 90, 90));
  ASSERT_TRUE(stitchFolder(true, true));
  const cv::Mat image = readImageFile(mosaic(), -1);
  ASSERT_EQ(image.cols, 64);
  ASSERT_EQ(image.rows, 64);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));  // outline
  EXPECT_EQ(image.at<cv::Vec3b>(2, 2), cv::Vec3b(90, 90, 90));
  WorldFile world;
  ASSERT_TRUE(world.read(path("mosaic.tfw")));
  // The trimmed mosaic starts half a 12.8 m pixel inside the grey tile's west and north edges.
  EXPECT_NEAR(world.firstPixelX, 819.2 + 6.4, 1e-9);
  EXPECT_NEAR(world.firstPixelY, 1638.4 - 6.4, 1e-9);
  EXPECT_NEAR(world.pixelSizeX, 12.8, 1e-12);
}

TEST_F(MosaicStitching, CapitalExtensionIsNoTileAndGeotiffWithoutWorldFileIsPlacedByItsTransform) {
  writeTile("a", 64, 12.8, 0, 0);
  // Only the lower-case ".tif" is taken as a tile, so the renamed file is ignored.
  std::filesystem::rename(tiles() / "a.tif", tiles() / "a.TIF");
  const cv::Mat image(64, 64, CV_8UC3, cv::Scalar(5, 6, 7));
  const double transform[6] = {819.2, 12.8, 0, 1638.4, 0, -12.8};
  // This tile has no ".tfw", only the GeoTIFF transform, whose origin is the outer corner (819.2,
  // 1638.4).
  ASSERT_TRUE(saveGeotiff(tiles() / "geo.tif", image, transform, GDT_Byte));

  LogCapture log;
  stitchOrthoTiles(tiles(), worldFiles, paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], tiles() / "geo.tif");
  EXPECT_TRUE(log.containsPart(": size = 64 64"));
  EXPECT_TRUE(log.contains("INFO - Transform: [819.2, 12.8, 0, 1638.4, 0, -12.8]"));
  // The transform is turned into pixel-centre form: 819.2 + 6.4 = 825.6 and 1638.4 - 6.4 = 1632.
  EXPECT_NEAR(worldFiles[0].firstPixelX, 825.6, 1e-9);
  EXPECT_NEAR(worldFiles[0].firstPixelY, 1632, 1e-9);
  EXPECT_NEAR(worldFiles[0].pixelSizeY, -12.8, 1e-12);

  ASSERT_TRUE(stitchMosaic(worldFiles, paths, mosaic(), false, nullptr, 2, false));
  WorldFile world;
  ASSERT_TRUE(world.read(path("mosaic.tfw")));
  // After two halvings the pixels are 51.2 m, so the first centre moves to half of that, 25.6 m,
  // inside the corner.
  EXPECT_NEAR(world.firstPixelX, 819.2 + 25.6, 1e-9);
  EXPECT_NEAR(world.firstPixelY, 1638.4 - 25.6, 1e-9);
}

TEST_F(MosaicStitching, CancelGivesFalseAndLeavesTheHeaderOnly) {
  writeTile("a", 64, 12.8, 0, 0);
  writeTile("b", 64, 12.8, 819.2, 0);
  FakeTaskProgress progress;
  // The first progress step cancels. The settings file then holds only the header, because the
  // grid is never written.
  progress.cancelAt = 1;
  EXPECT_FALSE(stitchFolder(false, false, &progress));
  EXPECT_EQ(progress.count(), 1);
  EXPECT_EQ(settings(), settingsHeader(mosaic()));
  EXPECT_FALSE(std::filesystem::exists(mosaic()));
}

// A tile that can not be read, or has no georeference, is named and listed
// for the mosaic step to fail: a mosaic without it would be taken for the
// whole area. One found while reading the tiles leaves no mosaic file.
TEST_F(MosaicStitching, BadTilesAreNamedAndNoMosaicIsMade) {
  // A good tile "bad" east of the two others, then one of its files replaced
  // by `content` (removed when null).
  struct Case {
    const char* name;
    const char* file;
    const char* content;
    const char* logLine;
  };
  // The first two world files are refused when read. The third tile is a text file with an image
  // name. In the last case the ".tfw" is removed, and the tile written by writeImageFile has no
  // transform to fall back on.
  const Case cases[] = {
      {"world file with five numbers", "bad.tfw", "12.8\n0\n0\n-12.8\n1644.8\n", "ERROR - Can not read world file"},
      {"zero pixel size", "bad.tfw", "0\n0\n0\n-12.8\n1644.8\n812.8\n", "ERROR - Can not read world file"},
      {"tile that is no image", "bad.tif", "no image", "ERROR - Can not read tile"},
      {"neither world file nor transform", "bad.tfw", nullptr, "ERROR - No world file and no geo transform for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tiles());
    std::filesystem::remove(mosaic());
    std::filesystem::create_directory(tiles());
    writeTile("a", 64, 12.8, 0, 0);
    writeTile("b", 64, 12.8, 819.2, 0);
    writeTile("bad", 64, 12.8, 1638.4, 0);
    if (c.content)
      write(std::string("tiles/") + c.file, c.content);
    else
      std::filesystem::remove(tiles() / c.file);
    LogCapture log;
    // Left out of the list by its georeference, or found when it is read.
    std::vector<BPath> unreadable;
    stitchOrthoTiles(tiles(), worldFiles, paths, &unreadable);
    // When stitchOrthoTiles already listed the tile, stitchMosaic is not called. Otherwise all
    // three tiles are in the list, and stitchMosaic must find the bad one while reading and add it
    // to the same vector.
    if (unreadable.empty()) {
      EXPECT_FALSE(stitchMosaic(worldFiles, paths, mosaic(), false, nullptr, 2, false, {}, &unreadable));
      EXPECT_TRUE(log.containsPart("ERROR - No mosaic created: 1 of 3 tiles can not be read"));
      EXPECT_FALSE(std::filesystem::exists(mosaic()));
    }
    EXPECT_TRUE(log.containsPart(c.logLine));
    // Either way the bad tile is the only one named.
    EXPECT_EQ(unreadable, std::vector<BPath>{tiles() / "bad.tif"});
  }
}

TEST_F(MosaicStitching, CanvasNeedingMoreThanHalfTheMemoryIsRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    double pixelSize;
    std::optional<std::uint64_t> memoryMB;
    bool made;
  };
  // Two 64-pixel tiles 400 m apart in x and y: 1e-9 m pixels claim a canvas
  // of 1e11 x 1e11 pixels; 0.1 m pixels (0.4 m reduced) one of 1016 x 1016
  // (3.1 MB).
  const Case cases[] = {{"1e-9 m pixels", 1e-9, std::nullopt, false},
                        {"0.1 m pixels, 4 MB of memory", 0.1, 4, false},
                        {"0.1 m pixels, 8 MB of memory", 0.1, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tiles());
    std::filesystem::remove(mosaic());
    std::filesystem::create_directory(tiles());
    writeTile("a", 64, c.pixelSize, 0, 0);
    writeTile("b", 64, c.pixelSize, 400, 400);
    // Overrides the physical memory in MB for this scope; nullopt keeps the real figure.
    ScopedSystemInfoOverride memory(c.memoryMB, std::nullopt);
    LogCapture log;
    EXPECT_EQ(stitchFolder(), c.made);
    EXPECT_EQ(log.containsPart("needs more than half the physical memory"), !c.made);
    EXPECT_FALSE(log.containsPart("Creating mosaic"));
    EXPECT_EQ(std::filesystem::exists(mosaic()), c.made);
  }
}

// Halvings that take a tile below one pixel leave nothing to place: the
// mosaic fails saying so, never through an error without a reason.
TEST_F(MosaicStitching, HalvingsThatTakeATileBelowOnePixelAreNamed) {
  struct Case {
    int halvings;
    bool made;
    const char* error;  // nullptr: none
  };
  // 64 >> 6 is one pixel; a seventh halving would leave half a pixel.
  const Case cases[] = {
      {6, true, nullptr},  // 64 pixels halved 6 times: one pixel
      {7, false,
       "ERROR - No mosaic created: a tile of 64 x 64 pixels halved 7 times is smaller than one pixel; choose fewer "
       "halvings (downSampleNTimes)"},
      {1000, false,
       "ERROR - No mosaic created: a tile of 64 x 64 pixels halved 1000 times is smaller than one pixel; choose "
       "fewer halvings (downSampleNTimes)"},
  };
  writeTile("a", 64, 0.1, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halvings);
    std::filesystem::remove(mosaic());
    LogCapture log;
    EXPECT_EQ(stitchFolder(false, false, nullptr, c.halvings), c.made);
    // Every ERROR line is joined and compared, so each failure logs exactly one error and a
    // success logs none.
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), c.error ? c.error : "");
    EXPECT_EQ(std::filesystem::exists(mosaic()), c.made);
  }
}

TEST_F(MosaicStitching, FailedImageWriteKeepsTheOldWorldFile) {
  writeTile("a", 64, 12.8, 0, 0);
  // A folder holds the mosaic's name, so saving the image fails with EISDIR before the old world
  // file is touched.
  std::filesystem::create_directory(mosaic());
  write("mosaic.tfw", "old");
  LogCapture log;
  EXPECT_FALSE(stitchFolder());
  EXPECT_TRUE(log.contains("ERROR - Saving mosaic: \"" + QString::fromStdString(mosaic().string()) +
                           "\": " + std::strerror(EISDIR)));
  EXPECT_EQ(readFileText(path("mosaic.tfw")), "old");
}

TEST_F(MosaicStitching, SettingsFileThatCannotBeOpenedIsReported) {
  writeTile("a", 64, 12.8, 0, 0);
  stitchOrthoTiles(tiles(), worldFiles, paths);
  const BPath inMissingFolder = path("missing") / "mosaic.tif";
  LogCapture log;
  // The folder does not exist, so the settings file cannot be opened. The log reports this as a
  // warning with ENOENT, and stitchMosaic returns false.
  EXPECT_FALSE(stitchMosaic(worldFiles, paths, inMissingFolder, false, nullptr, 2, false));
  EXPECT_TRUE(log.contains("WARN - Can open " + QString::fromStdString(path("missing/mosaic.txt").string()) +
                           " for writing: " + std::strerror(ENOENT)));
}

// Every file of the mosaic that cannot be written is told in one line that
// names it and gives the system's reason: on a full disk (no file may grow),
// and where a file's name is taken by a folder. What was there before stays.
TEST_F(MosaicStitching, AFailedWriteNamesItsFileAndTheReason) {
  const std::string utm = UtmFrame(33, true).getWkt();
  writeTile("a", 64, 12.8, 5000, 7000);
  stitchOrthoTiles(tiles(), worldFiles, paths);
  const auto quoted = [](const BPath& file) { return "\"" + file.string() + "\""; };
  struct Case {
    const char* name;
    const char* folderInTheWay;  // a folder under the name of this file, or none
    bool fullDisk;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool auxMade;  // GDAL's ".aux.xml" of the mosaic is written
  };
  const Case cases[] = {
      {"full disk", nullptr, true,
       {"ERROR - Saving mosaic: " + quoted(mosaic()) + ": " + std::strerror(EFBIG)},
       {"WARN - Can not write " + quoted(path("mosaic.txt")) + ": " + std::strerror(EFBIG)},
       false},
      {"world file", "mosaic.tfw", false,
       {"ERROR - Can not write " + quoted(path("mosaic.tfw")) + ": " + std::strerror(EISDIR)}, {}, false},
      {"projection file", "mosaic.prj", false,
       {"ERROR - Can not write " + quoted(path("mosaic.prj")) + ": " + std::strerror(EISDIR)}, {}, true},
      {"settings file", "mosaic.txt", false, {},
       {"WARN - Can not write " + quoted(path("mosaic.txt")) + ": " + std::strerror(EISDIR)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path("mosaic.tif.aux.xml"));
    for (const char* name : {"mosaic.tif", "mosaic.tfw", "mosaic.prj", "mosaic.txt"}) {
      std::filesystem::remove_all(path(name));
      if (c.folderInTheWay && std::string(name) == c.folderInTheWay)
        std::filesystem::create_directory(path(name));
      else
        write(name, "old");
    }
    // Counts the entries of the test folder, the parent of "tiles", to check afterwards that no
    // temporary file is left.
    const size_t entries = size_t(std::distance(std::filesystem::directory_iterator(path("tiles").parent_path()), {}));
    LogCapture log;
    bool made = false;
    {
      // The full-disk condition is scoped so it ends as soon as stitchMosaic returns and before
      // the files are read back.
      std::optional<FullDisk> full;
      if (c.fullDisk) {
        full.emplace();
        ASSERT_TRUE(full->active());
      }
      // Zero halvings and a coordinate system, so each of the four files is written at full size.
      made = stitchMosaic(worldFiles, paths, mosaic(), false, nullptr, 0, false, utm);
    }
    // Only errors make the result false. A settings file that cannot be written is only a warning.
    EXPECT_EQ(made, c.errors.empty());
    QStringList errors, warnings;
    for (const std::string& line : c.errors) errors << QString::fromStdString(line);
    for (const std::string& line : c.warnings) warnings << QString::fromStdString(line);
    EXPECT_EQ(log.lines().filter("ERROR - "), errors);
    EXPECT_EQ(log.lines().filter("WARN - "), warnings);
    // No temporary file is left, and what could not be written is as it was.
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(path("tiles").parent_path()), {})),
              entries + (c.auxMade ? 1 : 0));
    // On a full disk every earlier file keeps its "old" text, including the world and projection
    // files, which log no error of their own.
    if (c.fullDisk)
      for (const char* name : {"mosaic.tif", "mosaic.tfw", "mosaic.prj", "mosaic.txt"})
        EXPECT_EQ(readFileText(path(name)), "old") << name;
  }
}

TEST(NonBlackBoundingRect, SpansEveryPixelWithANonZeroChannel) {
  struct Case {
    const char* name;
    std::vector<cv::Point> lit;
    int x, y, width, height;
  };
  // Lit pixels are (column, row). For "two corners", columns 1 to 6 and rows 2 to 4 give a 6 x 3
  // rectangle at (1, 2).
  const Case cases[] = {{"all black", {}, 0, 0, 0, 0},
                        {"one pixel", {{3, 1}}, 3, 1, 1, 1},
                        {"two corners", {{1, 4}, {6, 2}}, 1, 2, 6, 3},
                        {"whole image", {{0, 0}, {7, 4}}, 0, 0, 8, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat image(5, 8, CV_8UC3, cv::Scalar(0, 0, 0));
    int channel = 0;
    // Each lit point sets a different channel to 1, so a single non-zero channel of any kind must
    // count.
    for (const cv::Point& p : c.lit) image.at<cv::Vec3b>(p)[channel++ % 3] = 1;
    const PixelRect rect = nonBlackBoundingRect(image);
    EXPECT_EQ(rect.x, c.x);
    EXPECT_EQ(rect.y, c.y);
    EXPECT_EQ(rect.width, c.width);
    EXPECT_EQ(rect.height, c.height);
  }
  // An empty Mat gives an empty rectangle rather than failing.
  EXPECT_EQ(nonBlackBoundingRect(cv::Mat()).width, 0);
}
