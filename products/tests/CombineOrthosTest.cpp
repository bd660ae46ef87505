// The ortho combination: the block lists, the block decision from its files
// and markers, the written blocks read back through GDAL, the tile meshes,
// the release of dead claims and two processes sharing one block list.

#include "products/CombineOrthos.h"

#include "BlockRaceLayout.h"
#include "OrthoBitFixtures.h"
#include "camera/GdalRaster.h"
#include "camera/ProjectionFile.h"
#include "camera/tests/GeotiffReadBack.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/testing/ClaimLinkTargets.h"
#include "core/FileUtils.h"
#include "core/StringConversions.h"
#include "products/OrthoTileList.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "core/testing/ThreadedCall.h"
#include "core/testing/WaitUntil.h"
#include "georef/UtmFrame.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "scene/testing/FakeSceneHost.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A bit of cols x rows pixels of size p whose south-west corner is (x0, y0).
struct BitSpec {
  double x0, y0, p;
  int cols, rows;
  bool badWorldFile = false;
};

class CombineOrthos : public TempFolderTest {
 protected:
  // Writes the bits (a smooth colour ramp, never black) and returns inputs
  // over them with a nadir camera above each bit's centre.
  CombineOrthosInputs inputsFor(const std::vector<BitSpec>& bits) {
    CombineOrthosInputs inputs;
    for (size_t k = 0; k < bits.size(); ++k) {
      const BitSpec& b = bits[k];
      cv::Mat image(b.rows, b.cols, CV_8UC3);
      for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c)
          image.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(60 + (c * 7) % 120), uchar(90 + (r * 5) % 100), uchar(150));
      const BPath tif = writeBit(path("bits"), "bit" + std::to_string(k), image, b.x0, b.y0, b.p);
      if (b.badWorldFile) write("bits/bit" + std::to_string(k) + ".tfw", "0.5\n0\n0\n");
      inputs.orthoPaths.push_back(tif);
      inputs.cameras.push_back(nadirCamera(b.x0 + b.cols * b.p / 2, b.y0 + b.rows * b.p / 2, 100));
      inputs.sceneOffsets.push_back(Eigen::Vector3d::Zero());
    }
    inputs.outputFolder = path("tiles");
    inputs.summaryFile = path("results") / "Summary.tif";
    return inputs;
  }

  // The tiles of `inputs` cut at `tileSize`, 0.5 m pixels, a blend margin of 1 m.
  std::vector<ProcessOrthoTileData> tilesOf(CombineOrthosInputs inputs, double tileSize,
                                            const std::string& fileType = "Tif") {
    inputs.tileSize = tileSize;
    inputs.tilePixelSize = 0.5;
    inputs.blendRadius = 1;
    inputs.fileType = fileType;
    CombineOrthosData data;
    getCombineOrthos(inputs, data);
    return data.tiles;
  }

  std::vector<std::string> names(const std::vector<ProcessOrthoTileData>& blocks) {
    std::vector<std::string> out;
    for (const ProcessOrthoTileData& block : blocks) out.push_back(block.name);
    return out;
  }
};

}  // namespace

// --- The block list ------------------------------------------------------------------

