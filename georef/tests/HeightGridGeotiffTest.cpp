#include "georef/HeightGrid.h"

#include "camera/GeotiffWriter.h"
#include "camera/WorldFile.h"
#include "core/LogPath.h"
#include "core/SystemInfo.h"
#include "core/testing/LogCapture.h"
#include "core/testing/MemoryLimit.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class HeightGridGeotiff : public TempFolderTest {
 protected:
  // A GDAL-written raster with its world file: 0.5 degree pixels, west edge
  // 170, north edge 40 (south edge 40 when south-up).
  BPath writeTile(const std::string& name, const cv::Mat& image, bool northUp = true) {
    const BPath file = path(name + ".tif");
    EXPECT_TRUE(saveGeotiff(file, image, nullptr, nullptr, nullptr, nullptr));
    WorldFile worldFile;
    worldFile.pixelSizeX = 0.5;
    worldFile.pixelSizeY = northUp ? -0.5 : 0.5;
    worldFile.firstPixelX = 170.25;
    worldFile.firstPixelY = northUp ? 39.75 : 40.25;
    EXPECT_TRUE(worldFile.write(path(name + ".tfw")));
    return file;
  }
};

// 3 rows of 4: row r, column c holds 100 r + c, with a void at (1, 2).
cv::Mat tileValues() {
  cv::Mat image(3, 4, CV_16SC1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) image.at<int16_t>(r, c) = int16_t(100 * r + c);
  image.at<int16_t>(1, 2) = -32768;
  return image;
}

QString quoted(const BPath& file) { return QString::fromStdString(quotedPathForLog(file)); }

// A grid that a failed load must leave alone.
HeightGrid sentinelGrid() {
  HeightGrid geometry;
  geometry.setGeometry(5, 6, 3, 2, 2, false);
  HeightGrid grid;
  grid.reset(geometry, 7);
  return grid;
}

void expectSameGrid(const HeightGrid& a, const HeightGrid& b) {
  EXPECT_EQ(a.x0, b.x0);
  EXPECT_EQ(a.y0, b.y0);
  EXPECT_EQ(a.nCols, b.nCols);
  EXPECT_EQ(a.nRows, b.nRows);
  EXPECT_EQ(a.cellSize, b.cellSize);
  EXPECT_EQ(a.cellCentred, b.cellCentred);
  EXPECT_EQ(a.noDataValue, b.noDataValue);
  EXPECT_EQ(a.heights, b.heights);
}

// A little-endian baseline TIFF of signed 16-bit samples (uncompressed, or
// marked PACKBITS-compressed with `packBits`), written by hand so that it can claim more than it holds: `dataBytes`
// bytes of pixels follow the header (the strips are laid end to end from
// there), and the strip arrays sit at `arrayOffset` (0: right after the
// directory), possibly beyond the end of the file. The file is padded with
// zeros to `fileBytes` when that is larger.
void writeClaimingTiff(const BPath& file, uint32_t width, uint32_t height, uint32_t rowsPerStrip, size_t dataBytes,
                       uint32_t arrayOffset = 0, size_t fileBytes = 0, bool packBits = false) {
  std::string bytes;
  auto put16 = [&](uint16_t v) { bytes.append({char(v & 0xff), char(v >> 8)}); };
  auto put32 = [&](uint32_t v) { put16(uint16_t(v & 0xffff)), put16(uint16_t(v >> 16)); };
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  const uint32_t stripBytes = width * rowsPerStrip * 2;
  const uint16_t entries = 10;
  const uint32_t afterDirectory = 8 + 2 + entries * 12 + 4;
  const uint32_t arrays = arrayOffset ? arrayOffset : afterDirectory;
  const uint32_t dataStart = arrayOffset || strips == 1 ? afterDirectory : afterDirectory + strips * 8;
  bytes += "II";
  put16(42);
  put32(8);
  put16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(tag), put16(type), put32(count);
    if (type == 3 && count == 1) {
      put16(uint16_t(value)), put16(0);
    } else {
      put32(value);
    }
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, 1, 16);
  entry(259, 3, 1, packBits ? 32773 : 1);
  entry(262, 3, 1, 1);
  entry(273, 4, strips, strips == 1 ? dataStart : arrays);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, rowsPerStrip);
  entry(279, 4, strips, strips == 1 ? stripBytes : arrays + strips * 4);
  entry(339, 3, 1, 2);
  put32(0);
  if (strips > 1 && !arrayOffset) {
    for (uint32_t s = 0; s < strips; ++s) put32(dataStart + s * stripBytes);
    for (uint32_t s = 0; s < strips; ++s) put32(std::min(stripBytes, width * (height - s * rowsPerStrip) * 2));
  }
  for (size_t i = 0; i < dataBytes; ++i) bytes.push_back(char(i * 7));
  if (bytes.size() < fileBytes) bytes.resize(fileBytes, '\0');
  std::ofstream(file, std::ios::binary) << bytes;
}

