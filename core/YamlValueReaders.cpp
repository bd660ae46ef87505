#include "core/YamlValueReaders.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/NumberParsing.h"
#include "core/OptionLimits.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <optional>

namespace {

template <typename Number>
Number readNumber(const YAML::Node& node, std::optional<Number> (*parse)(std::string_view), const char* what) {
  const std::string text = yamlScalarText(node);
  const std::optional<Number> value = parse(text);
  if (!value) throw ConfigReadError("'" + text + "' is not " + what);
  return *value;
}

}  // namespace

std::string yamlScalarText(const YAML::Node& node) {
  if (node.IsNull()) return std::string();
  if (!node.IsScalar()) throw ConfigReadError(node.IsMap() ? "a map where a single value belongs"
                                                           : "a list where a single value belongs");
  return node.Scalar();
}

void readYamlBool(const YAML::Node& node, bool& value) {
  const std::string text = yamlScalarText(node);
  if (equalsIgnoringCase(text, "1") || equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true")) {
    value = true;
  } else if (equalsIgnoringCase(text, "0") || equalsIgnoringCase(text, "no") || equalsIgnoringCase(text, "false")) {
    value = false;
  } else {
    LOG_WARN("Unexpected value '" << text << "' when parsing boolean YAML value");
  }
}

bool readYamlFlag(const YAML::Node& node) { return equalsIgnoringCase(yamlScalarText(node), "true"); }

void readYamlPath(const YAML::Node& node, BPath& value) {
  std::string text = yamlScalarText(node);
  std::replace(text.begin(), text.end(), '\\', '/');
  value = BPath(text);
}

int readYamlInt(const YAML::Node& node) { return readNumber<int>(node, parseLeadingInt, "a whole number in range"); }

uint64_t readYamlUInt64(const YAML::Node& node) {
  return readNumber<uint64_t>(node, parseLeadingUInt64, "a count (a whole number from 0) in range");
}

double readYamlDouble(const YAML::Node& node) {
  return readNumber<double>(node, parseLeadingDouble, "a number in range");
}

int readYamlInt(const YAML::Node& node, std::string_view section, std::string_view key) {
  const int value = readYamlInt(node);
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
  return node.IsNull() ? std::string() : node.Scalar();
}