TEST_F(CombineOrthos, BlockListCases) {
  struct Case {
    const char* name;
    std::vector<BitSpec> bits;
    double tileSize;
    double tilePixelSize;
    std::vector<std::string> tiles;
    double expectedPixelSize;
    size_t canvases;
    const char* logPart;
  };
  const std::vector<Case> cases = {
      {"one bit over (100, 200) - (1000, 900) gives the four candidates",
       {{100, 200, 100, 9, 7}},
       819.2,
       0.1,
       {"0000000_0000000", "0000819_0000000", "0000000_0000819", "0000819_0000819"},
       0.1,
       1,
       nullptr},
      {"the same total bounds from two bits keep only the overlapped candidates",
       {{100, 200, 100, 2, 2}, {900, 850, 50, 2, 1}},
       819.2,
       0.1,
       {"0000000_0000000", "0000819_0000819"},
       0.1,
       2,
       nullptr},
      {"a block at x = -12.5", {{-12.5, 0, 12.5, 1, 1}}, 12.5, 0.1, {"-000012_0000000"}, 0.1, 1, nullptr},
      {"blocks touching a bit only along an edge or at a corner are not made",
       {{0, 0, 100, 8, 8}, {800, 800, 100, 8, 8}},
       800,
       0.1,
       {"0000000_0000000", "0000800_0000800"},
       0.1,
       2,
       nullptr},
      {"a tile pixel size of 0 takes the first bit's", {{0, 0, 0.5, 20, 20}}, 10, 0, {"0000000_0000000"}, 0.5, 1,
       nullptr},
      {"a bit whose world file is unreadable is left out",
       {{0, 0, 0.5, 20, 20, true}, {20, 0, 0.25, 40, 40}},
       10,
       0,
       {"0000020_0000000"},
       0.25,
       1,
       "ERROR - Can not read the world file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("bits"));
    CombineOrthosInputs inputs = inputsFor(c.bits);
    inputs.tileSize = c.tileSize;
    inputs.tilePixelSize = c.tilePixelSize;
    inputs.blendRadius = 7;
    inputs.fileType = "GeoTif";
    inputs.worldOffset = Eigen::Vector3d(1, 2, 3);
    inputs.sharpen = true;
    CombineOrthosData data;
    LogCapture log;
    getCombineOrthos(inputs, data);
    EXPECT_EQ(names(data.tiles), c.tiles);
    EXPECT_EQ(data.images.size(), c.canvases);
    EXPECT_TRUE(data.summaryBlocks.empty());
    if (c.logPart) {
      EXPECT_TRUE(log.containsPart(c.logPart));
    }
    EXPECT_TRUE(log.contains("INFO - tileMesh = 0"));
    for (const ProcessOrthoTileData& tile : data.tiles) {
      EXPECT_TRUE(tile.bounds.valid);
      EXPECT_NEAR(tile.bounds.maxX - tile.bounds.minX, c.tileSize, 1e-9);
      EXPECT_NEAR(tile.bounds.maxY - tile.bounds.minY, c.tileSize, 1e-9);
      EXPECT_EQ(tile.pixelSize, c.expectedPixelSize);
      EXPECT_EQ(tile.folder, path("tiles"));
      EXPECT_TRUE(tile.sharpen);
      EXPECT_EQ(tile.sharpenAmount, 0.3);
      EXPECT_EQ(tile.blendRadius, 7);
      EXPECT_EQ(tile.fileType, "GeoTif");
      EXPECT_EQ(tile.offset, Eigen::Vector3d(1, 2, 3));
      EXPECT_EQ(tile.images.size(), c.canvases);
      EXPECT_EQ(tile.brightnessImage, data.brightnessImage);
    }
    EXPECT_TRUE(fs::exists(path("bits") / "brightnessImage.tif"));
    EXPECT_TRUE(fs::is_directory(path("tiles")));
  }
}

TEST_F(CombineOrthos, CandidateCornersFollowTheGridRowsSouthFirst) {
  CombineOrthosInputs inputs = inputsFor({{100, 200, 100, 9, 7}});
  inputs.tileSize = 819.2;
  CombineOrthosData data;
  getCombineOrthos(inputs, data);
  ASSERT_EQ(data.tiles.size(), 4u);
  const double corners[4][2] = {{0, 0}, {819.2, 0}, {0, 819.2}, {819.2, 819.2}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(data.tiles[i].bounds.minX, corners[i][0]) << i;
    EXPECT_DOUBLE_EQ(data.tiles[i].bounds.minY, corners[i][1]) << i;
  }
}

// --- Tile names ------------------------------------------------------------------------

// A tile is named after its south-west corner. Tiles of a unit or more keep
// the whole-number part, as they always were named; smaller tiles share it
// (0.5 and 0.0, or -0.5 and 0.5 across 0) and so carry the decimals of their
// size: no two tiles of a run write one file, whatever the size and sign.
TEST_F(CombineOrthos, NoTwoTilesShareANameWhateverTheSizeAndSign) {
  struct Case {
    const char* name;
    double tileSize;
    double fromTiles, toTiles;  // the bit's extent along both axes, in tiles
    double offset;              // added on both axes
    const char* firstTile;      // the south-west tile
  };
  const Case cases[] = {
      {"0.5 negative", 0.5, -12.3, -0.7, 0, "-000006.5_-000006.5"},
      {"0.5 positive", 0.5, 0.4, 15.2, 0, "0000000.0_0000000.0"},
      {"0.5 across 0", 0.5, -6.6, 7.1, 0, "-000003.5_-000003.5"},
      {"0.3 negative", 0.3, -12.3, -0.7, 0, "-000003.9_-000003.9"},
      {"0.3 positive", 0.3, 0.4, 15.2, 0, "0000000.0_0000000.0"},
      {"0.3 across 0", 0.3, -6.6, 7.1, 0, "-000002.1_-000002.1"},
      {"0.3 at survey coordinates", 0.3, 0.4, 15.2, 5188170, "5188170.0_5188170.0"},
      {"0.1 across 0", 0.1, -6.6, 7.1, 0, "-000000.7_-000000.7"},
      {"0.25 across 0", 0.25, -6.6, 7.1, 0, "-000001.75_-000001.75"},
      {"1/3 across 0", 1.0 / 3, -6.6, 7.1, 0, "-000002.33_-000002.33"},
      {"1 negative", 1, -12.3, -0.7, 0, "-000013_-000013"},
      {"1 positive", 1, 0.4, 15.2, 0, "0000000_0000000"},
      {"1 across 0", 1, -6.6, 7.1, 0, "-000007_-000007"},
      {"1.5 across 0", 1.5, -6.6, 7.1, 0, "-000010_-000010"},
      {"100 negative", 100, -12.3, -0.7, 0, "-001300_-001300"},
      {"100 positive", 100, 0.4, 15.2, 0, "0000000_0000000"},
      {"100 across 0", 100, -6.6, 7.1, 0, "-000700_-000700"},
      {"819.2 across 0", 819.2, -6.6, 7.1, 0, "-005734_-005734"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("bits"));
    const double pixel = c.tileSize / 10;
    const int pixels = int(std::lround((c.toTiles - c.fromTiles) * 10));
    const double corner = c.offset + c.fromTiles * c.tileSize;
    const std::vector<ProcessOrthoTileData> tiles = tilesOf(inputsFor({{corner, corner, pixel, pixels, pixels}}), c.tileSize);
    // Every tile the bit overlaps, each with its own name.
    const size_t side = size_t(std::ceil(c.toTiles) - std::floor(c.fromTiles));
    ASSERT_EQ(tiles.size(), side * side);
    EXPECT_EQ(tiles.front().name, c.firstTile);
    std::set<std::string> unique;
    for (const ProcessOrthoTileData& tile : tiles) unique.insert(tile.name);
    EXPECT_EQ(unique.size(), tiles.size());
    // From a unit up, the names are those tiles always had.
    if (c.tileSize >= 1)
      for (const ProcessOrthoTileData& tile : tiles)
        ASSERT_EQ(tile.name, zeroPaddedString(int(std::trunc(tile.bounds.minX)), 7) + "_" +
                                 zeroPaddedString(int(std::trunc(tile.bounds.minY)), 7));
  }
}

// Tiles of half a unit across 0: every block writes its own image, world
// file and ".done" marker, and the mosaic's listing finds each in its place.
TEST_F(CombineOrthos, ASmallTileSizeMakesEveryTile) {
  CombineOrthosInputs inputs = inputsFor({{-2, -1.5, 0.1, 40, 30}});
  inputs.tileSize = 0.5;
  inputs.tilePixelSize = 0.1;
  inputs.blendRadius = 0.2;
  CombineOrthosData data;
  getCombineOrthos(inputs, data);
  ASSERT_EQ(data.tiles.size(), 48u);  // 8 x 6 blocks
  ASSERT_TRUE(doCombineOrthos(inputs));
  const auto count = [](const BPath& folder, const char* extension) {
    size_t n = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == extension) ++n;
    return n;
  };
  EXPECT_EQ(count(path("tiles"), ".tif"), data.tiles.size());
  EXPECT_EQ(count(path("tiles"), ".tfw"), data.tiles.size());
  EXPECT_EQ(count(path("tiles") / "temp", ".done"), data.tiles.size());
  std::vector<WorldFile> worldFiles;
  std::vector<BPath> tilePaths, unreadable;
  stitchOrthoTiles(path("tiles"), worldFiles, tilePaths, &unreadable);
  EXPECT_TRUE(unreadable.empty());
  ASSERT_EQ(tilePaths.size(), data.tiles.size());
  std::set<std::pair<long, long>> corners;  // first pixel centres, in hundredths
  for (const WorldFile& world : worldFiles)
    corners.insert({std::lround(world.firstPixelX * 100), std::lround(world.firstPixelY * 100)});
  EXPECT_EQ(corners.size(), data.tiles.size());
}

