#pragma once
// Pairs the entries of an accurate GPS log with those of a rough one by UTC
// time: an accurate entry at time a pairs with every rough entry at time b
// for which 0 <= a - b < 2 s (the difference, truncated to whole seconds, is
// below 2). Entries without a time (not-a-date-time, or past the end of a
// shorter time column) never pair.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <vector>

struct GpsTimePair {
  std::size_t accurate = 0;  // entry of the accurate log
  std::size_t rough = 0;     // entry of the rough log
  bool operator==(const GpsTimePair& other) const { return accurate == other.accurate && rough == other.rough; }
};

// Every accepted pair, accurate entries in increasing order and, for each,
// its rough partners from the highest index down: the order in which the
// combined log draws its match lines. `accurateCount` and `roughCount` are
// the logs' entry counts. Sorting the rough times once and searching the
// window for each accurate entry keeps this O((n + m) log m + pairs).
std::vector<GpsTimePair> pairGpsEntriesByTime(const std::vector<boost::posix_time::ptime>& accurateTimes,
                                              std::size_t accurateCount,
                                              const std::vector<boost::posix_time::ptime>& roughTimes,
                                              std::size_t roughCount);

// One slot per rough entry: -1 without a partner, else the highest accurate
// entry it paired with.
std::vector<int> gpsPartnerTable(const std::vector<GpsTimePair>& pairs, std::size_t roughCount);
