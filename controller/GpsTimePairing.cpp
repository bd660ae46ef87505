#include "controller/GpsTimePairing.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using boost::posix_time::ptime;

// The entry's time, or not-a-date-time when the column does not reach it.
ptime timeOfEntry(const std::vector<ptime>& times, std::size_t i) {
  return i < times.size() ? times[i] : ptime(boost::posix_time::not_a_date_time);
}

}  // namespace

std::vector<GpsTimePair> pairGpsEntriesByTime(const std::vector<ptime>& accurateTimes, std::size_t accurateCount,
                                              const std::vector<ptime>& roughTimes, std::size_t roughCount) {
  // The rough entries that have a time, ordered by time (ties by index).
  std::vector<std::pair<ptime, std::size_t>> rough;
  rough.reserve(roughCount);
  for (std::size_t i = 0; i < roughCount; ++i) {
    const ptime t = timeOfEntry(roughTimes, i);
    if (!t.is_special()) rough.emplace_back(t, i);
  }
  std::sort(rough.begin(), rough.end());

  // 0 <= a - b and trunc((a - b) in seconds) < 2 is, at the clock's
  // microsecond resolution, a - 2 s < b <= a.
  const boost::posix_time::time_duration window = boost::posix_time::seconds(2);
  const auto timeBelow = [](const ptime& t, const std::pair<ptime, std::size_t>& entry) { return t < entry.first; };
  std::vector<GpsTimePair> pairs;
  std::vector<std::size_t> partners;
  for (std::size_t j = 0; j < accurateCount; ++j) {
    const ptime a = timeOfEntry(accurateTimes, j);
    if (a.is_special()) continue;
    const auto first = std::upper_bound(rough.begin(), rough.end(), a - window, timeBelow);
    const auto last = std::upper_bound(first, rough.end(), a, timeBelow);
    partners.clear();
    for (auto entry = first; entry != last; ++entry) partners.push_back(entry->second);
    std::sort(partners.begin(), partners.end(), std::greater<>());
    for (const std::size_t i : partners) pairs.push_back(GpsTimePair{j, i});
  }
  return pairs;
}

std::vector<int> gpsPartnerTable(const std::vector<GpsTimePair>& pairs, std::size_t roughCount) {
  std::vector<int> table(roughCount, -1);
  for (const GpsTimePair& pair : pairs)
    if (pair.rough < roughCount) table[pair.rough] = static_cast<int>(pair.accurate);
  return table;
}
