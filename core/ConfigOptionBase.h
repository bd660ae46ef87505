#pragma once
// The base of the ten option sections of a Configuration (Configuration::OptionBase).
//
// A section holds plain members with their defaults and reads the entries of
// its YAML section that the registry does not take: readYamlEntry(key, value)
// compares the key ignoring case with its own keys and warns about others.
// A reader throws ConfigReadError (YamlValueReaders.h) for an entry it cannot
// read, or whose number lies outside the option's range (OptionLimits.h);
// the member then keeps its value.

namespace YAML {
class Node;
}

struct ConfigOptionBase {
  virtual ~ConfigOptionBase() = default;
  virtual void readYamlEntry(const YAML::Node& key, const YAML::Node& value) = 0;
};
