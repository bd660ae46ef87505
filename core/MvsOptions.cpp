#include "core/MvsOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/YamlValueReaders.h"

void MvsOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  const auto is = [&name](const char* candidate) { return equalsIgnoringCase(name, candidate); };
  if (is("useSparse")) {
    useSparse = readYamlFlag(value);
  } else if (is("level")) {
    level = readYamlUInt64(value);
  } else if (is("csize")) {
    csize = readYamlUInt64(value);
  } else if (is("threshold")) {
    threshold = readYamlDouble(value);
  } else if (is("wsize")) {
    wsize = readYamlUInt64(value);
  } else if (is("minNumImages")) {
    minNumImages = readYamlUInt64(value);
  } else if (is("CPU")) {
    CPU = readYamlUInt64(value);
  } else if (is("quad")) {
    quad = readYamlDouble(value);
  } else if (is("maxAngle")) {
    maxAngle = readYamlDouble(value);
  } else {
    LOG_WARN("Unexpected key '" << name << "' found when parsing YAML node 'mvs', ignored");
  }
}
