/*
 * Bridges a SignaledDouble to the configuration registry. Text is parsed strictly and handed to
 * the member's set, and the value is written back in general number format. makeConfigEntry seeds
 * the default through set and wraps a pointer to the member.
 */
#include "live/SignaledDoubleConfigValue.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/NumberParsing.h"

#include <memory>
#include <optional>

void ConfigValue<SignaledDouble>::setFromStr(const std::string& text) {
  const std::optional<double> value = parseWholeDouble(text);
  if (!value) {
    LOG_ERROR("setFromStr for type not defined for getType == " << ConfigTypeDouble);
    return;
  }
  member_->set(*value);
}

std::string ConfigValue<SignaledDouble>::toString() const { return formatGeneralNumber(member_->value()); }

ConfigEntry makeConfigEntry(SignaledDouble& member, double defaultValue, const std::string& section,
                            const std::string& key) {
  member.set(defaultValue);
  // The entry holds only a raw pointer, so the member must outlive it.
  return ConfigEntry{std::make_shared<ConfigValue<SignaledDouble>>(&member), section, key};
}
