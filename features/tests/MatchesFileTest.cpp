/*
 * Checks how FeatureMatcher saves and loads one row of pair matches, where each pair maps a key to
 * a distance and a value, in both a binary form and a text form. Each test writes into the
 * fixture's temporary folder, then compares exact bytes, reloaded rows and log lines. A refused
 * file must leave the given row untouched, and a missing file must fail without an ERROR. When a
 * photo count is given, the pair count must equal it. The last test drives the text form through a
 * matcher's table of rows.
 */
#include "features/FeatureMatcher.h"

#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "features/tests/MatchTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

class MatchesFile : public ::testing::Test {
 protected:
  // Each name resolves inside dir_, a folder that QTemporaryDir creates for each test and removes
  // together with the fixture.
  BPath path(const char* name) const { return BPath(dir_.path().toStdString()) / name; }
  QTemporaryDir dir_;
};

// The row of two pairs, the second holding 3 -> {0.5, 7}.
MatchRow exampleRow() { return {{}, {{3, {0.5f, 7}}}}; }

// The four bytes come in the host's byte order, so on a little-endian host the expected files
// below spell out the least significant byte first.
std::string le32(uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(&bytes[0], &value, 4);
  return bytes;
}

TEST_F(MatchesFile, BinaryExampleIsTheDocumentedTwentyNineBytes) {
  LogCapture log;
  ASSERT_TRUE(FeatureMatcher::saveMatches(path("m.MivuMatches"), exampleRow()));
  // 29 bytes: 5 for the tag and version byte 2, then six 4-byte words. They are the pair count 2,
  // the entry counts 0 and 1, key 3, the distance 0.5 as float bytes, and value 7.
  const std::string expected = std::string("MMAT\x02", 5) + le32(2) + le32(0) + le32(1) + le32(3) +
                               std::string("\x00\x00\x00\x3f", 4) + le32(7);
  EXPECT_EQ(readFileText(path("m.MivuMatches")), expected);
  EXPECT_TRUE(log.contains("INFO - Saving matches to " + QString::fromStdString(quotedPathForLog(path("m.MivuMatches")))));

  // The row starts with eight pairs and a stale entry, so equality after loading shows that the
  // load replaces the whole row, size included.
  MatchRow row(8);
  row[0] = {{1, {0.1f, 1}}};
  ASSERT_TRUE(FeatureMatcher::loadMatches(path("m.MivuMatches"), row));
  EXPECT_EQ(row, exampleRow());
  EXPECT_TRUE(log.contains("INFO - Loading matches from " + QString::fromStdString(quotedPathForLog(path("m.MivuMatches")))));
}

TEST_F(MatchesFile, EmptyPairsInBothForms) {
  const MatchRow empty(3);
  ASSERT_TRUE(FeatureMatcher::saveMatches(path("e.MivuMatches"), empty));
  // With no entries, each pair writes only its count 0, giving 5 + 4 * 4 = 21 bytes; the text form
  // writes the same counts, one per CRLF line.
  EXPECT_EQ(readFileText(path("e.MivuMatches")), std::string("MMAT\x02", 5) + le32(3) + le32(0) + le32(0) + le32(0));
  ASSERT_TRUE(FeatureMatcher::saveMatchesText(path("e.txt"), empty));
  EXPECT_EQ(readFileText(path("e.txt")), "3\r\n0\r\n0\r\n0\r\n");
}

TEST_F(MatchesFile, TextExampleWithEitherLineEnd) {
  ASSERT_TRUE(FeatureMatcher::saveMatchesText(path("m.txt"), exampleRow()));
  EXPECT_EQ(readFileText(path("m.txt")), "2\r\n0\r\n1\r\n3 7\r\n");
  // Text carries no distances: every distance reads as 1.0.
  const MatchRow expected = {{}, {{3, {1.0f, 7}}}};
  // Loading accepts CRLF, LF or plain spaces, so only whitespace is needed between the numbers.
  for (const char* text : {"2\r\n0\r\n1\r\n3 7\r\n", "2\n0\n1\n3 7\n", "2 0 1 3 7"}) {
    SCOPED_TRACE(text);
    writeBytes(path("in.txt").string(), text);
    MatchRow row;
    ASSERT_TRUE(FeatureMatcher::loadMatchesText(path("in.txt"), row));
    EXPECT_EQ(row, expected);
  }
}

TEST_F(MatchesFile, OlderVersionsHaveNoDistances) {
  // Versions 0 and 1 store each entry as a key and a value with no distance bytes: here pair 1
  // holds 3 -> 7 and 5 -> 1, and both read back with distance 1.0.
  for (char version : {'\x00', '\x01'}) {
    writeBytes(path("v.MivuMatches").string(), std::string("MMAT", 4) + version + le32(2) + le32(0) + le32(2) +
                                                   le32(3) + le32(7) + le32(5) + le32(1));
    MatchRow row;
    ASSERT_TRUE(FeatureMatcher::loadMatches(path("v.MivuMatches"), row));
    const MatchRow expected = {{}, {{3, {1.0f, 7}}, {5, {1.0f, 1}}}};
    EXPECT_EQ(row, expected);
  }
}

TEST_F(MatchesFile, RepeatedKeyKeepsFirstEntryAndFewerPairsShrinkTheRow) {
  // Pair 1 lists key 4 twice. The first entry, with value 1, is kept, and the five declared pairs
  // replace the row of eight.
  writeBytes(path("r.txt").string(), "5\n0\n2\n4 1\n4 2\n0\n0\n0\n");
  MatchRow row(8);
  ASSERT_TRUE(FeatureMatcher::loadMatchesText(path("r.txt"), row));
  ASSERT_EQ(row.size(), 5u);
  EXPECT_EQ(row[1], (PairMatches{{4, {1.0f, 1}}}));
}

