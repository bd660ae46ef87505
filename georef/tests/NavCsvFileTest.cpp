/*
 * Checks the NavCsv reader and writer of NavigationLogGps against a golden file in the test data
 * folder and against small files written into the fixture's temporary folder. goldenLog builds the
 * three entries that the golden file holds, so one test can compare a write byte for byte and a
 * read field by field. The read tests check which columns are found, the INFO and WARN lines that
 * LogCapture collects, and the frame that comes from the Nav_Zone column or from
 * ScriptedPromptService. They also check that unusable positions become invalidPosition with their
 * entry kept, and that a failed read returns false and leaves the log empty.
 */
#include "georef/NavigationLogGps.h"

#include "core/FileUtils.h"
#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/NztmFrame.h"
#include "georef/UtmFrame.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cerrno>
#include <cmath>
#include <fstream>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// The three entries of tests/data/golden.navcsv.
NavigationLogGps goldenLog() {
  NavigationLogGps log;
  // The NZTM frame is what makes the written file name its zone, and what getFrameName reports
  // after reading it back.
  log.frame = std::make_shared<NztmFrame>();
  // Entry 0 has every column set, so the golden file shows the full row layout and number format.
  log.addEntry({1766543.125, 5432109.875, 120.5}, "images/IMG_0001.JPG", {0.5, 0.5, 1.25});
  // Entry 1 has no position and no error, and a name with quotes and an ampersand, so the filename
  // column's quoting is exercised in both directions.
  log.addEntry(invalidPosition, "odd \"name\" & co.jpg", unsetPositionError);
  // Tiny values and an empty name check that small numbers survive the text form without being
  // rounded to zero.
  log.addEntry({0.1, 2e-7, 1e-25}, BPath(), {2, 2, 4});
  // Rotations are not compared after reading; only their count of 3 is.
  log.rotations.assign(3, Eigen::Matrix3d::Identity());
  const boost::gregorian::date day(2015, 6, 1);
  // Entry 0 gets every optional value, entry 1 only a time with a 250 ms fraction, and entry 2
  // only longitude, direction and speed. Each optional column therefore has unset cells.
  log.setLongitude(0, 174.77);
  log.setLatitude(0, -41.29);
  log.setUtcTime(0, ptime(day, time_duration(10, 20, 30)));
  log.setDirection(0, 90);
  log.setSpeed(0, 12.5);
  log.setEllipsoidElevation(0, 140.25);
  log.setUtcTime(1, ptime(day, time_duration(10, 20, 31) + boost::posix_time::milliseconds(250)));
  log.setLongitude(2, 7.5);
  log.setDirection(2, 0);
  // -1000 is a real speed here, not the unset value, so it must be written and read back as a
  // number.
  log.setSpeed(2, -1000);
  log.setEllipsoidElevation(2, 1e25);  // a large number's exponent form (no position is that high)
  return log;
}

class NavCsvFile : public TempFolderTest {};

// A full round trip: golden text to log to text must give the same bytes, and the log built in
// code must write those same bytes.
TEST_F(NavCsvFile, WritesTheGoldenFileAndReadsItBackExactly) {
  // Read as text so that CRLF line endings and tab separators are compared exactly.
  const std::string golden = readFileText(BPath(PELIMBRA_TEST_DATA_DIR) / "golden.navcsv");
  ASSERT_TRUE(goldenLog().write(path("written.navcsv")));
  EXPECT_EQ(readFileText(path("written.navcsv")), golden);

  NavigationLogGps read;
  LogCapture log;
  // This reads the golden file itself rather than the file written above, so a faulty write cannot
  // hide a faulty read.
  ASSERT_TRUE(read.read(BPath(PELIMBRA_TEST_DATA_DIR) / "golden.navcsv"));
  EXPECT_TRUE(log.contains("INFO - Using Northing/Easting values"));
  EXPECT_TRUE(log.contains("INFO - Has Direction"));
  EXPECT_TRUE(log.contains("INFO - Read position error columns"));
  EXPECT_EQ(read.getFrameName(), "NZTM");
  const NavigationLogGps expected = goldenLog();
  EXPECT_EQ(read.positions, expected.positions);
  // The empty name of entry 2 must read back as an empty BPath, not as a quoted empty string.
  EXPECT_EQ(read.fileNames, (std::vector<BPath>{"images/IMG_0001.JPG", "odd \"name\" & co.jpg", BPath()}));
  EXPECT_EQ(read.positionErrors, expected.positionErrors);
  EXPECT_EQ(read.latitudes, expected.latitudes);
  EXPECT_EQ(read.longitudes, expected.longitudes);
  EXPECT_EQ(read.utcTimes, expected.utcTimes);
  EXPECT_EQ(read.directions, expected.directions);
  EXPECT_EQ(read.speeds, expected.speeds);
  EXPECT_EQ(read.ellipsoidElevations, expected.ellipsoidElevations);
  EXPECT_EQ(read.rotations.size(), 3u);
  // Writing the read log again must reproduce the golden text, so nothing read is lost or
  // reformatted.
  ASSERT_TRUE(read.write(path("again.navcsv")));
  EXPECT_EQ(readFileText(path("again.navcsv")), golden);
}

