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

int64_t dateTimeToRecordValue(const boost::posix_time::ptime& time);
// False (and `time` not-a-date-time) for a value outside the dates Boost
// represents (years 1400-9999), as a damaged file may hold.
bool dateTimeFromRecordValue(int64_t value, boost::posix_time::ptime& time);

void writeDateTime(BufferedFileWriter& writer, const boost::posix_time::ptime& time);
// False when the 8 bytes were not all there or the value is no valid time.
bool readDateTime(BufferedFileReader& reader, boost::posix_time::ptime& time);
