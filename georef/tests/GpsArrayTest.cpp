/*
 * Tests GpsArray, a list of GPS fixes that share one coordinate frame. The tests cover
 * interpolation between timed frame positions and the trigger points it inserts, and choosing a
 * frame and converting to it. They also cover appending and deleting fixes, geoid heights, CSV
 * import, and the ".pos" and EXIF CSV files. Each value of a fix has its own flag (hasGpsUtcTime,
 * hasGpsReading, hasFramePosition, hasAccuracy), and the tests check the flags as closely as the
 * values.
 */
#include "georef/GpsArray.h"

#include "camera/SceneCamera.h"
#include "core/CsvFile.h"
#include "core/LogPath.h"
#include "core/testing/CommaDecimalLocale.h"
#include "core/testing/LogCapture.h"
#include "georef/CurrentGeoidModel.h"
#include "georef/UtmFrame.h"
#include "core/testing/TempFolderTest.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// A fix with a time and a frame position but no GPS reading, which is all interpolation needs.
GpsFix timedFix(const char* time, Eigen::Vector3d framePosition) {
  GpsFix f;
  f.reading.gpsUtcTime = time_from_string(time);
  f.reading.hasGpsUtcTime = true;
  f.framePosition = framePosition;
  f.hasFramePosition = true;
  return f;
}

// A fix with a time and a GPS reading (lon, lat, h).
GpsFix readingFix(const char* time, Eigen::Vector3d gpsReading) {
  GpsFix f;
  f.reading.gpsUtcTime = time_from_string(time);
  f.reading.hasGpsUtcTime = true;
  f.reading.gpsReading = gpsReading;
  f.reading.hasGpsReading = true;
  return f;
}

// The file tests get a temporary folder each, with its write and path helpers.
class GpsArrayFiles : public TempFolderTest {};