// Peak resident memory of this process in MB since the last reset.
double peakResidentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  return 0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

TEST_F(HeightGridGeotiff, LoadsAnInt16TileWithVoidsAsZero) {
  const BPath file = writeTile("tile", tileValues());
  LogCapture log;
  HeightGrid grid = sentinelGrid();
  ASSERT_TRUE(grid.loadGeotiff(file));
  EXPECT_EQ(grid.x0, 170);
  EXPECT_EQ(grid.y0, 38.5);
  EXPECT_EQ(grid.nCols, 4u);
  EXPECT_EQ(grid.nRows, 3u);
  EXPECT_EQ(grid.cellSize, 0.5);
  EXPECT_TRUE(grid.cellCentred);
  EXPECT_EQ(grid.noDataValue, 0);
  const std::vector<std::vector<double>> expected{{0, 1, 2, 3}, {100, 101, 0, 103}, {200, 201, 202, 203}};
  EXPECT_EQ(grid.heights, expected);
  EXPECT_EQ(log.lines(), (QStringList{"INFO - Loading " + quoted(file),
                                      "INFO - HightGrid 170.000000000000 38.500000000000 4 3 0.5",
                                      "INFO - Done loading"}));
}

TEST_F(HeightGridGeotiff, UnsignedSamplesAreTakenAsSignedBits) {
  cv::Mat image(1, 3, CV_16UC1);
  image.at<uint16_t>(0, 0) = 65535;  // -1
  image.at<uint16_t>(0, 1) = 32768;  // the void
  image.at<uint16_t>(0, 2) = 1234;
  HeightGrid grid;
  LogCapture quiet;
  ASSERT_TRUE(grid.loadGeotiff(writeTile("unsigned", image)));
  EXPECT_EQ(grid.heights, (std::vector<std::vector<double>>{{-1, 0, 1234}}));
}

TEST_F(HeightGridGeotiff, SouthUpTileIsFlippedToNorthFirstRows) {
  HeightGrid grid;
  LogCapture quiet;
  ASSERT_TRUE(grid.loadGeotiff(writeTile("south", tileValues(), false)));
  EXPECT_EQ(grid.y0, 40);
  const std::vector<std::vector<double>> expected{{200, 201, 202, 203}, {100, 101, 0, 103}, {0, 1, 2, 3}};
  EXPECT_EQ(grid.heights, expected);
  // The file's first row lies at the south edge.
  EXPECT_EQ(grid.getInterpolatedHeight(170.25, 40.25), 0);
  EXPECT_EQ(grid.getInterpolatedHeight(170.25, 41.25), 200);
}

