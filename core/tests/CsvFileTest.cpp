#include "core/CsvFile.h"

#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

class CsvFileTest : public ::testing::Test {
 protected:
  BPath write(const std::string& text) {
    const BPath path = BPath(dir_.path().toStdString()) / "table.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  QTemporaryDir dir_;
};

TEST(CsvSplit, SplitsQuotedAndBlankSeparatedFields) {
  struct Case { const char* line; char separator; bool keepEmpty; std::vector<std::string> fields; };
  const Case cases[] = {
      {"a,b,c", ',', true, {"a", "b", "c"}},
      {"a,,c,", ',', true, {"a", "", "c", ""}},
      {"a,,c,", ',', false, {"a", "c"}},
      {"", ',', true, {""}},
      {"\"x, y\",2", ',', true, {"x, y", "2"}},
      {" \"say \"\"hi\"\"\" , 3", ',', true, {"say \"hi\"", " 3"}},
      {"\"open,2", ',', true, {"\"open", "2"}},           // never closed: quotes kept, comma separates
      {"ab\"c\",d", ',', true, {"ab\"c\"", "d"}},          // a quote inside a field is text
      {"  1   2\t3  ", ' ', false, {"1", "2", "3"}},
      {"\"a b\"  c", ' ', false, {"a b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> fields;
    splitCsvLine(c.line, fields, c.separator, c.keepEmpty);
    EXPECT_EQ(fields, c.fields);
  }
}

TEST(CsvSplit, QuotedFieldsReadBackWhole) {
  for (const std::string text : {"plain", "with, comma", "with \"quote\"", " padded ", "", "a\"b"}) {
    SCOPED_TRACE(text);
    std::vector<std::string> fields;
    splitCsvLine(quoteCsvField(text) + "," + quoteCsvField("next"), fields, ',', true);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], text);
    EXPECT_EQ(fields[1], "next");
  }
  EXPECT_EQ(quoteCsvField("plain"), "plain");
}

TEST_F(CsvFileTest, ReadsHeaderTrimsAndHandlesShortAndLongRows) {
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
  EXPECT_EQ(xs, (std::vector<double>{1.5, 4, 70}));
  std::vector<double> ys;
  ASSERT_TRUE(table.getColumn("y", ys, -1.0));
  EXPECT_EQ(ys, (std::vector<double>{2, 5, 0}));  // "x" is no number
  EXPECT_FALSE(table.getColumn("missing", ys, 0.0));
  EXPECT_TRUE(ys.empty());
  EXPECT_FALSE(table.getColumn(3, ys, 0.0));
  EXPECT_FALSE(table.getColumn(-1, ys, 0.0));

  LogCapture quietLog;
  CsvFile quiet;
  ASSERT_TRUE(quiet.read(path, true, ',', true, 1));
  EXPECT_EQ(quiet.rowCount(), 1u);  // stops after the first stored row
  EXPECT_TRUE(quietLog.lines().isEmpty());
}

TEST_F(CsvFileTest, ColumnsByNumberWithoutHeaderAndTypedGetters) {
  const BPath path = write("1 true  a/b.jpg  7\n2   f   \"c d.jpg\" 8\n");
  CsvFile table(path, false, ' ');
  ASSERT_TRUE(table.loaded);
  EXPECT_TRUE(table.columnNames.empty());
  EXPECT_EQ(table.findColumn("1"), 0);
  EXPECT_EQ(table.findColumn("+3"), 2);
  EXPECT_EQ(table.findColumn(" 3"), -1);
  EXPECT_EQ(table.findColumn("3a"), -1);
  EXPECT_EQ(table.findColumn("0"), -1);
  std::vector<bool> flags;
  ASSERT_TRUE(table.getColumn("2", flags, false));
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
  std::vector<BPath> paths;
  ASSERT_TRUE(table.getColumn("3", paths, BPath()));
  EXPECT_EQ(paths, (std::vector<BPath>{"a/b.jpg", "c d.jpg"}));
  std::vector<int> ints;
  ASSERT_TRUE(table.getColumn(3, ints, 0));
  EXPECT_EQ(ints, (std::vector<int>{7, 8}));
}

TEST_F(CsvFileTest, EmptyAndMissingFiles) {
  CsvFile empty;
  EXPECT_TRUE(empty.read(write(""), true, ','));
  EXPECT_TRUE(empty.loaded);
  EXPECT_EQ(empty.rowCount(), 0u);
  CsvFile missing;
  EXPECT_FALSE(missing.read("/nonexistent/table.csv", true, ','));
  EXPECT_FALSE(missing.loaded);
  std::vector<std::string> texts;
  EXPECT_FALSE(missing.getColumn("1", texts, std::string()));
}

}  // namespace
