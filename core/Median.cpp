/*
 * Finds the median on a copy by partial selection rather than a full sort.
 */
#include "core/Median.h"

#include <algorithm>

double median(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted = values;
  const std::size_t half = sorted.size() / 2;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(half), sorted.end());
  const double upper = sorted[half];
  if (sorted.size() % 2 == 1) return upper;
  // Elements before half are no greater than sorted[half], so their maximum is the lower middle.
  const double lower = *std::max_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(half));
  return (lower + upper) / 2.0;
}
