/*
 * Tests for convertRawGpsLog, which turns a raw receiver log of NMEA sentences and binary blocks
 * into a navigation CSV with one row per trigger mark, cells separated by ", ". Each test builds
 * the log bytes with the GpsTestData helpers (nmeaSentence, ggaSentence, binMessage,
 * hostileBlock), writes them into the fixture's temporary folder, converts, and reads the output
 * back as lines. A mark's row takes DOPs and heading from the sentences seen before it. An
 * accuracy value adds three scaled columns, and a frame name adds easting, northing and zone. A
 * LogCapture is created before each conversion whose warnings or errors a test checks.
 */
#include "live/RawGpsLogConversion.h"

#include "live/testing/GpsTestData.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/NavigationLogGps.h"

#include <GeographicLib/UTMUPS.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace {

// Fixture over TempFolderTest, whose write, path and readFileText place every input and output in
// the test's temporary folder.
class RawGpsLogConversion : public TempFolderTest {
 protected:
  // Splits the output into lines. The final newline leaves an empty last element, which is dropped
  // so that size() counts the header plus the rows. Example: "h\nr1\n" gives ["h", "r1"].
  static QStringList rows(const std::string& text) {
    QStringList lines = QString::fromStdString(text).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
  }
};

// The header with no accuracy and no frame: 11 columns, the count every bare row is checked
// against.
const char* const kBareHeader =
    "Utc_Time, Longitude, Latitude, Elipsoid_Elevation, Msl_Elevation, PDOP, HDOP, VDOP, Direction, Speed, "
    "stdDevResid";

// A row's easting and northing are those of (lon, lat) in UTM zone 59.
void expectZone59Position(const QStringList& cells, double lonDeg, double latDeg) {
  int zone = 0;
  bool north = false;
  double x = 0;
  double y = 0;
  // The last argument 59 forces zone 59 whatever the position, so a mark lying in the next zone is
  // still compared in zone 59. Cells 1 and 2 are Easting and Northing in the frame header, each
  // checked to 1e-3.
  GeographicLib::UTMUPS::Forward(latDeg, lonDeg, zone, north, x, y, 59);
  EXPECT_NEAR(cells[1].toDouble(), x, 1e-3);
  EXPECT_NEAR(cells[2].toDouble(), y, 1e-3);
}

// A trigger mark carrying only position and time of week; every other BinBlock field keeps its
// default. In these tests a seconds-of-week value s shows as 2014-Jul-05 23:59:44 plus s, so 0
// gives 23:59:44 and 10 gives 23:59:54.
BinBlock markAt(double lonDeg, double latDeg, double secondsOfWeek) {
  BinBlock mark;
  mark.longitudeDeg = lonDeg;
  mark.latitudeDeg = latDeg;
  mark.secondsOfWeek = secondsOfWeek;
  return mark;
}

TEST_F(RawGpsLogConversion, OneRowPerTriggerMarkWithTheSentencesBeforeIt) {
  BinBlock noMark;
  // A block with modeWord 0x40 at the default position; the expected output has no row for it.
  noMark.modeWord = 0x40;
  // The log holds a mark, three sentences, the unmarked block, a complete mark and a mark cut to
  // 30 bytes. Only the two complete marks give rows.
  const std::string raw =
      binMessage(markAt(172.5, -43.5, 0.25)) +  // before any sentence
      ggaSentence("120000.00", 4330.0, 17230.0, 100.0, 0.9, 46.9) +
      nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
      nmeaSentence("GPRMC,120000.50,A,4330.000,S,17230.000,E,000.0,084.5,050714,003.1,W") + binMessage(noMark) +
      binMessage(markAt(172.25, -43.75, 1.5)) +
      binMessage(markAt(172.0, -44.0, 3.0)).substr(0, 30);  // cut short by the end of the log
  const BPath input = write("raw.bin", raw);
  ASSERT_TRUE(convertRawGpsLog(input, path("out.navcsv"), nullptr, ""));
  const QStringList lines = rows(readFileText(path("out.navcsv")));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].toStdString(), kBareHeader);
  // The mark that precedes every sentence gets zero DOPs, direction and speed, and 150.5 for both
  // heights.
  EXPECT_EQ(lines[1].toStdString(), "2014-Jul-05 23:59:44.250000, 172.5, -43.5, 150.5, 150.5, 0, 0, 0, 0, 0, 0.75");
  // The mark after the sentences takes MSL 103.6, PDOP/HDOP/VDOP 2.5, 1.3, 2.1 from the GSA, and
  // direction 84.5 from the RMC.
  EXPECT_EQ(lines[2].toStdString(), "2014-Jul-05 23:59:45.500000, 172.25, -43.75, 150.5, 103.6, 2.5, 1.3, 2.1, 84.5, 0, 0.75");
  // Every line, the header included, splits into exactly 11 cells on ", ".
  for (const QString& row : lines) EXPECT_EQ(row.split(", ").size(), 11) << row.toStdString();
}

