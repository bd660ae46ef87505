/*
 * Tests the GPS position checks. gpsPositionProblem returns a readable reason a
 * longitude/latitude/height is unusable, or an empty string, and isUsableGpsPosition agrees with
 * it. gpsFramePositionProblem applies only the finiteness and height rules. canChooseUtmZoneAt
 * decides where an automatic UTM zone is possible, and frameReferencePosition picks the position
 * that frames are referred to.
 */
#include "camera/GpsPositionCheck.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(GpsPositionCheck, TellsWhatMakesAPositionUnusable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Eigen::Vector3d lonLatHeight;
    const char* problem;  // empty: usable
  };
  // The range limits are inclusive: -180, 90, -1000 and 180, -90, 20000 all pass. Only an exact 0,
  // 0 counts as no fix, so a latitude of 0.000001 passes. A non-finite value is reported with the
  // whole position. The last height appears in exponent form.
  const Case cases[] = {
      {{172.5, -43.5, 150.5}, ""},
      {{-180, 90, -1000}, ""},
      {{180, -90, 20000}, ""},
      {{0, 0.000001, 0}, ""},
      {{0, 0, 150}, "its longitude and latitude are 0, 0 (no fix)"},
      {{172.5, nan, 150}, "its position 172.5, nan, 150 is not finite"},
      {{-inf, -43.5, 150}, "its position -inf, -43.5, 150 is not finite"},
      {{172.5, -43.5, nan}, "its position 172.5, -43.5, nan is not finite"},
      {{180.5, -43.5, 150}, "its longitude 180.5 is outside -180 to 180"},
      {{172.5, 91, 150}, "its latitude 91 is outside -90 to 90"},
      {{172.5, -43.5, -1000.5}, "its height -1000.5 m is outside -1000 to 20000 m"},
      {{172.5, -43.5, 3e38}, "its height 3e+038 m is outside -1000 to 20000 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(gpsPositionProblem(c.lonLatHeight), c.problem);
    EXPECT_EQ(isUsableGpsPosition(c.lonLatHeight), std::string(c.problem).empty());
  }
  // Frame positions: any easting and northing that are finite, the same heights.
  EXPECT_EQ(gpsFramePositionProblem({0, 0, 0}), "");
  EXPECT_EQ(gpsFramePositionProblem({5e6, -1e7, 100}), "");
  EXPECT_EQ(gpsFramePositionProblem({nan, 1, 2}), "its position nan, 1, 2 is not finite");
  EXPECT_EQ(gpsFramePositionProblem({1, 2, 20001}), "its height 20001 m is outside -1000 to 20000 m");
}

TEST(GpsPositionCheck, AnAutomaticZoneComesFromAPositionAUtmZoneHolds) {
  // A latitude of -80 and 83.9 are accepted, but 84 and -80.1 are not.
  EXPECT_TRUE(canChooseUtmZoneAt({172.5, -43.5, 100}));
  EXPECT_TRUE(canChooseUtmZoneAt({10, -80, 100}));
  EXPECT_TRUE(canChooseUtmZoneAt({-179.9, 83.9, 100}));
  EXPECT_FALSE(canChooseUtmZoneAt({10, 84, 100}));    // UPS from here
  EXPECT_FALSE(canChooseUtmZoneAt({10, -80.1, 100}));
  EXPECT_FALSE(canChooseUtmZoneAt({180, -43.5, 100}));  // zones 60 and 1 meet
  EXPECT_FALSE(canChooseUtmZoneAt({0, 0, 100}));        // not usable at all

  using Positions = std::vector<Eigen::Vector3d>;
  // The first entry is no fix, 89 is beyond the zone band, and longitude 180 is a zone boundary.
  // So the first position that allows a zone is chosen.
  EXPECT_EQ(frameReferencePosition(Positions{{0, 0, 0}, {10, 89, 5}, {180, 1, 5}, {172.5, -43.5, 5}}),
            Eigen::Vector3d(172.5, -43.5, 5));
  // When no position allows a zone, the first usable one is chosen instead: (10, 89, 5), ahead of
  // (11, 88, 5).
  EXPECT_EQ(frameReferencePosition(Positions{{0, 0, 0}, {10, 89, 5}, {11, 88, 5}}), Eigen::Vector3d(10, 89, 5));
  // A latitude of 95 is unusable, so with no usable position the result is empty, as it is for an
  // empty list.
  EXPECT_FALSE(frameReferencePosition(Positions{{0, 0, 0}, {1, 95, 0}}));
  EXPECT_FALSE(frameReferencePosition({}));
}

}  // namespace
