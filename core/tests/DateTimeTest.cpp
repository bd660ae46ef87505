#include "core/DateTime.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

TEST(DateTime, RecordValues) {
  constexpr int64_t day = int64_t(86400) * 1000000;
  struct Case { const char* name; ptime time; int64_t value; };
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
    std::memcpy(&raw, &c.time, 8);
    EXPECT_EQ(raw, c.value);
    ptime back;
    ASSERT_TRUE(dateTimeFromRecordValue(c.value, back));
    EXPECT_EQ(back.is_not_a_date_time(), c.time.is_not_a_date_time());
    if (!c.time.is_special()) { EXPECT_EQ(back, c.time); }
  }
  EXPECT_TRUE(ptime().is_not_a_date_time());

  // Damaged values are refused without an exception.
  for (int64_t bad : {int64_t(0), int64_t(-5), int64_t(1) << 62, int64_t(5373485) * 86400000000}) {
    SCOPED_TRACE(bad);
    ptime time(date(2000, 1, 1));
    EXPECT_FALSE(dateTimeFromRecordValue(bad, time));
    EXPECT_TRUE(time.is_not_a_date_time());
  }
}

TEST(DateTime, StreamsRoundTrip) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("t.bin").toStdString();
  const ptime time(date(2020, 2, 29), time_duration(12, 0, 1) + boost::posix_time::microseconds(999999));
  {
    BufferedFileWriter writer(path, std::ios_base::binary);
    writeDateTime(writer, time);
    writeDateTime(writer, invalidTime);
    writer.write("abc", 3);  // a cut-short time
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