TEST_F(RawGpsLogConversion, AccuracyColumnsScaleTheDops) {
  const std::string raw = nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.0,0.9,1.5") + binMessage(markAt(172.5, -43.5, 0));
  const BPath input = write("raw.bin", raw);
  const double accuracy = 10;
  ASSERT_TRUE(convertRawGpsLog(input, path("out.navcsv"), &accuracy, ""));
  const QStringList lines = rows(readFileText(path("out.navcsv")));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].toStdString(), std::string(kBareHeader) + ", AccuracyX, AccuracyY, AccuracyZ");
  // Accuracy 10 times HDOP 0.9 gives 9 for both AccuracyX and AccuracyY; 10 times VDOP 1.5 gives
  // 15 for AccuracyZ.
  EXPECT_TRUE(lines[1].endsWith(", 2, 0.9, 1.5, 0, 0, 0.75, 9, 9, 15")) << lines[1].toStdString();
}

TEST_F(RawGpsLogConversion, AutomaticUtmZoneRowsReadBackAsANavigationLog) {
  std::string raw = nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.0,0.9,1.5");
  const double positions[][2] = {{172.5, -43.5}, {172.51, -43.49}, {174.3, -43.1}};  // the last one in the next zone
  double second = 10;
  // Seconds of week 10, 11 and 12, one per mark in order.
  for (const auto& p : positions) raw += binMessage(markAt(p[0], p[1], second++));
  const BPath input = write("raw.bin", raw);
  const double accuracy = 2;
  // With a frame name and an accuracy the header grows to 17 columns: Easting, Northing and
  // Nav_Zone after Utc_Time, and the three accuracy columns at the end.
  ASSERT_TRUE(convertRawGpsLog(input, path("out.navcsv"), &accuracy, "UTM (automatic zone)"));
  const QStringList lines = rows(readFileText(path("out.navcsv")));
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0].toStdString(), "Utc_Time, Easting, Northing, Nav_Zone, Longitude, Latitude, Elipsoid_Elevation, "
                      "Msl_Elevation, PDOP, HDOP, VDOP, Direction, Speed, stdDevResid, AccuracyX, AccuracyY, "
                      "AccuracyZ");
  // One frame, made at the first mark: its zone for every row.
  const QString zone = lines[1].split(", ")[3];
  // UTM zone 59 spans longitudes 168 to 174 east, where the first mark at 172.5 lies.
  EXPECT_TRUE(zone.contains("59")) << zone.toStdString();
  for (int row = 1; row < lines.size(); ++row) {
    SCOPED_TRACE(row);
    const QStringList cells = lines[row].split(", ");
    ASSERT_EQ(cells.size(), 17);
    // Every row carries the first row's zone name, including the one at 174.3 east.
    EXPECT_EQ(cells[3], zone);
    expectZone59Position(cells, positions[row - 1][0], positions[row - 1][1]);
  }

  NavigationLogGps log;
  // Reading the file back with NavigationLogGps checks that the written columns and zone name are
  // accepted by the navigation reader. Its frame name is the Nav_Zone cell.
  ASSERT_TRUE(log.read(path("out.navcsv")));
  ASSERT_EQ(log.positions.size(), 3u);
  EXPECT_EQ(log.getFrameName(), zone.toStdString());
  EXPECT_NEAR(log.positions[2].z(), 150.5, 1e-9);
  ASSERT_EQ(log.utcTimes.size(), 3u);
  // Seconds of week 10 reads back as 23:59:54; to_simple_string prints no fraction for a whole
  // second.
  EXPECT_EQ(boost::posix_time::to_simple_string(log.utcTimes[0]), "2014-Jul-05 23:59:54");
  ASSERT_EQ(log.positionErrors.size(), 3u);
  // Position errors come from the accuracy columns: 2 x HDOP 0.9 = 1.8 in x, and 2 x VDOP 1.5 =
  // 3.0 in z.
  EXPECT_NEAR(log.positionErrors[0].x(), 1.8, 1e-12);
  EXPECT_NEAR(log.positionErrors[0].z(), 3.0, 1e-12);
}

