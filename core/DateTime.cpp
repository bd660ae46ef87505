#include "core/DateTime.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <stdexcept>

namespace {
constexpr int64_t microsecondsPerDay = int64_t(86400) * 1000000;
constexpr int64_t unixEpochJulianDay = 2440588;
// Boost's infinities sit at the two ends of the 64-bit range.
constexpr int64_t positiveInfinityRecordValue = INT64_MAX;
constexpr int64_t negativeInfinityRecordValue = INT64_MIN;
}  // namespace

int64_t dateTimeToRecordValue(const boost::posix_time::ptime& time) {
  if (time.is_not_a_date_time()) return notADateTimeRecordValue;
  if (time.is_pos_infinity()) return positiveInfinityRecordValue;
  if (time.is_neg_infinity()) return negativeInfinityRecordValue;
  return int64_t(time.date().day_number()) * microsecondsPerDay + time.time_of_day().total_microseconds();
}

bool dateTimeFromRecordValue(int64_t value, boost::posix_time::ptime& time) {
  using namespace boost::posix_time;
  switch (value) {
    case notADateTimeRecordValue: time = ptime(not_a_date_time); return true;
    case positiveInfinityRecordValue: time = ptime(pos_infin); return true;
    case negativeInfinityRecordValue: time = ptime(neg_infin); return true;
    default: break;
  }
  int64_t day = value / microsecondsPerDay;
  int64_t micro = value % microsecondsPerDay;
  if (micro < 0) {
    micro += microsecondsPerDay;
    --day;
  }
  // Boost's Gregorian calendar spans 1400-01-01 to 9999-12-31; its date
  // arithmetic wraps silently beyond, so the range is checked first.
  constexpr int64_t firstDay = 2232400, lastDay = 5373484;
  if (day < firstDay || day > lastDay) {
    time = ptime(not_a_date_time);
    return false;
  }
  try {
    const boost::gregorian::date date =
        boost::gregorian::date(1970, 1, 1) + boost::gregorian::days(long(day - unixEpochJulianDay));
    if (date.is_special()) throw std::out_of_range("special date");
    time = ptime(date, microseconds(micro));
    return true;
  } catch (const std::exception&) {
    time = ptime(not_a_date_time);
    return false;
  }
}

void writeDateTime(BufferedFileWriter& writer, const boost::posix_time::ptime& time) {
  writer.write8(dateTimeToRecordValue(time));
}

bool readDateTime(BufferedFileReader& reader, boost::posix_time::ptime& time) {
  int64_t value = 0;
  if (reader.read(&value, 8) != 8) {
    time = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    return false;
  }
  return dateTimeFromRecordValue(value, time);
}
