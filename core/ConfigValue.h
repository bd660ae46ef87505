#pragma once
// Typed option values of the configuration registry.
//
// A ConfigValue<T> is bound to one member of a Configuration section (it does
// not own the member and keeps no copy) and converts it to and from the text
// of the project file:
//
//   T            type code  setFromStr                                  toString
//   bool             1      a yes/no word (parseYesNo, YamlValueReaders.h)  "true" / "false"
//   int              6      the whole text a decimal integer            decimal digits
//   float            8      the whole text a number                     six significant digits
//   double           9      the whole text a number                     six significant digits
//   std::string     10      the text                                    the text
//   path            11      the text, "\" read as "/"                   the quoted path form
//   QString         12      the text decoded as UTF-8                   its UTF-8 bytes
//
// A text that does not convert leaves the member unchanged and logs ERROR
// "setFromStr for type not defined for getType == <code>". Numbers are
// written as formatGeneralNumber (NumberFormat.h) writes them.
//
// Values are owned by shared pointers made from their concrete type; the base
// has no public destructor, so nobody deletes one through it.

#include "core/BPath.h"

#include <QString>

#include <string>

enum ConfigValueType : int {
  ConfigTypeBool = 1,
  ConfigTypeInt = 6,
  ConfigTypeFloat = 8,
  ConfigTypeDouble = 9,
  ConfigTypeString = 10,
  ConfigTypePath = 11,
  ConfigTypeQString = 12,
};

class ConfigValueBase {
 public:
  virtual int getType() const = 0;
  virtual void setFromStr(const std::string& text) = 0;
  virtual std::string toString() const = 0;

 protected:
  ConfigValueBase() = default;
  ConfigValueBase(const ConfigValueBase&) = default;
  ConfigValueBase& operator=(const ConfigValueBase&) = default;
  ~ConfigValueBase() = default;
};

template <typename T>
class ConfigValue final : public ConfigValueBase {
 public:
  explicit ConfigValue(T* member) : member_(member) {}
  int getType() const override;
  void setFromStr(const std::string& text) override;
  std::string toString() const override;

 private:
  T* member_;
};

extern template class ConfigValue<bool>;
extern template class ConfigValue<int>;
extern template class ConfigValue<float>;
extern template class ConfigValue<double>;
extern template class ConfigValue<std::string>;
extern template class ConfigValue<BPath>;
extern template class ConfigValue<QString>;