TEST_F(HeightGridGeotiff, RefusesOtherBandsAndTypes) {
  struct Case {
    const char* name;
    cv::Mat image;
    QString message;  // before the quoted path
  };
  const Case cases[] = {
      {"two bands", cv::Mat(2, 2, CV_16SC2, cv::Scalar(1, 2)),
       "ERROR - The geotiff image does not have 1 channel. Channels = 2. "},
      {"8-bit", cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)),
       "ERROR - The geotiff image depth is not supported. Depth type = 0. "},
      {"float", cv::Mat(2, 2, CV_32FC1, cv::Scalar(1)),
       "ERROR - The geotiff image depth is not supported. Depth type = 5. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath file = writeTile(c.name, c.image);
    LogCapture log;
    HeightGrid grid = sentinelGrid();
    EXPECT_FALSE(grid.loadGeotiff(file));
    EXPECT_TRUE(log.contains(c.message + quoted(file))) << log.lines().join("\n").toStdString();
    expectSameGrid(grid, sentinelGrid());
  }
}

TEST_F(HeightGridGeotiff, MissingWorldFileIsRefusedBeforeTheImage) {
  LogCapture log;
  HeightGrid grid = sentinelGrid();
  EXPECT_FALSE(grid.loadGeotiff(path("none.tif")));
  EXPECT_EQ(log.lines(), (QStringList{"INFO - Loading " + quoted(path("none.tif")),
                                      "ERROR - opening geotiff. Can not find file: " + quoted(path("none.tfw"))}));
  expectSameGrid(grid, sentinelGrid());
}

TEST_F(HeightGridGeotiff, GridTooLargeForHalfTheMemoryIsRefused) {
  const BPath file = path("big.tif");
  writeClaimingTiff(file, 30000, 30000, 16, 64, 2000, 1024);
  WorldFile{1, 0, 0, -1, 0.5, 0.5}.write(path("big.tfw"));
  ScopedSystemInfoOverride memory(uint64_t(8192), std::nullopt);  // the grid needs 7.2 GB
  LogCapture log;
  HeightGrid grid = sentinelGrid();
  EXPECT_FALSE(grid.loadGeotiff(file));
  EXPECT_TRUE(log.contains("ERROR - The geotiff image is too large to load: 30000 x 30000. " + quoted(file)))
      << log.lines().join("\n").toStdString();
  expectSameGrid(grid, sentinelGrid());
}

