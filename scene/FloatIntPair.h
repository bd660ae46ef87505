#pragma once
// A single-precision value with a 32-bit index. The ground-reference match
// of a scene produces them as (height difference in the scene's units,
// index of the tie point that carries it); the bundle refinement and the
// point-cloud layer read them.

#include <utility>

using floatIntPair = std::pair<float, int>;
