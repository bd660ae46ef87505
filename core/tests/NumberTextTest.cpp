/*
 * Tests the number formatting and parsing helpers. formatGeneralNumber prints like printf's %g
 * with a given digit count, but with three exponent digits. formatFullNumber prints coordinates
 * and offsets without cutting them to six digits. The leading parsers read the longest number at
 * the start of the text after blanks and can report how much they took. The whole parsers accept
 * only text that is a number from its first character to its last.
 */
#include "core/NumberFormat.h"
#include "core/NumberParsing.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(FormatGeneralNumber, PrintsPercentGWithThreeDigitExponents) {
  struct Case { double value; int digits; const char* text; };
  // Exponents are padded to three digits, so 1e-5 prints as "1e-005". With 17 digits the binary
  // error shows, as 0.1 giving 0.10000000000000001.
  const Case cases[] = {
      {0.00001, 6, "1e-005"},
      {1.5e6, 6, "1.5e+006"},
      {double(0.65f), 6, "0.65"},
      {0.0001, 6, "0.0001"},
      {123456, 6, "123456"},
      {1234567, 6, "1.23457e+006"},
      {819.2, 6, "819.2"},
      {3.0, 6, "3"},
      {-0.25, 6, "-0.25"},
      {0.0, 6, "0"},
      {1e100, 6, "1e+100"},
      {2e-308, 6, "2e-308"},
      {300, 17, "300"},
      {0.1, 17, "0.10000000000000001"},
      {1e-7, 17, "9.9999999999999995e-008"},
      {std::numeric_limits<double>::infinity(), 6, "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatGeneralNumber(c.value, c.digits), c.text);
  }
}

TEST(FormatFullNumber, PrintsOffsetsAndCoordinatesInFull) {
  struct Case { double value; const char* text; };
  // Long coordinates keep their digits, as -45.8765432109876 does, yet 0.1 + 0.2 prints as 0.3:
  // the error in the last bits is not shown.
  const Case cases[] = {
      {576705.0, "576705"},
      {5188170.25, "5188170.25"},
      {5188172.123456, "5188172.123456"},
      {-45.8765432109876, "-45.8765432109876"},
      {0.1 + 0.2, "0.3"},
      {0.0, "0"},
      {1e-7, "1e-007"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatFullNumber(c.value), c.text);
  }
  const double offset[3] = {576705.5, 5188172.0, -12.25};
  EXPECT_EQ(formatFullCoordinates(offset), "576705.5, 5188172, -12.25");
  EXPECT_EQ(formatFullCoordinates(offset, " "), "576705.5 5188172 -12.25");
  // Each value goes on its own line, padded on the left to the widest text, here eight characters:
  // "576705.5", " 5188172", "  -12.25".
  EXPECT_EQ(formatFullColumn(offset), "576705.5\n 5188172\n  -12.25");
}

TEST(ParseLeadingNumber, TakesTheLongestNumberAtTheStart) {
  struct IntCase { const char* text; std::optional<int64_t> value; };
  const IntCase ints[] = {
      {"12", 12},        {"  12 m", 12},   {"\t-7x", -7},       {"+5", 5},
      {"0x1F", 31},      {"0X10", 16},     {"0x", 0},           {"0x010", 16},
      {"0", 0},          {"12.9", 12},     {"abc", std::nullopt},
      // Leading zeros are padding, never octal.
      {"010", 10},       {"08", 8},        {"010000", 10000},   {"-007", -7},       {"  0099 m", 99},
      {"", std::nullopt}, {"-", std::nullopt}, {"- 3", std::nullopt},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseLeadingInt64(c.text), c.value);
  }
  // parseLeadingInt applies the same rule at the limits of int.
  EXPECT_EQ(parseLeadingInt("2147483648"), std::nullopt);
  EXPECT_EQ(parseLeadingInt("-2147483648"), std::numeric_limits<int>::min());

  struct UnsignedCase { const char* text; std::optional<uint64_t> value; };
  const UnsignedCase counts[] = {
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"-0", 0},
      {"0x10", 16},
      {" 7 px", 7},
      {"010000", 10000},
  };
  for (const UnsignedCase& c : counts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseLeadingUInt64(c.text), c.value);
  }

  struct RealCase { const char* text; std::optional<double> value; };
  const RealCase reals[] = {
      {"2.5", 2.5},   {" 2.5e3m", 2500}, {"1e", 1},         {"1e+", 1},  {".5", 0.5}, {"5.", 5},
      {"-0.25", -0.25}, {"+3", 3},       {"010", 10},       {"1e-005", 1e-5},
      {".", std::nullopt}, {"e5", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const RealCase& c : reals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseLeadingDouble(c.text), c.value);
  }
}

// What a leading number took, blanks before it included, so that a reader
// sees the text left after it.
TEST(ParseLeadingNumber, CountsTheCharactersTheNumberTook) {
  struct Case { const char* text; size_t intTaken; size_t realTaken; };
  const Case cases[] = {
      {"1e4", 1, 3},   {"8000abc", 4, 4}, {"4.5", 1, 3},    {"  0x1Fz", 6, 3},
      {" 12 ", 3, 3},  {"0x", 1, 1},      {"-7.25e1m", 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t taken = 99;
    ASSERT_TRUE(parseLeadingInt64(c.text, &taken));
    EXPECT_EQ(taken, c.intTaken);
    taken = 99;
    ASSERT_TRUE(parseLeadingInt(c.text, &taken));
    EXPECT_EQ(taken, c.intTaken);
    taken = 99;
    ASSERT_TRUE(parseLeadingDouble(c.text, &taken));
    EXPECT_EQ(taken, c.realTaken);
  }
  size_t taken = 99;
  ASSERT_TRUE(parseLeadingUInt64(" 7 px", &taken));
  EXPECT_EQ(taken, 2u);
}

TEST(ParseWholeNumber, WantsTheWholeText) {
  EXPECT_EQ(parseWholeInt("42"), 42);
  EXPECT_EQ(parseWholeInt("-42"), -42);
  EXPECT_EQ(parseWholeInt("+42"), 42);
  for (const char* bad : {"3.5", "7x", " 7", "7 ", "", "-", "+", "+-5", "--5", "0x10", "2147483648"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseWholeInt(bad), std::nullopt);
  }
  EXPECT_EQ(parseWholeDouble("1e-005"), 1e-5);
  EXPECT_EQ(parseWholeDouble("-3"), -3.0);
  EXPECT_EQ(parseWholeFloat("0.65"), 0.65f);
  for (const char* bad : {" 1", "1 ", "1x", "", "nan", "inf", "1,5", "+-1", "0x1p3", "1e999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseWholeDouble(bad), std::nullopt);
    EXPECT_EQ(parseWholeFloat(bad), std::nullopt);
  }
}

}  // namespace
