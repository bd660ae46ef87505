/*
 * Tests for the log converter, which reads a log of blank-separated columns and writes a CSV of
 * clat, clon and elev. row() builds the input rows. The tests check that only the last row of each
 * run of nonzero trigger flags is written, and that short rows, missing input and an unwritable
 * output are refused with an ERROR logged.
 */
#include "georef/MicroPilotLog.h"

#include "core/FileUtils.h"
#include "core/StringConversions.h"
#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <cerrno>
#include <fstream>

namespace {

// A log row of `columns` blank-separated values: column 19 holds `flag`,
// columns 24, 25, 26 hold lon, lat, height made from the row number.
std::string row(int number, int flag, int columns = 27) {
  std::string text;
  for (int c = 0; c < columns; ++c) {
    // Separators alternate between one and two blanks, so the parser must accept runs of blanks.
    if (c > 0) text += c % 2 ? "  " : " ";
    if (c == 19) text += std::to_string(flag);
    else if (c == 24) text += doubleToString(174.5 + number * 0.001, 6);
    else if (c == 25) text += doubleToString(-41.25 - number * 0.001, 6);
    else if (c == 26) text += std::to_string(100 + number);
    else text += std::to_string(c);
  }
  return text + "\r\n";
}

class MicroPilotLog : public ::testing::Test {
 protected:
  BPath path(const std::string& name) const { return BPath(dir_.path().toStdString()) / name; }
  QTemporaryDir dir_;
};

TEST_F(MicroPilotLog, WritesTheLastRowOfEachTriggerRun) {
  // The trigger runs are rows 3 to 5 and rows 8 and 9. Their last rows, 5 and 9, give latitude
  // -41.25 - 0.005 = -41.255, longitude 174.505 and height 105, then -41.259, 174.509 and 109.
  const int flags[] = {0, 0, 1, 1, 1, 0, 0, 1, 1};
  std::ofstream input(path("flight.log"), std::ios::binary);
  for (int i = 0; i < 9; ++i) input << row(i + 1, flags[i]);
  input.close();
  ASSERT_TRUE(convertMicroPilotLog(path("flight.log"), path("positions.csv")));
  ByteBuffer bytes;
  ASSERT_TRUE(readFileBytes(path("positions.csv").string(), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "clat, clon, elev\n"
            "-41.255, 174.505, 105\n"
            "-41.259, 174.509, 109\n");
}

TEST_F(MicroPilotLog, RefusesShortOrMissingInput) {
  {
    std::ofstream input(path("short.log"), std::ios::binary);
    // The 26-column rows are one column short of the 27 needed.
    input << row(1, 1, 26) << row(2, 0, 26);
  }
  LogCapture log;
  EXPECT_FALSE(convertMicroPilotLog(path("short.log"), path("out.csv")));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Too few columns. At least 27 expected. \"" +
                                                  path("short.log").string() + "\"")));
  // A refused conversion creates no output file.
  EXPECT_FALSE(std::filesystem::exists(path("out.csv")));
  EXPECT_FALSE(convertMicroPilotLog(path("none.log"), path("out.csv")));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Error opening csv file: \"" +
                                                  path("none.log").string() + "\"")));
  {
    std::ofstream input(path("ok.log"), std::ios::binary);
    input << row(1, 1);
  }
  // The output folder does not exist, so opening fails, and the log gives the ENOENT message.
  EXPECT_FALSE(convertMicroPilotLog(path("ok.log"), path("no-folder") / "out.csv"));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Error opening file for writing: \"" +
                                                  (path("no-folder") / "out.csv").string() +
                                                  "\": " + std::strerror(ENOENT))));
}

}  // namespace
