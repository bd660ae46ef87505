/*
 * Checks SrtmGroundModel, which indexes the globe in 5-degree tiles, names them with one-based
 * numbers and loads a tile's GeoTIFF and world file on first need to give bilinear heights. The
 * SrtmTiles fixture writes one small tile into a temporary folder and counts "Loading" log lines.
 * This lets the tests check that a present, missing or broken tile is read once per model, and
 * that positions off the tiles give 0.
 */
#include "products/SrtmGroundModel.h"

#include "camera/GeotiffWriter.h"
#include "camera/WorldFile.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/HeightGrid.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

class SrtmTiles : public TempFolderTest {
 protected:
  // The tile of 170 to 175 east, 40 to 45 south ("srtm_71_21") as 5 x 5
  // one-degree pixels, north-up: storage row r, column c holds 100 r + 10 c,
  // with a void at row 1, column 1 (171.5 east, 41.5 south).
  void writeTile() {
    const BPath folder = path("srtm") / "srtm_71_21";
    std::filesystem::create_directories(folder);
    cv::Mat image(5, 5, CV_16SC1);
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c) image.at<int16_t>(r, c) = int16_t(100 * r + 10 * c);
    // This is the void value; once the tile is loaded, it reads as height 0.
    image.at<int16_t>(1, 1) = -32768;
    ASSERT_TRUE(saveGeotiff(folder / "srtm_71_21.tif", image, nullptr, nullptr, nullptr, nullptr));
    // 1 degree per column east and 1 per row south, with the upper-left pixel centred at 170.5
    // east, 40.5 south. So row r, column c sits at 170.5 + c east and 40.5 + r south.
    ASSERT_TRUE((WorldFile{1, 0, 0, -1, 170.5, -40.5}.write(folder / "srtm_71_21.tfw")));
  }

  int loadingLines(const LogCapture& log) const {
    int count = 0;
    for (const QString& line : log.lines()) count += line.startsWith("INFO - Loading ") ? 1 : 0;
    return count;
  }
};

}  // namespace

TEST(SrtmTileIndex, ColumnsAndRows) {
  struct Case {
    double longitude, latitude;
    int column, row;
  };
  // Columns wrap, so 540 gives 0 and -1000 gives 52. A longitude on a boundary goes east: 0 gives
  // 36, while -0.1 gives 35. A latitude on a boundary goes north: 0 gives row 11 and -60 gives row
  // 23, while 60 gives -1. Huge latitudes give -1 or 24.
  const Case cases[] = {
      {-180, 0, 0, 11}, {179.9, 0, 71, 11}, {180, 0, 0, 11},  {0, -0.1, 36, 12}, {0, 59.9, 36, 0},
      {0, -60, 36, 23}, {-0.1, 0, 35, 11},  {540, 0, 0, 11},  {-1000, 0, 52, 11},
      {0, 60, 36, -1},  {0, -60.1, 36, 24}, {0, 1e300, 36, -1}, {0, -1e300, 36, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.longitude) + ", " + std::to_string(c.latitude));
    const SrtmTileIndex index = SrtmGroundModel::getTileIndex(c.longitude, c.latitude);
    EXPECT_EQ(index.column, c.column);
    EXPECT_EQ(index.row, c.row);
    EXPECT_EQ(index.isValid(), c.row >= 0 && c.row < 24);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(SrtmGroundModel::getTileIndex(nan, 0).isValid());
  EXPECT_FALSE(SrtmGroundModel::getTileIndex(0, nan).isValid());
}

TEST(SrtmTileIndex, NamesAndFiles) {
  const SrtmTileIndex index = SrtmGroundModel::getTileIndex(172.6, -43.5);
  // Longitude 172.6 gives column 70 and latitude -43.5 gives row 20, and the name adds one to
  // each.
  EXPECT_EQ(SrtmGroundModel::getTileName(index), "srtm_71_21");
  EXPECT_EQ(SrtmGroundModel::getTileName(SrtmTileIndex{0, 0}), "srtm_01_01");
  const SrtmGroundModel model(BPath("/data/WorldSrtmData"));
  EXPECT_EQ(model.getTileFilename(index), BPath("/data/WorldSrtmData/srtm_71_21/srtm_71_21.tif"));
}