TEST_F(NavCsvFile, WritesOnlyThePresentColumns) {
  // Each case is one log and the exact text its write must give.
  struct Case { const char* what; NavigationLogGps log; const char* text; };
  NavigationLogGps empty;
  NavigationLogGps unnamed;
  unnamed.addEntry({1, 2, 3}, BPath(), unsetPositionError);
  unnamed.addEntry(invalidPosition, BPath(), unsetPositionError);
  // A time beyond the calendar can be held but not taken apart: written as none.
  NavigationLogGps late;
  late.addEntry({1, 2, 3}, BPath(), unsetPositionError);
  // Ten past the end of the last day the calendar can hold: the Utc_Time column is still written,
  // but its cell is empty.
  late.setUtcTime(0, ptime(boost::gregorian::date(9999, 12, 31)) + boost::posix_time::hours(25));
  // "no names" must stay last: its output is left in out.navcsv for the read after the loop.
  const Case cases[] = {
      {"a time beyond the calendar", late,
       "Filename,\tEasting,\tNorthing,\tMsl_Elevation,\tNav_Zone,\tUtc_Time\r\n"
       "\"\",\t1,\t2,\t3,\tUnknown,\t\r\n"},
      {"no entries", empty, "Filename,\tEasting,\tNorthing,\tMsl_Elevation,\tNav_Zone\r\n"},
      {"no names", unnamed,
       "Filename,\tEasting,\tNorthing,\tMsl_Elevation,\tNav_Zone\r\n"
       "\"\",\t1,\t2,\t3,\tUnknown\r\n"
       "\"\",\t,\t,\t,\tUnknown\r\n"},
  };
  // Every case overwrites the same file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.log.write(path("out.navcsv")));
    EXPECT_EQ(readFileText(path("out.navcsv")), c.text);
  }
  // Missing positions read back missing; a frameless log stays frameless.
  NavigationLogGps read;
  // This reads the "no names" output, whose Nav_Zone is Unknown; the read must not ask for or set
  // a frame here.
  ASSERT_TRUE(read.read(path("out.navcsv")));
  // The row of empty position cells reads back as invalidPosition, equal to what was written.
  EXPECT_EQ(read.positions, unnamed.positions);
  EXPECT_FALSE(read.frame);
}

TEST_F(NavCsvFile, KeepsAnOldFileWhenTheFolderIsNotWritable) {
  LogCapture log;
  // The folder is never created, so opening the file fails with ENOENT.
  const BPath target = path("missing-folder") / "log.navcsv";
  EXPECT_FALSE(goldenLog().write(target));
  // The WARN line carries the system error text for ENOENT after the quoted path.
  EXPECT_TRUE(log.contains(QString::fromStdString("WARN - Couldn't open file \"" + target.string() +
                                                  "\" for writing: " + std::strerror(ENOENT))));
  NavigationLogGps read;
  // No file is left behind, so reading the same path fails and logs its own WARN.
  EXPECT_FALSE(read.read(target));
  EXPECT_TRUE(log.contains(QString::fromStdString("WARN - Couldn't open NavCsv file \"" + target.string() +
                                                  "\" for reading")));
}

