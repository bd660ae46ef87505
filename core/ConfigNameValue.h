#pragma once
// A registered option that names a file or folder inside the project (the tile
// output folder, the summary and mosaic file names). It converts like
// ConfigValue<T>, but refuses a text that is not a plain name (PlainName.h): a
// separator or ".." would let the name reach outside the project's results
// folder. A refused text leaves the member unchanged and logs WARN
// "Refused name '<text>' for <key>: a name may hold neither a folder separator
// nor '..'; kept '<current>'".

#include "core/ConfigValue.h"

template <typename T>
class ConfigNameValue final : public ConfigValueBase {
 public:
  ConfigNameValue(T* member, std::string key) : member_(member), value_(member), key_(std::move(key)) {}
  int getType() const override { return value_.getType(); }
  void setFromStr(const std::string& text) override;
  std::string toString() const override { return value_.toString(); }

 private:
  T* member_;
  ConfigValue<T> value_;
  std::string key_;
};

extern template class ConfigNameValue<BPath>;
extern template class ConfigNameValue<QString>;