// A tile size that can not cut the area makes no tile, says why and is no
// success: an empty list would pass for finished tiles.
TEST_F(CombineOrthos, ATileSizeThatCanNotCutTheAreaMakesNothing) {
  struct Case {
    const char* name;
    BitSpec bit;
    double tileSize;
    const char* logPart;
  };
  const Case cases[] = {
      {"no size", {0, 0, 0.1, 40, 30}, 0, "ERROR - Can not cut the orthos into tiles of size 0"},
      {"not a number", {0, 0, 0.1, 40, 30}, std::nan(""), "ERROR - Can not cut the orthos into tiles of size nan"},
      {"too many tiles", {0, 0, 0.1, 40, 30}, 0.0001, "ERROR - Can not cut the orthos into 40000 x 30000 tiles"},
      {"corners beyond what a name can hold", {1e19, 1e19, 1e5, 10, 10}, 1e6, ") can not be named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("bits"));
    fs::remove_all(path("tiles"));
    CombineOrthosInputs inputs = inputsFor({c.bit});
    inputs.tileSize = c.tileSize;
    CombineOrthosData data;
    LogCapture log;
    getCombineOrthos(inputs, data);
    EXPECT_TRUE(data.tilesRefused);
    EXPECT_TRUE(data.tiles.empty());
    EXPECT_TRUE(log.containsPart(c.logPart));
    EXPECT_FALSE(doCombineOrthos(inputs));
  }
}

TEST_F(CombineOrthos, TotalBoundsArePrintedInFull) {
  // Map coordinates of a UTM zone: six significant digits would print the
  // northing as 5.18817e+06.
  CombineOrthosInputs inputs = inputsFor({{313612.35, 5188170.25, 0.5, 20, 10}, {313600.5, 5188160.75, 0.5, 8, 8}});
  inputs.tileSize = 819.2;
  CombineOrthosData data;
  ::testing::internal::CaptureStdout();
  getCombineOrthos(inputs, data);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Total bounds: (313600.5, 5188160.75) - (313622.35, 5188175.25)\n"), std::string::npos) << out;
}

TEST_F(CombineOrthos, SummaryOnlyIsListedButNotRenderedByTheWholeRun) {
  CombineOrthosInputs inputs = inputsFor({{0, 0, 0.5, 20, 20}, {5, 5, 0.5, 20, 20}});
  inputs.makeTiles = false;
  inputs.makeSummary = true;
  inputs.summaryPixelSize = 0;  // used as given
  CombineOrthosData data;
  getCombineOrthos(inputs, data);
  EXPECT_TRUE(data.tiles.empty());
  ASSERT_EQ(data.summaryBlocks.size(), 1u);
  const ProcessOrthoTileData& summary = data.summaryBlocks[0];
  EXPECT_EQ(summary.name, "Summary");
  EXPECT_EQ(summary.folder, path("results"));
  EXPECT_EQ(summary.pixelSize, 0);
  EXPECT_FALSE(summary.sharpen);
  EXPECT_FALSE(summary.tileMesh);
  EXPECT_TRUE(summary.bounds.valid);
  EXPECT_DOUBLE_EQ(summary.bounds.minX, 0);
  EXPECT_DOUBLE_EQ(summary.bounds.maxX, 15);
  EXPECT_DOUBLE_EQ(summary.bounds.maxY, 15);
  EXPECT_TRUE(fs::is_directory(path("results")));

  fs::remove_all(path("results"));
  LogCapture log;
  EXPECT_TRUE(doCombineOrthos(inputs));
  EXPECT_TRUE(log.contains("INFO - getCombineOrthos"));
  EXPECT_TRUE(log.contains("INFO - doCombineOrthos"));
  EXPECT_FALSE(log.containsPart("Processing Block"));
  EXPECT_TRUE(fs::is_empty(path("results")));
  EXPECT_FALSE(fs::exists(path("tiles")));
}

TEST_F(CombineOrthos, FileTypeNames) {
  EXPECT_EQ(orthoFileTypeNames(), (std::vector<std::string>{"Tif", "GeoTif"}));
}

TEST_F(CombineOrthos, OverlapTreatsTouchingEdgesAsApartAndBitsWithoutBoundsAsOverlapping) {
  CombineOrthosData data;
  data.images.resize(1);
  data.images[0].bounds = makeBounds(0, 0, 10, 10);
  EXPECT_TRUE(overlapsAnyImage(makeBounds(9, 9, 20, 20), data));
  EXPECT_FALSE(overlapsAnyImage(makeBounds(10, 0, 20, 10), data));
  EXPECT_FALSE(overlapsAnyImage(makeBounds(0, -10, 10, 0), data));
  EXPECT_FALSE(overlapsAnyImage(makeBounds(10, 10, 20, 20), data));
  data.images.resize(2);  // the second has no bounds
  EXPECT_TRUE(overlapsAnyImage(makeBounds(10, 10, 20, 20), data));
  EXPECT_FALSE(overlapsAnyImage(makeBounds(0, 0, 1, 1), CombineOrthosData()));
}

// --- One block: the decision from its files ------------------------------------------

namespace {

class OrthoBlockFiles : public CombineOrthos {
 protected:
  // One bit over [0, 20]^2 at 0.5 m, tiles of 10 m at 0.5 m; the block is
  // the first tile, 0000000_0000000.
  ProcessOrthoTileData firstTile(const std::string& fileType) {
    const std::vector<ProcessOrthoTileData> tiles = tilesOf(inputsFor({{0, 0, 0.5, 40, 40}}), 10, fileType);
    EXPECT_EQ(tiles.size(), 4u);
    return tiles.at(0);
  }
  BPath tile(const std::string& extension) const { return path("tiles") / ("0000000_0000000" + extension); }
  BPath marker(const std::string& extension) const {
    return path("tiles") / "temp" / ("0000000_0000000" + extension);
  }
};

}  // namespace

TEST_F(OrthoBlockFiles, DecisionTable) {
  struct Case {
    const char* name;
    const char* fileType;
    bool done, tif, tfw, started;  // before
    bool result, rendered, doneAfter, startedAfter;
  };
  const std::vector<Case> cases = {
      {"nothing yet: rendered", "Tif", false, false, false, false, true, true, true, true},
      {"rule 1: finished, image deleted: rendered again", "Tif", true, false, true, true, true, true, true, true},
      {"rule 1 without a claim", "Tif", true, false, true, false, true, true, true, true},
      {"rule 2: no claim but an image: rendered again", "Tif", false, true, true, false, true, true, true, true},
      {"rule 3: finished", "Tif", true, true, true, true, true, false, true, true},
      {"rule 3 without its done marker", "Tif", false, true, true, true, true, false, false, true},
      {"rule 4: claimed elsewhere", "Tif", false, false, false, true, false, false, false, true},
      {"rule 4: an image without world file", "Tif", false, true, false, true, false, false, false, true},
      {"rule 4: done, no image and no world file (not covered before)", "Tif", true, false, false, true, false,
       false, true, true},
      {"GeoTIFF, nothing yet: rendered", "GeoTif", false, false, false, false, true, true, true, true},
      {"GeoTIFF rule 1: finished, image deleted: rendered again", "GeoTif", true, false, false, true, true, true,
       true, true},
      {"GeoTIFF rule 2: no claim but an image", "GeoTif", false, true, false, false, true, true, true, true},
      {"GeoTIFF rule 3: finished without world file", "GeoTif", true, true, false, true, true, false, true, true},
      {"GeoTIFF rule 4: claimed elsewhere", "GeoTif", false, false, false, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("tiles"));
    fs::remove_all(path("bits"));
    ProcessOrthoTileData block = firstTile(c.fileType);
    fs::create_directories(path("tiles") / "temp");
    if (c.done) write("tiles/temp/0000000_0000000.done", "");
    if (c.tif) write("tiles/0000000_0000000.tif", "old");
    if (c.tfw) write("tiles/0000000_0000000.tfw", "old");
    if (c.started) write("tiles/temp/0000000_0000000.started", "");

    ::testing::internal::CaptureStdout();
    LogCapture log;
    const bool result = processBlock(block);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(log.contains("INFO - Processing Block: 0000000_0000000"));
    EXPECT_TRUE(log.contains("INFO - Tif file: " + QString::fromStdString(quotedPathForLog(tile(".tif")))));
    const bool rendered = fs::exists(tile(".tif")) && readFileText(tile(".tif")) != "old";
    EXPECT_EQ(rendered, c.rendered);
    EXPECT_EQ(out.find("Done              ") != std::string::npos, c.rendered);
    EXPECT_EQ(fs::exists(marker(".done")), c.doneAfter);
    EXPECT_EQ(fs::exists(marker(".started")), c.startedAfter);
    if (c.rendered) {
      // The claim names this process; GeoTIFF blocks get no world file.
      const std::optional<ProcessClaimOwner> owner = readProcessClaim(marker(".started"));
      ASSERT_TRUE(owner);
      EXPECT_EQ(owner->pid, thisProcessClaimOwner().pid);
      EXPECT_EQ(fs::exists(tile(".tfw")), std::string(c.fileType) == "Tif");
      for (const char* line : {"INFO - Building distance-metric lookup", "INFO - Merging images",
                               "INFO - Normalising", "INFO - Saving", "INFO - channels: 3", "INFO - depth: 5",
                               "INFO - Size: 20, 20"})
        EXPECT_TRUE(log.contains(line)) << line;
    }
  }
}

// A block that no bit covers is done without an image, and a second run
// renders it no more, whether TIFF or GeoTIFF (which has no world file to
// tell a block without image from one whose image was deleted).
TEST_F(OrthoBlockFiles, UncoveredBlockIsDoneWithoutImageAndNotRenderedAgain) {
  for (const char* fileType : {"Tif", "GeoTif"}) {
    SCOPED_TRACE(fileType);
    fs::remove_all(path("tiles"));
    fs::remove_all(path("bits"));
    ProcessOrthoTileData block = firstTile(fileType);
    block.bounds = makeBounds(100, 100, 110, 110);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      LogCapture log;
      EXPECT_FALSE(processBlock(block));
      EXPECT_EQ(log.contains("INFO - Building distance-metric lookup"), run == 1);
      EXPECT_TRUE(fs::exists(marker(".started")));
      EXPECT_EQ(readFileText(marker(".done")), "not covered");
      EXPECT_FALSE(fs::exists(tile(".tif")));
      EXPECT_FALSE(fs::exists(tile(".tfw")));
    }
  }
}