TEST_F(MatchesFile, BadFilesAreRefusedAndLeaveTheRowAsItWas) {
  // A valid version-2 file holding one pair with one entry, key 3 and value 7; each case below
  // alters or replaces it.
  const std::string good = std::string("MMAT\x02", 5) + le32(1) + le32(1) + le32(3) + le32(0) + le32(7);
  struct Case {
    const char* name;
    std::string bytes;
    bool logsRefusal;
  };
  const Case cases[] = {
      {"newer version", std::string("MMAT\x03", 5) + good.substr(5), true},
      {"other tag", std::string("FEAT\x02", 5) + good.substr(5), true},
      {"truncated entry", good.substr(0, good.size() - 2), true},
      {"pair count beyond the file", std::string("MMAT\x02", 5) + le32(1000000), true},
      {"entry count beyond the file", std::string("MMAT\x02", 5) + le32(1) + le32(0x40000000), true},
      {"empty file", "", true},
  };
  // Every case starts from exampleRow and must find it unchanged, so a load that fails partway
  // must not have written into the row; every case here must also log the refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path("bad.MivuMatches").string(), c.bytes);
    MatchRow row = exampleRow();
    LogCapture log;
    EXPECT_FALSE(FeatureMatcher::loadMatches(path("bad.MivuMatches"), row));
    EXPECT_EQ(row, exampleRow());
    EXPECT_EQ(log.contains("ERROR - Can not load matches from " +
                           QString::fromStdString(quotedPathForLog(path("bad.MivuMatches")))),
              c.logsRefusal);
  }
  // The text cases are an entry cut short, a value that is not a number, an empty file, a pair
  // count far beyond the content, and a pair that declares two entries but lists one.
  const char* badTexts[] = {"2\n0\n1\n3", "2\n0\n1\n3 x\n", "", "99999999\n0\n", "1\n2\n1 2\n"};
  for (const char* text : badTexts) {
    SCOPED_TRACE(text);
    writeBytes(path("bad.txt").string(), text);
    MatchRow row = exampleRow();
    EXPECT_FALSE(FeatureMatcher::loadMatchesText(path("bad.txt"), row));
    EXPECT_EQ(row, exampleRow());
  }
}

TEST_F(MatchesFile, PairCountOtherThanThePhotoCountIsRefused) {
  ASSERT_TRUE(FeatureMatcher::saveMatches(path("row.MivuMatches"), exampleRow()));
  ASSERT_TRUE(FeatureMatcher::saveMatchesText(path("row.txt"), exampleRow()));
  // Both files hold two pairs, so 1, 3 and even 0 photos are refused by both loaders, each with an
  // ERROR naming its file.
  for (const size_t photos : {size_t(1), size_t(3), size_t(0)}) {
    SCOPED_TRACE(photos);
    MatchRow row = {{}};
    LogCapture log;
    EXPECT_FALSE(FeatureMatcher::loadMatches(path("row.MivuMatches"), row, photos));
    EXPECT_FALSE(FeatureMatcher::loadMatchesText(path("row.txt"), row, photos));
    EXPECT_EQ(row, MatchRow{{}});
    EXPECT_TRUE(log.contains("ERROR - Can not load matches from " +
                             QString::fromStdString(quotedPathForLog(path("row.MivuMatches")))));
    EXPECT_TRUE(log.contains("ERROR - Can not load matches from " +
                             QString::fromStdString(quotedPathForLog(path("row.txt")))));
  }
  MatchRow row;
  EXPECT_TRUE(FeatureMatcher::loadMatches(path("row.MivuMatches"), row, 2));
  EXPECT_EQ(row, exampleRow());
  row.clear();
  // The text reload carries distance 1.0 instead of 0.5, so only its size is compared with
  // exampleRow.
  EXPECT_TRUE(FeatureMatcher::loadMatchesText(path("row.txt"), row, 2));
  EXPECT_EQ(row.size(), 2u);
}

TEST_F(MatchesFile, MissingFilesAndFoldersGiveFalse) {
  MatchRow row = exampleRow();
  LogCapture log;
  // A missing file gives false with no ERROR, unlike a file that exists but is refused.
  EXPECT_FALSE(FeatureMatcher::loadMatches(path("absent.MivuMatches"), row));
  EXPECT_FALSE(FeatureMatcher::loadMatchesText(path("absent.txt"), row));
  EXPECT_FALSE(log.containsPart("ERROR"));
  // Saving creates no folders, so a missing parent folder gives false.
  EXPECT_FALSE(FeatureMatcher::saveMatches(path("no/such/folder.MivuMatches"), row));
  EXPECT_FALSE(FeatureMatcher::saveMatchesText(path("no/such/folder.txt"), row));
}

TEST_F(MatchesFile, TableRowsThroughTheMatcher) {
  // The smallest usable matcher: computeMatches does nothing and the rows are filled by hand.
  struct Plain : FeatureMatcher {
    void computeMatches(std::vector<std::shared_ptr<std::vector<ImageFeature>>>) override {}
  } matcher;
  matcher.setNumImages(2);
  // Distance 1.0 is what the text form reads back, so row 1 can equal row 0 after the text round
  // trip.
  matcher.getPairMatches(0, 1) = {{3, {1.0f, 7}}};
  ASSERT_TRUE(matcher.saveMatchesText(path("row.txt"), 0));
  ASSERT_TRUE(matcher.loadMatchesText(path("row.txt"), 1));
  EXPECT_EQ(matcher.getRowMatches(1), matcher.getRowMatches(0));
}

}  // namespace
