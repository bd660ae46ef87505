/*
 * Reads one entry of the "post" section. The model's text goes through parseCalibrationModel, the
 * iteration count is read as an unsigned 64-bit count under "post"/"iterations", and any other key
 * is logged and skipped.
 */
#include "core/PostProcessorOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

void PostProcessorOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  if (equalsIgnoringCase(name, "model")) {
    model = parseCalibrationModel(yamlScalarText(value));
  } else if (equalsIgnoringCase(name, "iterations")) {
    iterations = readYamlUInt64(value, "post", "iterations");
  } else {
    LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'post', ignored");
  }
}
