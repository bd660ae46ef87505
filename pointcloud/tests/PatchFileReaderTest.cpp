// The patch file reader: the layout's cases, line ends, bad and cut files,
// and the line splitter.

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/PatchFileReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One record of the layout with the given lines (CR LF ends).
std::string record(const std::string& position, const std::string& normal, const std::string& scores,
                   const std::string& viewLines, const std::string& color) {
  // The lines, in order, are PATCHS, position, normal, scores, the view lines given and the colour
  // line. viewLines must carry their own CR LF ends; the colour line closes the record.
  return "PATCHS\r\n" + position + "\r\n" + normal + "\r\n" + scores + "\r\n" + viewLines + color + "\r\n";
}

// A view count of zero with an empty list line, then a bad-view count of zero with an empty list
// line.
const std::string kNoViews = "0\r\n\r\n0\r\n\r\n";

struct PatchRead {
  bool ok = false;
  std::vector<Eigen::Vector3d> positions;
  // Allocated up front, since the reader is handed raw pointers to append to.
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  std::vector<float> correlation, dScale, aScale, avgScale;
  std::vector<std::vector<unsigned int>> views, badViews;
  bool colorsRead = true;  // the reader clears it
};

// Every output is handed to readPatchFile, so each row can check them all at once.
PatchRead readPatches(const BPath& path) {
  PatchRead r;
  r.ok = readPatchFile(path, r.positions, r.normals.get(), r.colors.get(), r.correlation, r.dScale, r.aScale,
                       r.avgScale, r.views, r.badViews, r.colorsRead);
  return r;
}

// Every output holds `n` entries.
void expectCount(const PatchRead& r, size_t n) {
  EXPECT_EQ(r.positions.size(), n);
  EXPECT_EQ(r.normals->size(), n);
  EXPECT_EQ(r.colors->size(), n);
  EXPECT_EQ(r.correlation.size(), n);
  EXPECT_EQ(r.dScale.size(), n);
  EXPECT_EQ(r.aScale.size(), n);
  EXPECT_EQ(r.avgScale.size(), n);
  EXPECT_EQ(r.views.size(), n);
  EXPECT_EQ(r.badViews.size(), n);
}

class PatchFileReader : public TempFolderTest {};

TEST_F(PatchFileReader, ReadsEveryPartOfARecord) {
  LogCapture log;
  const BPath file =
      write("a.patch", "PATCHES\r\n2\r\n" +
                           record("1.5 2.5 3.5 1", "0.1 0.2 0.9 0", "0.9 0.8 0.7 0.6", "2\r\n4 7\r\n1\r\n3\r\n",
                                  "200 100 50") +
                           record("-1  -2   -3 1", "0 0 1 0", "0.5 0.4 0.3", kNoViews, ""));
  const PatchRead r = readPatches(file);
  ASSERT_TRUE(r.ok);
  expectCount(r, 2);
  EXPECT_EQ(r.positions[0], Eigen::Vector3d(1.5, 2.5, 3.5));
  EXPECT_EQ(r.positions[1], Eigen::Vector3d(-1, -2, -3));  // runs of blanks are one separator
  EXPECT_EQ((*r.normals)[0], osg::Vec3(0.1f, 0.2f, 0.9f));
  EXPECT_EQ(r.correlation[0], 0.9f);
  EXPECT_EQ(r.dScale[0], 0.8f);
  EXPECT_EQ(r.aScale[0], 0.7f);
  EXPECT_EQ(r.avgScale[0], 0.6f);
  EXPECT_EQ(r.views[0], (std::vector<unsigned int>{4, 7}));
  EXPECT_EQ(r.badViews[0], (std::vector<unsigned int>{3}));
  EXPECT_TRUE(r.views[1].empty());
  EXPECT_TRUE(r.badViews[1].empty());
  EXPECT_EQ((*r.colors)[0], osg::Vec4ub(200, 100, 50, 255));
  EXPECT_EQ((*r.colors)[1], osg::Vec4ub(0, 0, 0, 255));  // an empty colour line
  EXPECT_TRUE(r.colorsRead);
  EXPECT_TRUE(log.contains("INFO - Reading 2 patches"));
  EXPECT_TRUE(log.contains("INFO - Read 2 patches (of expected 2)"));
  EXPECT_TRUE(log.containsPart("INFO - Time: "));
}

