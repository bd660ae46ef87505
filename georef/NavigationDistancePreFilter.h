#pragma once
// The matching pre-filter by navigation distance: photos a and b may be
// matched only when their navigation positions lie strictly closer than a
// threshold horizontally (heights ignored), so that photos from opposite ends
// of a flight are never compared. A photo without a position (invalidPosition)
// may be matched with every photo.
//
// All N x N decisions are made at construction, into a symmetric bit matrix;
// accept() is one bit lookup. The filter keeps no reference to the log and is
// immutable, so accept() may run on every matching thread at once.

#include "core/MatchPreFilter.h"

#include <cstdint>
#include <vector>

class NavigationLog;

class NavigationDistancePreFilter : public MatchPreFilter {
 public:
  // `parameters` from the matcher options: the threshold (in the log frame's
  // units, metres) is the first, 100 when the list is empty; others ignored.
  NavigationDistancePreFilter(const NavigationLog& log, const std::vector<double>& parameters);

  MatchPreFilter* clone() const override;
  // Both indices must be below the log's entry count at construction.
  bool accept(size_t a, size_t b) const override;

  size_t photoCount() const { return count_; }

 private:
  void set(size_t a, size_t b, bool allowed);

  size_t count_ = 0;
  size_t wordsPerRow_ = 0;
  std::vector<std::uint64_t> allowed_;  // row a, bit b: count_ rows of wordsPerRow_ words
};
