/*
 * Tests the NZTM transverse Mercator projection at three levels: its parameter record, the free
 * functions between latitude and longitude in radians and northing and easting, and NztmFrame,
 * which maps (longitude, latitude, height) in degrees to (easting, northing, height) and back.
 * Accuracy is checked against PROJ reference coordinates and by round trips over a grid covering
 * New Zealand. Robustness is checked with non-finite and huge inputs, which must give sentinel
 * positions or finite results and must return promptly.
 */
#include "georef/NztmFrame.h"
#include "georef/TmProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;

TEST(TmProjection, NztmRecordHoldsPublishedParameters) {
  const TmProjection& p = nztmProjection();
  // The central meridian is stored in radians; 173 * kPi / 180 is 3.01942, the meridian of the
  // origin test below.
  EXPECT_DOUBLE_EQ(p.centralMeridian, 3.0194196059501968);
  EXPECT_DOUBLE_EQ(p.f, 0.003352810681182319);
  EXPECT_DOUBLE_EQ(p.e2, 0.006694380022900787);
  EXPECT_EQ(p.originMeridianArc, 0.0);
}

TEST(TmProjection, OriginMapsToFalseOriginAndBack) {
  double northing = 0, easting = 0;
  geodeticToNztm(0.0, 173.0 * kPi / 180.0, northing, easting);
  // Latitude 0 on the central meridian lands exactly on the false origin: northing 10,000,000 m
  // and easting 1,600,000 m.
  EXPECT_EQ(northing, 10000000.0);
  EXPECT_NEAR(easting, 1600000.0, 1e-6);

  // latitude starts at 1, so the check proves the inverse wrote 0.
  double latitude = 1, longitude = 0;
  nztmToGeodetic(10000000.0, 1600000.0, latitude, longitude);
  EXPECT_NEAR(latitude, 0.0, 1e-15);
  EXPECT_NEAR(longitude * 180.0 / kPi, 173.0, 1e-12);
}

TEST(NztmFrame, WrapsLongitudesBelowMinus180) {
  const NztmFrame frame;
  // -187 degrees plus 360 is 173, so both calls must give the same grid point, with the height
  // passed through.
  const Eigen::Vector3d wrapped = frame.toFrame({-187.0, -41.0, 5.0});
  const Eigen::Vector3d direct = frame.toFrame({173.0, -41.0, 5.0});
  EXPECT_NEAR(wrapped.x(), direct.x(), 1e-6);
  EXPECT_NEAR(wrapped.y(), direct.y(), 1e-6);
  EXPECT_EQ(wrapped.z(), 5.0);
}

// Reference values from PROJ: cs2cs -f %.6f EPSG:4326 EPSG:2193.
TEST(NztmFrame, AgreesWithProjWithinOneMillimetre) {
  struct Case { double lat, lon, northing, easting; };
  const Case cases[] = {
      {-46.954601, 173.074980, 4799878.167917, 1605705.224285},
      {-44.710762, 173.850961, 5048827.291131, 1667405.347269},
      {-40.362755, 166.851875, 5513797.358054, 1077823.261754},
      {-50.776144, 176.887098, 4367862.395701, 1874024.454110},
      {-46.590982, 169.046302, 4832690.009770, 1297144.863671},
      {-34.074038, 172.113426, 6229280.180035, 1518196.688165},
      {-36.780155, 172.192592, 5929211.338554, 1527953.031991},
      {-40.135842, 167.958014, 5544963.194896, 1170377.232617},
      {-40.207369, 177.284589, 5540415.058485, 1964679.625945},
      {-42.105919, 175.636274, 5335099.969948, 1817975.390974},
      {-39.586005, 166.832409, 5599980.152690, 1070177.626516},
      {-38.110086, 173.684295, 5781749.495967, 1659989.693586},
      {-45.878450, 166.403153, 4898256.461240, 1088108.723134},
      {-36.286037, 172.145738, 5983986.632425, 1523285.532689},
      {-38.779993, 177.424566, 5698330.893403, 1984397.553594},
      {-38.859799, 177.974283, 5687007.548057, 2031696.812722},
      {-44.285622, 176.411814, 5090740.190931, 1872227.707768},
      {-43.441442, 178.162627, 5177200.818221, 2017803.382221},
      {-36.059267, 167.266906, 5994235.212443, 1083410.539639},
      {-48.688529, 168.820830, 4598736.241452, 1292458.372511},
  };
  const NztmFrame frame;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
    // toFrame takes the longitude first and returns easting as x and northing as y.
    const Eigen::Vector3d q = frame.toFrame({c.lon, c.lat, 12.0});
    EXPECT_NEAR(q.x(), c.easting, 1e-3);
    EXPECT_NEAR(q.y(), c.northing, 1e-3);
    EXPECT_EQ(q.z(), 12.0);
  }
}