// A claimed block first removes what writers of a run that died left of its
// files; other files stay.
TEST_F(OrthoBlockFiles, AClaimedBlockRemovesTheTemporariesOfItsFiles) {
  ProcessOrthoTileData block = firstTile("Tif");
  fs::create_directories(path("tiles"));
  const std::string dead = "2147483000";  // no such process
  for (const std::string& name : {"0000000_0000000.tif.tmp" + dead + "_0", "0000000_0000000.tfw.tmp" + dead + "_1",
                                  "0000010_0000000.tif.tmp" + dead + "_2"})
    write("tiles/" + name, "x");
  EXPECT_TRUE(processBlock(block));
  EXPECT_FALSE(fs::exists(path("tiles") / ("0000000_0000000.tif.tmp" + dead + "_0")));
  EXPECT_FALSE(fs::exists(path("tiles") / ("0000000_0000000.tfw.tmp" + dead + "_1")));
  EXPECT_TRUE(fs::exists(path("tiles") / ("0000010_0000000.tif.tmp" + dead + "_2")));  // another block's
}

TEST_F(OrthoBlockFiles, FailuresLeaveTheBlockFreeForALaterRun) {
  struct Case {
    const char* name;
    const char* fileType;
    const char* folderInPlaceOf;  // a folder where a written file goes
    double pixelSize;
    const char* logPart;
  };
  const std::vector<Case> cases = {
      {"a folder in the image's place", "Tif", ".tif", 0.5, "ERROR - Can't write "},
      {"a folder in the GeoTIFF's place", "GeoTif", ".tif", 0.5, "ERROR - "},
      {"a folder in the world file's place", "Tif", ".tfw", 0.5, "ERROR - Can't write "},
      {"a pixel size of 0", "Tif", nullptr, 0, "ERROR - Can not size an ortho block with the pixel size 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("tiles"));
    fs::remove_all(path("bits"));
    ProcessOrthoTileData block = firstTile(c.fileType);
    block.pixelSize = c.pixelSize;
    if (c.folderInPlaceOf) fs::create_directories(tile(c.folderInPlaceOf));
    LogCapture log;
    EXPECT_FALSE(processBlock(block));
    EXPECT_TRUE(log.containsPart(c.logPart));
    EXPECT_FALSE(fs::exists(marker(".done")));
    EXPECT_FALSE(fs::exists(marker(".started")));
    if (c.folderInPlaceOf) {
      fs::remove(tile(c.folderInPlaceOf));
      EXPECT_TRUE(processBlock(block));
      EXPECT_TRUE(fs::is_regular_file(tile(".tif")));
      EXPECT_TRUE(fs::exists(marker(".done")));
    }
  }
}

TEST_F(CombineOrthos, StatusBarCountsTheBitsAndIsCleared) {
  const CombineOrthosInputs inputs = inputsFor({{0, 0, 0.5, 20, 20}, {5, 5, 0.5, 20, 20}});
  FakeSceneHost host;
  std::vector<ProcessOrthoTileData> tiles = tilesOf(inputs, 15);
  using Steps = std::vector<std::pair<int, int>>;
  EXPECT_EQ(host.progress, (Steps{{0, 2}, {1, 2}}));
  EXPECT_EQ(host.clearCount, 1);
  ASSERT_EQ(tiles.size(), 1u);
  host.progress.clear();
  host.clearCount = 0;
  EXPECT_TRUE(processBlock(tiles[0]));
  // The closest-photo pass, then the merging.
  EXPECT_EQ(host.progress, (Steps{{0, 2}, {1, 2}, {0, 2}, {1, 2}}));
  EXPECT_GE(host.clearCount, 2);
}

// A bit whose north half is red and south half blue: every written block
// holds three Byte bands in red, green, blue order, north up, placed where
// the block lies, whether GeoTIFF or TIFF with world file; with a
// coordinate system, GDAL reads it: from the GeoTIFF's keys, or from the
// ".aux.xml" beside the TIFF, which also gets the ".prj".
TEST_F(CombineOrthos, WrittenBlocksReadBackThroughGdal) {
  const std::string utm = UtmFrame(33, true).getWkt();
  ASSERT_FALSE(utm.empty());
  for (const bool withSystem : {false, true})
  for (const char* fileType : {"GeoTif", "Tif"}) {
    SCOPED_TRACE(fileType);
    SCOPED_TRACE(withSystem);
    fs::remove_all(path("tiles"));
    fs::remove_all(path("bits"));
    cv::Mat image(40, 40, CV_8UC3, cv::Scalar(200, 20, 10));  // blue, stored south first
    image.rowRange(20, 40).setTo(cv::Scalar(10, 20, 200));     // red to the north
    CombineOrthosInputs inputs;
    inputs.orthoPaths = {writeBit(path("bits"), "bit", image, 1000, 2000, 0.5)};
    inputs.cameras = {nadirCamera(1010, 2010, 100)};
    inputs.sceneOffsets = {Eigen::Vector3d::Zero()};
    inputs.outputFolder = path("tiles");
    if (withSystem) inputs.spatialReferenceWkt = utm;
    std::vector<ProcessOrthoTileData> tiles = tilesOf(inputs, 20, fileType);
    ASSERT_EQ(tiles.size(), 1u);
    const BPath tif = path("tiles") / "0001000_0002000.tif";
    const bool geoTiff = std::string(fileType) == "GeoTif";
    // What a TIFF of an earlier run in another system left: GDAL would take
    // it over the GeoTIFF's keys.
    if (geoTiff) {
      ASSERT_TRUE(writeProjectionFile(tif, UtmFrame(34, true).getWkt()));
      fs::remove(projectionFilePath(tif));
    }
    ASSERT_TRUE(processBlock(tiles[0]));

    registerGdalDrivers();
    const BPath prj = path("tiles") / "0001000_0002000.prj";
    const GeotiffReadBack back = GeotiffReadBack::read(tif.string());
    EXPECT_EQ(back.hasSpatialReference(utm), withSystem);
    EXPECT_EQ(back.spatialReferenceWkt.empty(), !withSystem);
    if (geoTiff) {
      EXPECT_FALSE(fs::exists(prj));
      EXPECT_FALSE(fs::exists(path("tiles") / "0001000_0002000.tif.aux.xml"));
    } else {
      EXPECT_EQ(fs::exists(prj), withSystem);
      if (withSystem) EXPECT_TRUE(GeotiffReadBack::sameSpatialReference(readFileText(prj), utm));
    }
    GDALDatasetH dataset = GDALOpen(tif.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    double transform[6] = {};
    EXPECT_EQ(GDALGetGeoTransform(dataset, transform), CE_None);
    const std::array<double, 6> expected = {1000, 0.5, 0, 2020, 0, -0.5};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(transform[i], expected[size_t(i)], 1e-9) << i;
    ASSERT_EQ(GDALGetRasterCount(dataset), 3);
    ASSERT_EQ(GDALGetRasterXSize(dataset), 40);
    ASSERT_EQ(GDALGetRasterYSize(dataset), 40);
    std::array<std::vector<unsigned char>, 3> bands;
    for (int b = 0; b < 3; ++b) {
      GDALRasterBandH band = GDALGetRasterBand(dataset, b + 1);
      EXPECT_EQ(GDALGetRasterDataType(band), GDT_Byte);
      if (std::string(fileType) == "GeoTif") {
        int hasNoData = 0;
        EXPECT_EQ(GDALGetRasterNoDataValue(band, &hasNoData), 0);
        EXPECT_TRUE(hasNoData);
      }
      bands[size_t(b)].resize(40 * 40);
      ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 40, 40, bands[size_t(b)].data(), 40, 40, GDT_Byte, 0, 0), CE_None);
    }
    GDALClose(dataset);
    const auto at = [&](int band, int row) { return int(bands[size_t(band)][size_t(row * 40 + 20)]); };
    // The first row is the north: red; the last the south: blue.
    EXPECT_NEAR(at(0, 2), 200, 12);
    EXPECT_NEAR(at(1, 2), 20, 6);
    EXPECT_NEAR(at(2, 2), 10, 6);
    EXPECT_NEAR(at(0, 37), 10, 6);
    EXPECT_NEAR(at(2, 37), 200, 12);
  }
}

