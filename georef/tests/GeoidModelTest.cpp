/*
 * Tests the geoid models and the holder of the current one. GeoidGeographicLib is checked against
 * published EGM96 points when the converted grid is installed. CurrentGeoidModel converts between
 * heights above the geoid and above the ellipsoid with its model, and leaves heights unchanged
 * without a model or outside the grid. It keeps its previous model when a choice fails, and its
 * model may be swapped while other threads read.
 */
#include "georef/CurrentGeoidModel.h"

#include "core/testing/LogCapture.h"
#include "georef/GeoidGeographicLib.h"
#include "georef/GeoidHeightMat.h"
#include "georef/tests/GeoidTestGrid.h"

#include <GeographicLib/Constants.hpp>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

#ifdef PELIMBRA_GEOIDS_DIR
// The build may name the folder of installed geoid grids; without it, the tests that need EGM96
// skip.
const std::filesystem::path kGeoidsDir = PELIMBRA_GEOIDS_DIR;
#else
const std::filesystem::path kGeoidsDir;
#endif

// The test points published with EGM96 (NGA's interpolation test), in
// (latitude, longitude east, geoid height).
TEST(GeoidGeographicLib, InstalledEgm96MatchesPublishedTestPoints) {
  if (kGeoidsDir.empty() || !std::filesystem::exists(kGeoidsDir / "egm96-5.pgm"))
    GTEST_SKIP() << "no converted EGM96 grid (Debian package proj-data)";
  const GeoidGeographicLib model(kGeoidsDir / "egm96-5");
  struct Case { double lat, lon, n; };
  const Case cases[] = {
      {38.6281550, 269.7791550, -31.628}, {-14.6212170, 305.0211140, -2.969},
      {46.8743190, 102.4487290, -43.575}, {-23.6174460, 133.8747120, 15.871},
      {38.6254730, 359.9995000, 50.066},  {-0.4667440, 0.0023000, 17.329},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
    double n = 0;
    ASSERT_TRUE(model.getGeoidHeight(c.lat, c.lon, n));
    EXPECT_NEAR(n, c.n, 0.1);
  }
  double n = 0;
  // Latitude 91 lies outside every grid, so the call reports failure.
  EXPECT_FALSE(model.getGeoidHeight(91.0, 0.0, n));
}

TEST(GeoidGeographicLib, MissingGridRaisesTheLibraryError) {
  QTemporaryDir dir;
  // An empty folder holds no grid, and the constructor lets GeographicLib's exception pass.
  EXPECT_THROW(GeoidGeographicLib(std::filesystem::path(dir.path().toStdString()) / "egm96-5"),
               GeographicLib::GeographicErr);
}

TEST(CurrentGeoidModel, WithoutModelHeightsStay) {
  CurrentGeoidModel holder;
  EXPECT_EQ(holder.get(), nullptr);
  // Positions are (longitude, latitude, height); with no model, both directions return the height
  // unchanged.
  EXPECT_EQ(holder.geoidToEllipsoidHeight({174, -41, 12.5}), 12.5);
  EXPECT_EQ(holder.ellipsoidToGeoidHeight({174, -41, 12.5}), 12.5);
}

TEST(CurrentGeoidModel, ConvertsInsideTheGridOnly) {
  QTemporaryDir dir;
  CurrentGeoidModel holder;
  holder.set(std::make_shared<GeoidHeightMat>(writeTestSidGrid(dir.path().toStdString())));
  // Longitude 173.25 and latitude -40.25 lie halfway between columns 0 and 1 and rows 0 and 1 of
  // the test grid, whose values are 10 + j + 2i. The mean of 10, 12, 11 and 13 is 11.5, added
  // going to the ellipsoid and subtracted going to the geoid.
  EXPECT_NEAR(holder.geoidToEllipsoidHeight({173.25, -40.25, 100.0}), 111.5, 1e-12);
  EXPECT_NEAR(holder.ellipsoidToGeoidHeight({173.25, -40.25, 100.0}), 88.5, 1e-12);
  EXPECT_EQ(holder.geoidToEllipsoidHeight({10.0, 50.0, 100.0}), 100.0);  // outside: unchanged
}