// A mark that cannot be dated or placed makes no row, first or in the
// middle: no finite position in range, exactly 0, 0 (before the receiver had
// a fix), a height no aircraft has, a time that is no date. The frame comes
// from the first good mark.
TEST_F(RawGpsLogConversion, MarksWithoutAUsablePositionAreSkipped) {
  const double good[][2] = {{172.5, -43.5}, {172.51, -43.49}};  // zone 59
  // Each hostile mark kind is tried both as the first mark and between the two good marks, with a
  // fresh log and output each time.
  for (const HostileMark& bad : hostileMarks()) {
    for (int badIndex : {0, 1}) {  // first mark, middle mark
      SCOPED_TRACE(std::string(bad.name) + (badIndex == 0 ? " first" : " in the middle"));
      // hostileBlock spoils its kind's field in a mark that would otherwise be good, at (172.5,
      // -43.5) and second 5.
      const BinBlock badMark = hostileBlock(bad, markAt(172.5, -43.5, 5));
      std::string raw = nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.0,0.9,1.5");
      if (badIndex == 0) raw += binMessage(badMark);
      raw += binMessage(markAt(good[0][0], good[0][1], 10));
      if (badIndex == 1) raw += binMessage(badMark);
      raw += binMessage(markAt(good[1][0], good[1][1], 11));
      const BPath input = write("raw.bin", raw);
      // Created per iteration, so the warning count below covers this case only.
      LogCapture log;
      ASSERT_TRUE(convertRawGpsLog(input, path("out.navcsv"), nullptr, "UTM (automatic zone)"));
      const std::string text = readFileText(path("out.navcsv"));
      // The text may hold no non-finite value, no undated time, and no number in exponent form.
      EXPECT_EQ(text.find("nan"), std::string::npos);
      EXPECT_EQ(text.find("inf"), std::string::npos);
      EXPECT_EQ(text.find("not-a-date-time"), std::string::npos);
      EXPECT_EQ(text.find("e+"), std::string::npos);
      const QStringList lines = rows(text);
      // Header plus the two good marks: the bad mark gives no row wherever it stands.
      ASSERT_EQ(lines.size(), 3);
      for (int row = 1; row < 3; ++row) {
        const QStringList cells = lines[row].split(", ");
        // 14 cells: the 11 bare columns plus Easting, Northing and Nav_Zone. There are no accuracy
        // columns because the accuracy pointer is null.
        ASSERT_EQ(cells.size(), 14) << lines[row].toStdString();
        EXPECT_EQ(cells[3], "UTM zone 59S");
        expectZone59Position(cells, good[row - 1][0], good[row - 1][1]);
      }
      const QStringList warnings = log.lines().filter("WARN - Raw GPS log: trigger mark ");
      ASSERT_EQ(warnings.size(), 1);
      // Marks are counted from 1 in the warning, so the bad mark is mark 1 when first and mark 2
      // in the middle.
      EXPECT_TRUE(warnings[0].startsWith(QString("WARN - Raw GPS log: trigger mark %1 ").arg(badIndex + 1)))
          << warnings[0].toStdString();
    }
  }
}

