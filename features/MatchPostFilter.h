#pragma once
// A post-filter of feature matching: receives the matches found for one
// photo pair and returns the subset to keep.
//
// Filters are immutable after construction. The matcher stores clone()s and
// calls apply() from several row tasks at once, so apply() reads only the
// filter's constant state and shared read-only data (feature lists, scene)
// and builds its result locally. A clone duplicates the parameters and the
// references to shared data, never the features themselves. Filters are
// destroyed through this interface.

#include "features/PairMatches.h"

#include <cstddef>

class MatchPostFilter {
 public:
  virtual ~MatchPostFilter() = default;

  // The entries of `matches` (pair (row, col): keys index photo row's
  // features, each match names a feature of photo col) to keep, copied
  // unchanged; nothing is added or altered.
  virtual PairMatches apply(const PairMatches& matches, size_t row, size_t col) const = 0;

  // A new heap copy; the caller owns it.
  virtual MatchPostFilter* clone() const = 0;

 protected:
  MatchPostFilter() = default;
  MatchPostFilter(const MatchPostFilter&) = default;
  MatchPostFilter& operator=(const MatchPostFilter&) = default;
};