// Every file here is refused with its message, leaves the grid as it was and,
// in a child process with little memory, never asks for memory near what the
// file claims.
TEST_F(HeightGridGeotiff, BadFilesAreRefusedWithoutLargeAllocations) {
  const std::string goodText = "0.5\n0\n0\n-0.5\n170.25\n39.75\n";
  const QString noWorldFile = "ERROR - opening geotiff. Can not find file: ";
  const QString unreadable = "ERROR - Can not load geotiff image: ";
  struct Case {
    std::string name;
    std::string worldFileText;  // empty: a folder stands in its place
    QString message;            // before the quoted path (of the world file for its own errors)
    bool messageNamesWorldFile;
  };
  const Case cases[] = {
      {"five", "0.5\n0\n0\n-0.5\n170.25\n", noWorldFile, true},
      {"letter", "0.5\n0\n0\n-0.5\n170.25\n3x.75\n", noWorldFile, true},
      {"zeroSize", "0.5\n0\n0\n0\n170.25\n39.75\n", noWorldFile, true},
      {"nanSize", "nan\n0\n0\n-0.5\n170.25\n39.75\n", noWorldFile, true},
      {"folder", "", noWorldFile, true},
      {"cut", goodText, unreadable, false},
      {"oneStrip", goodText, "ERROR - The geotiff image can not be loaded: strips or tiles of 1800000000 bytes. ", false},
      {"rowStrips", goodText, unreadable, false},
      {"noRaster", goodText, unreadable, false},
  };
  // The files: a tile cut inside its third strip, two 1 kB files claiming
  // 30000 x 30000 pixels in one compressed strip (GDAL would read the strip
  // whole; an uncompressed one it reads row by row) and in 16-row strips
  // (whose arrays lie beyond the end), and a text file.
  writeClaimingTiff(path("cut.tif"), 100, 100, 16, 2 * 3200 + 1000);
  writeClaimingTiff(path("oneStrip.tif"), 30000, 30000, 30000, 64, 0, 1024, true);
  writeClaimingTiff(path("rowStrips.tif"), 30000, 30000, 16, 64, 2000, 1024);
  write("noRaster.tif", "no raster here\n");
  for (const std::string name : {"five", "letter", "zeroSize", "nanSize", "folder"})
    writeClaimingTiff(path(name + ".tif"), 4, 4, 4, 32);
  for (const Case& c : cases) {
    if (c.worldFileText.empty()) {
      std::filesystem::create_directory(path(c.name + ".tfw"));
    } else {
      write(c.name + ".tfw", c.worldFileText);
    }
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath file = path(c.name + ".tif");
    const QString expected = c.message + quoted(c.messageNamesWorldFile ? path(c.name + ".tfw") : file);
    {
      LogCapture log;
      ScopedSystemInfoOverride memory(uint64_t(64) * 1024, std::nullopt);
      HeightGrid grid = sentinelGrid();
      EXPECT_FALSE(grid.loadGeotiff(file));
      EXPECT_TRUE(log.contains(expected)) << log.lines().join("\n").toStdString();
      expectSameGrid(grid, sentinelGrid());
    }
    // Exit codes: 2 no cap, 3 loaded, 4 wrong message, 5 grid changed, 6 peak memory.
    EXPECT_EXIT(
        {
          ScopedSystemInfoOverride memory(uint64_t(64) * 1024, std::nullopt);
          if (!sanitizerBuild() && !capAddressSpace(size_t(200) << 20)) std::_Exit(2);
          resetPeakResident();
          const double before = peakResidentMb();
          LogCapture log;
          HeightGrid grid = sentinelGrid();
          if (grid.loadGeotiff(file)) std::_Exit(3);
          if (!log.contains(expected)) std::_Exit(4);
          if (grid.heights != sentinelGrid().heights || grid.nRows != 2) std::_Exit(5);
          if (!sanitizerBuild() && peakResidentMb() - before > 200) std::_Exit(6);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(HeightGridInterpolatedHeight, BlendsStoredValuesAndHandlesEmptyGrids) {
  HeightGrid empty;
  empty.noDataValue = -2000;
  EXPECT_EQ(empty.getInterpolatedHeight(0, 0), -2000);
  HeightGrid noColumns;
  noColumns.setGeometry(0, 0, 0, 3, 1, false);
  noColumns.noDataValue = -5;
  noColumns.heights.assign(3, {});
  EXPECT_EQ(noColumns.getInterpolatedHeight(0, 0), -5);

  // 2 x 2 cell-centred unit cells; north row {10, 20}, south row {30, empty}.
  HeightGrid geometry;
  geometry.setGeometry(0, 0, 2, 2, 1, true);
  HeightGrid grid;
  grid.reset(geometry, -2000);
  grid.heights = {{10, 20}, {30, -2000}};
  struct Case {
    double x, y, height;
  };
  const Case cases[] = {
      {0.5, 1.5, 10},                                     // north-west centre
      {0.5, 0.5, 30},                                     // south-west centre
      {1.0, 1.5, 15},                                     // between the northern centres
      {0.5, 1.0, 20},                                     // between the western centres
      {1.5, 0.5, -2000},                                  // the empty cell's own value
      {1.0, 1.0, (10 + 20 + 30 - 2000) / 4.0},            // the empty neighbour blends in
      {-7, 9, 10},                                        // clamped to the north-west corner
      {9, -9, -2000},                                     // clamped to the south-east corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    EXPECT_DOUBLE_EQ(grid.getInterpolatedHeight(c.x, c.y), c.height);
  }
}
