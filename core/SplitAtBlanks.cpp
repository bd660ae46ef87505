/*
 * Walks the line once, skipping blanks and tabs and then taking the run up to the next blank or
 * tab as one token.
 */
#include "core/SplitAtBlanks.h"

std::vector<std::string> splitAtBlanks(std::string_view line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t begin = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // No token is added for trailing blanks, so " a\tb  " gives "a" and "b".
    if (i > begin) tokens.emplace_back(line.substr(begin, i - begin));
  }
  return tokens;
}
