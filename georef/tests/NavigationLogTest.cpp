/*
 * Checks the entry arrays that NavigationLog and NavigationLogGps hold side by side: positions,
 * names and errors, plus optional arrays such as latitudes, speeds, times and rotations. An
 * optional array is empty until it gets its first real value, and after that it has one element
 * per entry; expectConsistent checks this after each change. The tests cover keeping, removing and
 * invalidating entries, the unset value of each array, mean positions, joining logs, frame
 * conversions with an offset, local Cartesian conversion, and import through a GpsTemplate.
 */
#include "georef/NavigationLogGps.h"

#include "core/testing/LogCapture.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GpsTemplate.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/NztmFrame.h"
#include "georef/UtmFrame.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

#include <cmath>
#include <limits>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// A time on a fixed day, so the tests only vary hour, minute and second.
ptime at(int hour, int minute, int second) {
  return ptime(boost::gregorian::date(2015, 6, 1), time_duration(hour, minute, second));
}

// Three entries: every optional array present, values tagged by entry number.
NavigationLogGps fullLog() {
  NavigationLogGps log;
  for (int k = 0; k < 3; ++k) {
    // addEntry returns the new entry's index, which the setters below use.
    const std::size_t i = log.addEntry({10.0 + k, 20.0 + k, 30.0 + k}, "photo" + std::to_string(k) + ".jpg",
                                       {0.1 * (k + 1), 0.2, 0.3});
    log.setLongitude(i, 174.0 + k);
    log.setLatitude(i, -41.0 - k);
    log.setDirection(i, 90.0 + k);
    log.setSpeed(i, 5.0 + k);
    log.setEllipsoidElevation(i, 50.0 + k);
    log.setUtcTime(i, at(10, 0, k));
  }
  log.rotations.assign(3, Eigen::Matrix3d::Identity());
  // Only entry 1 has this off-diagonal value, so it shows where entry 1's rotation ends up.
  log.rotations[1](0, 1) = 2.0;  // tags entry 1
  return log;
}

// Every present array has one element per entry.
void expectConsistent(const NavigationLogGps& log) {
  const std::size_t n = log.entryCount();
  for (std::size_t size : {log.rotations.size(), log.fileNames.size(), log.positionErrors.size(),
                           log.latitudes.size(), log.longitudes.size(), log.directions.size(), log.speeds.size(),
                           log.ellipsoidElevations.size(), log.utcTimes.size()})
    EXPECT_TRUE(size == 0 || size == n) << size << " of " << n;
}

TEST(NavigationLog, KeepsEntriesByIndexInEveryArray) {
  // An expected tag k means the element came from entry k; -1 means a filled-in element.
  struct Case { std::vector<std::int32_t> keep; std::vector<int> expectedTags; };  // -1: zero element
  const Case cases[] = {
      {{2, 0, 2}, {2, 0, 2}},
      {{5}, {-1}},
      {{-1, 1}, {-1, 1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keep));
    NavigationLogGps log = fullLog();
    log.keepEntries(c.keep);
    ASSERT_EQ(log.entryCount(), c.expectedTags.size());
    expectConsistent(log);
    for (std::size_t i = 0; i < c.expectedTags.size(); ++i) {
      const int k = c.expectedTags[i];
      if (k < 0) {
        // A filled-in entry has no position, a zero rotation, an empty name, a zero error, speed 0
        // and no time.
        EXPECT_FALSE(NavigationLog::isPositionPresent(log.positions[i]));
        EXPECT_TRUE(log.rotations[i].isZero());
        EXPECT_TRUE(log.fileNames[i].empty());
        EXPECT_EQ(log.positionErrors[i], Eigen::Vector3d::Zero());
        EXPECT_EQ(log.speeds[i], 0.0);
        EXPECT_TRUE(log.utcTimes[i].is_not_a_date_time());
        continue;
      }
      EXPECT_EQ(log.positions[i].x(), 10.0 + k);
      EXPECT_EQ(log.fileNames[i], BPath("photo" + std::to_string(k) + ".jpg"));
      EXPECT_EQ(log.positionErrors[i].x(), 0.1 * (k + 1));
      EXPECT_EQ(log.rotations[i](0, 1), k == 1 ? 2.0 : 0.0);
      EXPECT_EQ(log.latitudes[i], -41.0 - k);
      EXPECT_EQ(log.ellipsoidElevations[i], 50.0 + k);
      EXPECT_EQ(log.utcTimes[i], at(10, 0, k));
    }
  }
}

