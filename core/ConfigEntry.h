#pragma once
// One record of the configuration registry: a typed value bound to a section
// member, with the section name and key under which the project file holds it
// (compared byte for byte: "sfm", "ransacThreshold"). Copies share the value.
//
// makeConfigEntry(member, default, section, key) binds a new value to the
// member, stores the default into the member and returns the record.
// makeConfigNameEntry does the same for a value that names a file or folder
// inside the project (ConfigNameValue.h).

#include "core/ConfigValue.h"

#include <memory>

struct ConfigEntry {
  std::shared_ptr<ConfigValueBase> value;
  std::string section;
  std::string key;
};

ConfigEntry makeConfigEntry(bool& member, bool defaultValue, const std::string& section, const std::string& key);
ConfigEntry makeConfigEntry(int& member, int defaultValue, const std::string& section, const std::string& key);
ConfigEntry makeConfigEntry(float& member, float defaultValue, const std::string& section, const std::string& key);
ConfigEntry makeConfigEntry(double& member, double defaultValue, const std::string& section, const std::string& key);
ConfigEntry makeConfigEntry(std::string& member, const std::string& defaultValue, const std::string& section,
                            const std::string& key);
ConfigEntry makeConfigEntry(QString& member, const QString& defaultValue, const std::string& section,
                            const std::string& key);
ConfigEntry makeConfigEntry(BPath& member, const BPath& defaultValue,
                            const std::string& section, const std::string& key);

ConfigEntry makeConfigNameEntry(QString& member, const QString& defaultValue, const std::string& section,
                                const std::string& key);
ConfigEntry makeConfigNameEntry(BPath& member, const BPath& defaultValue,
                                const std::string& section, const std::string& key);
