#pragma once
// Value readers shared by the section readers of the project file.
//
// Every reader takes one YAML node. A node that is no single value (a map or a
// list where a scalar belongs), or a number that cannot be read, throws
// ConfigReadError with the reason; Configuration::loadYaml logs it, skips that
// one entry and goes on. A YAML null (an empty value, "~") reads as the empty
// text.
//
//   readYamlBool     every yes/no value of the file (parseYesNo): "1", "yes",
//                    "true" -> true; "0", "no", "false" -> false (any case);
//                    another word throws "'ture' is not a yes/no value (true,
//                    false, yes, no, 1 or 0)" and the value stays (a misspelt
//                    "true" never turns an option off without a word)
//   readYamlPath     the UTF-8 text as a path, "\" read as "/"
//   readYamlInt,
//   readYamlUInt64,
//   readYamlDouble   the leading-number rule of NumberParsing.h: "0x10" is 16,
//                    "010" is 10, " 12 " is 12; no number at the start, a
//                    number out of range, or a negative count throws, and so
//                    does text left after the number, blanks aside: "'1e4' is
//                    not a whole number: 'e4' follows 1", "'12 m' is not a
//                    number: 'm' follows 12" (the rule alone would quietly
//                    take 1 and 12)
//
// The number readers given the option's section and key also hold the value
// to the option's sensible range (OptionLimits.h): "'0' is out of range: must
// be more than 0" is thrown for a value below it, "'2000000000' is out of
// range: must be at most 100000" for one above.
//
// The reasons quote the value as textForLog (LogText.h) gives it: a value of
// megabytes is cut to its start and its length.

#include "core/BPath.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace YAML {
class Node;
}

class ConfigReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string yamlScalarText(const YAML::Node& node);

// A yes/no word: "1", "yes", "true" -> true; "0", "no", "false" -> false, in
// any case; nullopt for any other text. Every yes/no value of the project and
// settings files is read with it.
std::optional<bool> parseYesNo(std::string_view text);
// The reason a text that is no yes/no word is refused, quoting it.
std::string yesNoRefusal(std::string_view text);

void readYamlBool(const YAML::Node& node, bool& value);
void readYamlPath(const YAML::Node& node, BPath& value);
int readYamlInt(const YAML::Node& node);
uint64_t readYamlUInt64(const YAML::Node& node);
double readYamlDouble(const YAML::Node& node);
int readYamlInt(const YAML::Node& node, std::string_view section, std::string_view key);
uint64_t readYamlUInt64(const YAML::Node& node, std::string_view section, std::string_view key);
double readYamlDouble(const YAML::Node& node, std::string_view section, std::string_view key);

// How a key node is named in log lines: its text (textForLog), or "(a map)" /
// "(a list)".
std::string describeYamlKey(const YAML::Node& node);
