/*
 * Implements ConfigValue<T> through one Conversion trait per type. Each trait supplies the type
 * code, a parser that returns an empty optional for text it rejects, and a formatter. The three
 * virtual methods only dispatch to the trait. The explicit instantiations at the end provide the
 * seven types that the header declares extern.
 */
#include "core/ConfigValue.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/NumberParsing.h"
#include "core/LogPath.h"
#include "core/YamlValueReaders.h"

#include <algorithm>
#include <optional>

namespace {

// Has no general definition, so only the seven specializations below can be used.
template <typename T>
struct Conversion;

template <>
struct Conversion<bool> {
  static constexpr int type = ConfigTypeBool;
  static std::optional<bool> parse(const std::string& text) { return parseYesNo(text); }
  static std::string format(bool value) { return value ? "true" : "false"; }
};

template <>
struct Conversion<int> {
  static constexpr int type = ConfigTypeInt;
  static std::optional<int> parse(const std::string& text) { return parseWholeInt(text); }
  static std::string format(int value) { return std::to_string(value); }
};

template <>
struct Conversion<float> {
  static constexpr int type = ConfigTypeFloat;
  static std::optional<float> parse(const std::string& text) { return parseWholeFloat(text); }
  // The float is widened to double so that both floating types share formatGeneralNumber's output.
  static std::string format(float value) { return formatGeneralNumber(double(value)); }
};

template <>
struct Conversion<double> {
  static constexpr int type = ConfigTypeDouble;
  static std::optional<double> parse(const std::string& text) { return parseWholeDouble(text); }
  static std::string format(double value) { return formatGeneralNumber(value); }
};

// Parsing a string never yields an empty optional, so setFromStr always assigns.
template <>
struct Conversion<std::string> {
  static constexpr int type = ConfigTypeString;
  static std::optional<std::string> parse(const std::string& text) { return text; }
  static std::string format(const std::string& value) { return value; }
};

template <>
struct Conversion<BPath> {
  static constexpr int type = ConfigTypePath;
  // Takes the text by value so the replacement edits a copy; a stored text out\tiles becomes
  // out/tiles.
  static std::optional<BPath> parse(std::string text) {
    // Stored values may come from Windows, where "\" separates folders.
    std::replace(text.begin(), text.end(), '\\', '/');
    return BPath(text);
  }
  static std::string format(const BPath& value) { return quotedPathForLog(value); }
};

template <>
struct Conversion<QString> {
  static constexpr int type = ConfigTypeQString;
  static std::optional<QString> parse(const std::string& text) { return QString::fromUtf8(text); }
  static std::string format(const QString& value) { return value.toUtf8().toStdString(); }
};

}  // namespace

template <typename T>
int ConfigValue<T>::getType() const {
  return Conversion<T>::type;
}

template <typename T>
void ConfigValue<T>::setFromStr(const std::string& text) {
  std::optional<T> value = Conversion<T>::parse(text);
  // On an empty optional the member keeps its value, and the message gives the type code, for
  // example 6 for int.
  if (!value) {
    LOG_ERROR("setFromStr for type not defined for getType == " << Conversion<T>::type);
    return;
  }
  *member_ = std::move(*value);
}

template <typename T>
std::string ConfigValue<T>::toString() const {
  return Conversion<T>::format(*member_);
}

template class ConfigValue<bool>;
template class ConfigValue<int>;
template class ConfigValue<float>;
template class ConfigValue<double>;
template class ConfigValue<std::string>;
template class ConfigValue<BPath>;
template class ConfigValue<QString>;
