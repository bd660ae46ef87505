#include "core/LogText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogText, LongTextsAreCutToTheirStartAndLength) {
  const std::string eighty(80, 'a');
  // "é" is two bytes in UTF-8 (0xC3 0xA9): one that straddles the cut is
  // left out whole.
  const std::string straddling = std::string(79, 'a') + "\xC3\xA9" + "bc";
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"ture", "ture"},
      {eighty, eighty},
      {eighty + "b", eighty + "... (81 bytes)"},
      {std::string(3 * 1024 * 1024, '7'), std::string(80, '7') + "... (3145728 bytes)"},
      {straddling, std::string(79, 'a') + "... (83 bytes)"},
      {std::string(78, 'a') + "\xC3\xA9" + "b", std::string(78, 'a') + "\xC3\xA9" + "... (81 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 100));
    EXPECT_EQ(textForLog(c.text), c.shown);
  }
}

}  // namespace