// --- Tile meshes ---------------------------------------------------------------------

namespace {

// A mesh of two triangles over [x0, x1] x [y0, y1] at z = 1, in layer
// coordinates.
std::shared_ptr<LayerPointCloud> planeMesh(float x0, float y0, float x1, float y1) {
  auto mesh = std::make_shared<LayerPointCloud>(true, false, false, true);
  for (const osg::Vec3& v : {osg::Vec3(x0, y0, 1), osg::Vec3(x1, y0, 1), osg::Vec3(x1, y1, 1), osg::Vec3(x0, y1, 1)})
    mesh->addVertex(v, false);
  mesh->getOrCreateTriangles();
  mesh->addTriangle(0, 1, 2);
  mesh->addTriangle(0, 2, 3);
  return mesh;
}

}  // namespace

TEST_F(CombineOrthos, TileMeshesAreWrittenOnceBesideTheirBlocks) {
  registerPointCloudFileWriters();  // as the program does at start
  CombineOrthosInputs inputs = inputsFor({{0, 0, 0.5, 40, 40}});
  inputs.tileSize = 10;
  inputs.tilePixelSize = 0.5;
  inputs.blendRadius = 1;
  inputs.tileMesh = true;
  inputs.meshLayer = planeMesh(0, 0, 15, 20);  // misses the tiles east of x = 15 partly, none wholly
  CombineOrthosData data;
  getCombineOrthos(inputs, data);
  ASSERT_EQ(data.tiles.size(), 4u);
  write("tiles/0000010_0000010.obj", "old obj");
  {
    LogCapture log;
    for (ProcessOrthoTileData& tile : data.tiles) processOrthoTile(nullptr, tile);
    EXPECT_TRUE(log.containsPart("INFO - saving obj: "));
    EXPECT_TRUE(log.contains("INFO - " + QString::fromStdString(quotedPathForLog(path("tiles") / "0000010_0000010.obj")) +
                             " already exists. Skipping."));
  }
  EXPECT_EQ(readFileText(path("tiles") / "0000010_0000010.obj"), "old obj");
  for (const char* name : {"0000000_0000000", "0000010_0000000", "0000000_0000010"}) {
    SCOPED_TRACE(name);
    const std::string obj = readFileText(path("tiles") / (std::string(name) + ".obj"));
    EXPECT_NE(obj.find("mtllib " + std::string(name) + ".mtl"), std::string::npos);
    EXPECT_NE(obj.find("\nf "), std::string::npos);
    EXPECT_NE(readFileText(path("tiles") / (std::string(name) + ".mtl")).find("map_Kd " + std::string(name) + ".tif"),
              std::string::npos);
  }

  // A finished block (rule 3) still gets its missing mesh; an empty part is
  // not written.
  fs::remove(path("tiles") / "0000000_0000000.obj");
  data.tiles[0].meshLayer = planeMesh(100, 100, 110, 110);
  data.tiles[1].meshLayer = inputs.meshLayer;
  fs::remove(path("tiles") / "0000010_0000000.obj");
  {
    LogCapture log;
    processOrthoTile(nullptr, data.tiles[0]);
    processOrthoTile(nullptr, data.tiles[1]);
    EXPECT_TRUE(log.contains("INFO - Empty: Skipping " +
                             QString::fromStdString(quotedPathForLog(path("tiles") / "0000000_0000000.obj"))));
  }
  EXPECT_FALSE(fs::exists(path("tiles") / "0000000_0000000.obj"));
  EXPECT_TRUE(fs::exists(path("tiles") / "0000010_0000000.obj"));

  // No mesh for a block that was not rendered (claimed elsewhere).
  write("tiles/temp/0000000_0000010.started", "");
  fs::remove(path("tiles") / "temp" / "0000000_0000010.done");
  fs::remove(path("tiles") / "0000000_0000010.tif");
  fs::remove(path("tiles") / "0000000_0000010.obj");
  processOrthoTile(nullptr, data.tiles[2]);
  EXPECT_FALSE(fs::exists(path("tiles") / "0000000_0000010.obj"));
  withdrawPointCloudFileWriters();
}

