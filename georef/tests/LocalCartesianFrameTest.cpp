/*
 * Tests for LocalCartesianFrame, a frame centred on a geodetic origin given as longitude, latitude
 * and height above the geoid. Its name spells out the origin with 18 decimals and can be passed
 * back to createCoordinateFrame. The tests cover the name format, its independence from the
 * locale, parsing of five-part names, toFrame/toGeodetic round trips with and without a geoid
 * model, sentinel values and in-place array conversion.
 */
#include "georef/LocalCartesianFrame.h"

#include "core/testing/CommaDecimalLocale.h"
#include "core/testing/LogCapture.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GeoidHeightMat.h"
#include "georef/tests/GeoidTestGrid.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(LocalCartesianFrame, NameCarriesTheOriginWith18Decimals) {
  LogCapture log;
  // The lower-case prefix is accepted, so frame names are matched case-insensitively.
  const GeographicCoordinateFramePtr frame = createCoordinateFrame("local cartesian 174 -41 10");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->getName(),
            "Local Cartesian 174.000000000000000000 -41.000000000000000000 10.000000000000000000");
  EXPECT_TRUE(log.contains("INFO - Loading Local Cartesian"));
  // The origin itself maps to exactly zero.
  EXPECT_EQ(frame->toFrame({174.0, -41.0, 10.0}).norm(), 0.0);
}

// Under a comma-decimal locale the name still re-creates an equal frame (it
// once re-created an origin 40 km away).
TEST(LocalCartesianFrame, NameIgnoresTheProcessLocale) {
  ScopedCommaDecimalLocale comma;
  // The test is skipped when the comma-decimal locale cannot be installed.
  if (!comma.active()) GTEST_SKIP() << comma.whyNot();
  const LocalCartesianFrame frame(Eigen::Vector3d(174.5, -41.25, 10.5));
  EXPECT_EQ(frame.getName(), "Local Cartesian 174.500000000000000000 -41.250000000000000000 10.500000000000000000");
  const GeographicCoordinateFramePtr again = createCoordinateFrame(frame.getName());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getName(), frame.getName());
  EXPECT_EQ(parseLocalCartesianOrigin(frame.getName()), Eigen::Vector3d(174.5, -41.25, 10.5));
}

TEST(LocalCartesianFrame, ParsesOriginsOfFiveParts) {
  struct Case { const char* name; Eigen::Vector3d origin; };
  // The name is split on single blanks into exactly five parts. The words are matched
  // case-insensitively and the numbers are read like strtod: "1e1" gives 10, "x" gives 0, "3m"
  // gives 3. Any other part count or first word gives unknownGeodeticPosition.
  const Case cases[] = {
      {"Local Cartesian 174.5 -41.25 10", {174.5, -41.25, 10}},
      {"local CARTESIAN 1e1 x 3m", {10, 0, 3}},                       // strtod rules
      {"Local Cartesian 174  -41 10", unknownGeodeticPosition},      // two blanks: six parts
      {"Local Cartesian 174 -41", unknownGeodeticPosition},
      {"Locale Cartesian 174 -41 10", unknownGeodeticPosition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseLocalCartesianOrigin(c.name), c.origin);
  }
  // Two blanks between the words: the name no longer begins "local cartesian".
  EXPECT_EQ(createCoordinateFrame("Local  Cartesian 174 -41 10"), nullptr);
  // Six parts: a frame around the unknown position, as the name asks.
  const GeographicCoordinateFramePtr odd = createCoordinateFrame("Local Cartesian 174  -41 10");
  ASSERT_NE(odd, nullptr);
  // The frame is built around unknownGeodeticPosition, which the name shows as -1000, -1000, 0.
  // Both conversions then return only sentinels.
  EXPECT_EQ(odd->getName(),
            "Local Cartesian -1000.000000000000000000 -1000.000000000000000000 0.000000000000000000");
  EXPECT_EQ(odd->toFrame({174.0, -41.0, 10.0}), invalidPosition);
  EXPECT_EQ(odd->toGeodetic({1.0, 2.0, 3.0}), unknownGeodeticPosition);
}

// When the parameter is true, a geoid model is installed from the test grid; when it is false, no
// model is installed.
class LocalCartesianRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(LocalCartesianRoundTrip, ToGeodeticUndoesToFrame) {
  QTemporaryDir dir;
  std::shared_ptr<const GeoidModel> model;
  if (GetParam()) model = std::make_shared<GeoidHeightMat>(writeTestSidGrid(dir.path().toStdString()));
  ScopedGeoidModel scoped(model);

