#pragma once
// Tie points take part in the structure-from-motion step's adjustments (the
// initial pair, each camera added, the final refinement) from this many
// views up.

#include <cstddef>

constexpr std::size_t minViewsPerTiePoint = 2;
