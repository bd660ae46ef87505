/*
 * Tests NavigationReading's versioned binary record and its yaw-to-heading conversion. Each record
 * test writes through the fixture's write helper, which returns the raw file bytes. It then reads
 * the same file back with the read helper, which also requires the reader to end at end of file,
 * so a read that leaves bytes behind fails. Every write or hand-made byte string replaces the one
 * file in the test's temporary folder before the next read.
 */
#include "camera/NavigationReading.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using boost::posix_time::ptime;

// Sets every field and every has-flag, so a round trip that drops or misplaces any field shows up
// as a mismatch.
NavigationReading fullReading() {
  NavigationReading r;
  r.gpsReading = {174.77, -41.29, 120.5};
  r.accuracy = {0.5, 0.6, 1.5};
  r.initRotation << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  r.speed = 12.5;
  r.orientationReading = {1.5, -2.5, 271};
  r.ellipsoidElevation = 140.25;
  r.gpsUtcTime = ptime(boost::gregorian::date(2015, 6, 1), boost::posix_time::time_duration(10, 20, 30));
  r.hasGpsReading = r.hasAccuracy = r.hasInitRotation = r.hasSpeed = r.hasOrientationReading =
      r.hasEllipsoidElevation = r.hasGpsUtcTime = true;
  return r;
}

class NavigationRecord : public ::testing::Test {
 protected:
  // Writes `reading` with `version`, returns the file's bytes.
  std::string write(const NavigationReading& reading, int version) {
    {
      // The writer lives in an inner scope so it is closed and destroyed before the file is opened
      // for reading; close must report success.
      BufferedFileWriter writer(path_, std::ios_base::out);
      reading.write(writer, version);
      EXPECT_TRUE(writer.close());
    }
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool read(NavigationReading& reading, int version) {
    BufferedFileReader reader(path_, 8);
    const bool ok = reading.read(reader, version);
    // Requiring end of file here means a passing read consumed the whole record, not just a prefix
    // of it.
    EXPECT_TRUE(reader.eof());
    return ok;
  }

  QTemporaryDir dir_;
  // Declared after dir_, so the temporary folder is already constructed when this path is built
  // from it; swapping the two members would break that.
  std::string path_ = dir_.filePath("nav.bin").toStdString();
};

TEST_F(NavigationRecord, EmptyReading) {
  const NavigationReading empty;
  EXPECT_TRUE(empty.gpsUtcTime.is_not_a_date_time());
  // With no flag set, version 11 stores only the seven flag bytes, all zero, and no values.
  EXPECT_EQ(write(empty, 11), std::string(7, '\0'));
  // Reading into a fully set reading shows that read clears flags rather than leaving old ones in
  // place.
  NavigationReading back = fullReading();
  EXPECT_TRUE(read(back, 11));
  EXPECT_FALSE(back.hasGpsReading || back.hasAccuracy || back.hasInitRotation || back.hasSpeed ||
               back.hasOrientationReading || back.hasEllipsoidElevation || back.hasGpsUtcTime);
}

TEST_F(NavigationRecord, VersionsRoundTrip) {
  // Expected sizes: seven flag bytes, 24 for position, 24 for accuracy, 72 for the 3x3 rotation, 8
  // for speed, orientation as 8 (yaw only) or 24 from version 9, then 8 for elevation and 8 for
  // the time.
  struct Case { int version; size_t bytes; bool rollAndPitchKept; };
  const Case cases[] = {
      {2, 0, false},                                   // nothing below version 3
      {3, 7 + 24 + 24 + 72 + 8 + 8 + 8 + 8, false},    // yaw only
      {8, 7 + 24 + 24 + 72 + 8 + 8 + 8 + 8, false},
      {9, 7 + 24 + 24 + 72 + 8 + 24 + 8 + 8, true},
      {11, 7 + 24 + 24 + 72 + 8 + 24 + 8 + 8, true},
  };
  const NavigationReading full = fullReading();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(write(full, c.version).size(), c.bytes);
    NavigationReading back;
    ASSERT_TRUE(read(back, c.version));
    // Below version 3, read succeeds without reading anything, so every flag stays false.
    if (c.version < 3) {
      EXPECT_FALSE(back.hasGpsReading);
      continue;
    }
    EXPECT_TRUE(back.hasGpsReading && back.hasAccuracy && back.hasInitRotation && back.hasSpeed &&
                back.hasOrientationReading && back.hasEllipsoidElevation && back.hasGpsUtcTime);
    EXPECT_EQ(back.gpsReading, full.gpsReading);
    EXPECT_EQ(back.accuracy, full.accuracy);
    EXPECT_EQ(back.initRotation, full.initRotation);
    EXPECT_EQ(back.speed, full.speed);
    // Before version 9 only yaw (z) survives, so (1.5, -2.5, 271) reads back as (0, 0, 271).
    const Eigen::Vector3d expectedOrientation =
        c.rollAndPitchKept ? full.orientationReading : Eigen::Vector3d(0, 0, full.orientationReading.z());
    EXPECT_EQ(back.orientationReading, expectedOrientation);
    EXPECT_EQ(back.ellipsoidElevation, full.ellipsoidElevation);
    EXPECT_EQ(back.gpsUtcTime, full.gpsUtcTime);
  }
}

