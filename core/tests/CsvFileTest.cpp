/*
 * Tests CSV line splitting and the CsvFile reader. splitCsvLine and splitCsvFields are checked
 * against fixed cases, against referenceSplit on random lines, and for linear work on unclosed
 * quotes; quoteCsvField is checked by splitting its output back. CsvFile tests write a file
 * through the fixture, read it with or without a header, then look up columns by name or number
 * through findColumn and the typed getColumn overloads. Huge or hostile files must stay within
 * kMaxColumns, and the warnings are checked through LogCapture.
 */
#include "core/CsvFile.h"

#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

namespace {

class CsvFileTest : public ::testing::Test {
 protected:
  // Every call writes the same table.csv, so a later write replaces the earlier file. Binary mode
  // keeps \r and \r\n exactly as given.
  BPath write(const std::string& text) {
    const BPath path = BPath(dir_.path().toStdString()) / "table.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  // QTemporaryDir removes the folder and its contents when the fixture is destroyed, so each test
  // starts with an empty folder.
  QTemporaryDir dir_;
};

TEST(CsvSplit, SplitsQuotedAndBlankSeparatedFields) {
  struct Case { const char* line; char separator; bool keepEmpty; std::vector<std::string> fields; };
  // With keepEmpty false, empty fields are dropped. With a blank separator, a run of blanks or
  // tabs counts as one separator. For the leading-blank case, the padding before the quote is
  // skipped and each doubled quote becomes one. The closing quote, followed by padding and then a
  // comma, ends the field. The unquoted " 3" keeps its blank.
  const Case cases[] = {
      {"a,b,c", ',', true, {"a", "b", "c"}},
      {"a,,c,", ',', true, {"a", "", "c", ""}},
      {"a,,c,", ',', false, {"a", "c"}},
      {"", ',', true, {""}},
      {"\"x, y\",2", ',', true, {"x, y", "2"}},
      {" \"say \"\"hi\"\"\" , 3", ',', true, {"say \"hi\"", " 3"}},
      {"\"open,2", ',', true, {"\"open", "2"}},           // never closed: quotes kept, comma separates
      {"ab\"c\",d", ',', true, {"ab\"c\"", "d"}},          // a quote inside a field is text
      {"\"x,\"\",", ',', true, {"\"x", "", ""}},         // an unclosed quote, then a closed empty field
      {"\"a\"\"\"b\",c", ',', true, {"a\"\"b", "c"}},       // a closing quote after a doubled one
      {"\"\"\"\",x", ',', true, {"\"", "x"}},                  // a field holding only a quote
      {"  1   2\t3  ", ' ', false, {"1", "2", "3"}},
      {"\"a b\"  c", ' ', false, {"a b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> fields;
    // The output vector is fresh for every case, so the comparison sees only this line's fields.
    splitCsvLine(c.line, fields, c.separator, c.keepEmpty);
    EXPECT_EQ(fields, c.fields);
  }
}

// The quote rule as first written: every field that opens with a quote
// searches the rest of the line for its closing quote.
std::vector<std::string> referenceSplit(const std::string& line, char separator, bool keepEmpty) {
  // With a space separator, a tab also separates. Padding means blanks that do not separate, so
  // with ' ' there is no padding and with ',' both space and tab are padding.
  auto isSeparator = [&](char c) { return c == separator || (separator == ' ' && c == '\t'); };
  auto isPadding = [&](char c) { return (c == ' ' || c == '\t') && !isSeparator(c); };
  const bool blankSeparated = separator == ' ' || separator == '\t';
  std::vector<std::string> fields;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    size_t start = i;
    // Padding is skipped only to find an opening quote. i stays at the field start, so an unquoted
    // field keeps its leading blanks.
    if (!blankSeparated) {
      while (start < n && isPadding(line[start])) ++start;
    } else {
      while (i < n && isSeparator(line[i])) ++i;
      // A blank-separated line that ends in separators gives no trailing empty field.
      if (i >= n) break;
      start = i;
    }
    std::string field;
    bool quoted = false;
    if (start < n && line[start] == '"') {
      std::string content;
      for (size_t j = start + 1; j < n;) {
        // Trace for "\"a\"\"\"b\",c": after a, the doubled quote adds one quote. The next quote is
        // followed by b, not a separator, so it stays text. The quote before the comma closes the
        // field, giving a""b.
        if (line[j] == '"' && j + 1 < n && line[j + 1] == '"') {
          content += '"';
          j += 2;
          continue;
        }
        if (line[j] == '"') {
          size_t k = j + 1;
          while (k < n && isPadding(line[k])) ++k;
          // A quote closes the field only when optional padding and then a separator or the line
          // end follow it.
          if (k >= n || isSeparator(line[k])) {
            quoted = true;
            field = content;
            i = k;
            break;
          }
        }
        content += line[j++];
      }
    }
    // If no closing quote was found, the field is taken raw from i, with its opening quote and
    // padding, up to the next separator. That is how "\"open,2" gives "\"open".
    if (!quoted) {
      size_t j = i;
      while (j < n && !isSeparator(line[j])) ++j;
      field = line.substr(i, j - i);
      i = j;
    }
    // A quoted empty field is kept even when keepEmpty is false.
    if (keepEmpty || !field.empty() || quoted) fields.push_back(field);
    if (i >= n) break;
    // A separator as the last character leaves one empty field after it. It is added only when
    // empties are kept and the separator is not blank.
    if (++i >= n) {
      if (keepEmpty && !blankSeparated) fields.emplace_back();
      break;
    }
  }
  return fields;
}

TEST(CsvSplit, KeepsTheQuoteRuleOnRandomLines) {
  // A fixed seed makes any failing line repeat on every run.
  std::mt19937 random(5);
  // The quote appears twice in the alphabet, so it is drawn twice as often. Tab and space are in
  // it so both separators meet padding.
  const std::string alphabet = "\"\",, \tab";
  for (int trial = 0; trial < 20000; ++trial) {
    // Lines are 0 to 13 characters long, so the empty line is among them.
    std::string line(random() % 14, ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    for (const char separator : {',', ' '}) {
      for (const bool keepEmpty : {true, false}) {
        SCOPED_TRACE("[" + line + "] '" + separator + "' " + std::to_string(keepEmpty));
        std::vector<std::string> fields;
        // splitCsvFields returns the full field count but stores at most 3. The count is compared
        // with the whole reference result, and the stored fields with its first min(3, count).
        const size_t count = splitCsvFields(line, fields, separator, keepEmpty, 3);
        const std::vector<std::string> expected = referenceSplit(line, separator, keepEmpty);
        ASSERT_EQ(count, expected.size());
        ASSERT_EQ(fields, std::vector<std::string>(expected.begin(), expected.begin() + std::min<size_t>(3, count)));
      }
    }
  }
}

TEST(CsvSplit, UnclosedQuotesAreScannedOnce) {
  // 240 KB of fields that open a quote and never close it: each field once
  // searched the rest of the line (minutes for this line).
  std::string line;
  for (int i = 0; i < 80000; ++i) line += "\"x,";
  std::vector<std::string> fields;
  size_t examined = 0;
  // The 80000 commas give 80001 fields, the last one empty after the final comma. examined reports
  // how many characters were looked at.
  EXPECT_EQ(splitCsvFields(line, fields, ',', true, CsvFile::kMaxColumns, &examined), 80001u);
  // At most three looks per character keeps the work linear in the line length.
  EXPECT_LE(examined, 3 * line.size());
  ASSERT_EQ(fields.size(), CsvFile::kMaxColumns);
  EXPECT_EQ(fields[0], "\"x");
  EXPECT_EQ(fields[8191], "\"x");
}

TEST(CsvSplit, QuotedFieldsReadBackWhole) {
  for (const std::string text : {"plain", "with, comma", "with \"quote\"", " padded ", "", "a\"b"}) {
    SCOPED_TRACE(text);
    std::vector<std::string> fields;
    // Each text, quoted and followed by a second field, must split back into exactly two fields
    // with its padding, commas and quotes intact.
    splitCsvLine(quoteCsvField(text) + "," + quoteCsvField("next"), fields, ',', true);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], text);
    EXPECT_EQ(fields[1], "next");
  }
  // Text that needs no quoting comes back unchanged.
  EXPECT_EQ(quoteCsvField("plain"), "plain");
}

TEST_F(CsvFileTest, ReadsHeaderTrimsAndHandlesShortAndLongRows) {
  // Trace: the header gives Name, X (padding around the quotes dropped) and y. " a " is stored
  // trimmed as a. "b,3" is skipped as short. "c,4,5,6" keeps its first three fields. The lone \r
  // ends the c line, so "d,7e1,x" is a row of its own. The empty line is dropped.
  const BPath path = write("Name, \"X\" ,y\r\n a ,1.5,2\r\nb,3\r\nc,4,5,6\rd,7e1,x\n\n");
  LogCapture log;
  CsvFile table;
  ASSERT_TRUE(table.read(path, true, ','));
  EXPECT_TRUE(table.loaded);
  EXPECT_EQ(table.columnNames, (std::vector<std::string>{"Name", "X", "y"}));
  EXPECT_EQ(table.rowCount(), 3u);  // b is short, the empty line too
  EXPECT_EQ(table.columns[0], (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_TRUE(log.containsPart("has too few columns in a row. 2 instead of 3. Skiping line"));
  EXPECT_TRUE(log.containsPart("has too many columns in a row. 4 instead of 3. Using first elements"));

  EXPECT_EQ(table.findColumn("x"), 1);     // case-insensitive
  EXPECT_EQ(table.findColumn("NAME"), 0);
  EXPECT_EQ(table.findColumn("z"), -1);
  std::vector<double> xs;
  ASSERT_TRUE(table.getColumn("X", xs, -1.0));
  // 7e1 is read as the number 70.
  EXPECT_EQ(xs, (std::vector<double>{1.5, 4, 70}));
  std::vector<double> ys;
  ASSERT_TRUE(table.getColumn("y", ys, -1.0));
  EXPECT_EQ(ys, (std::vector<double>{2, 5, 0}));  // "x" is no number
  EXPECT_FALSE(table.getColumn("missing", ys, 0.0));
  // A failed lookup leaves the output vector empty.
  EXPECT_TRUE(ys.empty());
  // The integer overload counts from 0, so 3 is past the last of three columns, and -1 is refused.
  EXPECT_FALSE(table.getColumn(3, ys, 0.0));
  EXPECT_FALSE(table.getColumn(-1, ys, 0.0));

  LogCapture quietLog;
  CsvFile quiet;
  // With the fourth argument true and a row limit of 1, reading ends after row a, before the short
  // row b, so the log stays empty.
  ASSERT_TRUE(quiet.read(path, true, ',', true, 1));
  EXPECT_EQ(quiet.rowCount(), 1u);  // stops after the first stored row
  EXPECT_TRUE(quietLog.lines().isEmpty());
}

TEST_F(CsvFileTest, ColumnsByNumberWithoutHeaderAndTypedGetters) {
  // Blank runs separate the fields, and the quotes keep "c d.jpg" as one field.
  const BPath path = write("1 true  a/b.jpg  7\n2   f   \"c d.jpg\" 8\n");
  CsvFile table(path, false, ' ');
  ASSERT_TRUE(table.loaded);
  EXPECT_TRUE(table.columnNames.empty());
  // Without a header, names are column numbers counted from 1. A plus sign is accepted; a leading
  // blank, trailing letters or 0 are refused.
  EXPECT_EQ(table.findColumn("1"), 0);
  EXPECT_EQ(table.findColumn("+3"), 2);
  EXPECT_EQ(table.findColumn(" 3"), -1);
  EXPECT_EQ(table.findColumn("3a"), -1);
  EXPECT_EQ(table.findColumn("0"), -1);
  std::vector<bool> flags;
  // "true" and "f" become true and false.
  ASSERT_TRUE(table.getColumn("2", flags, false));
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
  std::vector<BPath> paths;
  ASSERT_TRUE(table.getColumn("3", paths, BPath()));
  EXPECT_EQ(paths, (std::vector<BPath>{"a/b.jpg", "c d.jpg"}));
  std::vector<int> ints;
  // Unlike numeric names, the integer index counts from 0, so 3 is the fourth column, holding 7
  // and 8.
  ASSERT_TRUE(table.getColumn(3, ints, 0));
  EXPECT_EQ(ints, (std::vector<int>{7, 8}));
}

TEST_F(CsvFileTest, LargeHostileFilesReadInBoundedMemory) {
  struct Case {
    const char* name;
    std::string text;
    bool hasHeader;
    size_t columns;
    size_t rows;
    const char* warning;
  };
  std::string unclosed;
  for (int i = 0; i < 80000; ++i) unclosed += "\"x,";
  const Case cases[] = {
      // Each empty line once became a string of its own, then a row.
      {"20 MB of line ends", std::string(20 << 20, '\n'), false, 0, 0, nullptr},
      {"line ends of every kind", std::string(1 << 20, '\r') + std::string(1 << 20, '\n') + "a,b\r\n\n\r", true, 2, 0,
       nullptr},
      {"10 M separators", std::string(10000000, ',') + "\n1,2\n", false, CsvFile::kMaxColumns, 1,
       "has 10000001 columns. Using the first 8192"},
      {"10 M separators as the header", std::string(10000000, ',') + "\n1,2\n", true, CsvFile::kMaxColumns, 0,
       "has 10000001 columns. Using the first 8192"},
      {"240 KB of unclosed quotes", unclosed + "\n", true, CsvFile::kMaxColumns, 0,
       "has 80001 columns. Using the first 8192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    CsvFile table;
    ASSERT_TRUE(table.read(write(c.text), c.hasHeader, ',', false, -1));
    EXPECT_EQ(table.columns.size(), c.columns);
    EXPECT_EQ(table.rowCount(), c.rows);
    if (c.hasHeader) { EXPECT_EQ(table.columnNames.size(), c.columns); }
    if (c.warning) { EXPECT_TRUE(log.containsPart(c.warning)); }
  }
}

TEST_F(CsvFileTest, LinesOfWhiteSpaceHoldNoRows) {
  LogCapture log;
  CsvFile table;
  // Lines holding only blanks, before and after the header, are dropped without a too-few-columns
  // warning.
  ASSERT_TRUE(table.read(write("\n  \nx,y\n\n1,2\n \t \n3,4\n\n"), true, ','));
  EXPECT_EQ(table.columnNames, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(table.columns[0], (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(CsvFileTest, EmptyAndMissingFiles) {
  CsvFile empty;
  // An empty file still counts as read and loaded, with no rows.
  EXPECT_TRUE(empty.read(write(""), true, ','));
  EXPECT_TRUE(empty.loaded);
  EXPECT_EQ(empty.rowCount(), 0u);
  CsvFile missing;
  EXPECT_FALSE(missing.read("/nonexistent/table.csv", true, ','));
  EXPECT_FALSE(missing.loaded);
  std::vector<std::string> texts;
  // A table whose read failed answers no column lookup.
  EXPECT_FALSE(missing.getColumn("1", texts, std::string()));
}

}  // namespace
