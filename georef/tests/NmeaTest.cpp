/*
 * Tests reading GPS logs, in three layers: NmeaParser parses single NMEA sentences, readGpsMessage
 * splits a byte stream into messages, and GpsArray::loadNmea turns a whole file into fixes. The
 * helpers build NMEA sentences and binary "$BIN" blocks byte by byte, with checksums computed
 * here, so the tests fix the wire layout instead of reusing the parser's code. A GGA fix takes its
 * date from the last RMC sentence or trigger block before it, or from the injected clock when none
 * has come yet, so the order of messages in each log matters. Log output is captured so the tests
 * can check which entries are counted and which problems are warned about, and how often.
 */
#include "georef/GpsArray.h"
#include "georef/GpsMessages.h"
#include "georef/NmeaParser.h"

#include "core/testing/LogCapture.h"

#include <QStringList>
#include <QTemporaryDir>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// An independent XOR checksum, so the test does not trust the parser's own.
std::string sentence(const std::string& body) {
  // XOR of every body byte, printed as two upper-case hex digits, with the "$" left out of the
  // sum. For the body "AB" that is 0x41 ^ 0x42 = 0x03, giving "$AB*03\r\n".
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", x);
  return "$" + body + "*" + hex + "\r\n";
}

// Copies the value's bytes in host order to offset at. memcpy never grows the string, so at +
// sizeof(T) must not exceed its size.
template <class T>
void put(std::string& s, size_t at, T value) {
  std::memcpy(&s[at], &value, sizeof value);
}

// A "$BIN" block-1 message with the given fields and mode byte.
std::string binMessage(uint16_t week, double secondsOfWeek, double lat, double lon, float height, uint8_t mode,
                       bool corruptChecksum = false) {
  // 64 bytes: an 8-byte header ("$BIN", block id 1 at byte 4, data length 52 at byte 6), 52 data
  // bytes from byte 8, a 16-bit checksum at byte 60 and CR LF at byte 62. The zero fill leaves
  // every data byte not written here at 0.
  std::string m(64, '\0');
  std::memcpy(&m[0], "$BIN", 4);
  put<uint16_t>(m, 4, 1);
  put<uint16_t>(m, 6, 52);
  put<uint16_t>(m, 8 + 2, week);
  put<double>(m, 8 + 4, secondsOfWeek);
  put<double>(m, 8 + 12, lat);
  put<double>(m, 8 + 20, lon);
  put<float>(m, 8 + 28, height);
  // Byte 56 is the mode byte; the tests pass 0x80 for a trigger mark and 0x00 for a block without
  // the trigger bit.
  m[8 + 48] = static_cast<char>(mode);
  uint16_t sum = 0;
  // The checksum is the wrapping 16-bit sum of the 52 data bytes only, bytes 8 to 59.
  // corruptChecksum adds 1 to it, so the block fails its check while every field still reads
  // correctly.
  for (size_t i = 8; i < 60; ++i) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(m[i]));
  put<uint16_t>(m, 60, static_cast<uint16_t>(sum + (corruptChecksum ? 1 : 0)));
  m[62] = '\r';
  m[63] = '\n';
  return m;
}

// A "$BIN" header alone: block id and declared data length.
std::string binHeader(uint16_t blockId, uint16_t dataLength) {
  // Eight bytes in host order, like put, with no data or checksum after them, so a reader must
  // either refuse the declared length or find the message cut short.
  std::string header = "$BIN";
  header.append(reinterpret_cast<const char*>(&blockId), 2);
  header.append(reinterpret_cast<const char*>(&dataLength), 2);
  return header;
}

// A whole block-1 trigger message whose length field the line corrupted.
std::string binMessageWithLength(uint16_t dataLength) {
  // The length is overwritten after the checksum was computed. The checksum covers only the data,
  // so the length field is the one thing wrong.
  std::string m = binMessage(1774, 10.5, -41.25, 174.5, 130.0f, 0x80);
  put<uint16_t>(m, 6, dataLength);
  return m;
}

// A GGA sentence at 00:<minute>:00.
std::string ggaAt(int minute) {
  // The minute goes into both the time and the height (100 + minute metres), so a test can tell
  // from a fix's height which sentence made it; ggaAt(8) has height 108.
  char body[128];
  std::snprintf(body, sizeof body, "GPGGA,00%02d00.00,4117.0000,S,17446.0000,E,1,08,0.9,%d.0,M,20.0,M,,", minute,
                100 + minute);
  return sentence(body);
}