  const LocalCartesianFrame frame(Eigen::Vector3d(174.2, -40.6, 25.0));
  const Eigen::Vector3d points[] = {{174.2, -40.6, 26.0}, {174.25, -40.7, 120.5}, {173.1, -41.4, -3.0},
                                    {175.0, -40.0, 1000.0}};
  for (const Eigen::Vector3d& p : points) {
    const Eigen::Vector3d q = frame.toFrame(p);
    const Eigen::Vector3d back = frame.toGeodetic(q);
    // Angles must match to 1e-9 degrees and heights to 1e-6 m.
    EXPECT_NEAR(back.x(), p.x(), 1e-9);
    EXPECT_NEAR(back.y(), p.y(), 1e-9);
    EXPECT_NEAR(back.z(), p.z(), 1e-6);
  }
  // The origin lies 25 m above the geoid: the separation there moves the
  // ellipsoidal origin, and the name gives the height above the geoid again.
  double n = 0;
  if (GetParam()) {
    ASSERT_TRUE(model->getGeoidHeight(-40.6, 174.2, n));
  }
  // With the test grid at (-40.6, 174.2), n = 10 + 1.2 + 2 * 2.4 = 16, so the ellipsoidal origin
  // height is 41. Without a model n stays 0.
  EXPECT_NEAR(frame.originEllipsoidal().z(), 25.0 + n, 1e-12);
  const GeographicCoordinateFramePtr again = createCoordinateFrame(frame.getName());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getName(), frame.getName());
  // The frame recreated from the name converts to within 1e-6 m of the original.
  EXPECT_LT((again->toFrame(points[1]) - frame.toFrame(points[1])).norm(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutGeoid, LocalCartesianRoundTrip, ::testing::Bool());

TEST(LocalCartesianFrame, SentinelsMapToSentinels) {
  const LocalCartesianFrame frame(Eigen::Vector3d(174.0, -41.0, 0.0));
  EXPECT_EQ(frame.toFrame(unknownGeodeticPosition), invalidPosition);
  EXPECT_EQ(frame.toGeodetic(invalidPosition), unknownGeodeticPosition);
}

TEST(LocalCartesianFrame, ArraysConvertInPlaceWithOffset) {
  const Eigen::Vector3d origin(174.0, -41.0, 50.0);  // ellipsoidal: no geoid applies
  // The constant 30 m geoid is installed to show that the array conversion ignores it, since the
  // results must match GeographicLib on the raw heights.
  ScopedGeoidModel scoped(std::make_shared<ConstantGeoid>(30.0));
  double lon[] = {174.0, 174.01, 173.99};
  double lat[] = {-41.0, -41.0, -40.99};
  double h[] = {50.0, 60.0, 45.0};
  const Eigen::Vector3d offset(1000.0, 2000.0, 3.0);
  // GeographicLib takes latitude before longitude.
  const GeographicLib::LocalCartesian reference(origin.y(), origin.x(), origin.z());
  double expected[3][3];
  for (int i = 0; i < 3; ++i) reference.Forward(lat[i], lon[i], h[i], expected[i][0], expected[i][1], expected[i][2]);

  // Each triple is overwritten in place with local x, y, z plus the offset. The first point is the
  // origin, so it becomes (1000, 2000, 3).
  geodeticToLocalCartesianArrays(3, lon, lat, h, origin, offset);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(lon[i], expected[i][0] + 1000.0);
    EXPECT_DOUBLE_EQ(lat[i], expected[i][1] + 2000.0);
    EXPECT_DOUBLE_EQ(h[i], expected[i][2] + 3.0);
  }
  EXPECT_DOUBLE_EQ(lon[0], 1000.0);
  EXPECT_DOUBLE_EQ(h[0], 3.0);

  double untouched = 174.0;
  // A count of zero or below leaves the arrays untouched.
  geodeticToLocalCartesianArrays(0, &untouched, &untouched, &untouched, origin, offset);
  geodeticToLocalCartesianArrays(-2, &untouched, &untouched, &untouched, origin, offset);
  EXPECT_EQ(untouched, 174.0);
}

}  // namespace
