/*
 * Builds a bit matrix of allowed photo pairs once from a navigation log, and answers accept()
 * queries from it. The constructor visits each unordered pair once, from the diagonal onward, and
 * stores the decision under both orders through set(). clone copies the matrix.
 */
#include "georef/NavigationDistancePreFilter.h"

#include "core/Log.h"
#include "georef/NavigationLog.h"

#include <cmath>

NavigationDistancePreFilter::NavigationDistancePreFilter(const NavigationLog& log,
                                                         const std::vector<double>& parameters)
    : count_(log.entryCount()), wordsPerRow_((count_ + 63) / 64), allowed_(count_ * wordsPerRow_, 0) {
  const double threshold = parameters.empty() ? 100.0 : parameters.front();
  LOG_INFO("Creating navigation distance pre-filter with threshold " << threshold);
  const std::vector<Eigen::Vector3d>& positions = log.positions;
  for (size_t i = 0; i < count_; ++i) {
    const bool iPresent = NavigationLog::isPositionPresent(positions[i]);
    // The diagonal is decided like any pair: a photo with a position is
    // refused with itself when the threshold is 0 or less.
    for (size_t j = i; j < count_; ++j) {
      bool allowed = true;
      if (iPresent && NavigationLog::isPositionPresent(positions[j])) {
        const double dx = positions[i].x() - positions[j].x();
        const double dy = positions[i].y() - positions[j].y();
        // The comparison is strict, so a distance equal to the threshold is refused. A NaN
        // distance compares false and is refused too.
        allowed = threshold > std::sqrt(dx * dx + dy * dy);
      }
      set(i, j, allowed);
      set(j, i, allowed);
    }
  }
}

MatchPreFilter* NavigationDistancePreFilter::clone() const { return new NavigationDistancePreFilter(*this); }

bool NavigationDistancePreFilter::accept(size_t a, size_t b) const {
  // Bit b of row a sits in word b / 64 at bit b % 64. For example, b = 70 is bit 6 of the row's
  // word 1.
  return (allowed_[a * wordsPerRow_ + b / 64] >> (b % 64)) & 1u;
}

void NavigationDistancePreFilter::set(size_t a, size_t b, bool allowed) {
  const std::uint64_t bit = std::uint64_t(1) << (b % 64);
  std::uint64_t& word = allowed_[a * wordsPerRow_ + b / 64];
  word = allowed ? (word | bit) : (word & ~bit);
}