TEST_F(NavigationRecord, ByteLayoutOfSomeValues) {
  NavigationReading reading;
  reading.hasSpeed = true;
  reading.speed = 2.0;
  reading.hasGpsUtcTime = true;
  reading.gpsUtcTime = ptime(boost::gregorian::date(1970, 1, 1));
  const std::string bytes = write(reading, 11);
  // The 64-bit integer the writer stores for midnight of this date; comparing raw bytes also fixes
  // its width and the machine's byte order.
  const int64_t epoch = int64_t(2440588) * 86400000000;
  const double speed = 2.0;
  // Each value follows its own flag byte and is written only when that flag is set: speed's flag
  // is the fourth byte, followed by its 8-byte double, and the time's flag is the seventh byte,
  // followed by its 8 bytes.
  std::string expected("\0\0\0\1", 4);
  expected.append(reinterpret_cast<const char*>(&speed), 8);
  expected.append(std::string("\0\0\1", 3));
  expected.append(reinterpret_cast<const char*>(&epoch), 8);
  EXPECT_EQ(bytes, expected);

  // Any non-zero flag byte counts as set.
  std::string other = expected;
  other[3] = 7;
  // Replaces the record file with the altered bytes before reading it back.
  std::ofstream(path_, std::ios::binary) << other;
  NavigationReading back;
  ASSERT_TRUE(read(back, 11));
  EXPECT_TRUE(back.hasSpeed);
  EXPECT_EQ(back.speed, 2.0);
}

TEST_F(NavigationRecord, TruncatedRecordIsReported) {
  const std::string bytes = write(fullReading(), 11);
  // Cuts at nothing, one byte, 30 bytes and one byte short of the end; each must make read return
  // false.
  for (size_t length : {size_t(0), size_t(1), size_t(30), bytes.size() - 1}) {
    SCOPED_TRACE(length);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes.substr(0, length);
    NavigationReading back;
    EXPECT_FALSE(read(back, 11));
  }
}

TEST(NavigationReading, HeadingDirection) {
  struct Case { double yawDeg; double x, y; };
  // Heading is (sin yaw, cos yaw, 0) with yaw in degrees: 0 points along +y, 90 along +x, and 45
  // gives 0.70710678 on both axes.
  const Case cases[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {45, 0.70710678, 0.70710678}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yawDeg);
    NavigationReading reading;
    // Roll and pitch of 10 and 20 are set to show they do not tilt the heading, whose z stays
    // exactly zero.
    reading.orientationReading = {10, 20, c.yawDeg};
    const Eigen::Vector3d heading = reading.getHeadingDirection();
    EXPECT_NEAR(heading.x(), c.x, 1e-8);
    EXPECT_NEAR(heading.y(), c.y, 1e-8);
    EXPECT_EQ(heading.z(), 0.0);
  }
}

}  // namespace
