/*
 * Reads one entry of the "mvs" section into the field its key names, matching the key in any case;
 * counts and numbers go through the YAML readers with the section and key names, and any other key
 * only logs a warning.
 */
#include "core/MvsOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

#include <algorithm>
#include <string>

void MvsOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  // Every key below is compared ignoring case, so "Level" and "LEVEL" both set level.
  const auto is = [&name](const char* candidate) { return equalsIgnoringCase(name, candidate); };
  if (is("useSparse")) {
    readYamlBool(value, useSparse);
  } else if (is("level")) {
    level = readYamlUInt64(value, "mvs", "level");
  } else if (is("csize")) {
    csize = readYamlUInt64(value, "mvs", "csize");
  } else if (is("threshold")) {
    threshold = readYamlDouble(value, "mvs", "threshold");
  } else if (is("wsize")) {
    wsize = readYamlUInt64(value, "mvs", "wsize");
  } else if (is("minNumImages")) {
    minNumImages = readYamlUInt64(value, "mvs", "minNumImages");
  } else if (is("CPU")) {
    CPU = readYamlUInt64(value, "mvs", "CPU");
  } else if (is("quad")) {
    quad = readYamlDouble(value, "mvs", "quad");
  } else if (is("maxAngle")) {
    maxAngle = readYamlDouble(value, "mvs", "maxAngle");
  } else if (is("FinishedDensePointCloudFile")) {
    // Stored values may come from Windows, where "\\" separates folders.
    std::string text = yamlScalarText(value);
    // Folder separators are normalised before the path is built: "a\\b.ply" becomes "a/b.ply".
    std::replace(text.begin(), text.end(), '\\', '/');
    FinishedDensePointCloudFile = BPath(text);
  } else {
    LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'mvs', ignored");
  }
}
