/*
 * Checks that leadingDouble and leadingInteger read a number at the start of a C string, skipping
 * blanks first, and report through an optional pointer how many characters they took, or zero when
 * no number is read. The double reader follows strtod but ignores the locale. The integer reader
 * stops at a fraction and saturates at the long long limits.
 */
#include "core/LeadingNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

TEST(LeadingNumber, ReadsDoublesAsStrtodDoes) {
  struct Case { const char* text; double value; size_t consumed; };
  const Case cases[] = {
      {"174.5", 174.5, 5},  {"  -41.25xyz", -41.25, 8}, {"+3", 3, 2},     {"1e1", 10, 3},
      {"3m", 3, 1},         {"x", 0, 0},                {"", 0, 0},       {"-", 0, 0},
      {"--1", 0, 0},        {".5", 0.5, 2},             {"1e-400", 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to 99 so that a reader which never writes the count fails the check.
    size_t consumed = 99;
    EXPECT_EQ(leadingDouble(c.text, &consumed), c.value);
    EXPECT_EQ(consumed, c.consumed);
  }
  // 1e400 overflows to infinity, while 1e-400 above underflows to zero and still counts all six
  // characters as taken.
  EXPECT_TRUE(std::isinf(leadingDouble("1e400")));
}

TEST(LeadingNumber, IgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(leadingDouble("1.5"), 1.5);
  if (old) std::setlocale(LC_NUMERIC, "C");
}

TEST(LeadingNumber, ReadsIntegersAndSaturates) {
  struct Case { const char* text; long long value; size_t consumed; };
  const Case cases[] = {
      {"42", 42, 2},
      {" -7.9", -7, 3},
      {"+0", 0, 2},
      {"abc", 0, 0},
      {"99999999999999999999", std::numeric_limits<long long>::max(), 20},
      {"-9223372036854775808", std::numeric_limits<long long>::min(), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t consumed = 99;
    EXPECT_EQ(leadingInteger(c.text, &consumed), c.value);
    EXPECT_EQ(consumed, c.consumed);
  }
}

}  // namespace
