#pragma once
// UTC date-times of navigation data, and their 64-bit form in binary records.
//
// A date-time is a boost::posix_time::ptime with microsecond resolution, or
// not-a-date-time for "no time". In records it is one signed 64-bit integer:
// the Julian day number times 86,400,000,000 plus the microseconds since
// midnight (1970-01-01 00:00:00 is 2440588 x 86,400,000,000), and
// not-a-date-time is 2^63 - 2 -- Boost's own microsecond representation.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

class BufferedFileReader;
class BufferedFileWriter;

// Marks a missing time in navigation logs, GPS arrays and camera records.
inline const boost::posix_time::ptime invalidTime{boost::posix_time::not_a_date_time};

constexpr int64_t notADateTimeRecordValue = INT64_MAX - 1;

// --- Times inside the calendar ---------------------------------------------
// Boost's calendar spans 1400-01-01 to 9999-12-31; a date-time beyond it can
// be held but not taken apart (its year() throws), and the arithmetic that
// leads there can overflow. Times built from file values go through these.

// True for a date-time inside the calendar; false for the special values.
bool isCalendarTime(const boost::posix_time::ptime& time);

// More seconds than the whole calendar spans (about 10,000 years): a time
// moved this far leaves the calendar from any start, and any smaller count
// of seconds still fits 64 bits in microseconds.
constexpr double calendarSpanSeconds = 3.2e11;

// True when `seconds` is finite and at most calendarSpanSeconds in size, so
// that it may be turned into whole microseconds without overflow.
bool fitsCalendarSpan(double seconds);

// `start` moved by `microseconds`; not-a-date-time when `start` is no
// calendar time or the result leaves the calendar. Never throws or overflows
// for |microseconds| up to calendarSpanSeconds x 1e6.
boost::posix_time::ptime calendarTimeAfter(const boost::posix_time::ptime& start, int64_t microseconds);

// A time beyond the calendar, which no reader would accept, is stored as
// not-a-date-time.
int64_t dateTimeToRecordValue(const boost::posix_time::ptime& time);
// False (and `time` not-a-date-time) for a value outside the dates Boost
// represents (years 1400-9999), as a damaged file may hold.
bool dateTimeFromRecordValue(int64_t value, boost::posix_time::ptime& time);

void writeDateTime(BufferedFileWriter& writer, const boost::posix_time::ptime& time);
// False when the 8 bytes were not all there or the value is no valid time.
bool readDateTime(BufferedFileReader& reader, boost::posix_time::ptime& time);
