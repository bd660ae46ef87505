/*
 * Checks each incoming text with isPlainName before passing it to the wrapped ConfigValue, so a
 * refused name never reaches the member.
 */
#include "core/ConfigNameValue.h"

#include "core/Log.h"
#include "core/PlainName.h"

namespace {
// Renders the kept value for the warning: a BPath as its string, a QString as its UTF-8 bytes.
std::string plainText(const BPath& value) { return value.string(); }
std::string plainText(const QString& value) { return value.toUtf8().toStdString(); }
}  // namespace

template <typename T>
void ConfigNameValue<T>::setFromStr(const std::string& text) {
  if (!isPlainName(text)) {
    LOG_WARN("Refused name '" << text << "' for " << key_
                              << ": a name may hold neither a folder separator nor '..'; kept '"
                              << plainText(*member_) << "'");
    return;
  }
  value_.setFromStr(text);
}

template class ConfigNameValue<BPath>;
template class ConfigNameValue<QString>;
