#pragma once
// The configuration registry's value for an observable double: bound to a
// SignaledDouble, type code 9 like a plain double. setFromStr takes a text
// that is exactly one decimal number (no blank before it, nothing after it)
// and passes it to the object's set, so it is clamped and announced; any
// other text leaves the value and logs ERROR "setFromStr for type not
// defined for getType == 9". toString writes the value with six significant
// digits (28, 0.1, 1878.1).

#include "core/ConfigEntry.h"
#include "core/ConfigValue.h"
#include "core/SignaledValues.h"

template <>
class ConfigValue<SignaledDouble> final : public ConfigValueBase {
 public:
  explicit ConfigValue(SignaledDouble* member) : member_(member) {}
  int getType() const override { return ConfigTypeDouble; }
  void setFromStr(const std::string& text) override;
  std::string toString() const override;

 private:
  SignaledDouble* member_;
};

// Binds a new value to the member, gives the member the default through its
// set (so a default that differs from the value is announced) and returns
// the record.
ConfigEntry makeConfigEntry(SignaledDouble& member, double defaultValue, const std::string& section,
                            const std::string& key);
