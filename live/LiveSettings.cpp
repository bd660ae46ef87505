/*
 * Registers each live setting with its default, section and key, and moves the fields to and from
 * a YAML file. save groups every entry's line under its section and hands the whole text to a
 * ReplacingFile, so the old file stays until commit succeeds. load parses the whole file before
 * touching any field. It then passes each section's keys to setValueFromYaml, which finds the
 * registered entry, checks the text and sets the field. A failed parse changes nothing; a single
 * bad value is logged and skipped while the rest still load.
 */
#include "live/LiveSettings.h"

#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/LogText.h"
#include "core/RegisteredValueCheck.h"
#include "core/ReplacingFile.h"
#include "core/SortedYamlMap.h"
#include "core/StringConversions.h"
#include "core/YamlScalarText.h"
#include "core/YamlValueReaders.h"
#include "live/SignaledDoubleConfigValue.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

namespace {

// The range given to each observable double: from the lowest to the highest finite double, the
// unlimited range the header speaks of.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kHighest = std::numeric_limits<double>::max();

}  // namespace

// The seven SignaledDouble fields start at 0 with that range; each entry below pairs a field with
// the value given beside it, its section and its key.
LiveSettings::LiveSettings()
    : focalLength35mm(0, kLowest, kHighest),
      targetRes(0, kLowest, kHighest),
      targetHeightFeet(0, kLowest, kHighest),
      manualHeightFeet(0, kLowest, kHighest),
      triggerOverlap(0, kLowest, kHighest),
      triggerDistance(0, kLowest, kHighest),
      triggerTime(0, kLowest, kHighest) {
  // Registration order is the order in which save writes a section's lines and setValueFromYaml
  // searches, so a second entry with an equal section and key would never be reached by it.
  entries = {
      makeConfigEntry(baud_rate, 115200, "GPS", "baud_rate"),
      makeConfigEntry(com_port, std::string("COM1"), "GPS", "com_port"),
      makeConfigEntry(gpsLeapSecondsOffset, 16.0, "GPS", "gpsLeapSecondsOffset"),
      makeConfigEntry(image_width, 7360, "camera", "image_width"),
      makeConfigEntry(image_height, 4912, "camera", "image_height"),
      makeConfigEntry(focalLength35mm, 28.0, "camera", "focalLength35mm"),
      makeConfigEntry(targetRes, 0.1, "camera", "targetRes"),
      makeConfigEntry(targetHeightFeet, 0.0, "camera", "targetHeightFeet"),
      makeConfigEntry(manualHeightFeet, 0.0, "camera", "manualHeightFeet"),
      makeConfigEntry(triggerOverlap, 80.0, "camera", "triggerOverlap"),
      makeConfigEntry(triggerDistance, 70.0, "camera", "triggerDistance"),
      makeConfigEntry(triggerTime, 3.0, "camera", "triggerTime"),
      makeConfigEntry(cameraDirection, 0, "camera", "cameraDirection"),
      makeConfigEntry(triggerType, 0, "camera", "triggerType"),
      makeConfigEntry(manualHeightMode, false, "camera", "manualHeightMode"),
  };
}

bool LiveSettings::save(const BPath& file) const {
  const std::string quoted = quotedPathForLog(file);
  LOG_INFO("Saving live settings: " << quoted);
  // std::map: sections in ascending byte order, entries in registration order.
  std::map<std::string, std::string> sections;
  for (const ConfigEntry& entry : entries) {
    std::string value = entry.value->toString();
    // A plain text goes out as it is; one that YAML would read otherwise is quoted.
    if (entry.value->getType() == ConfigTypeString) value = yamlScalar(value);
    // Each line is indented two spaces under its section; with the defaults, baud_rate adds "
    // baud_rate: 115200" and a line end to the GPS section.
    sections[entry.section] += "  " + entry.key + ": " + value + "\n";
  }
  std::string text;
  // One header line per section, followed by its entry lines; "GPS" comes before "camera" because
  // 'G' sorts before 'c' by byte value.
  for (const auto& [section, lines] : sections) text += section + ":\n" + lines;

  // Made before the file is opened, so the watch handed to writeFailureReason spans the open, the
  // write and the commit.
  const FileWriteFailureWatch watch;
  ReplacingFile out;
  // The three steps short-circuit: a failed open writes nothing, and an fwrite that writes fewer
  // bytes than the text skips the commit, so the file is replaced only by a complete text.
  if (!out.open(pathToString(file)) || std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size() ||
      !out.commit()) {
    LOG_ERROR("Can not write to: " << quoted << writeFailureReason(watch, file));
    return false;
  }
  return true;
}

bool LiveSettings::load(const BPath& file) {
  const std::string quoted = quotedPathForLog(file);
  LOG_INFO("Loading live settings: " << quoted);
  YAML::Node document;
  try {
    // Binary mode hands the bytes to the YAML parser unchanged, with no line-end translation.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("the file cannot be read");
    // The whole file is parsed at once; any parse error throws and is caught below before a single
    // field has changed.
    document = YAML::Load(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    // An empty file parses to a null node, which is accepted and sets nothing; a scalar or a
    // sequence at the top level is refused.
    if (!document.IsMap() && !document.IsNull())
      throw std::runtime_error("the document is not a map of sections");
  } catch (const std::exception& error) {
    LOG_ERROR("Error parsing configuration file '" << quoted << "'");
    LOG_ERROR("  " << error.what());
    return false;
  }
  // One warning form serves both a bad section and a bad key; it names the section even when the
  // key inside it is the unknown one.
  const auto unexpected = [&quoted](const std::string& section) {
    LOG_WARN("Unexpected key '" << textForLog(section) << "' found when parsing '" << quoted << "', ignored");
  };
  for (const YamlMapEntry& section : sortedYamlMapEntries(document)) {
    // A section key that is not a scalar becomes an empty name, which matches no entry, so each of
    // its keys is warned about.
    const std::string name = section.key.IsScalar() ? section.key.Scalar() : std::string();
    if (!section.value.IsMap()) {
      unexpected(name);
      continue;
    }
    for (const YamlMapEntry& pair : sortedYamlMapEntries(section.value)) {
      // A ConfigReadError skips only this key: the loop goes on and load still returns true.
      try {
        if (!setValueFromYaml(name, pair.key, pair.value)) unexpected(name);
      } catch (const ConfigReadError& error) {
        LOG_ERROR("Skipped key '" << describeYamlKey(pair.key) << "' of section '" << textForLog(name)
                                  << "' when parsing '" << quoted
                                  << "': " << error.what());
      }
    }
  }
  return true;
}

bool LiveSettings::setValueFromYaml(const std::string& section, const YAML::Node& key, const YAML::Node& value) {
  // Only a scalar key with a scalar or null value can name a field; a null value is handled as the
  // empty text.
  if (!key.IsScalar() || !(value.IsScalar() || value.IsNull())) return false;
  for (const ConfigEntry& entry : entries) {
    // Linear search over the entries; the first one whose section and key both match is set.
    if (entry.section != section || entry.key != key.Scalar()) continue;
    const std::string text = value.IsScalar() ? value.Scalar() : std::string();
    LOG_INFO(section << " " << entry.key << " " << textForLog(text));
    // The project file's check: a number must be the whole text and finite.
    checkRegisteredValueText(entry, text);
    // Reached only when the check did not throw, so a refused text leaves the field as it was.
    entry.value->setFromStr(text);
    LOG_DEBUG("Set value from Yaml: " << section << "." << entry.key << " = " << textForLog(entry.value->toString()));
    return true;
  }
  return false;
}
