#pragma once
// Tokens of a text line: runs of blanks and tabs separate them, and leading
// and trailing ones give no empty token.

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> splitAtBlanks(std::string_view line);
