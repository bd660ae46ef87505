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
    EXPECT_EQ(describeInputs(changed), c.described);
  }
}

TEST_F(MadeFromTest, ARecordReadsBackAndAMissingOneIsNone) {
  const BPath file = path("made-from.txt");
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
  std::ofstream(file) << "cameras: a\nno separator here\n";
  const std::optional<MadeFrom> read = readMadeFrom(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(changedInputs(*read, recordOf({{"cameras", "a"}})), std::vector<std::string>{"cameras"});
}

TEST_F(MadeFromTest, FingerprintsTellContentApart) {
  const BPath file = path("data.bin");
  std::ofstream(file, std::ios::binary) << std::string("abc\0def", 7);
  EXPECT_EQ(fingerprintOfFile(file), fingerprintOfText(std::string("abc\0def", 7)));
  EXPECT_NE(fingerprintOfText("abc"), fingerprintOfText("abd"));
  EXPECT_EQ(fingerprintOfText("").size(), 16u);
  std::string why;
  EXPECT_TRUE(fingerprintOfFile(path("none"), &why).empty());
  EXPECT_FALSE(why.empty());
  EXPECT_NE(combineFingerprints({"ab", "c"}), combineFingerprints({"a", "bc"}));
}

}  // namespace
