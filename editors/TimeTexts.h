#pragma once
// The texts of date-times and durations in the editors' lists and logs:
// Boost's simple form ("2024-Mar-05 10:20:30", "00:00:02.500000"; the
// special values as "not-a-date-time" and the like).

#include <QString>

#include <boost/date_time/posix_time/posix_time.hpp>

inline QString dateTimeText(const boost::posix_time::ptime& time) {
  return QString::fromStdString(boost::posix_time::to_simple_string(time));
}

inline QString durationText(const boost::posix_time::time_duration& duration) {
  return QString::fromStdString(boost::posix_time::to_simple_string(duration));
}
