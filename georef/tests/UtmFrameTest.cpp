/*
 * Checks UTM frames against PROJ reference values and tests their refusals. It also tests the
 * factory that makes frames from names: which UTM names it reads, what it logs, and how the Near
 * variant falls back to the zone of a reference position. It also checks that a frame's definition
 * makes an equal frame again. Positions that cannot be converted come back as the invalidPosition
 * or unknownGeodeticPosition sentinels; a zone outside 1 to 60 throws a GeographicLib error.
 */
#include "georef/UtmFrame.h"

#include "core/testing/LogCapture.h"
#include "georef/CoordinateFrameFactory.h"

#include <GeographicLib/Constants.hpp>
#include <gtest/gtest.h>

namespace {

// Reference values from PROJ: cs2cs -f %.6f EPSG:4326 EPSG:326zz (northern
// frames) or EPSG:327zz (southern frames). Points lie across zone edges and
// on both sides of the equator; a frame keeps its hemisphere, as PROJ does.
TEST(UtmFrame, AgreesWithProjAcrossZoneEdgesAndTheEquator) {
  struct Case { int zone; bool northern; double lat, lon, easting, northing; };
  // A frame keeps its zone for points outside it. Zone 33 at 18.4 east gives the same easting as
  // zone 32 at 12.4 east, both 3.4 degrees east of their central meridians (15 and 9). A southern
  // frame adds 10000000 m of northing: 55265.037143 becomes 10055265.037143. A northern frame
  // gives negative northings south of the equator.
  const Case cases[] = {
      {33, true, 0.5, 15.0, 500000.000000, 55265.037143},
      {33, true, -0.5, 15.0, 500000.000000, -55265.037143},
      {33, false, 0.5, 15.0, 500000.000000, 10055265.037143},
      {33, false, -0.5, 15.0, 500000.000000, 9944734.962857},
      {33, true, 48.2, 12.0, 277091.083992, 5342882.075048},
      {33, true, 48.2, 11.5, 239944.368558, 5344454.555581},
      {33, true, 48.2, 18.4, 752626.455534, 5344120.669520},
      {32, true, 48.2, 12.4, 752626.455534, 5344120.669520},
      {60, false, -41.3, 174.8, 315812.186457, 5425604.741038},
      {60, false, -41.3, 179.9, 742798.765131, 5423881.935591},
      {60, false, -41.3, 180.5, 793040.424243, 5422027.995557},
      {1, false, -14.3, -179.5, 230301.309920, 8417640.775919},
      {1, false, -14.3, 179.6, 133122.309741, 8416403.761008},
      {31, true, 51.5, -0.5, 257089.333878, 5711238.778436},
      {30, true, 51.5, 0.5, 742910.666122, 5711238.778436},
      {18, false, -0.01, -75.0, 500000.000000, 9998894.699539},
      {18, true, -0.01, -75.0, 500000.000000, -1105.300461},
      {18, true, 0.01, -77.9, 177163.810849, 1106.727342},
      {37, false, -3.1, 38.1, 399993.986980, 9657311.022980},
      {37, true, 2.0, 42.2, 856050.364360, 221408.267312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << (c.northern ? "N " : "S ") << c.lat << " " << c.lon);
    const UtmFrame frame(c.zone, c.northern);
    // Positions are (longitude, latitude, height); the height passes through unchanged.
    const Eigen::Vector3d q = frame.toFrame({c.lon, c.lat, 7.0});
    EXPECT_NEAR(q.x(), c.easting, 1e-3);
    EXPECT_NEAR(q.y(), c.northing, 1e-3);
    EXPECT_EQ(q.z(), 7.0);
    // The way back keeps the frame's hemisphere and name.
    const Eigen::Vector3d p = frame.toGeodetic(q);
    // Longitudes past 180 come back wrapped: 180.5 returns as -179.5.
    EXPECT_NEAR(p.x(), c.lon > 180 ? c.lon - 360 : c.lon, 1e-9);
    EXPECT_NEAR(p.y(), c.lat, 1e-9);
    EXPECT_EQ(frame.isNorthern(), c.northern);
    EXPECT_EQ(frame.getName(), "UTM zone " + std::to_string(c.zone) + (c.northern ? "N" : "S"));
  }
}

TEST(UtmFrame, RefusedPositionsGiveSentinels) {
  const UtmFrame frame(33, true);
  EXPECT_EQ(frame.toFrame(unknownGeodeticPosition), invalidPosition);
  // Longitude 76 lies 61 degrees from zone 33's central meridian at 15.
  EXPECT_EQ(frame.toFrame({15.0 + 61.0, 10.0, 0.0}), invalidPosition);  // > 60 degrees from the zone
  EXPECT_EQ(frame.toFrame({15.0, 95.0, 0.0}), invalidPosition);         // no such latitude
  // 50000 km of easting and northing lies beyond any geodetic position.
  EXPECT_EQ(frame.toGeodetic({5.0e7, 5.0e7, 0.0}), unknownGeodeticPosition);
}

TEST(UtmFrame, ZonesOutsideOneToSixtyAreRefused) {
  EXPECT_THROW(UtmFrame(0, true), GeographicLib::GeographicErr);
  EXPECT_THROW(UtmFrame(61, false), GeographicLib::GeographicErr);
  // A frame made from a position refuses a latitude beyond 90 as well.
  EXPECT_THROW(UtmFrame(Eigen::Vector3d(0.0, 91.0, 0.0)), GeographicLib::GeographicErr);
}

TEST(CoordinateFrameFactory, ReadsUtmNames) {
  struct Case { const char* name; bool made; int zone; bool northern; };
  // Names are read without regard to case or surrounding spaces. The zone must be digits from 1 to
  // 60, followed by N or S.
  const Case cases[] = {
      {"UTM zone 33S", true, 33, false},
      {"UTM zone 5N", true, 5, true},
      {"  utm zone 60s ", true, 60, false},
      {"utm zone 61n", false, 0, false},  // the coordinate library refuses the zone
      {"utm zone 00n", false, 0, false},  // zone 0 (UPS) cannot be made from a name
      {"utm zone 33x", false, 0, false},  // no hemisphere
      {"utm zone -3n", false, 0, false},  // negative
      {"utm zone 3an", false, 0, false},  // not a number
      {"utm zone n", false, 0, false},    // no zone text
      {"utm", false, 0, false},
      {"utm zone", false, 0, false},
      {"", false, 0, false},
      {"UTM (automatic zone)", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GeographicCoordinateFramePtr frame = createCoordinateFrame(c.name);
    ASSERT_EQ(frame != nullptr, c.made);
    if (!c.made) continue;
    const auto* utm = dynamic_cast<const UtmFrame*>(frame.get());
    ASSERT_NE(utm, nullptr);
    EXPECT_EQ(utm->zone(), c.zone);
    EXPECT_EQ(utm->isNorthern(), c.northern);
  }
}

TEST(CoordinateFrameFactory, LogsTheZoneItReads) {
  LogCapture log;
  createCoordinateFrame("UTM zone 33S");
  // The zone number is logged before the name of the frame made.
  EXPECT_EQ(log.lines(), QStringList({"INFO - 33", "INFO - Using UTM zone 33S"}));
}

TEST(CoordinateFrameFactory, NearFallsBackToTheReferenceZone) {
  // Wellington lies in zone 60: (174.8 + 180) / 6 = 59.13, rounded down plus one, and south of the
  // equator, hence 60S.
  const Eigen::Vector3d wellington(174.8, -41.3, 0.0);
  struct Case { const char* name; const char* normalised; };
  const Case fallBacks[] = {
      {"utm zone 33x", "utm zone 33x"}, {"utm", "utm"}, {"UTM zone", "utm zone"},
      {"", ""}, {"Mercator", "mercator"}, {"wkt:GEOGCS[\"WGS 84\"]", "wkt:geogcs[\"wgs 84\"]"},
  };
  for (const Case& c : fallBacks) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const GeographicCoordinateFramePtr frame = createCoordinateFrameNear(c.name, wellington);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getName(), "UTM zone 60S");
    // The logged name is the given one in lower case.
    EXPECT_TRUE(log.contains(QString("ERROR - Could not parse zone '%1', defaulting to UTM").arg(c.normalised)));
    EXPECT_TRUE(log.contains("INFO - UtmZone: 60S"));
  }
}

