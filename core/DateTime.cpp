#include "core/DateTime.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <cmath>
#include <stdexcept>

namespace {
constexpr int64_t microsecondsPerDay = int64_t(86400) * 1000000;
constexpr int64_t unixEpochJulianDay = 2440588;
// Boost's infinities sit at the two ends of the 64-bit range.
constexpr int64_t positiveInfinityRecordValue = INT64_MAX;
constexpr int64_t negativeInfinityRecordValue = INT64_MIN;
// Julian day numbers of 1400-01-01 and 9999-12-31, the ends of Boost's calendar.
constexpr int64_t firstCalendarDay = 2232400;
constexpr int64_t lastCalendarDay = 5373484;

// The microseconds from 1400-01-01 00:00 to a time that is not special. The
// difference of two times counts their ticks; taking a date apart (date(),
// year()) throws for a time beyond the calendar.
int64_t microsecondsSinceFirstDay(const boost::posix_time::ptime& time) {
  static const boost::posix_time::ptime firstDay(boost::gregorian::date(1400, 1, 1));
  return (time - firstDay).total_microseconds();
}
}  // namespace

bool isCalendarTime(const boost::posix_time::ptime& time) {
  if (time.is_special()) return false;
  const int64_t sinceFirstDay = microsecondsSinceFirstDay(time);
  return sinceFirstDay >= 0 && sinceFirstDay < (lastCalendarDay - firstCalendarDay + 1) * microsecondsPerDay;
}

bool fitsCalendarSpan(double seconds) { return std::abs(seconds) <= calendarSpanSeconds; }  // false for NaN

boost::posix_time::ptime calendarTimeAfter(const boost::posix_time::ptime& start, int64_t microseconds) {
  using boost::posix_time::ptime;
  constexpr int64_t limit = int64_t(calendarSpanSeconds) * 1000000;
  if (!isCalendarTime(start) || microseconds > limit || microseconds < -limit)
    return ptime(boost::posix_time::not_a_date_time);
  // Both the start (below 5.4e6 days, 4.7e17 us) and the move fit 64 bits with room.
  const ptime moved = start + boost::posix_time::microseconds(microseconds);
  return isCalendarTime(moved) ? moved : ptime(boost::posix_time::not_a_date_time);
}

int64_t dateTimeToRecordValue(const boost::posix_time::ptime& time) {
  if (time.is_pos_infinity()) return positiveInfinityRecordValue;
  if (time.is_neg_infinity()) return negativeInfinityRecordValue;
  // A time beyond the calendar would be refused on reading: it is stored as none.
  if (!isCalendarTime(time)) return notADateTimeRecordValue;
  return firstCalendarDay * microsecondsPerDay + microsecondsSinceFirstDay(time);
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
  // Boost's date arithmetic wraps silently beyond the calendar, so the range
  // is checked first.
  if (day < firstCalendarDay || day > lastCalendarDay) {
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
