/*
 * Reads the "logging" section: only "log_sift_images", in any case, is taken through readYamlBool;
 * each other key logs a warning and is skipped.
 */
#include "core/LoggingOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

void LoggingOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  if (equalsIgnoringCase(name, "log_sift_images")) {
    readYamlBool(value, log_sift_images);
    return;
  }
  LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'logging', ignored");
}