// A fixed "now" makes fixes seen before any dated message reproducible: they get 2020-05-06 as
// their date.
const auto fixedClock = [] { return time_from_string("2020-05-06 07:08:09"); };

class NmeaLog : public ::testing::Test {
 protected:
  // The temporary ofstream is destroyed at the end of the statement, so the file is flushed and
  // closed before the path is returned and read. Binary mode keeps CR, LF and the binary blocks
  // unchanged.
  BPath write(const std::string& bytes) {
    const BPath path = BPath(dir_.path().toStdString()) / "log.nmea";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

 private:
  // Each test gets its own directory, which lives as long as the fixture, so every write replaces
  // that test's previous log.
  QTemporaryDir dir_;
};

TEST(NmeaParserTest, LiteralSentencesWithPublishedChecksums) {
  NmeaParser parser(fixedClock);
  // 4807.038 N is 48 degrees 7.038 minutes, 48 + 7.038 / 60 = 48.1173. In 01131.000 W the W makes
  // the longitude -(11 + 31/60).
  EXPECT_EQ(parser.parse("$GPGGA,000004.00,4807.038,N,01131.000,W,1,08,0.9,545.4,M,46.9,M,,*72\r\n"), 1);
  EXPECT_NEAR(nmeaDegreesMinutesToDegrees(parser.info().lat), 48.1173, 1e-9);
  EXPECT_NEAR(nmeaDegreesMinutesToDegrees(parser.info().lon), -11.516666666666667, 1e-9);
  EXPECT_EQ(parser.info().elv, 545.4);
  EXPECT_EQ(parser.info().geoidSeparation, 46.9);
  EXPECT_EQ(parser.parse("$GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.8,0.9,1.5*3E"), 1);
  EXPECT_EQ(parser.info().PDOP, 1.8);
  EXPECT_EQ(parser.info().VDOP, 1.5);
  EXPECT_EQ(parser.parse("$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75"), 1);
  EXPECT_EQ(parser.info().satellitesInView, 8);
  EXPECT_EQ(parser.parse("$GPVTG,91.5,T,,M,12.0,N,22.2,K*5C"), 1);
  EXPECT_EQ(parser.info().speed, 22.2);
  EXPECT_EQ(parser.info().direction, 91.5);

  const NmeaInfo before = parser.info();
  EXPECT_EQ(parser.parse("$GPVTG,11.5,T,,M,12.0,N,22.2,K*5C"), 0);   // checksum of another sentence
  EXPECT_EQ(parser.parse("$GPVTG,11.5,T,,M,12.0,N,22.2,K"), 0);      // no checksum
  EXPECT_EQ(parser.parse("$GPXYZ,1,2*00"), 0);
  // Refused sentences leave the state exactly as the last good VTG left it.
  EXPECT_EQ(parser.info().direction, before.direction);
}

// Every field the parser reads, in each sentence type, given a number that is
// not finite: the sentence is refused whole, as with a bad checksum.
TEST(NmeaParserTest, NonFiniteNumbersRefuseTheSentence) {
  struct Case {
    const char* body;
    std::vector<int> fields;  // the fields the parser reads
  };
  // Field numbers count from 0 at the sentence name, so GGA field 1 is the time and field 2 the
  // latitude.
  const Case cases[] = {
      {"GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", {1, 2, 4, 6, 7, 8, 9, 11}},
      {"GPRMC,120000.50,A,4807.038,N,01131.000,E,022.4,084.4,050714,003.1,W", {1, 3, 5, 7, 8, 9}},
      {"GPVTG,91.5,T,,M,12.0,N,22.2,K", {1, 7}},
      {"GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.8,0.9,1.5", {2, 15, 16, 17}},
      {"GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45", {3}},
  };
  // "1e309" overflows a double to infinity; the other spellings vary sign and case, so every way
  // of writing a non-finite value is tried.
  const char* const bad[] = {"nan", "inf", "-inf", "1e309", "+inf", "-nan", "NAN", "infinity"};
  for (const Case& c : cases) {
    QStringList fields = QString(c.body).split(',');
    NmeaParser good(fixedClock);
    // The untouched body must parse first, so any later refusal comes only from the replaced
    // field.
    ASSERT_EQ(good.parse(sentence(c.body)), 1) << c.body;
    for (int field : c.fields) {
      for (const char* value : bad) {
        QStringList changed = fields;
        changed[field] = value;
        const std::string body = changed.join(',').toStdString();
        SCOPED_TRACE(body);
        NmeaParser parser(fixedClock);
        // A fresh parser primed with a good GGA gives known values to compare against after the
        // refused sentence.
        ASSERT_EQ(parser.parse(sentence("GPGGA,110000.00,4000.000,S,17000.000,E,1,05,1.1,100.0,M,10.0,M,,")), 1);
        const NmeaInfo before = parser.info();
        EXPECT_EQ(parser.parse(sentence(body)), 0);
        const NmeaInfo after = parser.info();
        // utc is compared byte by byte rather than field by field.
        EXPECT_EQ(std::memcmp(&before.utc, &after.utc, sizeof before.utc), 0);
        for (auto member : {&NmeaInfo::PDOP, &NmeaInfo::HDOP, &NmeaInfo::VDOP, &NmeaInfo::lat, &NmeaInfo::lon,
                            &NmeaInfo::elv, &NmeaInfo::geoidSeparation, &NmeaInfo::speed, &NmeaInfo::direction})
          EXPECT_EQ(before.*member, after.*member);
        EXPECT_EQ(before.sig, after.sig);
        EXPECT_EQ(before.fix, after.fix);
        EXPECT_EQ(before.satellitesInUse, after.satellitesInUse);
        EXPECT_EQ(before.satellitesInView, after.satellitesInView);
        // The refused sentence must not even be recorded as the last type seen.
        EXPECT_EQ(parser.lastSentenceType(), "GPGGA");
      }
    }
  }
}

TEST(NmeaParserTest, DegreesAndMinutesKeepTheSign) {
  struct Case { double ndeg; double degrees; };
  // Each input is in ddmm.mmm form: -4130.0 is -(41 + 30/60) = -41.5, and -30.0, with zero
  // degrees, still gives -0.5. So the sign applies to the whole value, not only to the degrees.
  const Case cases[] = {{4807.038, 48.1173}, {-4130.0, -41.5}, {-30.0, -0.5}, {17446.5, 174.775}, {0.0, 0.0}};
  for (const Case& c : cases) EXPECT_NEAR(nmeaDegreesMinutesToDegrees(c.ndeg), c.degrees, 1e-12) << c.ndeg;
}

TEST_F(NmeaLog, GgaFixesAreDatedByTheLastRmc) {
  std::string log;
  log += sentence("GPGGA,101500.00,4117.0000,S,17446.0000,E,1,08,0.9,10.0,M,20.0,M,,");  // before any date
  // This literal RMC is dated 311213, 31 December 2013, and dates the GGA after it.
  log += "$GPRMC,235958.00,A,4117.1234,S,17446.5000,E,10.0,45.0,311213,,,A*42\r\n";
  log += "$GPGGA,235959.00,4117.1240,S,17446.5010,E,1,08,0.9,100.5,M,21.3,M,,*75\r\n";
  log += sentence("GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.8,0.9,1.5");
  log += sentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45");
  // This RMC ends in LF alone. It moves the date to 1 January 2014 for the 14 GGA sentences that
  // follow.
  log += "$GPRMC,000002.00,A,4117.1260,S,17446.5030,E,20.0,90.0,010114,,,A*4F\n";
  for (int k = 0; k < 14; ++k) {
    char body[128];
    // Times 00:01:00 to 00:01:13 and heights 200 to 213 m; the last one, k = 13, is checked below.
    std::snprintf(body, sizeof body, "GPGGA,0001%02d.00,4117.%04d,S,17446.5040,E,1,08,0.9,%d.0,M,21.4,M,,", k, k,
                  200 + k);
    log += sentence(body);
  }
  log += sentence("GPVTG,91.5,T,,M,12.0,N,22.2,K");
  log += "$GPGGA,000200.00,4117.1270,S,17446.5040,E,1,08,0.9,102.0,M,21.4,M,,*00\r\n";  // bad checksum
  // 20 sentences with valid checksums, 16 of them GGA.
  GpsArray track;
  LogCapture capture;
  ASSERT_TRUE(track.loadNmea(write(log), fixedClock));
  ASSERT_EQ(track.fixes.size(), 16u);
  // Exactly one summary line: the GSA, GSV, VTG and RMC sentences add no entries, so the 16 fixes
  // are the 16 GGA sentences.
  EXPECT_EQ(capture.lines(), QStringList({"INFO - GPGGA: 16 entries"}));

  const GpsFix& early = track.fixes[0];
  EXPECT_EQ(early.reading.gpsUtcTime, time_from_string("2020-05-06 10:15:00"));  // the clock's date
  const GpsFix& second = track.fixes[1];
  EXPECT_EQ(second.reading.gpsUtcTime, time_from_string("2013-12-31 23:59:59"));
  // x is the longitude and y the latitude; 4117.1240 S is -(41 + 17.124/60).
  EXPECT_NEAR(second.reading.gpsReading.x(), 174 + 46.501 / 60, 1e-9);
  EXPECT_NEAR(second.reading.gpsReading.y(), -(41 + 17.124 / 60), 1e-9);
  EXPECT_EQ(second.reading.gpsReading.z(), 100.5);
  // The ellipsoid elevation adds the GGA's geoid separation, 21.3, to its height, 100.5.
  EXPECT_EQ(second.reading.ellipsoidElevation, 100.5 + 21.3);
  EXPECT_NEAR(second.reading.speed, 18.52, 1e-9);  // 10 knots from the RMC
  // The RMC course of 45 degrees goes into the third component.
  EXPECT_EQ(second.reading.orientationReading, Eigen::Vector3d(0, 0, 45.0));
  EXPECT_TRUE(second.reading.hasSpeed && second.reading.hasOrientationReading && second.reading.hasEllipsoidElevation);
  EXPECT_FALSE(second.hasFramePosition);
  const GpsFix& last = track.fixes.back();
  EXPECT_EQ(last.reading.gpsUtcTime, time_from_string("2014-01-01 00:01:13"));
  EXPECT_EQ(last.reading.gpsReading.z(), 213.0);
}

TEST_F(NmeaLog, BinaryTriggerEventsDateLaterSentences) {
  // Week 1774, 3 days + 10 s: 2014-01-08 00:00:10 GPS = 00:00:-6 UTC with 16 leap seconds.
  const double secondsOfWeek = 3 * 86400 + 10.5;
  std::string log;
  log += sentence("GPGGA,000000.00,4117.0000,S,17446.0000,E,1,08,0.9,10.0,M,20.0,M,,");
  // This trigger block replaces the clock's date for the GGA sentences after it.
  log += binMessage(1774, secondsOfWeek, -41.25, 174.5, 130.0f, 0x80);
  log += binMessage(1774, secondsOfWeek, -41.25, 174.5, 130.0f, 0x00);         // no trigger bit
  log += binMessage(1774, secondsOfWeek, -41.25, 174.5, 130.0f, 0x80, true);   // bad checksum
  log += sentence("GPGGA,000100.00,4117.0000,S,17446.0000,E,1,08,0.9,11.0,M,20.0,M,,");
  GpsArray track;
  LogCapture capture;
  ASSERT_TRUE(track.loadNmea(write(log), fixedClock));
  ASSERT_EQ(track.fixes.size(), 3u);
  const GpsFix& event = track.fixes[1];
  EXPECT_TRUE(event.triggered);
  EXPECT_EQ(track.countTriggered(), 1u);
  EXPECT_DOUBLE_EQ(event.reading.gpsReading.z(), 130.0 - 20.0 + 0.01);
  EXPECT_EQ(event.reading.ellipsoidElevation, 130.0);
  // 3 days and 10.5 s into week 1774, minus 16 leap seconds, lands 5.5 s before midnight. So the
  // UTC date is 2014-01-07, a day before the GPS date.
  EXPECT_EQ(event.reading.gpsUtcTime, time_from_string("2014-01-07 23:59:54.5"));
  EXPECT_EQ(track.fixes[2].reading.gpsUtcTime, time_from_string("2014-01-07 00:01:00"));  // the event's date
  // Only the mark taken is an entry; the block without the trigger bit and
  // the one that failed its check are none.
  EXPECT_TRUE(capture.contains("INFO - bin1: 1 entries"));
  EXPECT_FALSE(capture.containsPart("bin0"));
  // Only the block with the altered checksum fails its check, and it leaves no fix.
  EXPECT_EQ(capture.lines().filter("INFO - Check sum failed. ").size(), 1);
}

TEST_F(NmeaLog, ImpossibleDatesAreSkippedWithAWarning) {
  std::string log;
  log += sentence("GPRMC,000002.00,A,4117.1260,S,17446.5030,E,20.0,90.0,310214,,,A");  // 31 February
  log += sentence("GPGGA,000003.00,4117.1270,S,17446.5040,E,1,08,0.9,102.0,M,21.4,M,,");
  log += sentence("GPRMC,000002.00,A,4117.1260,S,17446.5030,E,20.0,90.0,010314,,,A");
  log += sentence("GPGGA,000004.00,4117.1270,S,17446.5040,E,1,08,0.9,102.0,M,21.4,M,,");
  GpsArray track;
  LogCapture capture;
  ASSERT_TRUE(track.loadNmea(write(log), fixedClock));
  // The GGA after the impossible RMC is skipped rather than dated by the clock; only the GGA after
  // the valid RMC is kept.
  ASSERT_EQ(track.fixes.size(), 1u);
  // Messages are numbered from 1 in file order, so the GGA after the first RMC is message 2.
  EXPECT_TRUE(capture.containsPart("WARN - Skipping NMEA message 2 with an impossible date: $GPGGA,000003.00"));
  // A missing file makes loadNmea return false instead of giving an empty track.
  EXPECT_FALSE(track.loadNmea("/nonexistent.nmea"));
}

TEST(GpsMessages, ChecksAndTimes) {
  const std::string good = binMessage(1, 0, 0, 0, 0, 0x80);
  EXPECT_EQ(checkBinMessage(good), 1);
  EXPECT_TRUE(getBin1Message(good).has_value());
  // Seven bytes do not hold the 8-byte header, and 40 bytes fall short of the 64 the header
  // declares.
  EXPECT_EQ(checkBinMessage(good.substr(0, 7)), 0);
  EXPECT_EQ(checkBinMessage(good.substr(0, 40)), 0);
  // Week 0, second 0, with no leap seconds, is the GPS epoch.
  EXPECT_EQ(gpsWeekTimeToUtc(0, 0, 0), time_from_string("1980-01-06 00:00:00"));
  // 2000 weeks are 14000 days after 1980-01-06, which is 2018-05-06. 3661.25 s is 01:01:01.25, and
  // 18 leap seconds less gives 01:00:43.25.
  EXPECT_EQ(gpsWeekTimeToUtc(2000, 3661.25, 18), time_from_string("2018-05-06 01:00:43.25"));
  NmeaTime t;
  // year counts from 1900 and mon from 0, so this is 2014-07-16; hsec 50 adds half a second.
  t.year = 114; t.mon = 6; t.day = 16; t.hour = 10; t.min = 20; t.sec = 30; t.hsec = 50;
  EXPECT_EQ(nmeaTimeToPtime(t), time_from_string("2014-07-16 10:20:30.5"));
  // Month 12 lies past December when months count from 0.
  t.mon = 12;
  EXPECT_THROW(nmeaTimeToPtime(t), std::out_of_range);
  t = NmeaTime{9999 - 1900, 11, 31, 23, 59, 60, 0};  // a leap second past the calendar's end
  EXPECT_THROW(nmeaTimeToPtime(t), std::out_of_range);
  // An hour of INT_MAX is refused the same way.
  t.hour = std::numeric_limits<int>::max();
  EXPECT_THROW(nmeaTimeToPtime(t), std::out_of_range);

  // Seconds of week from a damaged block: no time, never an overflowing one.
  struct Case { const char* name; uint16_t week; double seconds; double leap; bool valid; };
  const Case cases[] = {
      {"last week", 65535, 7 * 86400 - 1, 16, true},
      {"1e300 seconds", 1774, 1e300, 16, false},
      {"-1e300 seconds", 1774, -1e300, 16, false},
      {"infinite", 1774, std::numeric_limits<double>::infinity(), 16, false},
      {"NaN", 1774, std::numeric_limits<double>::quiet_NaN(), 16, false},
      {"past the year 9999", 1774, 3e11, 16, false},
      {"before the year 1400", 0, -2e10, 16, false},
      {"huge leap seconds", 1774, 0, 1e300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Damaged input gives not-a-date-time instead of throwing or wrapping, while the last second
    // of the largest week still converts.
    EXPECT_EQ(gpsWeekTimeToUtc(c.week, c.seconds, c.leap).is_not_a_date_time(), !c.valid);
  }
}

// A trigger mark that cannot be dated or placed, first or among good ones,
// makes no fix (it once made one at NaN, 91 degrees or 3e38 m, which the
// track layer averaged into the world offset); a GGA sentence without a usable
// position makes none either, and those are told in one line.
TEST_F(NmeaLog, MarksAndFixesWithoutAUsablePositionOrTimeAreSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double mark = 3 * 86400 + 10.5;  // 2014-01-07 23:59:54.5 UTC in week 1774
  struct Bad {
    const char* name;
    double secondsOfWeek;
    double lat;
    double lon;
    float height;
    const char* problem;
  };
  // Each problem text is the exact tail of the warning. Positions print longitude first, and the
  // height is the float 3e38 widened to double.
  const Bad bads[] = {
      {"latitude nan", mark, nan, 174.5, 130.0f, "its position 174.5, nan, 130 is not finite"},
      {"longitude inf", mark, -41.25, inf, 130.0f, "its position inf, -41.25, 130 is not finite"},
      {"latitude 91", mark, 91.0, 174.5, 130.0f, "its latitude 91 is outside -90 to 90"},
      {"longitude -181", mark, -41.25, -181.0, 130.0f, "its longitude -181 is outside -180 to 180"},
      {"height 3e38", mark, -41.25, 174.5, 3e38f, "its height 3.00000000549776e+038 m is outside -1000 to 20000 m"},
      {"0, 0 before a fix", mark, 0.0, 0.0, 130.0f, "its longitude and latitude are 0, 0 (no fix)"},
      {"time 1e300", 1e300, -41.25, 174.5, 130.0f, "its time (GPS week 1774, 1e+300 s) is not a date"},
  };
  for (const Bad& bad : bads) {
    // Index 0 puts the bad mark first, before any good fix; index 1 puts it between the two good
    // marks.
    for (int badIndex : {0, 1}) {
      SCOPED_TRACE(std::string(bad.name) + (badIndex == 0 ? " first" : " in the middle"));
      const std::string badMark = binMessage(1774, bad.secondsOfWeek, bad.lat, bad.lon, bad.height, 0x80);
      std::string log;
      if (badIndex == 0) log += badMark;
      log += binMessage(1774, mark, -41.25, 174.5, 130.0f, 0x80);
      if (badIndex == 1) log += badMark;
      // The second good mark is a second later and slightly apart, so the two good fixes differ.
      log += binMessage(1774, mark + 1, -41.26, 174.51, 131.0f, 0x80);
      log += sentence("GPGGA,000100.00,4117.0000,S,17446.0000,E,1,08,0.9,11.0,M,20.0,M,,");
      GpsArray track;
      LogCapture capture;
      ASSERT_TRUE(track.loadNmea(write(log), fixedClock));
      // Two good marks and the GGA: the bad mark adds no fix in either position.
      ASSERT_EQ(track.fixes.size(), 3u);
      EXPECT_EQ(track.countTriggered(), 2u);
      for (const GpsFix& fix : track.fixes) {
        EXPECT_TRUE(fix.reading.gpsReading.allFinite());
        // The marks at -41.25 and -41.26 and the GGA at 4117.0000 S, about -41.283, all lie within
        // 0.03 of -41.27.
        EXPECT_NEAR(fix.reading.gpsReading.y(), -41.27, 0.03);  // the good marks and the GGA fix
        EXPECT_TRUE(fix.hasTime());
      }
      EXPECT_EQ(track.fixes[2].reading.gpsUtcTime, time_from_string("2014-01-07 00:01:00"));  // the marks' date
      // Exactly one warning, numbered by the bad mark's place in the log (1 or 2). Its time prints
      // as not-a-date-time when the seconds cannot be dated.
      EXPECT_EQ(capture.lines().filter("WARN - "),
                QStringList({QString("WARN - Skipping NMEA message %1, a trigger mark at %2: %3")
                                 .arg(badIndex + 1)
                                 .arg(bad.secondsOfWeek == mark ? "2014-Jan-07 23:59:54.500000" : "not-a-date-time")
                                 .arg(bad.problem)}))
          << capture.lines().join("\n").toStdString();
      // The count is of the marks taken, not of the marks skipped.
      EXPECT_TRUE(capture.contains("INFO - bin1: 2 entries")) << capture.lines().join("\n").toStdString();
    }
  }

  // Eight marks, all skipped: each told, none counted as an entry.
  {
    std::string log;
    // Consecutive seconds, each with a NaN latitude, so every mark is refused.
    for (int i = 0; i < 8; ++i) log += binMessage(1774, mark + i, nan, 174.5, 130.0f, 0x80);
    GpsArray track;
    LogCapture capture;
    ASSERT_TRUE(track.loadNmea(write(log), fixedClock));
    EXPECT_TRUE(track.fixes.empty());
    EXPECT_EQ(capture.lines().filter("WARN - Skipping NMEA message").size(), 8);
    // With no mark taken there is no bin1 count line at all, not even one of 0 entries.
    EXPECT_FALSE(capture.containsPart("bin1")) << capture.lines().join("\n").toStdString();
  }

  // GGA sentences before the receiver's first fix (0, 0) and one out of range.
  std::string log;
  // Empty position fields make a position of 0, 0, which counts as no fix.
  log += sentence("GPGGA,000000.00,,,,,0,00,99.9,,M,,M,,");
  log += sentence("GPGGA,000001.00,,,,,0,00,99.9,,M,,M,,");
  // 9117.0000 S is beyond 90 degrees.
  log += sentence("GPGGA,000002.00,9117.0000,S,17446.0000,E,1,08,0.9,11.0,M,20.0,M,,");
  log += sentence("GPGGA,000003.00,4117.0000,S,17446.0000,E,1,08,0.9,11.0,M,20.0,M,,");
  GpsArray track;
  LogCapture capture;
  ASSERT_TRUE(track.loadNmea(write(log), fixedClock));
  ASSERT_EQ(track.fixes.size(), 1u);
  // The three skipped GGA sentences share one warning, which names only the first of them.
  EXPECT_EQ(capture.lines(), QStringList({"INFO - GPGGA: 1 entries",
                                          "WARN - Skipped 3 GPGGA sentences without a usable position (the first: "
                                          "message 1, its longitude and latitude are 0, 0 (no fix))"}));
}

TEST(GpsMessages, ReadsMessagesFromStreams) {
  // A sentence ended by CR LF, then one ended by a lone CR, then a byte that is never read.
  std::istringstream in("$GPA*00\r\n$GPB\rX");
  std::ostringstream echo;
  std::string message;
  ptime at;
  ASSERT_EQ(readGpsMessage(in, &echo, message, at), GpsMessageRead::Read);
  EXPECT_EQ(message, "$GPA*00\r\n");
  EXPECT_FALSE(at.is_special());
  ASSERT_EQ(readGpsMessage(in, &echo, message, at), GpsMessageRead::Read);
  EXPECT_EQ(message, "$GPB\r\n");  // a lone CR ends the message
  // The echo holds the raw bytes as read: the lone CR unchanged and the trailing X still unread.
  EXPECT_EQ(echo.str(), "$GPA*00\r\n$GPB\r");
  std::istringstream bin(binMessage(1, 0, 0, 0, 0, 0) + "rest");
  // A $BIN block is read by its declared length, 8 + 52 + 2 + 2 = 64 bytes, which leaves "rest" in
  // the stream.
  ASSERT_EQ(readGpsMessage(bin, nullptr, message, at), GpsMessageRead::Read);
  EXPECT_EQ(message.size(), 64u);
  std::istringstream cut(binMessage(1, 0, 0, 0, 0, 0).substr(0, 30));
  // 30 bytes cannot hold the 64 the header declares.
  EXPECT_EQ(readGpsMessage(cut, nullptr, message, at), GpsMessageRead::CutShort);
}

// A header declaring more data than any block holds is refused after its 8
// bytes; what follows is read as text, which starts a new message at each
// "$" after line noise. Every byte read is echoed.
TEST(GpsMessages, CorruptBinaryHeadersAreRefusedAndTheNextSentenceIsAMessage) {
  const std::string block1024 = [] {
    // Block 95 with 1024 data bytes, the largest length accepted; 1025 is refused below.
    std::string m = binHeader(95, 1024) + std::string(1024, '\n');
    // 1024 bytes of '\n' (value 10) sum to 10240, which fits in 16 bits, so the trailing checksum
    // matches.
    const uint16_t sum = static_cast<uint16_t>(1024 * '\n');
    m.append(reinterpret_cast<const char*>(&sum), 2);
    return m + "\r\n";
  }();
  const std::string gga = ggaAt(1);
  struct Expected {
    GpsMessageRead read;
    std::string message;
  };
  struct Case {
    const char* name;
    std::string stream;
    std::vector<Expected> messages;
  };
  // Text before a "$" is a message of its own, and so is text after the last one. After a refused
  // header, "ab" ends at the next "$". The 52-byte block after it then has only two bytes, so it
  // comes back cut short with what was read.
  const Case cases[] = {
      {"65535 bytes declared", binHeader(1, 0xffff) + gga,
       {{GpsMessageRead::Refused, binHeader(1, 0xffff)}, {GpsMessageRead::Read, gga}}},
      {"1025 bytes declared", binHeader(2, 1025) + gga,
       {{GpsMessageRead::Refused, binHeader(2, 1025)}, {GpsMessageRead::Read, gga}}},
      {"1024 bytes: a block of the largest size", block1024 + gga,
       {{GpsMessageRead::Read, block1024}, {GpsMessageRead::Read, gga}}},
      {"a refused header at the end", gga + binHeader(1, 0xffff),
       {{GpsMessageRead::Read, gga}, {GpsMessageRead::Refused, binHeader(1, 0xffff)}}},
      {"line noise before a sentence", "x\x01y" + gga + "z",
       {{GpsMessageRead::Read, "x\x01y"}, {GpsMessageRead::Read, gga}, {GpsMessageRead::Read, "z"}}},
      {"a refused header, noise, a header cut short", binHeader(7, 5000) + "ab" + binHeader(1, 52) + "cd",
       {{GpsMessageRead::Refused, binHeader(7, 5000)},
        {GpsMessageRead::Read, "ab"},
        {GpsMessageRead::CutShort, binHeader(1, 52) + "cd"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.stream);
    std::ostringstream echo;
    std::string message;
    ptime at;
    for (const Expected& e : c.messages) {
      // Each expected message must start on unread input, so no case can pass by reading an empty
      // stream.
      ASSERT_NE(in.peek(), std::char_traits<char>::eof());
      EXPECT_EQ(readGpsMessage(in, &echo, message, at), e.read);
      EXPECT_EQ(message, e.message);
    }
    // Nothing may be left unread, and the echo must replay the whole input byte for byte.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    EXPECT_EQ(echo.str(), c.stream);
  }
}

// A corrupted header in a log: every sentence and trigger event after it is
// read, and the refusal is reported once per burst of corrupted headers.
TEST_F(NmeaLog, ACorruptBinaryHeaderLosesNothingAfterIt) {
  struct Case {
    const char* name;
    std::string corrupt;
    int fixesInside;  // GGA sentences inside `corrupt`
    QStringList warnings;
  };
  // Two headers back to back count as one burst and warn once; a GGA between two headers splits
  // them into two bursts. A whole trigger block with a corrupt length is refused after its 8
  // header bytes, and its other 56 bytes are read as text and make no fix.
  const Case cases[] = {
      {"a bare header", binHeader(1, 0xffff), 0,
       {"WARN - GPS binary message refused: block 1 declares 65535 data bytes, more than 1024"}},
      {"a trigger event whose length was corrupted", binMessageWithLength(0xfffe), 0,
       {"WARN - GPS binary message refused: block 1 declares 65534 data bytes, more than 1024"}},
      {"a burst of two headers", binHeader(1, 0xffff) + binHeader(95, 5000), 0,
       {"WARN - GPS binary message refused: block 1 declares 65535 data bytes, more than 1024"}},
      {"two bursts", binHeader(1, 0xffff) + ggaAt(30) + binHeader(95, 5000), 1,
       {"WARN - GPS binary message refused: block 1 declares 65535 data bytes, more than 1024",
        "WARN - GPS binary message refused: block 95 declares 5000 data bytes, more than 1024"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    // Nine GGA sentences at minutes 0 to 8 around the corrupt bytes, plus one good trigger block,
    // make 10 fixes.
    for (int minute = 0; minute < 3; ++minute) log += ggaAt(minute);
    log += c.corrupt;
    for (int minute = 3; minute < 8; ++minute) log += ggaAt(minute);
    log += binMessage(1774, 10.5, -41.25, 174.5, 130.0f, 0x80);
    log += ggaAt(8);
    GpsArray track;
    LogCapture capture;
    ASSERT_TRUE(track.loadNmea(write(log), fixedClock));
    // Every message after the corrupt bytes is still read, plus any GGA inside them.
    ASSERT_EQ(track.fixes.size(), 10u + c.fixesInside);
    EXPECT_EQ(track.countTriggered(), 1u);
    // The last fix is ggaAt(8), height 108, which shows reading reached the end of the log.
    EXPECT_EQ(track.fixes.back().reading.gpsReading.z(), 108.0);
    EXPECT_EQ(capture.lines().filter("WARN - "), c.warnings);
    EXPECT_TRUE(capture.contains("INFO - bin1: 1 entries"));
    EXPECT_FALSE(capture.containsPart("bin0"));  // a refused header is no binary message
  }
}

}  // namespace