TEST_F(SrtmTiles, BilinearHeightsWithVoidsPullingTowardsZero) {
  writeTile();
  SrtmGroundModel model(path("srtm"));
  const SrtmTileIndex index = SrtmGroundModel::getTileIndex(172.6, -43.5);
  EXPECT_FALSE(model.tiles()[70][20]);
  LogCapture log;
  struct Case {
    double longitude, latitude, height;
  };
  // Column is longitude - 170.5 and row is -40.5 - latitude. At (171.75, -41.5), column 1.25, row
  // 1, the height is a quarter of the way from the void's 0 to 120, which gives 30.
  const Case cases[] = {
      {172.5, -43.5, 320},   // a pixel centre
      {172.6, -43.5, 321},   // between columns
      {172.5, -43.0, 270},   // between rows
      {171.5, -41.5, 0},     // the void
      {171.75, -41.5, 30},   // pulled towards the void's 0
      {170.1, -40.1, 0},     // clamped to the north-west centre
      {174.9, -44.9, 440},   // clamped to the south-east centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.longitude) + ", " + std::to_string(c.latitude));
    EXPECT_NEAR(model.getHeight(c.longitude, c.latitude), c.height, 1e-9);
  }
  EXPECT_EQ(loadingLines(log), 1);  // loaded once
  // Loading a tile that is already loaded returns true and logs no second Loading line.
  EXPECT_TRUE(model.loadTile(index));
  ASSERT_TRUE(model.tiles()[70][20]);
  EXPECT_EQ(model.tiles()[70][20]->noDataValue, 0);
  EXPECT_EQ(loadingLines(log), 1);

  // Through the program's ground model seam.
  setGroundHeightModel(std::make_shared<SrtmGroundModel>(path("srtm")));
  EXPECT_NEAR(groundHeightModel()->getHeight(172.5, -43.5), 320, 1e-9);
  setGroundHeightModel(nullptr);
}

TEST_F(SrtmTiles, MissingTileIsLookedForOnce) {
  SrtmGroundModel model(path("srtm"));
  LogCapture log;
  EXPECT_EQ(model.getHeight(172.6, -43.5), 0);
  EXPECT_EQ(model.getHeight(173.0, -42.0), 0);
  const SrtmTileIndex index = SrtmGroundModel::getTileIndex(172.6, -43.5);
  EXPECT_FALSE(model.loadTile(index));
  EXPECT_FALSE(model.loadTile(index));
  // Four requests give one Loading line, so the failed load is remembered.
  EXPECT_EQ(loadingLines(log), 1);
  EXPECT_FALSE(model.tiles()[70][20]);
  EXPECT_TRUE(log.contains("ERROR - opening geotiff. Can not find file: \"" +
                           QString::fromStdString((path("srtm") / "srtm_71_21" / "srtm_71_21.tfw").string()) + "\""));

  // A broken tile is remembered as well: no grid, and its file is not read again.
  writeTile();
  // The tile now exists, but its world file is too short to read.
  std::filesystem::resize_file(path("srtm") / "srtm_71_21" / "srtm_71_21.tfw", 10);
  // A new model is needed, because the first one already remembers the tile as missing.
  SrtmGroundModel second(path("srtm"));
  log.clear();
  EXPECT_FALSE(second.loadTile(index));
  EXPECT_EQ(second.getHeight(172.6, -43.5), 0);
  EXPECT_FALSE(second.loadTile(index));
  EXPECT_EQ(loadingLines(log), 1);
}

TEST_F(SrtmTiles, PositionsBeyondTheTilesGiveZeroWithoutAFile) {
  SrtmGroundModel model(path("srtm"));
  LogCapture log;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 60.0001234 lies north of row 0 and -60.1 lies south of row 23, so neither position has a tile.
  EXPECT_EQ(model.getHeight(174.7761234, 60.0001234), 0);
  EXPECT_EQ(model.getHeight(10, -60.1), 0);
  EXPECT_EQ(model.getHeight(nan, 10), 0);
  EXPECT_EQ(model.getHeight(10, std::numeric_limits<double>::infinity()), 0);
  EXPECT_FALSE(model.loadTile(SrtmGroundModel::getTileIndex(10, 60)));
  EXPECT_FALSE(model.loadTile(SrtmTileIndex{72, 3}));
  // No load is logged for positions off the tiles.
  EXPECT_EQ(loadingLines(log), 0);
  ASSERT_EQ(log.lines().size(), 1);  // one warning for the model
  // The position in full: six digits would give 174.776 and 60.0001.
  EXPECT_TRUE(log.lines()[0].startsWith("WARN - No SRTM tile covers longitude 174.7761234, latitude 60.0001234"))
      << log.lines()[0].toStdString();
}