TEST(NavigationLog, RemovesListedEntriesInAnyOrderIgnoringRepeatsAndOutOfRange) {
  NavigationLogGps log = fullLog();
  // Removes entry 1 once; the repeat and the indices 3 and 99 do nothing, so entries 0 and 2 stay,
  // in order.
  log.removeEntries({3, 1, 1, 99});
  ASSERT_EQ(log.entryCount(), 2u);
  expectConsistent(log);
  EXPECT_EQ(log.positions[0].x(), 10.0);
  EXPECT_EQ(log.positions[1].x(), 12.0);
  // 7 is entry 2's speed (5 + 2), so every array has shifted down together.
  EXPECT_EQ(log.speeds[1], 7.0);
  EXPECT_EQ(log.rotations[1](0, 1), 0.0);
  EXPECT_EQ(log.utcTimes[1], at(10, 0, 2));
}

TEST(NavigationLog, InvalidatesPositionNameAndErrorOnly) {
  NavigationLogGps log = fullLog();
  // Only position, name and error are cleared; longitude and time keep entry 1's values.
  log.invalidateEntries({1});
  EXPECT_FALSE(NavigationLog::isPositionPresent(log.positions[1]));
  EXPECT_TRUE(log.fileNames[1].empty());
  EXPECT_FALSE(NavigationLog::isPositionErrorSet(log.positionErrors[1]));
  EXPECT_EQ(log.longitudes[1], 175.0);
  EXPECT_EQ(log.utcTimes[1], at(10, 0, 1));
  EXPECT_TRUE(NavigationLog::isPositionPresent(log.positions[0]));
}

TEST(NavigationLog, OptionalArraysAppearOnlyWithTheirFirstRealValue) {
  NavigationLogGps log;
  log.addEntry({1, 2, 3}, BPath(), unsetPositionError);
  log.addEntry({4, 5, 6}, BPath(), unsetPositionError);
  // Unset values create nothing.
  log.setSpeed(0, -1.0);
  log.setLongitude(0, -1000.0);
  log.setFileName(0, BPath());
  log.setPositionError(0, unsetPositionError);
  log.setUtcTime(0, invalidTime);
  EXPECT_TRUE(log.speeds.empty());
  EXPECT_TRUE(log.longitudes.empty());
  EXPECT_FALSE(log.hasFileNames());
  EXPECT_FALSE(log.hasPositionErrors());
  EXPECT_TRUE(log.utcTimes.empty());
  // A real value creates the array filled with the unset value; -1000 is a
  // real speed, NaN a real direction.
  log.setSpeed(1, -1000.0);
  EXPECT_EQ(log.speeds, (std::vector<double>{-1.0, -1000.0}));
  // NaN counts as a real direction; the other entry gets -1000, the unset value for directions.
  log.setDirection(0, std::numeric_limits<double>::quiet_NaN());
  ASSERT_EQ(log.directions.size(), 2u);
  EXPECT_EQ(log.directions[1], -1000.0);
  log.setFileName(1, "b.jpg");
  EXPECT_EQ(log.fileNames, (std::vector<BPath>{BPath(), "b.jpg"}));
  log.setUtcTime(0, at(1, 2, 3));
  EXPECT_TRUE(log.utcTimes[1].is_not_a_date_time());
  // Adding an entry appends the unset value to each present array only.
  log.addEntry({7, 8, 9}, BPath(), unsetPositionError);
  expectConsistent(log);
  EXPECT_EQ(log.speeds.back(), -1.0);
  EXPECT_EQ(log.directions.back(), -1000.0);
  EXPECT_TRUE(log.fileNames.back().empty());
  EXPECT_TRUE(log.latitudes.empty());
  EXPECT_FALSE(log.hasPositionErrors());
  // A set error on the new entry creates the error array.
  const std::size_t i = log.addEntry({1, 1, 1}, BPath(), {0.5, 0.5, 1.0});
  ASSERT_EQ(log.positionErrors.size(), 4u);
  EXPECT_EQ(log.positionErrors[i].z(), 1.0);
  EXPECT_EQ(log.positionErrors[0], unsetPositionError);
}

