/*
 * Builds configuration registry records for the supported member types. Each overload forwards to
 * one of two helpers. Both helpers first store the default into the member, then wrap the member's
 * address in a new shared value. bindValue uses a ConfigValue for plain options; bindNameValue
 * uses a ConfigNameValue, which also keeps the key. The member must outlive every copy of the
 * record, because the value holds only its address.
 */
#include "core/ConfigEntry.h"

#include "core/ConfigNameValue.h"

namespace {

// The default is written before the record is returned, so the member already holds it before any
// setFromStr call; a later setFromStr overwrites it.
template <typename T>
ConfigEntry bindValue(T& member, const T& defaultValue, const std::string& section, const std::string& key) {
  member = defaultValue;
  return ConfigEntry{std::make_shared<ConfigValue<T>>(&member), section, key};
}

// Like bindValue, but the key goes into both the record and the value, which names the key in its
// refused-name warning.
template <typename T>
ConfigEntry bindNameValue(T& member, const T& defaultValue, const std::string& section, const std::string& key) {
  member = defaultValue;
  return ConfigEntry{std::make_shared<ConfigNameValue<T>>(&member, key), section, key};
}

}  // namespace

ConfigEntry makeConfigEntry(bool& member, bool defaultValue, const std::string& section, const std::string& key) {
  return bindValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigEntry(int& member, int defaultValue, const std::string& section, const std::string& key) {
  return bindValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigEntry(float& member, float defaultValue, const std::string& section, const std::string& key) {
  return bindValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigEntry(double& member, double defaultValue, const std::string& section,
                            const std::string& key) {
  return bindValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigEntry(std::string& member, const std::string& defaultValue, const std::string& section,
                            const std::string& key) {
  return bindValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigEntry(QString& member, const QString& defaultValue, const std::string& section,
                            const std::string& key) {
  return bindValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigEntry(BPath& member, const BPath& defaultValue,
                            const std::string& section, const std::string& key) {
  return bindValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigNameEntry(QString& member, const QString& defaultValue, const std::string& section,
                                const std::string& key) {
  return bindNameValue(member, defaultValue, section, key);
}
ConfigEntry makeConfigNameEntry(BPath& member, const BPath& defaultValue,
                                const std::string& section, const std::string& key) {
  return bindNameValue(member, defaultValue, section, key);
}