// The automatic zone comes from the first mark a UTM zone holds: a first mark
// at a pole or on the 180th meridian once put every row in its own zone (or
// left every row without easting and northing under "UTM zone 0N").
TEST_F(RawGpsLogConversion, TheAutomaticZoneComesFromAMarkAZoneHolds) {
  struct Case {
    const char* name;
    double lonDeg;
    double latDeg;
  };
  // Each case's mark comes first, ahead of two zone-59 marks. Every row is expected in the good
  // marks' zone, so none of these marks may set it.
  const Case cases[] = {{"latitude 90", 172.5, 90}, {"latitude 84", 172.5, 84},
                        {"latitude -85", 172.5, -85}, {"longitude 180", 180, -43.5}};
  const double good[][2] = {{172.5, -43.5}, {172.51, -43.49}};  // zone 59
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string raw = binMessage(markAt(c.lonDeg, c.latDeg, 1)) + binMessage(markAt(good[0][0], good[0][1], 2)) +
                            binMessage(markAt(good[1][0], good[1][1], 3));
    const BPath input = write("raw.bin", raw);
    ASSERT_TRUE(convertRawGpsLog(input, path("out.navcsv"), nullptr, "UTM (automatic zone)"));
    const QStringList lines = rows(readFileText(path("out.navcsv")));
    ASSERT_EQ(lines.size(), 4);  // the polar mark keeps its row
    for (int row = 2; row < 4; ++row) {
      const QStringList cells = lines[row].split(", ");
      ASSERT_EQ(cells.size(), 14) << lines[row].toStdString();
      EXPECT_EQ(cells[3], "UTM zone 59S");
      expectZone59Position(cells, good[row - 2][0], good[row - 2][1]);
    }
    // The first row still names zone 59S, the zone the second mark chose; its own easting and
    // northing are not checked.
    EXPECT_EQ(lines[1].split(", ")[3], "UTM zone 59S");
  }
}

// A position the frame cannot convert (far outside the zone of the first
// mark) keeps its row, with empty easting and northing.
TEST_F(RawGpsLogConversion, APositionTheFrameCannotTakeLeavesEastingAndNorthingEmpty) {
  // The middle mark at longitude 10, latitude 45 lies far from zone 59; the third mark repeats the
  // first position.
  const std::string raw = binMessage(markAt(172.5, -43.5, 0)) + binMessage(markAt(10.0, 45.0, 1)) +
                          binMessage(markAt(172.5, -43.5, 2));
  const BPath input = write("raw.bin", raw);
  ASSERT_TRUE(convertRawGpsLog(input, path("out.navcsv"), nullptr, "UTM (automatic zone)"));
  const QStringList lines = rows(readFileText(path("out.navcsv")));
  ASSERT_EQ(lines.size(), 4);
  const QStringList first = lines[1].split(", ");
  const QStringList far = lines[2].split(", ");
  ASSERT_EQ(far.size(), 14) << lines[2].toStdString();
  // The far mark's easting and northing are empty cells, yet its row keeps all 14 cells.
  EXPECT_TRUE(far[1].isEmpty() && far[2].isEmpty()) << lines[2].toStdString();
  EXPECT_EQ(far[3], first[3]);
  // Cell 4 is Longitude, printed without trailing zeros: 10.0 shows as "10".
  EXPECT_EQ(far[4], "10");
  // Back at the first position, the third row gets the first row's easting again, so the far mark
  // did not disturb the later conversions.
  EXPECT_EQ(lines[3].split(", ")[1], first[1]);
}

