/*
 * Tests text and path conversions and number formatting. It covers QString, std::string and BPath
 * round trips in UTF-8, extension extraction, flat names and quoting, and literal path comparison.
 * It also covers fixed-decimal and general number output and zero padding, and checks that none of
 * these follow a comma-decimal process locale. The last test pins the shared sentinel constants.
 */
#include "core/StringConversions.h"

#include "core/Constants.h"
#include "core/FeatureMatch.h"
#include "core/LeadingNumber.h"
#include "core/NumberFormat.h"
#include "core/NumberParsing.h"
#include "core/testing/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <limits>

namespace {

TEST(StringConversions, TextFormsRoundTrip) {
  // The texts include non-ASCII letters and a backslash, so each conversion must keep UTF-8 bytes
  // and separators unchanged.
  const char* texts[] = {"", "plain", "Zürich/Ørsted ÿ", "a b\\c"};
  for (const char* utf8 : texts) {
    SCOPED_TRACE(utf8);
    const QString q = QString::fromUtf8(utf8);
    EXPECT_EQ(qStringToStdString(q), utf8);
    EXPECT_EQ(qStringToUtf8String(q), utf8);
    const BPath path = qStringToPath(q);
    EXPECT_EQ(pathToString(path), utf8);
    EXPECT_EQ(pathToQString(path), q);
    EXPECT_EQ(pathToUtf8String(path), utf8);
  }
}

TEST(StringConversions, ExtensionString) {
  struct Case { const char* path; const char* extension; };
  // Only a dot within the last name counts. A dot in a directory name, '.' and '..' give no
  // extension. A name with a leading dot is all extension, and a trailing dot gives '.'.
  const Case cases[] = {
      {"photo.JPG", ".JPG"},       {"dir/archive.tar.gz", ".gz"},
      {"dir.d/noext", ""},         {"noext", ""},
      {".", ""},                   {"..", ""},
      {"a/..", ""},                {".bashrc", ".bashrc"},
      {"name.", "."},              {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extensionString(c.path), c.extension);
  }
}

TEST(StringConversions, FlatNamesAndQuoting) {
  // Every forward or back slash becomes an underscore. A leading slash gives a leading underscore,
  // and the drive colon stays.
  EXPECT_EQ(pathToFlatName("folder/sub/photo.jpg"), "folder_sub_photo.jpg");
  EXPECT_EQ(pathToFlatName("C:\\data\\x.tif"), "C:_data_x.tif");
  EXPECT_EQ(pathToFlatName("/abs/x"), "_abs_x");

  struct Case { const char* text; const char* quoted; };
  const Case cases[] = {
      {"", "\"\""}, {"nospace", "\"nospace\""}, {"with space", "\"with space\""},
      {"in\"side", "\"in\"side\""},  // inner quotes are not escaped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quotedString(c.text), c.quoted);
    // quotedPathString quotes exactly as quotedString does for these inputs.
    EXPECT_EQ(quotedPathString(c.text), c.quoted);
  }
}

TEST(StringConversions, IsSamePath) {
  struct Case { const char* a; const char* b; bool same; };
  const Case cases[] = {
      {"a/b/c.jpg", "a/b/c.jpg", true},
      {"a/b/c.jpg", "a\\b\\c.jpg", true},       // slash matches backslash
      {"/x/y", "\\x\\y", true},
      {"a/b", "a/b/", false},                   // trailing separator
      {"a/b/", "a/b", false},
      {"A/b", "a/b", false},                    // case-sensitive
      {"c:/x", "C:/x", false},
      {"a/./b", "a/b", false},                  // no normalisation
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(isSamePath(c.a, c.b), c.same);
  }
}

TEST(StringConversions, Numbers) {
  struct DoubleCase { double value; int decimals; const char* text; };
  const DoubleCase doubles[] = {
      {1e20, 2, "100000000000000000000.00"},
      {3.14159, 2, "3.14"},
      {2.5, 0, "2"},  // round-half-even of printf
      {-0.125, 3, "-0.125"},
      {7, 1, "7.0"},
  };
  for (const DoubleCase& c : doubles) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(doubleToString(c.value, c.decimals), c.text);
  }
  // 1e308 has 309 integer digits, so the text is 309 + 2 = 311 characters long and must not be cut
  // short.
  EXPECT_EQ(doubleToString(1e308, 1).size(), 311u);  // 309 digits, ".0"
  EXPECT_EQ(doubleToString(0.5, -1), "0.500000");      // no precision: six decimals, as printf
  EXPECT_EQ(doubleToString(174.5, 18), "174.500000000000000000");
  // With 20 decimals, the digits past 0.1 show the nearest double to 0.1 rather than rounding back
  // to the decimal literal.
  EXPECT_EQ(doubleToString(0.1, 20), "0.10000000000000000555");  // the exact binary value