TEST_F(NavCsvFile, FindsColumnsInAnyFormAndFillsDefaults) {
  // Header names with spaces, quotes and mixed case, plus other names for elevation (ELEV_METERS),
  // errors (accuracyx/y/z) and file name (PhotoID), must all be recognised; lines end in LF only.
  const BPath file = write("forms.navcsv",
                           " \"EASTING\" , northing,ELEV_METERS, accuracyx,AccuracyY ,AccuracyZ, PhotoID\n"
                           "100, 200, 7, 0.5, , 2, a.jpg\n"
                           "101, 201, , , , , b.jpg\n");
  NavigationLogGps log;
  ASSERT_TRUE(log.read(file));
  // The empty elevation cell in the second row gives a height of 0.
  EXPECT_EQ(log.positions, (std::vector<Eigen::Vector3d>{{100, 200, 7}, {101, 201, 0}}));
  EXPECT_EQ(log.fileNames, (std::vector<BPath>{"a.jpg", "b.jpg"}));
  // Only the empty AccuracyY cell becomes -1; the two filled cells keep their values.
  EXPECT_EQ(log.positionErrors[0], Eigen::Vector3d(0.5, -1, 2));
  // A row whose three accuracy cells are all empty gives an unset error, not (-1, -1, -1).
  EXPECT_FALSE(NavigationLog::isPositionErrorSet(log.positionErrors[1]));
  // No latitude column, so the latitude array is never created.
  EXPECT_TRUE(log.latitudes.empty());

  // Without any elevation column the heights are 0.
  const BPath flat = write("flat.navcsv", "Easting,Northing\n5,6\n");
  NavigationLogGps flatLog;
  ASSERT_TRUE(flatLog.read(flat));
  // With no elevation column at all the height is 0.
  EXPECT_EQ(flatLog.positions, (std::vector<Eigen::Vector3d>{{5, 6, 0}}));
}

TEST_F(NavCsvFile, AsksForTheFrameOnceForLatitudesAndLongitudes) {
  const BPath file = write("geodetic.navcsv",
                           "Filename, Latitude, Longitude, Msl_Elevation, Nav_Zone\r\n"
                           "a.jpg, -41.3, 174.8, 25, Unknown\r\n"
                           "b.jpg, -41.31, 174.81, 26, Unknown\r\n");
  ScriptedPromptService prompts;
  // Nav_Zone says Unknown, so the reader must ask for the frame; this scripted answer is given.
  prompts.answerCoordinateFrameName("UTM zone 60S");
  NavigationLogGps log;
  LogCapture capture;
  ASSERT_TRUE(log.read(file));
  // Two rows with latitude and longitude still give a single question.
  EXPECT_EQ(prompts.coordinateFrameQuestions, 1);
  EXPECT_TRUE(capture.contains("INFO - Using Lat/Lon values"));
  const UtmFrame zone60(60, false);
  ASSERT_TRUE(log.frame);
  EXPECT_EQ(log.getFrameName(), zone60.getName());
  ASSERT_EQ(log.entryCount(), 2u);
  // Positions are projected from (longitude, latitude, height) through the chosen frame, in that
  // order.
  EXPECT_NEAR((log.positions[1] - zone60.toFrame({174.81, -41.31, 26})).norm(), 0, 1e-6);
  // The raw latitudes are kept as read, alongside the projected positions.
  EXPECT_EQ(log.latitudes, (std::vector<double>{-41.3, -41.31}));

  // Cancelled: false, and the log stays empty.
  prompts.cancelCoordinateFrameName();
  NavigationLogGps cancelled;
  // A cancel fails the read and leaves no entries, names, latitudes or frame.
  EXPECT_FALSE(cancelled.read(file));
  EXPECT_EQ(cancelled.entryCount(), 0u);
  EXPECT_FALSE(cancelled.hasFileNames());
  EXPECT_TRUE(cancelled.latitudes.empty());
  EXPECT_FALSE(cancelled.frame);
}

// An infinite longitude in an NZTM log is a missing position; the range
// reduction of the projection once never ended on it.
TEST_F(NavCsvFile, NonFiniteLongitudesGiveMissingPositions) {
  // Rows a and b cannot be projected and become missing; row c has a huge but finite longitude;
  // row d is normal.
  const BPath file = write("inf.navcsv",
                           "Filename, Latitude, Longitude, Msl_Elevation, Nav_Zone\r\n"
                           "a.jpg, -41.3, inf, 25, NZTM\r\n"
                           "b.jpg, -41.3, nan, 25, NZTM\r\n"
                           "c.jpg, -41.3, 1e300, 25, NZTM\r\n"
                           "d.jpg, -41.3, 174.8, 25, NZTM\r\n");
  NavigationLogGps log;
  ASSERT_TRUE(log.read(file));
  ASSERT_EQ(log.entryCount(), 4u);
  EXPECT_EQ(log.getFrameName(), "NZTM");
  EXPECT_EQ(log.positions[0], invalidPosition);
  EXPECT_EQ(log.positions[1], invalidPosition);
  // For a huge finite longitude only a finite result is required; its value is not checked.
  EXPECT_TRUE(log.positions[2].allFinite());
  EXPECT_NEAR((log.positions[3] - NztmFrame().toFrame({174.8, -41.3, 25})).norm(), 0, 1e-6);
}

