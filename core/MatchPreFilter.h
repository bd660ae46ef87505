#pragma once
// A test the feature matcher asks before matching a photo pair: may photos a
// and b be matched at all? Filters are immutable after construction, so
// accept() may run on all matching threads at once; each matcher holds its
// own copy (clone).

#include <cstddef>

class MatchPreFilter {
 public:
  virtual ~MatchPreFilter() = default;
  // A new heap copy; the caller owns it.
  virtual MatchPreFilter* clone() const = 0;
  // True when photos a and b may be matched.
  virtual bool accept(size_t a, size_t b) const = 0;
};