TEST(CurrentGeoidModel, ChoosingAMissingGridKeepsThePreviousModel) {
  QTemporaryDir dir;
  const std::filesystem::path bin = dir.path().toStdString();
  CurrentGeoidModel holder;
  const auto previous = std::make_shared<ConstantGeoid>(3.0);
  holder.set(previous);

  LogCapture log;
  // The worldwide choice looks for bin/geoids/egm96-5 and logs the path it could not load.
  EXPECT_FALSE(holder.choose(CurrentGeoidModel::worldwideEgm96, bin));
  EXPECT_TRUE(log.containsPart("ERROR - Can not load file\"" + QString::fromStdString((bin / "geoids" / "egm96-5").string())));
  EXPECT_EQ(holder.get(), previous);

  EXPECT_FALSE(holder.choose(CurrentGeoidModel::australiaAusGeoid09, bin));  // no grid exists
  EXPECT_EQ(holder.get(), previous);

  // Without "nzgeoid09.sid" the New Zealand choice fails the same way.
  log.clear();
  EXPECT_FALSE(holder.choose(CurrentGeoidModel::newZealandNzGeoid2009, bin));
  EXPECT_TRUE(log.containsPart("ERROR - Can not load file\"" +
                               QString::fromStdString((bin / "geoids" / "NewZealand" / "nzgeoid09.sid").string())));
  EXPECT_EQ(holder.get(), previous);
  // The constant model still applies: 5 + 3 = 8.
  EXPECT_EQ(holder.geoidToEllipsoidHeight({174, -41, 5.0}), 8.0);

  std::filesystem::create_directories(bin / "geoids" / "NewZealand");
  writeTestSidGrid(bin / "geoids" / "NewZealand", "nzgeoid09.sid");
  EXPECT_TRUE(holder.choose(CurrentGeoidModel::newZealandNzGeoid2009, bin));
  // 0 + 11.5 from the test grid, now written under the New Zealand file name.
  EXPECT_NEAR(holder.geoidToEllipsoidHeight({173.25, -40.25, 0.0}), 11.5, 1e-12);
}

TEST(CurrentGeoidModel, ChoosesTheInstalledEgm96) {
  if (kGeoidsDir.empty() || !std::filesystem::exists(kGeoidsDir / "egm96-5.pgm"))
    GTEST_SKIP() << "no converted EGM96 grid";
  CurrentGeoidModel holder;
  ASSERT_TRUE(holder.choose(CurrentGeoidModel::worldwideEgm96, kGeoidsDir.parent_path()));
  // Height 0 on the ellipsoid at the published point, latitude -0.466744 and longitude 0.0023,
  // lies 17.329 m below the geoid.
  EXPECT_NEAR(holder.ellipsoidToGeoidHeight({0.0023, -0.4667440, 0.0}), -17.329, 0.1);
}

// Readers on several threads while the model is swapped: every reader sees
// either model whole (run under ThreadSanitizer to check the locking).
TEST(CurrentGeoidModel, SwapsSafelyWhileOtherThreadsRead) {
  CurrentGeoidModel holder;
  const auto one = std::make_shared<ConstantGeoid>(1.0);
  const auto two = std::make_shared<ConstantGeoid>(2.0);
  holder.set(one);
  // ready lets swapping start only when all four readers run. stop ends their loops. badValues
  // counts any height other than 10 + 1 or 10 + 2.
  std::atomic<int> ready{0};
  std::atomic<bool> stop{false};
  std::atomic<int> badValues{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      ready.fetch_add(1);
      while (!stop.load()) {
        const double h = holder.geoidToEllipsoidHeight({0, 0, 10.0});
        // Only 11 and 12 come from a whole model; any other value means a reader saw a model
        // mid-swap.
        if (h != 11.0 && h != 12.0) badValues.fetch_add(1);
      }
    });
  }
  while (ready.load() < 4) std::this_thread::yield();  // a latch: all readers running
  // 2000 sets that alternate between the two models, ending on one.
  for (int i = 0; i < 2000; ++i) holder.set(i % 2 ? one : two);
  stop = true;
  // Every reader is joined before badValues is read, so the count is final.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(badValues.load(), 0);
}

}  // namespace