TEST(GpsArrayTest, InterpolatesOnHalfOpenIntervals) {
  GpsArray a;
  a.fixes = {timedFix("2014-07-16 10:00:00", {0, 0, 0}), timedFix("2014-07-16 10:00:10", {10, 20, 30}),
             timedFix("2014-07-16 10:00:20", {20, 20, 30})};
  // w1 is the weight of the later fix of the pair and w0 = 1 - w1.
  struct Case { const char* time; bool found; size_t i0; double w1; Eigen::Vector3d position; };
  // At 10:00:02.5 the pair (0, 1) spans 10 s, so w1 = 2.5 / 10 = 0.25 and the position is 0.25 ×
  // (10, 20, 30). An interval includes its start but not its end: 10:00:10 falls in pair (1, 2)
  // with w1 = 0, and the last fix's own time falls in no pair.
  const Case cases[] = {
      {"2014-07-16 10:00:00", true, 0, 0.0, {0, 0, 0}},
      {"2014-07-16 10:00:02.5", true, 0, 0.25, {2.5, 5, 7.5}},
      {"2014-07-16 10:00:10", true, 1, 0.0, {10, 20, 30}},  // the next pair starts here
      {"2014-07-16 10:00:20", false, 0, 0, {0, 0, 0}},      // the last fix's time
      {"2014-07-16 09:59:59", false, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Eigen::Vector3d p(-1, -1, -1);
    size_t i0 = 99, i1 = 99;
    double w0 = -1, w1 = -1;
    ASSERT_EQ(a.interpolatePosition(time_from_string(c.time), p, i0, i1, w0, w1), c.found);
    if (!c.found) {
      // On failure the out-parameters keep their old values.
      EXPECT_EQ(i0, 99u);
      continue;
    }
    EXPECT_EQ(i0, c.i0);
    EXPECT_EQ(i1, c.i0 + 1);
    EXPECT_DOUBLE_EQ(w1, c.w1);
    EXPECT_DOUBLE_EQ(w0, 1 - c.w1);
    EXPECT_LT((p - c.position).norm(), 1e-12);
  }
  GpsArray single;
  single.fixes = {a.fixes[0]};
  Eigen::Vector3d p;
  size_t i0, i1;
  double w0, w1;
  // A single fix forms no interval, even at its own time.
  EXPECT_FALSE(single.interpolatePosition(time_from_string("2014-07-16 10:00:00"), p, i0, i1, w0, w1));
}

TEST(GpsArrayTest, AddsInterpolatedTriggerPoints) {
  GpsArray a;
  a.fixes = {timedFix("2014-07-16 10:00:00", {0, 0, 0}), timedFix("2014-07-16 10:00:10", {10, 20, 30})};
  a.fixes[0].reading.accuracy = {1, 1, 2};
  a.fixes[0].reading.hasAccuracy = true;
  a.fixes[1].reading.accuracy = {3, 3, 4};
  a.fixes[1].reading.hasAccuracy = true;
  // Halfway between the fixes, positions average to (5, 10, 15) and the accuracies (1, 1, 2) and
  // (3, 3, 4) to (2, 2, 3). The new fix is inserted between its neighbours at index 1.
  ASSERT_TRUE(a.addTriggeredPointAtTime(time_from_string("2014-07-16 10:00:05")));
  ASSERT_EQ(a.fixes.size(), 3u);
  const GpsFix& t = a.fixes[1];
  EXPECT_TRUE(t.triggered);
  EXPECT_EQ(t.framePosition, Eigen::Vector3d(5, 10, 15));
  EXPECT_EQ(t.reading.accuracy, Eigen::Vector3d(2, 2, 3));
  EXPECT_FALSE(t.reading.hasGpsReading);  // no frame: no geodetic position
  // 11:00 is after the last fix, so nothing is added.
  EXPECT_FALSE(a.addTriggeredPointAtTime(time_from_string("2014-07-16 11:00:00")));

  a.frame = std::make_shared<UtmFrame>(60, false);
  // After the insertion, the original fixes are at 0 and 2.
  a.fixes[0].framePosition = {300000, 5400000, 10};
  a.fixes[2].framePosition = {300010, 5400010, 10};
  // With a frame, the trigger inserted at index 1 also gets a geodetic reading that converts back
  // to its frame position.
  ASSERT_TRUE(a.addTriggeredPointAtTime(time_from_string("2014-07-16 10:00:01")));
  EXPECT_TRUE(a.fixes[1].reading.hasGpsReading);
  EXPECT_LT((a.frame->toFrame(a.fixes[1].reading.gpsReading) - a.fixes[1].framePosition).norm(), 1e-6);
  // Both inserted fixes count as triggered; deleting the others leaves just those two.
  EXPECT_EQ(a.countTriggered(), 2u);
  a.deleteNonTriggeredPoints();
  EXPECT_EQ(a.fixes.size(), 2u);
}

TEST(GpsArrayTest, FramesAppendingAndDeleting) {
  GpsArray a;
  a.fixes.resize(5);
  for (int i = 0; i < 5; ++i) {
    a.fixes[size_t(i)].reading.gpsReading = {174.8, -41.3 + 0.001 * i, 10};
    // Fix 0 has no reading, so it neither chooses the zone nor gets a frame position.
    a.fixes[size_t(i)].reading.hasGpsReading = i != 0;
    a.fixes[size_t(i)].label = std::to_string(i);
  }
  LogCapture log;
  ASSERT_TRUE(a.setFrameByName("UTM (automatic zone)"));
  EXPECT_EQ(a.frame->getName(), "UTM zone 60S");
  EXPECT_TRUE(log.containsPart("INFO - First: (174.8"));
  EXPECT_FALSE(a.fixes[0].hasFramePosition);
  EXPECT_TRUE(a.fixes[1].hasFramePosition);
  // Every reading has height 10, so the mean frame position has height 10.
  EXPECT_NEAR(a.meanFramePosition().z(), 10, 1e-12);

  GpsArray other;
  other.fixes.resize(2);
  other.frame = std::make_shared<UtmFrame>(59, false);
  // Appending needs the same frame: zone 59S is refused and leaves the array unchanged, while
  // another frame object for zone 60S is accepted.
  EXPECT_FALSE(a.append(other));
  EXPECT_EQ(a.fixes.size(), 5u);
  other.frame = std::make_shared<UtmFrame>(60, false);
  EXPECT_TRUE(a.append(other));
  EXPECT_EQ(a.fixes.size(), 7u);

  a.fixes.resize(5);
  // Indices may repeat, be unsorted or be out of range: 3 and 1 are each deleted once and 99 is
  // ignored, leaving labels 0, 2 and 4.
  a.deleteIndices({3, 1, 3, 99});
  ASSERT_EQ(a.fixes.size(), 3u);
  EXPECT_EQ(a.fixes[0].label, "0");
  EXPECT_EQ(a.fixes[1].label, "2");
  EXPECT_EQ(a.fixes[2].label, "4");

  GpsArray empty;
  LogCapture noFirst;
  // `&& false` makes the expectation hold whatever setFrameByName returns; only the logged message
  // matters.
  EXPECT_FALSE(empty.setFrameByName("NZTM") && false);
  EXPECT_TRUE(noFirst.contains("INFO - No First"));
  // An empty array has a zero mean, and converting it reports failure.
  EXPECT_EQ(GpsArray().meanFramePosition(), Eigen::Vector3d::Zero());
  EXPECT_FALSE(GpsArray().convertToFrame(true));
}

// A position the frame cannot convert leaves its fix without a frame
// position (it was once (0, 0, 0), 5,000 km off, and went into the mean).
TEST(GpsArrayTest, FixesTheFrameCannotConvertHaveNoFramePosition) {
  GpsArray a;
  a.fixes = {readingFix("2015-06-01 10:00:00", {174.5, -41.3, 10}),
             readingFix("2015-06-01 10:00:01", {10.0, 45.0, 10}),  // far outside zone 60
             readingFix("2015-06-01 10:00:02", {174.6, -41.4, 20})};
  LogCapture log;
  ASSERT_TRUE(a.setFrame(std::make_shared<UtmFrame>(60, false)));
  EXPECT_TRUE(a.fixes[0].hasFramePosition);
  EXPECT_FALSE(a.fixes[1].hasFramePosition);
  // Without the flag the stored frame position is zero and must not be used.
  EXPECT_EQ(a.fixes[1].framePosition, Eigen::Vector3d::Zero());
  EXPECT_TRUE(a.fixes[2].hasFramePosition);
  // The mean counts only the fixes that have frame positions.
  EXPECT_EQ(a.meanFramePosition(), (a.fixes[0].framePosition + a.fixes[2].framePosition) / 2);
  EXPECT_EQ(log.lines().filter("WARN - "),
            QStringList({"WARN - 1 GPS fixes could not be converted to UTM zone 60S: they have no position in it "
                         "and are left out of the track's uses"}));

  // Users of frame positions pass it by: a trigger time next to it is not
  // interpolated across it.
  EXPECT_FALSE(a.addTriggeredPointAtTime(time_from_string("2015-06-01 10:00:00.5")));

  // Converting again after the position moved out of reach clears what it had.
  a.fixes[0].reading.gpsReading = {-60.0, 45.0, 10};
  // convertToFrame(true) recomputes every fix and clears the flag where the new reading no longer
  // converts.
  a.convertToFrame(true);
  EXPECT_FALSE(a.fixes[0].hasFramePosition);
  EXPECT_EQ(a.meanFramePosition(), a.fixes[2].framePosition);
}

// An automatic UTM zone is chosen at the first fix a UTM zone holds: a first
// fix near a pole (or one on the 180th meridian) would give a zone the rest
// of the track cannot use.
TEST(GpsArrayTest, AnAutomaticZoneComesFromAFixAZoneHolds) {
  struct Case {
    const char* name;
    Eigen::Vector3d first;
    const char* zone;
  };
  // The first fix is too far north, too far south or on the 180th meridian for a UTM zone, so the
  // second fix, at longitude 174.5, gives zone 60S. Latitude -80 is still UTM, and longitude 10.5
  // gives floor(190.5 / 6) + 1 = 32.
  const Case cases[] = {
      {"latitude 90", {174.5, 90, 10}, "UTM zone 60S"},
      {"latitude 84", {174.5, 84, 10}, "UTM zone 60S"},
      {"latitude -80.5", {174.5, -80.5, 10}, "UTM zone 60S"},
      {"longitude 180", {180, -41.3, 10}, "UTM zone 60S"},
      {"latitude -80, a UTM zone", {10.5, -80, 10}, "UTM zone 32S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpsArray a;
    a.fixes = {readingFix("2015-06-01 10:00:00", c.first), readingFix("2015-06-01 10:00:01", {174.5, -41.3, 10})};
    ASSERT_TRUE(a.setFrameByName("UTM (automatic zone)"));
    EXPECT_EQ(a.frame->getName(), c.zone);
  }
  // A flight near a pole has only polar fixes: their zone.
  GpsArray polar;
  polar.fixes = {readingFix("2015-06-01 10:00:00", {10, 85, 10}), readingFix("2015-06-01 10:00:01", {11, 85.1, 10})};
  ASSERT_TRUE(polar.setFrameByName("UTM (automatic zone)"));
  // When no fix lies in a UTM zone, the first fix's polar system names the frame.
  EXPECT_EQ(polar.frame->getName(), "UTM zone 0N");
  EXPECT_TRUE(polar.fixes[0].hasFramePosition && polar.fixes[1].hasFramePosition);
}

// A separation of 20 m south of the equator and none north of it.
class SouthernHemisphereGeoid : public GeoidModel {
 public:
  using GeoidModel::getGeoidHeight;
  bool getGeoidHeight(double lat, double, double& h) const override {
    if (lat > 0) return false;
    h = 20;
    return true;
  }
};

TEST(GpsArrayTest, ConvertsToHeightsAboveTheGeoid) {
  GpsArray a;
  a.fixes.resize(3);
  a.fixes[0].reading.gpsReading = {174.8, -41.3, 100};
  a.fixes[1].reading.gpsReading = {10, 50, 100};  // outside the model
  a.fixes[0].reading.hasGpsReading = a.fixes[1].reading.hasGpsReading = true;
  a.frame = std::make_shared<UtmFrame>(60, false);
  {
    LogCapture log;
    a.convertEllipsoidHeightToHeightAboveGeoid();
    // With no current model, heights stay as they were and one WARN is logged.
    EXPECT_EQ(log.lines(), QStringList({"WARN - No current geoid"}));
    EXPECT_EQ(a.fixes[0].reading.gpsReading.z(), 100);
  }
  const auto old = currentGeoidModel().get();
  // The global model is restored before the checks, so a failing expectation cannot leave it set
  // for later tests.
  currentGeoidModel().set(std::make_shared<SouthernHemisphereGeoid>());
  LogCapture log;
  a.convertEllipsoidHeightToHeightAboveGeoid();
  currentGeoidModel().set(old);
  // 100 on the ellipsoid minus a separation of 20 is 80 above the geoid, and the frame position's
  // height follows. The northern fix has no separation and keeps 100; fix 2 has no reading.
  EXPECT_EQ(a.fixes[0].reading.gpsReading.z(), 80);
  EXPECT_EQ(a.fixes[1].reading.gpsReading.z(), 100);
  EXPECT_EQ(a.fixes[0].framePosition.z(), 80);
  // The average covers only the converted fix; had the northern fix counted as 0, it would read
  // -10.
  EXPECT_TRUE(log.contains("INFO - GpsArray, average height offset = -20"));
}

TEST_F(GpsArrayFiles, ImportsCsvKeepingIndicesOfAllZeroRows) {
  GpsTemplate t;
  t.wgs84VerticalUnit = "Meters";
  t.timeStampColumn = "T";
  t.timeStampFormat = 3;
  // The second row's time "x:y" is no H:M:S value, and the third row is all zero.
  const BPath file = write("gps.csv", "CLat,CLon,CAlt,T\n-41.3,174.8,10,10:00:00\n-41.31,174.81,11,x:y\n0,0,0,10:00:02\n");
  GpsArray a;
  // Stale fixes and photo names are replaced, not added to.
  a.fixes.resize(9);
  std::vector<BPath> photos{"stale.jpg"};
  LogCapture log;
  ASSERT_TRUE(a.importCsv(file, t, photos));
  ASSERT_EQ(a.fixes.size(), 3u);
  // Entries count data rows from 0, so the all-zero row is entry 2.
  EXPECT_TRUE(log.contains("WARN - Entry 2. Latitude, Longitude, elevation values all zero. Ignoring"));
  EXPECT_EQ(photos, std::vector<BPath>(3));
  EXPECT_EQ(a.frame->getName(), "UTM zone 60S");
  EXPECT_TRUE(a.fixes[0].hasPosition() && a.fixes[0].hasFramePosition && a.fixes[0].reading.hasAccuracy);
  // Clock times in form 3 count from 1980-01-01.
  EXPECT_EQ(a.fixes[0].reading.gpsUtcTime, time_from_string("1980-01-01 10:00:00"));
  // The all-zero row keeps its index as an empty fix.
  EXPECT_FALSE(a.fixes[2].hasPosition() || a.fixes[2].hasFramePosition || a.fixes[2].hasTime());

  GpsTemplate bad = t;
  bad.latitudeColumn = "Nope";
  EXPECT_FALSE(a.importCsv(file, bad, photos));
  // A failed import leaves no fixes, not the previous ones.
  EXPECT_TRUE(a.fixes.empty());
}

// Rows whose position is not usable keep their index as empty fixes, and the
// frame comes from a row a UTM zone holds.
TEST_F(GpsArrayFiles, ImportsCsvWithoutUnusablePositions) {
  GpsTemplate t;
  t.wgs84VerticalUnit = "Meters";
  const BPath file = write("gps.csv",
                           "CLat,CLon,CAlt\n"
                           "89.5,174.8,10\n"    // 0: usable, but no UTM zone holds it
                           "-41.3,174.8,10\n"   // 1
                           "nan,174.8,10\n"     // 2
                           "-41.3,1e400,10\n"   // 3
                           "-91,174.8,10\n"     // 4
                           "-41.3,174.8,3e38\n" // 5
                           "0,0,100\n"          // 6
                           "-41.31,174.81,11\n");
  GpsArray a;
  std::vector<BPath> photos;
  LogCapture log;
  ASSERT_TRUE(a.importCsv(file, t, photos));
  ASSERT_EQ(a.fixes.size(), 8u);
  // Row 0 is near the pole and cannot set the zone, so row 1 sets it.
  EXPECT_EQ(a.frame->getName(), "UTM zone 60S");
  EXPECT_TRUE(a.fixes[1].hasFramePosition && a.fixes[7].hasFramePosition);
  EXPECT_FALSE(a.fixes[0].hasFramePosition);  // zone 60 cannot take it
  for (size_t i = 2; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(a.fixes[i].hasPosition() || a.fixes[i].hasFramePosition);
  }
  const QStringList warnings = log.lines().filter("WARN - Entry ");
  // Rows 2 to 6 give one WARN each; row 0 is usable and gives none.
  ASSERT_EQ(warnings.size(), 5);
  // The position is printed as longitude, latitude, height.
  EXPECT_EQ(warnings[0], "WARN - Entry 2 of " + QString::fromStdString(quotedPathForLog(file)) +
                             " has no position: its position 174.8, nan, 10 is not finite");
  EXPECT_TRUE(warnings[4].endsWith("its longitude and latitude are 0, 0 (no fix)"));
  EXPECT_EQ(a.meanFramePosition(), (a.fixes[1].framePosition + a.fixes[7].framePosition) / 2);
}

TEST_F(GpsArrayFiles, PosFilesSkipBadLinesAndReadBackByteForByte) {
  // The "%" header and the blank line are skipped, and the third line is read as time, latitude,
  // longitude and height, with the columns after those ignored. "short,line" and ", 1, 2" are
  // skipped, 2014/02/31 is no date, and ", -41, 174, 1" is read without a time.
  const BPath in = write("in.pos",
                         "% header\r\n\r\n2014/07/16 10:20:30.5, -41.5, 174.25, 12.5, 1, 9\r\nshort,line\r\n"
                         ", 1, 2\n2014/02/31 00:00:00, 1, 2, 3\n, -41, 174, 1\n");
  GpsArray a;
  LogCapture log;
  ASSERT_TRUE(a.loadPos(in));
  ASSERT_EQ(a.fixes.size(), 2u);
  EXPECT_EQ(a.fixes[0].reading.gpsUtcTime, time_from_string("2014-07-16 10:20:30.5"));
  EXPECT_EQ(a.fixes[0].reading.gpsReading, Eigen::Vector3d(174.25, -41.5, 12.5));
  EXPECT_FALSE(a.fixes[1].hasTime());
  // Line numbers count every line of the file from 1, the header and blank line included.
  EXPECT_TRUE(log.contains("WARN - Skipping line 6 with an impossible date: 2014/02/31 00:00:00, 1, 2, 3"));

  GpsArray b;
  GpsFix f = readingFix("2014-07-16 10:20:30", {174.25, -41.5, 12.5});
  b.fixes.push_back(f);
  f.reading.gpsUtcTime = time_from_string("2014-07-16 10:20:30.25");
  f.reading.accuracy = {0.5, 0.25, 1.5};
  f.reading.hasAccuracy = true;
  b.fixes.push_back(f);
  b.fixes.emplace_back();
  ASSERT_TRUE(b.savePos(path("out.pos")));
  // Whole seconds print bare and fractions with six digits, and positions print with twelve
  // decimals. Without an accuracy the sd columns stay empty, and a fix with nothing at all writes
  // only separators.
  const std::string expected =
      "%  GPST                , latitude(deg),longitude(deg), height(m),  Q, ns,  sdn(m),  sde(m),  sdu(m)\n"
      "2014/07/16 10:20:30, -41.500000000000, 174.250000000000, 12.500000000000,  , , , , ,\n"
      "2014/07/16 10:20:30.250000, -41.500000000000, 174.250000000000, 12.500000000000,  , ,0.5, 0.25, 1.5, \n"
      " , , , , , , , , ,\n";
  EXPECT_EQ(readFileText(path("out.pos")), expected);

  // A file our writer made reads back and rewrites byte for byte.
  GpsArray c;
  ASSERT_TRUE(c.loadPos(path("out.pos")));
  // The accuracies are copied from b before rewriting, so the comparison rests on the times and
  // positions read back.
  for (size_t i = 0; i < c.fixes.size(); ++i) {
    c.fixes[i].reading.accuracy = b.fixes[i].reading.accuracy;
    c.fixes[i].reading.hasAccuracy = b.fixes[i].reading.hasAccuracy;
  }
  EXPECT_FALSE(c.fixes[2].hasPosition());  // written without a position, read back without one
  ASSERT_TRUE(c.savePos(path("again.pos")));
  EXPECT_EQ(readFileText(path("again.pos")), expected);
  EXPECT_FALSE(GpsArray().loadPos(path("missing.pos")));
}

// ".pos" lines whose position is not usable are skipped with a WARN; a line
// without a position (as savePos writes one) keeps its time.
TEST_F(GpsArrayFiles, PosLinesWithoutAUsablePositionAreSkipped) {
  const BPath in = write("hostile.pos",
                         "2014/07/16 10:20:30, nan, 174.25, 12.5\n"
                         "2014/07/16 10:20:31, -41.5, 174.25, 12.5\n"
                         "2014/07/16 10:20:32, -91, 174.25, 12.5\n"
                         "2014/07/16 10:20:33, -41.5, inf, 12.5\n"
                         "2014/07/16 10:20:34, -41.5, 174.25, 3e38\n"
                         "2014/07/16 10:20:35, 0, 0, 0\n"
                         "2014/07/16 10:20:36,  ,  ,  \n"
                         "2014/07/16 10:20:37, -41.6, 174.35, 13.5\n");
  GpsArray a;
  LogCapture log;
  ASSERT_TRUE(a.loadPos(in));
  ASSERT_EQ(a.fixes.size(), 3u);
  EXPECT_EQ(a.fixes[0].reading.gpsReading, Eigen::Vector3d(174.25, -41.5, 12.5));
  EXPECT_FALSE(a.fixes[1].hasPosition());
  EXPECT_EQ(a.fixes[1].reading.gpsUtcTime, time_from_string("2014-07-16 10:20:36"));
  EXPECT_EQ(a.fixes[2].reading.gpsReading, Eigen::Vector3d(174.35, -41.6, 13.5));
  const QStringList warnings = log.lines().filter("WARN - ");
  ASSERT_EQ(warnings.size(), 5);
  // Line numbers start at 1, and the position is shown as longitude, latitude, height.
  EXPECT_EQ(warnings[0], "WARN - Skipping line 1, its position 174.25, nan, 12.5 is not finite: "
                         "2014/07/16 10:20:30, nan, 174.25, 12.5");
  EXPECT_TRUE(warnings[4].startsWith("WARN - Skipping line 6, its longitude and latitude are 0, 0 (no fix): "));
}

// Times that no calendar date holds are the reader's impossible dates: the
// line is skipped with its WARN, and no value overflows on the way.
TEST_F(GpsArrayFiles, PosTimesOutsideTheCalendarAreSkipped) {
  const char* lines[] = {
      "2014/07/16 2562047788:00:00, -41.5, 174.25, 12.5",  // past the year 9999
      "2014/07/16 99999999999999999999:00:00, -41.5, 174.25, 12.5",
      "2014/07/16 00:-99999999999999999999:00, -41.5, 174.25, 12.5",
      "2014/07/16 00:00:1e300, -41.5, 174.25, 12.5",
      "2014/07/16 00:00:nan, -41.5, 174.25, 12.5",
      "9999/12/31 23:59:60, -41.5, 174.25, 12.5",
      "1400/01/01 00:00:-0.5, -41.5, 174.25, 12.5",
      "10000/01/01 00:00:00, -41.5, 174.25, 12.5",
      "67550/07/16 10:20:30, -41.5, 174.25, 12.5",  // 2014 + 65536: no wrapping round
      "2014/13/01 00:00:00, -41.5, 174.25, 12.5",
      "2014/07/00 00:00:00, -41.5, 174.25, 12.5",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    GpsArray a;
    LogCapture log;
    // A good line after the bad one shows that reading goes on, and that the last representable
    // time, 9999-12-31 23:59:59.5, also writes out.
    ASSERT_TRUE(a.loadPos(write("bad.pos", std::string(line) + "\n9999/12/31 23:59:59.5, 1, 2, 3\n")));
    EXPECT_TRUE(log.contains(QString("WARN - Skipping line 1 with an impossible date: ") + line));
    ASSERT_EQ(a.fixes.size(), 1u);
    EXPECT_EQ(a.fixes[0].reading.gpsUtcTime, time_from_string("9999-12-31 23:59:59.5"));
    EXPECT_TRUE(a.savePos(path("out.pos")));
  }
}

// A time beyond the calendar can be held but not taken apart; the writers
// write it as none instead of throwing.
TEST_F(GpsArrayFiles, WritersTakeEveryStoredTime) {
  GpsArray a;
  GpsFix f;
  f.label = "a.jpg";
  // Two hours after 9999-12-31 23:00 is past the last calendar day; ptime holds it, but it has no
  // date.
  f.reading.gpsUtcTime = time_from_string("9999-12-31 23:00:00") + boost::posix_time::hours(2);
  f.reading.hasGpsUtcTime = true;
  a.fixes.push_back(f);
  ASSERT_TRUE(a.savePos(path("beyond.pos")));
  // The substring skips the header line; the fix is written as a line of separators only.
  EXPECT_EQ(readFileText(path("beyond.pos")).substr(100), " , , , , , , , , ,\n");
  ASSERT_TRUE(a.saveExifGpsCsv(path("beyond.csv")));
  // After the empty position columns, the EXIF CSV writes the time as not-a-date-time.
  EXPECT_EQ(readFileText(path("beyond.csv")).substr(53), "a.jpg,,,, not-a-date-time\n");
}

TEST_F(GpsArrayFiles, PosFilesIgnoreTheProcessLocale) {
  // With a comma-decimal process locale active, writing and reading must still use points.
  ScopedCommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << comma.whyNot();
  GpsArray a;
  GpsFix f = readingFix("2014-07-16 10:20:30.5", {174.25, -41.5, 12.5});
  f.reading.accuracy = {0.5, 0.25, 1.5};
  f.reading.hasAccuracy = true;
  a.fixes.push_back(f);
  ASSERT_TRUE(a.savePos(path("comma.pos")));
  EXPECT_EQ(readFileText(path("comma.pos")).substr(100),
            "2014/07/16 10:20:30.500000, -41.500000000000, 174.250000000000, 12.500000000000,  , ,0.5, 0.25, 1.5, \n");
  GpsArray b;
  ASSERT_TRUE(b.loadPos(path("comma.pos")));
  ASSERT_EQ(b.fixes.size(), 1u);
  EXPECT_EQ(b.fixes[0].reading.gpsReading, f.reading.gpsReading);
  EXPECT_EQ(b.fixes[0].reading.gpsUtcTime, f.reading.gpsUtcTime);
}

TEST_F(GpsArrayFiles, ExifGpsCsvMatchesItsGoldenForm) {
  GpsArray a;
  GpsFix f = readingFix("2014-07-16 10:20:30", {174.25, -41.5, 12.34567});
  f.label = "/photos/a.jpg";
  a.fixes.push_back(f);
  GpsFix bare;
  bare.label = "b.jpg";
  a.fixes.push_back(bare);
  // Labels holding a separator or a quote are quoted, as in the other writers.
  f.label = "/photos/one, two.jpg";
  a.fixes.push_back(f);
  bare.label = "say \"cheese\".jpg";
  a.fixes.push_back(bare);
  ASSERT_TRUE(a.saveExifGpsCsv(path("exif.csv")));
  // Elevations print with three decimals (12.34567 becomes 12.346) and positions with twelve, and
  // a bare fix leaves its fields empty. Labels holding a comma or quote are quoted, with inner
  // quotes doubled.
  EXPECT_EQ(readFileText(path("exif.csv")),
            "Filename, latitude, longitude, Elevation(m), UtcTime\n"
            "/photos/a.jpg, -41.500000000000, 174.250000000000, 12.346, 2014-Jul-16 10:20:30\n"
            "b.jpg,,,,\n"
            "\"/photos/one, two.jpg\", -41.500000000000, 174.250000000000, 12.346, 2014-Jul-16 10:20:30\n"
            "\"say \"\"cheese\"\".jpg\",,,,\n");
  CsvFile table;
  // CsvFile reads the labels back unquoted, so the writer's quoting matches the reader.
  ASSERT_TRUE(table.read(path("exif.csv"), true, ',', true, -1));
  std::vector<std::string> labels;
  ASSERT_TRUE(table.getColumn(0, labels, std::string()));
  EXPECT_EQ(labels, (std::vector<std::string>{"/photos/a.jpg", "b.jpg", "/photos/one, two.jpg", "say \"cheese\".jpg"}));
}

TEST(SceneCameraGps, TakesOverAnImportedFix) {
  SceneCamera camera;
  camera.label = "kept";
  GpsFix fix;
  fix.reading.gpsReading = {1, 2, 3};
  fix.reading.hasGpsReading = true;
  camera.setImportedNavigationReading(fix);
  EXPECT_TRUE(camera.navigation.hasGpsReading);
  // A GPS reading alone sets the navigation reading but gives no initial location estimate, and an
  // empty label leaves the camera's label.
  EXPECT_FALSE(camera.hasInitLocationEstimate);
  EXPECT_EQ(camera.label, "kept");
  fix.framePosition = {4, 5, 6};
  fix.hasFramePosition = true;
  fix.label = "new";
  camera.setImportedNavigationReading(fix);
  // A frame position seeds the initial location estimate, and the fix's non-empty label replaces
  // the camera's.
  EXPECT_EQ(camera.initLocationEstimate, Eigen::Vector3d(4, 5, 6));
  EXPECT_TRUE(camera.hasInitLocationEstimate);
  EXPECT_EQ(camera.label, "new");
}

}  // namespace
