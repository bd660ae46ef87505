#pragma once
// Comparison of keys and option words ignoring the case of ASCII letters (the
// project file's keys and words are ASCII; other bytes must match exactly).

#include <string_view>

bool equalsIgnoringCase(std::string_view a, std::string_view b);
