#include "core/NumberFormat.h"

#include <algorithm>
#include <charconv>

std::string formatGeneralNumber(double value, int significantDigits) {
  // std::to_chars in general format with a precision is specified as printf's
  // "%.*g" in the "C" locale; only the exponent width differs from the form wanted.
  char buffer[64];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                    std::clamp(significantDigits, 1, 30));
  std::string text(buffer, result.ptr);
  const size_t e = text.find('e');
  if (e == std::string::npos || e + 2 > text.size()) return text;
  const size_t digitsStart = e + 2;  // after "e+" or "e-"
  const size_t digitCount = text.size() - digitsStart;
  if (digitCount < 3) text.insert(digitsStart, 3 - digitCount, '0');
  return text;
}

std::string formatFullNumber(double value) { return formatGeneralNumber(value, 15); }
