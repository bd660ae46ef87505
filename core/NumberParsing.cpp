#include "core/NumberParsing.h"

#include "core/LeadingNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view skipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return text.substr(i);
}

// The integer at the start of `text` (no blanks): sign, then hexadecimal
// digits after "0x", else decimal digits. A leading "0" does not make the
// number octal, as it does for the C library: in a value typed by hand it is
// padding ("010000" is ten thousand, not 4096).
struct IntegerText {
  bool negative = false;
  int base = 10;
  std::string_view digits;  // empty: no integer
};

IntegerText scanInteger(std::string_view text) {
  IntegerText scanned;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) scanned.negative = text[i++] == '-';
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      isHexDigit(text[i + 2])) {
    scanned.base = 16;
    i += 2;
  }
  const auto isBaseDigit = [&](char c) { return scanned.base == 16 ? isHexDigit(c) : isDigit(c); };
  const size_t digitsStart = i;
  while (i < text.size() && isBaseDigit(text[i])) ++i;
  scanned.digits = text.substr(digitsStart, i - digitsStart);
  return scanned;
}

// The characters of `text` up to the end of the integer scanned in it.
size_t endOf(std::string_view text, const IntegerText& scanned) {
  return size_t(scanned.digits.data() + scanned.digits.size() - text.data());
}

std::optional<uint64_t> magnitudeOf(const IntegerText& scanned) {
  if (scanned.digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const char* end = scanned.digits.data() + scanned.digits.size();
  const std::from_chars_result result = std::from_chars(scanned.digits.data(), end, magnitude, scanned.base);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return magnitude;
}

// The decimal number at the start of `text` and the characters it used; the
// C library's reading, refused when there is none or it is not finite.
std::optional<double> finiteLeadingDouble(std::string_view text, size_t& consumed) {
  const double value = leadingDouble(text, &consumed);
  if (consumed == 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> parseLeadingInt64(std::string_view text, size_t* consumed) {
  const IntegerText scanned = scanInteger(skipBlanks(text));
  const std::optional<uint64_t> magnitude = magnitudeOf(scanned);
  if (!magnitude) return std::nullopt;
  if (consumed) *consumed = endOf(text, scanned);
  const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (scanned.negative ? 1 : 0);
  if (*magnitude > limit) return std::nullopt;
  if (!scanned.negative) return int64_t(*magnitude);
  return *magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(*magnitude);
}

std::optional<int> parseLeadingInt(std::string_view text, size_t* consumed) {
  const std::optional<int64_t> value = parseLeadingInt64(text, consumed);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
    return std::nullopt;
  return int(*value);
}

std::optional<uint64_t> parseLeadingUInt64(std::string_view text, size_t* consumed) {
  const IntegerText scanned = scanInteger(skipBlanks(text));
  const std::optional<uint64_t> magnitude = magnitudeOf(scanned);
  // A negative count is refused rather than wrapped round to a huge one.
  if (!magnitude || (scanned.negative && *magnitude != 0)) return std::nullopt;
  if (consumed) *consumed = endOf(text, scanned);
  return magnitude;
}

std::optional<double> parseLeadingDouble(std::string_view text, size_t* consumed) {
  size_t used = 0;
  const std::optional<double> value = finiteLeadingDouble(text, used);
  if (value && consumed) *consumed = used;
  return value;
}

std::optional<int> parseWholeInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;  // one sign only
  }
  int value = 0;
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseWholeDouble(std::string_view text) {
  if (text.empty() || isBlank(text.front())) return std::nullopt;
  size_t consumed = 0;
  const std::optional<double> value = finiteLeadingDouble(text, consumed);
  if (consumed != text.size()) return std::nullopt;
  return value;
}

std::optional<float> parseWholeFloat(std::string_view text) {
  const std::optional<double> value = parseWholeDouble(text);
  if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max())) return std::nullopt;
  return float(*value);
}
