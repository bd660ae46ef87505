#pragma once
// One entry of a photo pair's match table.

#include "core/Constants.h"

#include <cstddef>

struct FeatureMatch {
  float distance = 1.0f;        // descriptor distance of the match
  size_t matched = invalidIndex;  // matched feature in the partner photo
};

inline bool operator==(const FeatureMatch& a, const FeatureMatch& b) {
  return a.distance == b.distance && a.matched == b.matched;
}
inline bool operator!=(const FeatureMatch& a, const FeatureMatch& b) { return !(a == b); }

// The lookup result for a feature that has no match in a pair's table.
constexpr FeatureMatch noFeatureMatch{1.0f, invalidIndex};