// --- Claims --------------------------------------------------------------------------

TEST_F(CombineOrthos, ReleasesOnlyTheDeadClaimsOfThisHost) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  fs::create_directories(path("tiles") / "temp");
  const auto claim = [&](const std::string& name, const std::string& host, const std::string& start) {
    write("tiles/temp/" + name + ".started",
          "host " + host + "\r\npid " + std::to_string(self.pid) + "\r\nstart " + start + "\r\n");
  };
  claim("dead", self.host, self.start + "9");       // this host, the process gone (its id reused)
  claim("-000000.5_0000001.5", self.host, self.start + "9");  // a tile below a unit: its name holds a "."
  claim("running", self.host, self.start);          // this host, still running
  claim("elsewhere", "other-host", "boot 7");       // another machine
  claim("finished", self.host, self.start + "9");   // done: not a claim any more
  write("tiles/temp/finished.done", "");
  write("tiles/temp/nobody.started", "");           // names nobody (being written, or older)
  write("tiles/temp/other.txt", "");
  // The private files of claims being made: one a run killed there left,
  // one of a run at work.
  const std::string pid = std::to_string(self.pid);
  write("tiles/temp/.left.started.claim" + pid + "_0",
        "host " + self.host + "\r\npid " + pid + "\r\nstart " + self.start + "9\r\n");
  write("tiles/temp/.atWork.started.claim" + pid + "_1",
        "host " + self.host + "\r\npid " + pid + "\r\nstart " + self.start + "\r\n");

  LogCapture log;
  EXPECT_EQ(releaseAbandonedOrthoBlockClaims(path("tiles")), 2);
  EXPECT_FALSE(fs::exists(path("tiles") / "temp" / (".left.started.claim" + pid + "_0")));
  EXPECT_TRUE(fs::exists(path("tiles") / "temp" / (".atWork.started.claim" + pid + "_1")));
  EXPECT_TRUE(log.containsPart(QString::fromStdString(
      "INFO - Removing " + quotedPathForLog(path("tiles") / "temp" / (".left.started.claim" + pid + "_0")) +
      ": left by ended process " + pid)));
  EXPECT_FALSE(fs::exists(path("tiles") / "temp" / "dead.started"));
  EXPECT_FALSE(fs::exists(path("tiles") / "temp" / "-000000.5_0000001.5.started"));
  for (const char* kept : {"running.started", "elsewhere.started", "finished.started", "nobody.started", "other.txt"})
    EXPECT_TRUE(fs::exists(path("tiles") / "temp" / kept)) << kept;
  EXPECT_TRUE(log.containsPart("INFO - Releasing the claim of ended process "));
  EXPECT_EQ(releaseAbandonedOrthoBlockClaims(path("missing")), 0);
}

