/*
 * Reads the "general" section's keys: "version" in any case is passed over unchanged, and every
 * other key only logs a warning.
 */
#include "core/GeneralOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

void GeneralOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& /*value*/) {
  const std::string name = yamlScalarText(key);
  if (equalsIgnoringCase(name, "version")) return;
  LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'general', ignored");
}