  EXPECT_EQ(toString("text"), "text");
  // toString keeps six significant digits, so 1.23456789 becomes 1.23457, and 1e20 switches to
  // exponent form.
  EXPECT_EQ(toString(1.23456789), "1.23457");
  EXPECT_EQ(toString(1e20), "1e+20");
  EXPECT_EQ(toString(0.5), "0.5");
  EXPECT_EQ(toString(-42), "-42");

  struct PadCase { int value; int width; const char* text; };
  const PadCase pads[] = {
      {-5, 4, "-005"}, {7, 4, "0007"}, {12345, 3, "12345"}, {5, 0, "5"}, {5, 1, "5"},
      {-5, 1, "-5"},   {-5, 0, "-5"},  {0, 3, "000"},       {-12, 3, "-12"},
      {std::numeric_limits<int>::min(), 12, "-02147483648"},
  };
  for (const PadCase& c : pads) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zeroPaddedString(c.value, c.width), c.text);
  }

  EXPECT_EQ(vectorToString(std::array<double, 3>{1, 2.5, -3}, 1), "(1.0, 2.5, -3.0)");
  // 0.125 to two decimals gives 0.12, rounding half to even as printf does.
  EXPECT_EQ(vectorToString(std::array<float, 3>{0.125f, 0, 10}, 2), "(0.12, 0.00, 10.00)");
}

// QCoreApplication sets the user's locale; a comma-decimal one changes no
// number that goes into a file, a name or a log line.
TEST(StringConversions, NumbersIgnoreTheProcessLocale) {
  // Installs a comma-decimal locale for this test's scope. When the system offers none, the test
  // is skipped with the reason.
  ScopedCommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << comma.whyNot();
  EXPECT_EQ(doubleToString(1.5, 2), "1.50");
  EXPECT_EQ(doubleToString(-41.5, 12), "-41.500000000000");
  EXPECT_EQ(vectorToString(std::array<double, 3>{1, 2.5, -3}, 1), "(1.0, 2.5, -3.0)");
  EXPECT_EQ(toString(0.5), "0.5");
  // formatGeneralNumber writes a point, not a comma, and an exponent with a sign and three digits.
  EXPECT_EQ(formatGeneralNumber(1.5e6), "1.5e+006");
  EXPECT_EQ(leadingDouble("1.5"), 1.5);
  EXPECT_EQ(parseWholeDouble("2.25"), 2.25);
  EXPECT_EQ(parseLeadingDouble("0.75 m"), 0.75);
}

TEST(SharedConstants, Values) {
  // invalidIndex is the largest size_t, and noHeight is the lowest finite float.
  EXPECT_EQ(invalidIndex, ~size_t(0));
  EXPECT_EQ(noHeight, -3.4028235e38f);
  EXPECT_EQ(noHeight, std::numeric_limits<float>::lowest());
  EXPECT_EQ(noFeatureMatch.distance, 1.0f);
  EXPECT_EQ(noFeatureMatch.matched, invalidIndex);
  // A default FeatureMatch equals noFeatureMatch: distance 1 and matched set to invalidIndex.
  EXPECT_EQ(FeatureMatch{}, noFeatureMatch);
  EXPECT_NE((FeatureMatch{0.5f, 3}), noFeatureMatch);
}

}  // namespace