TEST_F(OrthoBlockFiles, ABlockFreedFromADeadClaimRendersAgain) {
  ProcessOrthoTileData block = firstTile("Tif");
  const ProcessClaimOwner self = thisProcessClaimOwner();
  fs::create_directories(path("tiles") / "temp");
  write("tiles/temp/0000000_0000000.started",
        "host " + self.host + "\r\npid " + std::to_string(self.pid) + "\r\nstart " + self.start + "0\r\n");
  EXPECT_FALSE(processBlock(block));
  EXPECT_EQ(releaseAbandonedOrthoBlockClaims(path("tiles")), 1);
  EXPECT_TRUE(processBlock(block));
  EXPECT_TRUE(fs::exists(marker(".done")));
}

// The end of a shared combination: a block held by a live run is waited for,
// a dead claim of this host and a block given up are rendered here, and the
// wait ends once the live run's block is done.
TEST_F(CombineOrthos, TheWaitForOtherRunsFinishesWhatTheyLeaveAndWaitsForWhatTheyHold) {
  std::vector<ProcessOrthoTileData> tiles = tilesOf(inputsFor({{0, 0, 0.5, 40, 40}}), 10);
  ASSERT_EQ(tiles.size(), 4u);
  const ProcessClaimOwner self = thisProcessClaimOwner();
  fs::create_directories(path("tiles") / "temp");
  const auto claim = [&](const ProcessOrthoTileData& block, const std::string& start) {
    std::ofstream(orthoBlockStartedMarker(block), std::ios::binary)
        << "host " << self.host << "\r\npid " << self.pid << "\r\nstart " << start << "\r\n";
  };
  claim(tiles[0], self.start);        // held by a live run (this process stands for it)
  claim(tiles[1], self.start + "9");  // a run of this host that died
  // tiles[2]: neither claim nor ".done": a run gave it up after a failure.
  ASSERT_TRUE(processBlock(tiles[3]));  // finished before
  const std::string finishedBytes = readFileText(path("tiles") / (tiles[3].name + ".tif"));

  LogCapture log;
  FakeTaskProgress progress;
  ThreadedCall wait([&] { return waitForOrthoBlocksToFinish(tiles, &progress, std::chrono::milliseconds(20)); });
  EXPECT_TRUE(waitUntil([&] {
    return fs::exists(orthoBlockDoneMarker(tiles[1])) && fs::exists(orthoBlockDoneMarker(tiles[2])) &&
           log.containsPart("INFO - Waiting for other runs. 3 done of 4 ortho blocks");
  }));
  EXPECT_FALSE(wait.returned());
  EXPECT_EQ(progress.maximum(), 4);
  EXPECT_EQ(progress.count(), 3);
  EXPECT_TRUE(log.containsPart("INFO - Releasing the claim of ended process "));
  for (size_t k : {1, 2}) EXPECT_TRUE(fs::is_regular_file(path("tiles") / (tiles[k].name + ".tif"))) << k;
  // The live run's block stays its own.
  EXPECT_FALSE(fs::exists(path("tiles") / (tiles[0].name + ".tif")));

  // The live run finishes its block.
  ASSERT_TRUE(createEmptyFile(orthoBlockDoneMarker(tiles[0])));
  EXPECT_TRUE(waitUntil([&] { return wait.returned(); }));
  EXPECT_TRUE(wait.result());
  EXPECT_EQ(progress.count(), 4);
  EXPECT_EQ(readFileText(path("tiles") / (tiles[3].name + ".tif")), finishedBytes);
}

// A block held by a run on another host that died is kept (that run may be
// alive), but the wait names it once: block, host, process, the claim's
// time and file, and that deleting the file frees it; the count line is not
// repeated while nothing changes. Deleting the file lets the wait render it.
TEST_F(CombineOrthos, TheWaitNamesABlockThatAnotherHostHoldsUntilItsClaimIsDeleted) {
  std::vector<ProcessOrthoTileData> tiles = tilesOf(inputsFor({{0, 0, 0.5, 40, 40}}), 10);
  ASSERT_EQ(tiles.size(), 4u);
  for (size_t k = 1; k < tiles.size(); ++k) ASSERT_TRUE(processBlock(tiles[k]));
  const BPath claim = orthoBlockStartedMarker(tiles[0]);
  std::ofstream(claim, std::ios::binary) << "host other-host\r\npid 4242\r\nstart boot 7\r\n";

  LogCapture log;
  FakeTaskProgress progress;
  ThreadedCall wait([&] { return waitForOrthoBlocksToFinish(tiles, &progress, std::chrono::milliseconds(20)); });
  const QString warning = QString::fromStdString(
      "WARN - Ortho block " + tiles[0].name + ": held by host other-host, process 4242, since ");
  ASSERT_TRUE(waitUntil([&] { return log.containsPart(warning); }));
  // Ten more looks at the blocks (each asks for a cancel once per open block).
  const int looks = progress.looks();
  ASSERT_TRUE(waitUntil([&] { return progress.looks() >= looks + 10; }));
  EXPECT_FALSE(wait.returned());
  const QStringList warnings = log.lines().filter(warning);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains(QRegularExpression(" since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")))
      << warnings[0].toStdString();
  EXPECT_TRUE(warnings[0].contains(QString::fromStdString("(claim file " + quotedPathForLog(claim) + ")")));
  EXPECT_TRUE(warnings[0].endsWith("If that run has ended, deleting that file lets this run render the block"));
  EXPECT_EQ(log.lines().filter("Waiting for other runs.").size(), 1);
  EXPECT_TRUE(log.contains("INFO - Waiting for other runs. 3 done of 4 ortho blocks"));
  EXPECT_TRUE(fs::exists(claim));

  fs::remove(claim);
  EXPECT_TRUE(waitUntil([&] { return wait.returned(); }));
  EXPECT_TRUE(wait.result());
  EXPECT_TRUE(fs::is_regular_file(path("tiles") / (tiles[0].name + ".tif")));
  EXPECT_EQ(log.lines().filter(warning).size(), 1);
}