// Redfearn's inverse series loses accuracy far from the central meridian: at
// 166 E south of 46 S (open sea, 7 degrees out) the round trip reaches 1.4 mm,
// so the grid starts at 166.5 E, west of the mainland's westernmost point.
TEST(NztmFrame, RoundTripsOverNewZealandWithinOneMillimetre) {
  const NztmFrame frame;
  // Steps of 0.25 are exact in binary, so both ends are reached: 51 longitudes by 69 latitudes,
  // 3519 points. ASSERT stops at the first failure.
  for (double lon = 166.5; lon <= 179.0; lon += 0.25) {
    for (double lat = -51.0; lat <= -34.0; lat += 0.25) {
      const Eigen::Vector3d p(lon, lat, 100.0);
      const Eigen::Vector3d q = frame.toFrame(p);
      // The round trip is checked in grid space: grid to geodetic and back to grid.
      const Eigen::Vector3d back = frame.toFrame(frame.toGeodetic(q));
      ASSERT_LT((back - q).norm(), 1e-3) << lon << " " << lat;
      EXPECT_EQ(frame.toGeodetic(q).z(), 100.0);
    }
  }
}

// The longitude is reduced with one remainder: repeated subtraction never
// ended for an infinite longitude, nor in practice above 1e16 radians.
// Non-finite positions give the missing-position sentinels.
TEST(NztmFrame, NonFiniteAndHugeLongitudesNeverHang) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { const char* name; Eigen::Vector3d geodetic; bool finite; };
  const Case cases[] = {
      {"infinite longitude", {inf, -41.0, 5.0}, false},
      {"minus infinite longitude", {-inf, -41.0, 5.0}, false},
      {"NaN longitude", {nan, -41.0, 5.0}, false},
      {"infinite latitude", {173.0, inf, 5.0}, false},
      {"NaN height", {173.0, -41.0, nan}, false},
      {"1e300 degrees", {1e300, -41.0, 5.0}, true},
      {"1e18 degrees", {1e18, -41.0, 5.0}, true},
      {"-1e18 degrees", {-1e18, -41.0, 5.0}, true},
  };
  const NztmFrame frame;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::Vector3d q = frame.toFrame(c.geodetic);
    if (c.finite) {
      // Huge but finite longitudes reduce to some finite point.
      EXPECT_TRUE(q.allFinite());
    } else {
      EXPECT_EQ(q, invalidPosition);
    }
  }
  // A whole number of turns away gives the same position as the turn itself.
  const Eigen::Vector3d wrapped = frame.toFrame({173.0 + 360.0 * 1e6, -41.0, 5.0});
  // The comparison allows up to 1 m between the two positions.
  EXPECT_NEAR((wrapped - frame.toFrame({173.0, -41.0, 5.0})).norm(), 0.0, 1.0);
  double easting = 0, northing = 0;
  // Called directly, the projection passes an infinite input through as a non-finite easting
  // rather than giving a sentinel.
  nztmProjection().fromGeodetic(inf, 0.0, easting, northing);
  EXPECT_FALSE(std::isfinite(easting));

  // A non-finite value in any one of the three grid components gives the unknown geodetic
  // sentinel.
  for (const Eigen::Vector3d& q : {Eigen::Vector3d(inf, 5e6, 0), Eigen::Vector3d(1.6e6, nan, 0),
                                   Eigen::Vector3d(1.6e6, 5e6, -inf)}) {
    EXPECT_EQ(frame.toGeodetic(q), unknownGeodeticPosition);
  }
}

TEST(NztmFrame, UnknownPositionGivesInvalidPosition) {
  // The unknown sentinel maps to the invalid sentinel rather than being projected.
  EXPECT_EQ(NztmFrame().toFrame(unknownGeodeticPosition), invalidPosition);
  EXPECT_EQ(NztmFrame().getName(), "NZTM");
  EXPECT_EQ(NztmFrame().getDefinition(), "NZTM");
}

}  // namespace
