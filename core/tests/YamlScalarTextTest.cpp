/*
 * Tests yamlScalar and isPlainName. yamlScalar leaves text plain where YAML reads it back
 * unchanged and otherwise writes it double-quoted with escapes. isPlainName accepts names without
 * separators or '..'. Every case is written into a one-key document and loaded with yaml-cpp, to
 * show it reads back as the original text.
 */
#include "core/PlainName.h"
#include "core/YamlScalarText.h"

#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

namespace {

TEST(YamlScalarText, PlainWhereSafeQuotedElseAndAlwaysReadsBack) {
  struct Case { std::string text; std::string written; };
  // Empty text, ~ and null would load as null, a leading & as an anchor, and ': ' or ' #' as a
  // mapping or a comment, so these are quoted. Inner quotes that do not open the text stay plain.
  const Case cases[] = {
      {"Tif", "Tif"},
      {"Summary_Color", "Summary_Color"},
      {"PointCloudsAndMeshes/DensePointCloud.ply", "PointCloudsAndMeshes/DensePointCloud.ply"},
      {"a&b", "a&b"},
      {"with space", "with space"},
      {"", "\"\""},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"&anchor", "\"&anchor\""},
      {"say \"hi\"", "say \"hi\""},
      {"\"quoted\"", "\"\\\"quoted\\\"\""},
      {" lead", "\" lead\""},
      {"a: b", "\"a: b\""},
      {"a #b", "\"a #b\""},
      {"end:", "\"end:\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"bell\x07", "\"bell\\x07\""},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string written = yamlScalar(c.text);
    EXPECT_EQ(written, c.written);
    const YAML::Node read = YAML::Load("key: " + written + "\n");
    EXPECT_EQ(read["key"].IsNull() ? std::string() : read["key"].Scalar(), c.text);
    // The forced double-quoted form must also read back, including for texts that yamlScalar
    // leaves plain.
    const YAML::Node quoted = YAML::Load("key: " + yamlDoubleQuoted(c.text) + "\n");
    EXPECT_EQ(quoted["key"].Scalar(), c.text);
  }
}

TEST(PlainName, RefusesSeparatorsAndParentSteps) {
  struct Case { const char* name; bool plain; };
  // 'x..y' is refused although it is no parent step, so any '..' in the name counts. A lone '.'
  // and the empty name pass.
  const Case cases[] = {{"Color", true},   {"a&b \"c\"", true}, {"", true},      {".", true},
                        {"a/b", false},    {"a\\b", false},     {"..", false},   {"x..y", false},
                        {"/abs", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isPlainName(c.name), c.plain);
  }
}

}  // namespace