// A link under a block's ".started" name is no claim: the block is refused
// with the ERROR, by the block's render and by the wait, instead of being
// taken for another run's (waited for, or "taken by another run") or
// followed; the link stays.
TEST_F(CombineOrthos, ALinkUnderABlockMarkerIsRefusedNotWaitedFor) {
  std::vector<ProcessOrthoTileData> tiles = tilesOf(inputsFor({{0, 0, 0.5, 40, 40}}), 10);
  ASSERT_EQ(tiles.size(), 4u);
  const std::vector<ClaimLinkTarget> cases = claimLinkTargets(path("none.txt"), path("live claim.txt"));
  fs::create_directories(path("tiles") / "temp");
  const BPath claim = orthoBlockStartedMarker(tiles[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(claim);
    fs::create_symlink(c.target, claim);
    const QString refusal = QString::fromStdString("ERROR - Can not use the claim " + quotedPathForLog(claim) +
                                                   ": not a regular file (a symbolic link); delete it to free the work");
    LogCapture log;
    EXPECT_FALSE(processBlock(tiles[0]));
    EXPECT_TRUE(log.contains(refusal));
    log.clear();
    FakeTaskProgress progress;
    ThreadedCall wait([&] { return waitForOrthoBlocksToFinish(tiles, &progress, std::chrono::milliseconds(20)); });
    const bool returned = waitUntil([&] { return wait.returned(); });
    EXPECT_TRUE(returned);
    if (!returned) progress.cancel();
    EXPECT_FALSE(wait.result());
    EXPECT_TRUE(log.contains(refusal));
    EXPECT_TRUE(fs::is_symlink(claim));
    EXPECT_FALSE(fs::exists(orthoBlockDoneMarker(tiles[0])));
    EXPECT_FALSE(fs::exists(path("tiles") / (tiles[0].name + ".tif")));
  }
}

TEST_F(CombineOrthos, TheWaitForOtherRunsEndsOnCancelAndOnABlockItCouldNotRender) {
  std::vector<ProcessOrthoTileData> tiles = tilesOf(inputsFor({{0, 0, 0.5, 40, 40}}), 10);
  ASSERT_EQ(tiles.size(), 4u);
  const ProcessClaimOwner self = thisProcessClaimOwner();
  fs::create_directories(path("tiles") / "temp");
  for (const ProcessOrthoTileData& block : tiles)
    std::ofstream(orthoBlockStartedMarker(block), std::ios::binary)
        << "host " << self.host << "\r\npid " << self.pid << "\r\nstart " << self.start << "\r\n";

  {  // Every block held by a live run: a cancel ends the wait.
    FakeTaskProgress progress;
    std::atomic<bool> returned{false};
    bool result = true;
    std::thread waiter([&] {
      result = waitForOrthoBlocksToFinish(tiles, &progress, std::chrono::milliseconds(20));
      returned = true;
    });
    progress.cancel();
    waiter.join();
    EXPECT_FALSE(result);
    for (const ProcessOrthoTileData& block : tiles) EXPECT_FALSE(fs::exists(orthoBlockDoneMarker(block)));
  }

  // A block given up whose image cannot be written here either (a folder in
  // its place): the wait ends with false, the block free for a later run.
  fs::remove(orthoBlockStartedMarker(tiles[2]));
  fs::create_directories(path("tiles") / (tiles[2].name + ".tif"));
  LogCapture log;
  EXPECT_FALSE(waitForOrthoBlocksToFinish(tiles, nullptr, std::chrono::milliseconds(20)));
  EXPECT_TRUE(log.containsPart("ERROR - Can't write "));
  EXPECT_FALSE(fs::exists(orthoBlockStartedMarker(tiles[2])));
  EXPECT_FALSE(fs::exists(orthoBlockDoneMarker(tiles[2])));
}

// --- Two processes over one block list -----------------------------------------------

TEST_F(CombineOrthos, TwoProcessesRenderEveryBlockExactlyOnce) {
  const BPath folder = path("race");
  for (int k = 0; k < 4; ++k) {
    cv::Mat image(kRaceBitPixels, kRaceBitPixels, CV_8UC3);
    for (int r = 0; r < image.rows; ++r)
      for (int c = 0; c < image.cols; ++c)
        image.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(40 + k * 50), uchar(30 + r % 200), uchar(30 + c % 200));
    const Eigen::Vector2d corner = raceBitCorner(k);
    writeBit(folder / "bits", "b" + std::to_string(k), image, corner.x(), corner.y(), kRacePixelM);
  }
  std::array<QProcess, 2> runs;
  for (QProcess& run : runs) {
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start(PELIMBRA_ORTHO_BLOCK_RUNNER, {QString::fromStdString(folder.string())});
    ASSERT_TRUE(run.waitForStarted(10000));
  }
  write("race/go", "");
  std::map<std::string, int> renderedBy;
  for (size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].waitForFinished(120000));
    EXPECT_EQ(runs[i].exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(runs[i].readAllStandardOutput()).split('\n');
    int count = 0;
    for (const QString& line : lines)
      if (line.startsWith("Rendered ")) {
        ++renderedBy[line.mid(9).trimmed().toStdString()];
        ++count;
      }
    std::cout << "Run " << i << " rendered " << count << " blocks" << std::endl;
  }
  EXPECT_EQ(renderedBy.size(), 16u);
  for (const auto& [name, count] : renderedBy) EXPECT_EQ(count, 1) << name;
  // Each block's claim names one of the two processes, and each is finished.
  CombineOrthosData data;
  getCombineOrthos(blockRaceInputs(folder), data);
  ASSERT_EQ(data.tiles.size(), 16u);
  for (const ProcessOrthoTileData& tile : data.tiles) {
    SCOPED_TRACE(tile.name);
    EXPECT_EQ(renderedBy.count(tile.name), 1u);
    EXPECT_TRUE(fs::exists(orthoBlockDoneMarker(tile)));
    EXPECT_TRUE(fs::is_regular_file(tile.folder / (tile.name + ".tif")));
    const std::optional<ProcessClaimOwner> owner = readProcessClaim(orthoBlockStartedMarker(tile));
    ASSERT_TRUE(owner);
    EXPECT_FALSE(isProcessClaimOwnerRunning(*owner));  // both have ended
  }
}
