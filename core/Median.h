#pragma once
#include <vector>

// The median of `values` (unchanged): the middle value of an odd count, the
// mean of the two middle values of an even count, 0.0 for none.
double median(const std::vector<double>& values);
