/*
 * Tests the record of which named inputs, each with a fingerprint, a product was made from. It
 * covers comparing two records to list the changed inputs, describing that list in words, writing
 * and reading the record file, and marking a record as unfinished or unreadable. A record is
 * written with unfinished() before its product and in full after it. A read record that is still
 * unfinished therefore shows that the product was not completed.
 */
#include "core/MadeFrom.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

MadeFrom recordOf(std::vector<std::pair<std::string, std::string>> inputs) { return MadeFrom{std::move(inputs)}; }

class MadeFromTest : public TempFolderTest {};

TEST_F(MadeFromTest, ChangedInputsAreNamedInOrder) {
  struct Case {
    const char* name;
    MadeFrom before;
    MadeFrom now;
    std::vector<std::string> changed;
    std::string described;
  };
  // The "added and dropped" case fixes the order: inputs changed or new in today's record come
  // first, in today's order, then inputs found only in the old record. So options and cloud
  // precede offset.
  const Case cases[] = {
      {"same", recordOf({{"cameras", "a"}, {"options", "b"}}), recordOf({{"cameras", "a"}, {"options", "b"}}), {}, ""},
      {"one changed", recordOf({{"cameras", "a"}, {"options", "b"}}), recordOf({{"cameras", "x"}, {"options", "b"}}),
       {"cameras"}, "cameras"},
      {"two changed", recordOf({{"cameras", "a"}, {"options", "b"}}), recordOf({{"cameras", "x"}, {"options", "y"}}),
       {"cameras", "options"}, "cameras and options"},
      {"added and dropped", recordOf({{"cameras", "a"}, {"offset", "o"}}),
       recordOf({{"cameras", "a"}, {"options", "b"}, {"cloud", "c"}}), {"options", "cloud", "offset"},
       "options, cloud and offset"},
      {"empty before", MadeFrom{}, recordOf({{"cameras", "a"}}), {"cameras"}, "cameras"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> changed = changedInputs(c.before, c.now);
    EXPECT_EQ(changed, c.changed);
    // describeInputs gives one name alone, joins two with "and", and joins three or more with
    // commas and a final "and". An empty list gives empty text.
    EXPECT_EQ(describeInputs(changed), c.described);
  }
}

TEST_F(MadeFromTest, ARecordReadsBackAndAMissingOneIsNone) {
  const BPath file = path("made-from.txt");
  // A file that does not exist yields no value. An existing file that holds no record yields a
  // record marked unreadable instead.
  EXPECT_FALSE(readMadeFrom(file).has_value());
  const MadeFrom record = recordOf({{"cameras", fingerprintOfText("a")}, {"photo 1: x: y", fingerprintOfText("b")}});
  ASSERT_TRUE(writeMadeFrom(file, record));
  const std::optional<MadeFrom> read = readMadeFrom(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, record);
  EXPECT_TRUE(changedInputs(*read, record).empty());
}

TEST_F(MadeFromTest, ARecordOfAnotherFormCountsEveryInputAsChanged) {
  const BPath file = path("made-from.txt");
  // One line without a separator makes the whole file a record of another form, so even the
  // matching cameras line is not trusted.
  std::ofstream(file) << "cameras: a\nno separator here\n";
  const std::optional<MadeFrom> read = readMadeFrom(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(changedInputs(*read, recordOf({{"cameras", "a"}})), std::vector<std::string>{"cameras"});
}

// A record file that is there but holds no record tells nothing of what its
// product was made from: it is marked so, and every input counts as changed.
TEST_F(MadeFromTest, ARecordThatCannotBeReadIsMarkedSo) {
  struct Case {
    const char* name;
    std::string bytes;
    bool unreadable;
  };
  // Only complete lines of name and fingerprint, each ending in a line end of one or two bytes,
  // make a readable record. Empty text, a last line cut short, or any line of another form leaves
  // the record unreadable and with no inputs.
  const Case cases[] = {
      {"whole", "cameras: 0123456789abcdef\noptions: fedcba9876543210\n", false},
      {"with a line end of two bytes", "cameras: 0123456789abcdef\r\n", false},
      {"empty", "", true},
      {"cut short in a line", "cameras: 0123456789abcdef\noptions: fedc", true},
      {"cut short after a separator", "cameras: 0123456789abcdef\noptions: ", true},
      {"cut short in a name", "cameras: 0123456789abcdef\nopti", true},
      {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n", 17), true},
      {"a line of another form", "cameras: 0123456789abcdef\nno separator here\n", true},
  };
  const BPath file = path("made-from.txt");
  const MadeFrom now = recordOf({{"cameras", "0123456789abcdef"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary and truncating, so that each case's exact bytes, carriage returns and NULs included,
    // replace the previous case's file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    const std::optional<MadeFrom> read = readMadeFrom(file);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->unreadable, c.unreadable);
    EXPECT_EQ(read->inputs.empty(), c.unreadable);
    if (c.unreadable) EXPECT_EQ(changedInputs(*read, now), std::vector<std::string>{"cameras"});
  }
}

// The record written before its product holds one input more than the one
// written after it: the two differ, and the first says so.
TEST_F(MadeFromTest, AnUnfinishedRecordDiffersFromTodaysAndSaysSo) {
  const BPath file = path("made-from.txt");
  const MadeFrom now = recordOf({{"cameras", fingerprintOfText("a")}});
  ASSERT_TRUE(writeMadeFrom(file, now.unfinished()));
  const std::optional<MadeFrom> read = readMadeFrom(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->isUnfinished());
  EXPECT_FALSE(now.isUnfinished());
  // The unfinished record differs from today's only by the kUnfinishedInput entry, so that entry
  // is the one change named, not cameras.
  EXPECT_EQ(changedInputs(*read, now), std::vector<std::string>{kUnfinishedInput});
  ASSERT_TRUE(writeMadeFrom(file, now));
  EXPECT_EQ(*readMadeFrom(file), now);
}

// A record without an input that records came to hold later says nothing
// of it: that is its fault, not a change of the input; a record that names
// it, or a today without it, has none.
TEST_F(MadeFromTest, ARecordWithoutAnInputAddedLaterSaysSo) {
  struct Case {
    const char* name;
    MadeFrom before;
    MadeFrom now;
    std::string fault;  // after "its record <file> "
  };
  const MadeFrom withTiePoints = recordOf({{"cameras", "a"}, {"tie points", "t"}});
  const Case cases[] = {
      {"held", recordOf({{"cameras", "a"}, {"tie points", "u"}}), withTiePoints, ""},
      {"not held", recordOf({{"cameras", "a"}}), withTiePoints, "was made before records held the tie points"},
      {"not held, other inputs changed", recordOf({{"cameras", "b"}}), withTiePoints,
       "was made before records held the tie points"},
      {"not held today either", recordOf({{"cameras", "a"}}), recordOf({{"cameras", "a"}}), ""},
      {"unfinished", withTiePoints.unfinished(), withTiePoints, ""},
  };
  const BPath file = path("made-from.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument lists inputs that records came to hold later. The fault is named only when
    // today's record holds such an input and the old record lacks it, whether or not other inputs
    // changed.
    const std::string fault = recordFaultText(file, c.before, c.now, {"tie points"});
    // The unfinished case is checked against the two-argument form, which judges the old record
    // alone, instead of against fixed text.
    if (std::string(c.name) == "unfinished")
      EXPECT_EQ(fault, recordFaultText(file, c.before));
    else
      EXPECT_EQ(fault, c.fault.empty() ? "" : "its record \"" + file.string() + "\" " + c.fault);
  }
}

TEST_F(MadeFromTest, FingerprintsTellContentApart) {
  const BPath file = path("data.bin");
  std::ofstream(file, std::ios::binary) << std::string("abc\0def", 7);
  EXPECT_EQ(fingerprintOfFile(file), fingerprintOfText(std::string("abc\0def", 7)));
  EXPECT_NE(fingerprintOfText("abc"), fingerprintOfText("abd"));
  EXPECT_EQ(fingerprintOfText("").size(), 16u);
  std::string why;
  // For a missing file, fingerprintOfFile returns empty text and writes a reason into why.
  EXPECT_TRUE(fingerprintOfFile(path("none"), &why).empty());
  EXPECT_FALSE(why.empty());
  // Combining keeps the boundaries between parts: "ab" with "c" and "a" with "bc" differ even
  // though their joined text is the same.
  EXPECT_NE(combineFingerprints({"ab", "c"}), combineFingerprints({"a", "bc"}));
}

}  // namespace