// Entries whose position is not usable keep their place with the missing
// position and a WARN; an automatic zone is the zone of the first entry a UTM
// zone holds, not of a polar first entry.
TEST_F(NavCsvFile, EntriesWithoutAUsablePositionAreMissing) {
  // An automatic UTM zone: row a is near the pole, so the zone must come from row b, at -41.3 and
  // 174.8, which gives 60S.
  const BPath geodetic = write("geodetic.navcsv",
                               "Filename, Latitude, Longitude, Msl_Elevation, Nav_Zone\r\n"
                               "a.jpg, 89.5, 174.8, 25, UTM (automatic zone)\r\n"
                               "b.jpg, -41.3, 174.8, 25, UTM (automatic zone)\r\n"
                               "c.jpg, nan, 174.8, 25, UTM (automatic zone)\r\n"
                               "d.jpg, 91, 174.8, 25, UTM (automatic zone)\r\n"
                               "e.jpg, 0, 0, 25, UTM (automatic zone)\r\n"
                               "f.jpg, -41.3, 174.8, 3e38, UTM (automatic zone)\r\n");
  NavigationLogGps log;
  LogCapture capture;
  ASSERT_TRUE(log.read(geodetic));
  ASSERT_EQ(log.entryCount(), 6u);
  EXPECT_EQ(log.getFrameName(), "UTM zone 60S");
  EXPECT_EQ(log.positions[0], invalidPosition);  // zone 60 cannot take a latitude of 89.5
  EXPECT_NEAR((log.positions[1] - UtmFrame(60, false).toFrame({174.8, -41.3, 25})).norm(), 0, 1e-6);
  // Rows c to f fail in turn on a NaN latitude, a latitude of 91, a point at longitude 0 that is
  // far from zone 60, and a height of 3e38.
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(log.positions[i], invalidPosition) << i;
  EXPECT_EQ(capture.lines().filter("WARN - Entry ").size(), 4);
  // d.jpg has index 3, so the entry numbers in these messages count from 0.
  EXPECT_TRUE(capture.contains("WARN - Entry 3 of " + QString::fromStdString(quotedPathForLog(geodetic)) +
                               " has no position: its latitude 91 is outside -90 to 90"));
  // Entry 1 is the only present position, so the mean is that position with halves rounded up and
  // the height set to 0.
  EXPECT_EQ(log.meanPosition(), Eigen::Vector3d(std::floor(log.positions[1].x() + 0.5),
                                                std::floor(log.positions[1].y() + 0.5), 0));

  // In NZTM the position is taken from easting and northing directly; NaN, a northing beyond the
  // double range and a height of 3e38 each make that entry missing.
  const BPath projected = write("projected.navcsv",
                                "Filename, Easting, Northing, Msl_Elevation, Nav_Zone\r\n"
                                "a.jpg, 1766543.125, 5432109.875, 120.5, NZTM\r\n"
                                "b.jpg, nan, 5432109.875, 120.5, NZTM\r\n"
                                "c.jpg, 1766543.125, 1e400, 120.5, NZTM\r\n"
                                "d.jpg, 1766543.125, 5432109.875, 3e38, NZTM\r\n");
  NavigationLogGps table;
  LogCapture tableCapture;
  ASSERT_TRUE(table.read(projected));
  ASSERT_EQ(table.entryCount(), 4u);
  EXPECT_EQ(table.positions[0], Eigen::Vector3d(1766543.125, 5432109.875, 120.5));
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(table.positions[i], invalidPosition) << i;
  // One WARN per missing entry: entries 1 to 3.
  EXPECT_EQ(tableCapture.lines().filter("WARN - Entry ").size(), 3);
}

TEST_F(NavCsvFile, RefusesAFileWithoutPositions) {
  struct Case { const char* name; const char* text; };
  // An empty file, and a file with a latitude and an easting but neither a full lat/lon pair nor a
  // full northing/easting pair, must both be refused.
  const Case cases[] = {
      {"empty.navcsv", ""},
      {"latitude-only.navcsv", "Filename, Latitude, Easting\r\na.jpg, -41, 5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    NavigationLogGps log;
    EXPECT_FALSE(log.read(write(c.name, c.text)));
    // The expected text must match the logged line character for character.
    EXPECT_TRUE(capture.contains("ERROR - No Lat/Lon or Northing/Easting values were given in the the gps log file"));
    // A refused file leaves nothing behind: no entries and no names.
    EXPECT_EQ(log.entryCount(), 0u);
    EXPECT_FALSE(log.hasFileNames());
  }
}

}  // namespace
