#pragma once
// The matches of one ordered photo pair (row photo, partner photo): feature
// index in the row photo -> its match in the partner photo. Iteration runs in
// ascending row-feature order, which the matches files and the reverse
// matches rely on. A row feature has at most one entry; several entries may
// name the same partner feature.

#include "core/FeatureMatch.h"

#include <cstddef>
#include <map>
#include <vector>

using PairMatches = std::map<size_t, FeatureMatch>;

// One row of the match table: element j holds the pair (row, j).
using MatchRow = std::vector<PairMatches>;