TEST_F(PatchFileReader, LineCasesOfTheLayout) {
  struct Case {
    const char* name;
    std::string position, scores, color;
    Eigen::Vector3d expectedPosition;
    float expectedAvgScale;
    bool colorRead;
  };
  // Three scores give an avgScale of 1, and a fourth score is taken as avgScale. A trailing blank
  // yields an empty fourth token, read as 0. Tabs do not separate, so a tab-separated position
  // reads as zero. Colours wrap modulo 256: 300 gives 44 and -1 gives 255. A colour line of two
  // values is not read.
  const Case cases[] = {
      {"three scores", "1 2 3 1", "0.9 0.8 0.7", "", {1, 2, 3}, 1.0f, false},
      {"four scores", "1 2 3 1", "0.9 0.8 0.7 0.25", "", {1, 2, 3}, 0.25f, false},
      {"three scores and a blank", "1 2 3 1", "0.9 0.8 0.7 ", "", {1, 2, 3}, 0.0f, false},
      {"tab-separated position", "1.5\t2.5\t3.5\t1", "0.9 0.8 0.7", "", {0, 0, 0}, 1.0f, false},
      {"colour modulo 256", "1 2 3", "0.9 0.8 0.7", " 300 -1 7 ", {1, 2, 3}, 1.0f, true},
      {"colour line of two values", "1 2 3", "0.9 0.8 0.7", "5 6", {1, 2, 3}, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header uses LF while the record uses CR LF, so one file mixes line ends.
    const BPath file = write("case.patch", "PATCHES\n1\n" + record(c.position, "0 0 1 0", c.scores, kNoViews, c.color));
    const PatchRead r = readPatches(file);
    ASSERT_TRUE(r.ok);
    expectCount(r, 1);
    EXPECT_EQ(r.positions[0], c.expectedPosition);
    EXPECT_EQ(r.avgScale[0], c.expectedAvgScale);
    // An empty colour line leaves colorsRead false here. In the first test, though, it stays true
    // when one of the two records has a colour.
    EXPECT_EQ(r.colorsRead, c.colorRead);
    if (c.colorRead) {
      EXPECT_EQ((*r.colors)[0], osg::Vec4ub(44, 255, 7, 255));
    }
  }
}

TEST_F(PatchFileReader, AcceptsEveryLineEnd) {
  const std::string lf = "PATCHES\n1\nPATCHS\n1 2 3 1\n0 0 1 0\n0.5 0.5 0.5\n1\n6\n0\n\n9 8 7\n";
  // Every "\n" of the text becomes the chosen end. The same record is expected each time, so
  // "\n\r" counts as one line end and not two.
  for (const char* end : {"\n", "\r\n", "\r", "\n\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    std::string text;
    for (const char ch : lf) text += ch == '\n' ? std::string(end) : std::string(1, ch);
    const PatchRead r = readPatches(write("ends.patch", text));
    ASSERT_TRUE(r.ok);
    expectCount(r, 1);
    EXPECT_EQ(r.positions[0], Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(r.views[0], (std::vector<unsigned int>{6}));
    EXPECT_EQ((*r.colors)[0], osg::Vec4ub(9, 8, 7, 255));
  }
}

TEST_F(PatchFileReader, RefusesFilesThatAreNotPatchFiles) {
  LogCapture log;
  // A trailing blank, lower case, a leading blank and an empty first line are all refused, and
  // each clears colorsRead.
  for (const char* first : {"PATCHES ", "patches", " PATCHES", ""}) {
    SCOPED_TRACE(first);
    const PatchRead r = readPatches(write("bad.patch", std::string(first) + "\r\n0\r\n"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.colorsRead);
    expectCount(r, 0);
  }
  EXPECT_TRUE(log.containsPart("ERROR - Not a patch file"));
  const PatchRead missing = readPatches(path("missing.patch"));
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(log.containsPart("ERROR - Can not open patch file"));
}

TEST_F(PatchFileReader, NoRecords) {
  LogCapture log;
  const PatchRead r = readPatches(write("empty.patch", "PATCHES\r\n0\r\n"));
  ASSERT_TRUE(r.ok);
  expectCount(r, 0);
  EXPECT_TRUE(log.contains("INFO - Read 0 patches (of expected 0)"));
}

TEST_F(PatchFileReader, RecordsWithoutColourLinesLoseEverySecondOne) {
  // Without the ninth line the next "PATCHS" is taken as the colour line.
  std::string text = "PATCHES\n4\n";
  // Each record has eight lines and no colour line. Records 0 and 2 are kept; 1 and 3 are lost.
  for (int k = 0; k < 4; ++k)
    text += "PATCHS\n" + std::to_string(k) + " 0 0 1\n0 0 1 0\n0.5 0.5 0.5\n0\n\n0\n\n";
  LogCapture log;
  const PatchRead r = readPatches(write("noColour.patch", text));
  ASSERT_TRUE(r.ok);
  expectCount(r, 2);
  EXPECT_EQ(r.positions[0].x(), 0);
  EXPECT_EQ(r.positions[1].x(), 2);
  EXPECT_TRUE(log.contains("INFO - Read 2 patches (of expected 4)"));
  EXPECT_TRUE(log.containsPart("2 of 4 patches read, the rest dropped"));
}

TEST_F(PatchFileReader, FewerRecordsThanAnnouncedKeepsThoseRead) {
  const std::string one = record("1 2 3 1", "0 0 1 0", "0.9 0.8 0.7", kNoViews, "1 2 3");
  struct Case {
    const char* name;
    std::string text;
    size_t expected;
    const char* warning;
  };
  // Fewer records than announced keep those read, with a warning. A file ending right after the
  // last record's bad-view line keeps both records and gives no warning. Records beyond the count
  // are ignored.
  const Case cases[] = {
      {"ends early", "PATCHES\r\n5\r\n" + one + one, 2, "ends early: 2 of 5 patches read"},
      {"cut inside the scores", "PATCHES\r\n2\r\n" + one + "PATCHS\r\n4 5 6 1\r\n0 0 1 0\r\n0.9 0.", 1,
       "is cut inside a record: 1 of 2 patches read"},
      {"cut before the bad views", "PATCHES\r\n2\r\n" + one + "PATCHS\r\n4 5 6 1\r\n0 0 1 0\r\n1 1 1\r\n0\r\n\r\n", 1,
       "is cut inside a record"},
      {"without the last colour line", "PATCHES\r\n2\r\n" + one + "PATCHS\r\n4 5 6 1\r\n0 0 1 0\r\n1 1 1\r\n" + kNoViews,
       2, nullptr},
      {"extra records ignored", "PATCHES\r\n1\r\n" + one + one + one, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const PatchRead r = readPatches(write("short.patch", c.text));
    ASSERT_TRUE(r.ok);
    expectCount(r, c.expected);
    // Every row starts with `one`, so its first position is always (1, 2, 3).
    EXPECT_EQ(r.positions[0], Eigen::Vector3d(1, 2, 3));
    if (c.warning) {
      EXPECT_TRUE(log.containsPart(c.warning));
    } else {
      EXPECT_FALSE(log.containsPart("WARN"));
    }
  }
}

TEST_F(PatchFileReader, TextWhereNumbersBelong) {
  LogCapture log;
  const BPath file = write("letters.patch", "PATCHES\r\n1\r\n" +
                                                record("x y z 1", "0 0 1 0", "0.5 abc 0.5", "2\r\n1 two 3\r\n1\r\n-4\r\n",
                                                       "r g b"));
  const PatchRead r = readPatches(file);
  ASSERT_TRUE(r.ok);
  expectCount(r, 1);
  EXPECT_EQ(r.positions[0], Eigen::Vector3d::Zero());
  EXPECT_EQ(r.dScale[0], 0.0f);
  EXPECT_EQ(r.views[0], (std::vector<unsigned int>{1, 3}));  // "two" skipped
  EXPECT_TRUE(r.badViews[0].empty());                         // "-4" is no image number
  EXPECT_EQ((*r.colors)[0], osg::Vec4ub(0, 0, 0, 255));
  EXPECT_TRUE(log.containsPart("5 lines hold text where numbers belong"));
  EXPECT_TRUE(log.containsPart("the first is line 4"));
}

TEST_F(PatchFileReader, LargeImageNumbers) {
  const BPath file = write("big.patch", "PATCHES\r\n1\r\n" + record("1 2 3 1", "0 0 1 0", "1 1 1",
                                                                    "3\r\n999 4294967295 4294967296\r\n0\r\n\r\n", ""));
  LogCapture log;
  const PatchRead r = readPatches(file);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.views[0], (std::vector<unsigned int>{999, 4294967295u}));
  EXPECT_TRUE(log.containsPart("1 lines hold text where numbers belong"));
}

TEST(PatchFileSplitLine, Table) {
  struct Case {
    const char* line;
    bool dropEmpty;
    std::vector<std::string> tokens;
  };
  // Only ' ' separates, so a tab stays inside its token. With dropEmpty, empty tokens are dropped
  // except the last, so "a " and "" still end with an empty token.
  const Case cases[] = {
      {"a b c", true, {"a", "b", "c"}},
      {"a  b", true, {"a", "b"}},
      {"a  b", false, {"a", "", "b"}},
      {" a", true, {"a"}},
      {" a", false, {"", "a"}},
      {"a ", true, {"a", ""}},  // the token after the last separator is always listed
      {"", true, {""}},
      {"a\tb", true, {"a\tb"}},
  };
  // Both vectors are reused on every call. Each result is copied into strings before the next
  // call.
  std::vector<const char*> tokens;
  std::vector<char> buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    splitLine(tokens, c.line, ' ', c.dropEmpty, buffer);
    std::vector<std::string> got(tokens.begin(), tokens.end());
    EXPECT_EQ(got, c.tokens);
  }
}

}  // namespace
