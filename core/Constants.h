#pragma once
// Sentinel values shared by several subsystems.

#include <cstddef>
#include <limits>

// A missing index, e.g. the partner feature of a feature without a match.
constexpr size_t invalidIndex = std::numeric_limits<size_t>::max();

// An empty height-map cell (minus the largest float); readers skip such cells.
constexpr float noHeight = -std::numeric_limits<float>::max();
