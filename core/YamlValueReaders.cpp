/*
 * Turns yaml-cpp nodes into booleans, paths and numbers, and throws ConfigReadError with a quoted
 * reason when the text does not fit. Every reader first goes through yamlScalarText, which refuses
 * maps and lists. The number readers share readNumber, and the overloads that take a section and
 * key pass the value on to admittedOptionValue for the range check.
 */
#include "core/YamlValueReaders.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/NumberParsing.h"
#include "core/OptionLimits.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// These are the six blank characters of isspace in the "C" locale, tested directly so that the
// process locale has no say.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The leading number of the node's text, which must be all of it but the
// blanks around it: "1e4" read as a whole number is 1 followed by "e4", and
// is refused rather than taken as 1.
template <typename Number>
Number readNumber(const YAML::Node& node, std::optional<Number> (*parse)(std::string_view, size_t*),
                  const char* what, const char* kind) {
  const std::string text = yamlScalarText(node);
  size_t consumed = 0;
  // The parser reports in consumed how many characters the number took.
  const std::optional<Number> value = parse(text, &consumed);
  if (!value) throw ConfigReadError("'" + textForLog(text) + "' is not " + what);
  // Whatever follows the number must be blank. For "12 m" the number covers "12" and the trimmed
  // rest is "m", so the reason becomes "'12 m' is not a number: 'm' follows 12".
  const std::string_view rest = trimmed(std::string_view(text).substr(consumed));
  if (!rest.empty())
    throw ConfigReadError("'" + textForLog(text) + "' is not " + kind + ": '" + textForLog(rest) + "' follows " +
                          textForLog(trimmed(std::string_view(text).substr(0, consumed))));
  return *value;
}

}  // namespace

std::string yamlScalarText(const YAML::Node& node) {
  // A null node (an empty value or ~) gives the empty text rather than an error.
  if (node.IsNull()) return std::string();
  if (!node.IsScalar()) throw ConfigReadError(node.IsMap() ? "a map where a single value belongs"
                                                           : "a list where a single value belongs");
  return node.Scalar();
}

std::optional<bool> parseYesNo(std::string_view text) {
  // Matching ignores case, so "TRUE" and "Yes" count as true, while "y" and "on" are refused.
  for (const char* yes : {"1", "yes", "true"})
    if (equalsIgnoringCase(text, yes)) return true;
  for (const char* no : {"0", "no", "false"})
    if (equalsIgnoringCase(text, no)) return false;
  return std::nullopt;
}

std::string yesNoRefusal(std::string_view text) {
  return "'" + textForLog(text) + "' is not a yes/no value (true, false, yes, no, 1 or 0)";
}

void readYamlBool(const YAML::Node& node, bool& value) {
  const std::string text = yamlScalarText(node);
  const std::optional<bool> yes = parseYesNo(text);
  // On a refusal, value is left as it was, because the throw comes before the assignment.
  if (!yes) throw ConfigReadError(yesNoRefusal(text));
  value = *yes;
}

void readYamlPath(const YAML::Node& node, BPath& value) {
  std::string text = yamlScalarText(node);
  // Backslashes become slashes before the path is built, so a\b reads as a/b.
  std::replace(text.begin(), text.end(), '\\', '/');
  value = BPath(text);
}

int readYamlInt(const YAML::Node& node) {
  return readNumber<int>(node, parseLeadingInt, "a whole number in range", "a whole number");
}

uint64_t readYamlUInt64(const YAML::Node& node) {
  return readNumber<uint64_t>(node, parseLeadingUInt64, "a count (a whole number from 0) in range",
                              "a whole number");
}

double readYamlDouble(const YAML::Node& node) {
  return readNumber<double>(node, parseLeadingDouble, "a number in range", "a number");
}

int readYamlInt(const YAML::Node& node, std::string_view section, std::string_view key) {
  const int value = readYamlInt(node);
  // The int value is only checked here. The double overload below returns what admittedOptionValue
  // gives back.
  admittedOptionValue(section, key, yamlScalarText(node), double(value));
  return value;
}

uint64_t readYamlUInt64(const YAML::Node& node, std::string_view section, std::string_view key) {
  const uint64_t value = readYamlUInt64(node);
  admittedOptionValue(section, key, yamlScalarText(node), double(value));
  return value;
}

double readYamlDouble(const YAML::Node& node, std::string_view section, std::string_view key) {
  const double value = readYamlDouble(node);
  return admittedOptionValue(section, key, yamlScalarText(node), value);
}

std::string describeYamlKey(const YAML::Node& node) {
  if (node.IsMap()) return "(a map)";
  if (node.IsSequence()) return "(a list)";
  // A null key gives the empty text.
  return node.IsNull() ? std::string() : textForLog(node.Scalar());
}
