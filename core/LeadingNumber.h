#pragma once
// Numbers read from the start of a text the way the C library's strtod and
// strtol read them (leading white space skipped, an optional sign, reading
// stops at the first character that cannot continue the number, no number
// gives 0), but always with '.' as the decimal point, whatever the process
// locale (Qt sets the user's locale at start-up).

#include <string_view>

// The leading decimal number; 0 when the text does not begin with one.
// `consumed`, when given, receives the characters used (0: no number).
double leadingDouble(std::string_view text, size_t* consumed = nullptr);
// The leading decimal integer; 0 when the text does not begin with one.
// Saturates at the limits of long long.
long long leadingInteger(std::string_view text, size_t* consumed = nullptr);
