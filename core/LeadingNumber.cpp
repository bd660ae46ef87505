#include "core/LeadingNumber.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace {
// Skips white space and one sign; returns the index of the first digit
// candidate and whether the number is negative.
size_t skipToDigits(std::string_view text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}
}  // namespace

double leadingDouble(std::string_view text, size_t* consumed) {
  bool negative = false;
  const size_t start = skipToDigits(text, negative);
  double value = 0;
  const char* begin = text.data() + start;
  const char* end = text.data() + text.size();
  // from_chars takes no sign of its own after we took one ("--1" is no number).
  if (begin < end && (*begin == '-' || *begin == '+')) {
    if (consumed) *consumed = 0;
    return 0;
  }
  const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument || r.ptr == begin) {
    if (consumed) *consumed = 0;
    return 0;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // strtod gives +-HUGE_VAL on overflow and a value near 0 on underflow.
    // from_chars leaves `value` untouched then; tell the two apart by the exponent.
    const std::string_view digits(begin, static_cast<size_t>(r.ptr - begin));
    const size_t e = digits.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (consumed) *consumed = static_cast<size_t>(r.ptr - text.data());
  return negative ? -value : value;
}

long long leadingInteger(std::string_view text, size_t* consumed) {
  bool negative = false;
  const size_t start = skipToDigits(text, negative);
  size_t i = start;
  unsigned long long magnitude = 0;
  bool overflow = false;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL
               : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
    ++i;
  }
  if (i == start) {
    if (consumed) *consumed = 0;
    return 0;
  }
  if (consumed) *consumed = i;
  if (overflow) return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  if (negative) return magnitude == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}