TEST(NavigationLog, MissingPositionsAndLonLatHeight) {
  NavigationLogGps log;
  log.addEntry(invalidPosition, BPath(), unsetPositionError);
  // A NaN coordinate still counts as present; only invalidPosition counts as missing.
  log.addEntry({std::nan(""), 0, 0}, BPath(), unsetPositionError);
  log.addEntry({1, 2, 3}, BPath(), unsetPositionError);
  EXPECT_FALSE(NavigationLog::isPositionPresent(log.positions[0]));
  EXPECT_TRUE(NavigationLog::isPositionPresent(log.positions[1]));
  // With no lon/lat arrays both come back as -1000, and the height comes from the position's z.
  EXPECT_EQ(log.getLonLatHeight(2), Eigen::Vector3d(-1000, -1000, 3));
  log.setLongitude(0, 170.0);
  // hasLonLat needs both arrays, so one longitude alone is not enough.
  EXPECT_FALSE(log.hasLonLat());
  log.setLatitude(0, -40.0);
  EXPECT_TRUE(log.hasLonLat());
  // The entry without a position gives a height of 0.
  EXPECT_EQ(log.getLonLatHeight(0), Eigen::Vector3d(170, -40, 0));
}

TEST(NavigationLog, MeanPositionRoundsHalvesUpAndSkipsMissing) {
  struct Case { std::vector<Eigen::Vector3d> positions; Eigen::Vector3d mean; };
  const Case cases[] = {
      {{{1.4, 2.5, 9}, {2.4, 3.5, 1}}, {2, 3, 0}},
      {{{1.4, 2.5, 9}, invalidPosition, {2.4, 3.5, 1}}, {2, 3, 0}},
      {{{-2.5, -0.4, 5}}, {-2, 0, 0}},
      {{invalidPosition}, {0, 0, 0}},
      {{}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    NavigationLogGps log;
    for (const Eigen::Vector3d& p : c.positions) log.addEntry(p, BPath(), unsetPositionError);
    EXPECT_EQ(log.meanPosition(), c.mean) << c.positions.size();
  }
}

TEST(NavigationLog, JoinsOntoAFramelessLogAndRefusesMismatchedFrames) {
  NavigationLogGps nztm;
  nztm.frame = std::make_shared<NztmFrame>();
  nztm.addEntry({1750000, 5420000, 10}, "a/1.jpg", {1, 1, 2});
  nztm.setSpeed(0, 4.0);
  nztm.setEllipsoidElevation(0, 33.0);
  nztm.setUtcTime(0, at(9, 0, 0));

  NavigationLogGps frameless;
  frameless.addEntry({5, 6, 7}, BPath(), unsetPositionError);
  frameless.setEllipsoidElevation(0, 12.0);
  frameless.rotations.assign(1, Eigen::Matrix3d::Identity());
  // A log without a frame takes the other log's frame. Arrays present on only one side are filled
  // with their unset values, so the frameless entry gets speed -1.
  ASSERT_TRUE(frameless.join(nztm));
  EXPECT_EQ(frameless.getFrameName(), "NZTM");
  ASSERT_EQ(frameless.entryCount(), 2u);
  expectConsistent(frameless);
  EXPECT_EQ(frameless.fileNames[1], BPath("a/1.jpg"));
  EXPECT_EQ(frameless.positionErrors[1].z(), 2.0);
  EXPECT_EQ(frameless.speeds, (std::vector<double>{-1.0, 4.0}));
  EXPECT_EQ(frameless.utcTimes[1], at(9, 0, 0));
  // Ellipsoid heights and rotations are not taken from the other log.
  EXPECT_EQ(frameless.ellipsoidElevations[1], -1000.0);
  EXPECT_TRUE(frameless.rotations[1].isIdentity());

  NavigationLogGps utm;
  utm.frame = std::make_shared<UtmFrame>(60, false);
  utm.addEntry({1, 2, 3}, BPath(), unsetPositionError);
  LogCapture log;
  // A different frame name refuses the join and leaves the log unchanged.
  EXPECT_FALSE(utm.join(nztm));
  EXPECT_EQ(utm.entryCount(), 1u);
  EXPECT_TRUE(log.contains("WARN - Mismatched coordinate frames. Can not join navigation logs NZTM and " +
                           QString::fromStdString(utm.getFrameName())));

  // Same frame name: joined, also onto itself.
  NavigationLogGps copy = nztm;
  EXPECT_EQ(copy.frame, nztm.frame);
  // Joining a log onto itself doubles it: 1 entry becomes 2.
  ASSERT_TRUE(copy.join(copy));
  EXPECT_EQ(copy.entryCount(), 2u);
  EXPECT_EQ(copy.fileNames[1], BPath("a/1.jpg"));
}

TEST(NavigationLog, BaseLogRefusesJoinAndWrite) {
  // The base log with only read defined, to show that join and write refuse a log that is not a
  // NavigationLogGps.
  struct PlainLog : NavigationLog {
    bool read(const BPath&) override { return false; }
  };
  PlainLog plain;
  NavigationLogGps gps;
  gps.addEntry({1, 2, 3}, BPath(), unsetPositionError);
  EXPECT_FALSE(plain.join(gps));
  EXPECT_FALSE(gps.join(plain));
  EXPECT_FALSE(plain.write("unused.navcsv"));
  EXPECT_EQ(gps.entryCount(), 1u);
}

TEST(NavigationLog, ConvertsBetweenFramesWithAnOffset) {
  NavigationLogGps log;
  log.frame = std::make_shared<UtmFrame>(60, false);
  const Eigen::Vector3d wellington = log.frame->toFrame({174.8, -41.3, 25.0});
  log.addEntry(wellington, BPath(), unsetPositionError);
  log.addEntry(invalidPosition, BPath(), unsetPositionError);
  log.setSpeed(0, 3.0);

  // An empty log and a null target frame both fail the conversion.
  EXPECT_FALSE(NavigationLogGps().convertToFrame(std::make_shared<NztmFrame>(), Eigen::Vector3d::Zero()));
  EXPECT_FALSE(log.convertToFrame(nullptr, Eigen::Vector3d::Zero()));
  {
    LogCapture capture;
    // The same frame is a no-op that succeeds, and the offset is not applied either.
    EXPECT_TRUE(log.convertToFrame(log.frame, {1, 1, 1}));
    EXPECT_TRUE(capture.contains("INFO - No conversion needed. Coordinate frames are already the same."));
    EXPECT_EQ(log.positions[0], wellington);
  }
  auto nztm = std::make_shared<NztmFrame>();
  const Eigen::Vector3d offset(-1700000, -5400000, 0);
  ASSERT_TRUE(log.convertToFrame(nztm, offset));
  EXPECT_EQ(log.frame, nztm);
  // The offset is added after projecting into the new frame.
  const Eigen::Vector3d expected = nztm->toFrame({174.8, -41.3, 25.0}) + offset;
  EXPECT_NEAR((log.positions[0] - expected).norm(), 0.0, 1e-6);
  // A missing position stays missing through the conversion; speeds are not changed.
  EXPECT_FALSE(NavigationLog::isPositionPresent(log.positions[1]));
  EXPECT_EQ(log.speeds[0], 3.0);
}

TEST(NavigationLog, ConvertsToALocalCartesianFrameAroundAnOrigin) {
  NavigationLogGps log;
  // A log without a frame cannot be converted.
  EXPECT_FALSE(log.convertToLocalCartesian({0, 0, 0}));
  log.frame = std::make_shared<UtmFrame>(60, false);
  const Eigen::Vector3d origin = log.frame->toFrame({174.8, -41.3, 25.0});
  const Eigen::Vector3d east = log.frame->toFrame({174.801, -41.3, 25.0});
  log.addEntry(origin, BPath(), unsetPositionError);
  log.addEntry(east, BPath(), unsetPositionError);

  LogCapture capture;
  ASSERT_TRUE(log.convertToLocalCartesian(origin));
  ASSERT_TRUE(dynamic_cast<const LocalCartesianFrame*>(log.frame.get()));
  EXPECT_TRUE(capture.containsPart("INFO - Converting to Local Cartesian"));
  // The origin maps onto itself; the other point lies about 84 m east of it.
  EXPECT_NEAR((log.positions[0] - origin).norm(), 0.0, 1e-6);
  // 0.001 degrees of longitude at 41.3 degrees south is about 111.3 km × cos(41.3°) / 1000 ≈ 83.7
  // m.
  EXPECT_NEAR(log.positions[1].x() - origin.x(), 83.7, 0.2);
  EXPECT_NEAR(log.positions[1].y() - origin.y(), 0.0, 0.01);

  const GeographicCoordinateFramePtr local = log.frame;
  // Once the log is local Cartesian, a further call succeeds and keeps the same frame object,
  // whatever origin is given.
  EXPECT_TRUE(log.convertToLocalCartesian({0, 0, 0}));
  EXPECT_EQ(log.frame, local);
}

TEST(NavigationLog, ImportsATableThroughATemplate) {
  QTemporaryDir dir;
  const BPath table = BPath(dir.path().toStdString()) / "positions.csv";
  // A header row and two data rows in the column names that the template refers to.
  std::ofstream(table) << "Name,Easting,Northing,Elevation\na.jpg,1750000,5420000,10\nb.jpg,1750010,5420020,11\n";
  GpsTemplate projected;
  projected.coordinateSystem = "Local Projection";
  projected.matchToPhotoType = 1;
  projected.photoFilenameColumn = "Name";
  projected.projectionName = "NZTM";

  NavigationLogGps log;
  // The projection name NZTM becomes the log's frame.
  ASSERT_TRUE(log.importCsv(table, projected));
  EXPECT_EQ(log.getFrameName(), "NZTM");
  ASSERT_EQ(log.entryCount(), 2u);
  expectConsistent(log);
  EXPECT_EQ(log.positions[1], Eigen::Vector3d(1750010, 5420020, 11));
  EXPECT_EQ(log.fileNames[1], BPath("b.jpg"));
  // A second table joins in the same frame.
  ASSERT_TRUE(log.importCsv(table, projected));
  EXPECT_EQ(log.entryCount(), 4u);
  expectConsistent(log);
  // A missing file fails and leaves the 4 entries as they are.
  EXPECT_FALSE(log.importCsv(BPath(dir.path().toStdString()) / "missing.csv", projected));
  EXPECT_EQ(log.entryCount(), 4u);
}

TEST(NavigationLog, RollPitchYawGiveTheIdentity) {
  // The result is the identity even for non-zero angles.
  EXPECT_TRUE(rollPitchYawToRotation(10, 20, 30).isIdentity());
}

}  // namespace