// A corrupted "$BIN" header in the log: the sentences and marks after it are
// all converted, and the refusal is reported once per burst.
TEST_F(RawGpsLogConversion, ACorruptBinaryHeaderLosesNoMarkAfterIt) {
  // A bare header: the "$BIN" marker, then block id and data length as two bytes each, copied from
  // the host's uint16_t representation, with no data after it.
  const auto header = [](uint16_t blockId, uint16_t dataLength) {
    std::string bytes = "$BIN";
    bytes.append(reinterpret_cast<const char*>(&blockId), 2);
    bytes.append(reinterpret_cast<const char*>(&dataLength), 2);
    return bytes;
  };
  std::string corruptedMark = binMessage(markAt(172.4, -43.4, 1));
  // Bytes 6 and 7 follow the 4-byte marker and the 2-byte block id, so they are the length field.
  corruptedMark[6] = corruptedMark[7] = '\xff';  // its length read 65535
  // Block 1 declares 65535 bytes, above the 1024 the warning names as the limit.
  const QString refused1 = "WARN - GPS binary message refused: block 1 declares 65535 data bytes, more than 1024";
  struct Case {
    const char* name;
    std::string corrupt;
    QStringList warnings;
  };
  // "a burst of two headers" refuses two headers in a row but expects one warning. "two bursts"
  // has a sentence between the headers and expects a warning for each.
  const Case cases[] = {
      {"a bare header", header(1, 0xffff), {refused1}},
      {"a mark whose length was corrupted", corruptedMark, {refused1}},
      {"a burst of two headers", header(1, 0xffff) + header(95, 2000), {refused1}},
      {"two bursts",
       header(1, 0xffff) + nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.2,1.1,1.7") + header(95, 2000),
       {refused1, "WARN - GPS binary message refused: block 95 declares 2000 data bytes, more than 1024"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case wraps its corruption in the same good content: a GSA and a mark before it, and a
    // second GSA and two marks after it.
    const std::string raw = nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.0,0.9,1.5") +
                            binMessage(markAt(172.5, -43.5, 0)) + c.corrupt +
                            nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,3.0,1.2,2.5") +
                            binMessage(markAt(172.25, -43.75, 2)) + binMessage(markAt(172.0, -44.0, 3));
    const BPath input = write("raw.bin", raw);
    LogCapture log;
    ASSERT_TRUE(convertRawGpsLog(input, path("out.navcsv"), nullptr, ""));
    const QStringList lines = rows(readFileText(path("out.navcsv")));
    // Header plus the three good marks; the mark whose length was corrupted gives no row at 172.4.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].toStdString(), "2014-Jul-05 23:59:44, 172.5, -43.5, 150.5, 150.5, 2, 0.9, 1.5, 0, 0, 0.75");
    // The marks after the corruption take the second GSA's DOPs 3.0, 1.2 and 2.5, so the sentence
    // right after the bad bytes was still read.
    EXPECT_EQ(lines[2].toStdString(), "2014-Jul-05 23:59:46, 172.25, -43.75, 150.5, 150.5, 3, 1.2, 2.5, 0, 0, 0.75");
    EXPECT_EQ(lines[3].toStdString(), "2014-Jul-05 23:59:47, 172, -44, 150.5, 150.5, 3, 1.2, 2.5, 0, 0, 0.75");
    // The lists must be equal: each expected warning appears exactly once, and no other WARN line
    // may appear.
    EXPECT_EQ(log.lines().filter("WARN - "), c.warnings);
  }
}

TEST_F(RawGpsLogConversion, FilesThatCannotBeUsedAreRefusedAndLeftAlone) {
  const std::string raw = binMessage(markAt(172.5, -43.5, 0));
  const BPath input = write("raw.bin", raw);
  // "sub" must exist for "sub/../raw.bin" to resolve to the input file.
  std::filesystem::create_directory(path("sub"));
  LogCapture log;
  struct Case {
    const char* name;
    BPath input;
    BPath output;
  };
  const Case cases[] = {
      {"missing input", path("missing.bin"), path("a.navcsv")},
      {"output in a missing folder", input, path("none") / "a.navcsv"},
      {"output is the input", input, input},
      {"output is the input by another name", input, path("sub") / ".." / "raw.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(convertRawGpsLog(c.input, c.output, nullptr, ""));
    // After each refused case the input still holds exactly the bytes it was written with.
    EXPECT_EQ(readFileText(input), raw);
  }
  // No case left an output at a.navcsv, not even the one with a missing input.
  EXPECT_FALSE(std::filesystem::exists(path("a.navcsv")));
  // At least one refusal logs the error for converting a log onto itself.
  EXPECT_TRUE(log.containsPart("ERROR - Can not convert a raw GPS log onto itself: "));
}

}  // namespace
