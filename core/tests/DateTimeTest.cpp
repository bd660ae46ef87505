/*
 * Tests the conversion between Boost posix times and int64 record values, moving a time by
 * microseconds inside the calendar, and writing and reading times through buffered files. A record
 * value must equal ptime's own 64-bit representation, and damaged values must be refused without
 * an exception. Moves that leave the years 1400 to 9999 give not-a-date-time. A stream of two
 * times followed by three stray bytes reads back the two times and then fails.
 */
#include "core/DateTime.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

TEST(DateTime, RecordValues) {
  // Microseconds in one day.
  constexpr int64_t day = int64_t(86400) * 1000000;
  struct Case { const char* name; ptime time; int64_t value; };
  // Each value is the day number times a day plus the time of day in microseconds. For 1970-01-02
  // 01:02:03.000004 that is 2440589 days plus 3723 seconds times 10^6 plus 4. The last microsecond
  // is one below day 5373485.
  const Case cases[] = {
      {"unix epoch", ptime(date(1970, 1, 1)), 2440588 * day},
      {"with microseconds", ptime(date(1970, 1, 2), time_duration(1, 2, 3) + boost::posix_time::microseconds(4)),
       2440589 * day + (3723 * int64_t(1000000) + 4)},
      {"not-a-date-time", invalidTime, 9223372036854775806},
      {"first representable day", ptime(date(1400, 1, 1)), 2232400 * day},
      {"last representable microsecond", ptime(date(9999, 12, 31), time_duration(23, 59, 59) + boost::posix_time::microseconds(999999)), 5373485 * day - 1},
      {"gps time", ptime(date(2014, 3, 7), time_duration(23, 59, 59)), 2456724 * day + 86399 * int64_t(1000000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dateTimeToRecordValue(c.time), c.value);
    // The record value is Boost's own representation of the time.
    int64_t raw = 0;
    static_assert(sizeof(ptime) == 8, "ptime is one 64-bit count");
    // Copying the bytes is meaningful only because ptime is one 64-bit count, which the
    // static_assert checks at compile time.
    std::memcpy(&raw, &c.time, 8);
    EXPECT_EQ(raw, c.value);
    ptime back;
    ASSERT_TRUE(dateTimeFromRecordValue(c.value, back));
    EXPECT_EQ(back.is_not_a_date_time(), c.time.is_not_a_date_time());
    // Special values are compared only through is_not_a_date_time, not with ==.
    if (!c.time.is_special()) { EXPECT_EQ(back, c.time); }
  }
  EXPECT_TRUE(ptime().is_not_a_date_time());

  // Damaged values are refused without an exception.
  for (int64_t bad : {int64_t(0), int64_t(-5), int64_t(1) << 62, int64_t(5373485) * 86400000000}) {
    SCOPED_TRACE(bad);
    // The time starts valid so the check can show that a refusal resets it to not-a-date-time.
    ptime time(date(2000, 1, 1));
    EXPECT_FALSE(dateTimeFromRecordValue(bad, time));
    EXPECT_TRUE(time.is_not_a_date_time());
  }
}

TEST(DateTime, MovesStayInsideTheCalendar) {
  constexpr int64_t second = 1000000;
  const ptime last(date(9999, 12, 31), time_duration(23, 59, 59));
  const ptime first(date(1400, 1, 1));
  struct Case { const char* name; ptime start; int64_t microseconds; ptime expected; };
  // The 3.2e11 seconds exceed the span from the first to the last day. INT64_MIN has no positive
  // counterpart. The last case would land back inside the calendar, but its start is already
  // outside it.
  const Case cases[] = {
      {"a day", ptime(date(2014, 7, 16)), 86400 * second, ptime(date(2014, 7, 17))},
      {"backwards", ptime(date(2014, 7, 16)), -second, ptime(date(2014, 7, 15), time_duration(23, 59, 59))},
      {"to the last second", last - time_duration(0, 0, 1), second, last},
      {"past the last day", last, second, invalidTime},
      {"before the first day", first, -1, invalidTime},
      {"the calendar's whole span", ptime(date(2014, 7, 16)), int64_t(3.2e11) * second, invalidTime},
      {"more than any span", ptime(date(2014, 7, 16)), INT64_MAX, invalidTime},
      {"the least int64", ptime(date(2014, 7, 16)), INT64_MIN, invalidTime},
      {"from no time", invalidTime, 0, invalidTime},
      {"from beyond the calendar", last + time_duration(1, 0, 0), -2 * 3600 * second, invalidTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ptime moved = calendarTimeAfter(c.start, c.microseconds);
    EXPECT_EQ(moved.is_not_a_date_time(), c.expected.is_not_a_date_time());
    if (!c.expected.is_special()) { EXPECT_EQ(moved, c.expected); }
  }
  EXPECT_TRUE(isCalendarTime(last));
  EXPECT_TRUE(isCalendarTime(first));
  EXPECT_FALSE(isCalendarTime(last + time_duration(0, 0, 1)));  // held, but its year() throws
  // Such a time is stored as none, since no reader would take it back.
  EXPECT_EQ(dateTimeToRecordValue(last + time_duration(1, 0, 0)), notADateTimeRecordValue);
  EXPECT_EQ(dateTimeToRecordValue(first - time_duration(1, 0, 0)), notADateTimeRecordValue);
  EXPECT_FALSE(isCalendarTime(invalidTime));
  EXPECT_FALSE(isCalendarTime(ptime(boost::posix_time::pos_infin)));
  // The span bound includes the negative extreme, while NaN and infinities are refused.
  EXPECT_TRUE(fitsCalendarSpan(-calendarSpanSeconds));
  EXPECT_FALSE(fitsCalendarSpan(1e300));
  EXPECT_FALSE(fitsCalendarSpan(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(fitsCalendarSpan(-std::numeric_limits<double>::infinity()));
}

TEST(DateTime, StreamsRoundTrip) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("t.bin").toStdString();
  // A leap day with the largest microsecond count checks both the date and sub-second parts.
  const ptime time(date(2020, 2, 29), time_duration(12, 0, 1) + boost::posix_time::microseconds(999999));
  {
    BufferedFileWriter writer(path, std::ios_base::binary);
    writeDateTime(writer, time);
    writeDateTime(writer, invalidTime);
    // Three bytes are fewer than one stored time, so the third read must fail.
    writer.write("abc", 3);  // a cut-short time
    // Closing succeeds before the reader opens the file, so all bytes are on disk.
    ASSERT_TRUE(writer.close());
  }
  BufferedFileReader reader(path, 8);
  ptime a, b, c;
  EXPECT_TRUE(readDateTime(reader, a));
  EXPECT_EQ(a, time);
  EXPECT_TRUE(readDateTime(reader, b));
  EXPECT_TRUE(b.is_not_a_date_time());
  EXPECT_FALSE(readDateTime(reader, c));
}

}  // namespace