TEST(CoordinateFrameFactory, NearChoosesTheAutomaticZone) {
  LogCapture log;
  const GeographicCoordinateFramePtr frame =
      createCoordinateFrameNear("UTM (automatic zone)", {174.8, -41.3, 0.0});
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->getName(), "UTM zone 60S");
  // An automatic zone is chosen from the position without logging an error.
  EXPECT_EQ(log.lines(), QStringList({"INFO - UtmZone: 60S"}));
}

TEST(CoordinateFrameFactory, NearMakesNothingWhenNoFrameCanBeMade) {
  // Zone 61 is refused outright; a latitude of 95 leaves neither an automatic zone nor a fallback
  // to make.
  EXPECT_EQ(createCoordinateFrameNear("utm zone 61n", {174.8, -41.3, 0.0}), nullptr);
  EXPECT_EQ(createCoordinateFrameNear("utm (automatic zone)", {174.8, -95.0, 0.0}), nullptr);
  EXPECT_EQ(createCoordinateFrameNear("nonsense", {174.8, 95.0, 0.0}), nullptr);
}

TEST(CoordinateFrameFactory, NamesComeBackAsEqualFrames) {
  for (const char* name : {"NZTM", "UTM zone 1N", "UTM zone 60S", "UTM zone 33N"}) {
    SCOPED_TRACE(name);
    const GeographicCoordinateFramePtr frame = createCoordinateFrame(name);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getName(), name);
    // A frame's definition, passed back to the factory, must make a frame of the same name.
    EXPECT_EQ(createCoordinateFrame(frame->getDefinition())->getName(), name);
  }
  // Spaces around a name other than UTM are accepted too.
  ASSERT_NE(createCoordinateFrame("  NZTM "), nullptr);
}

}  // namespace
