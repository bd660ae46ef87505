/*
 * Parses the text according to the entry's type into an optional double, then passes it to
 * admittedOptionValue for the section's and key's range check. A failed parse throws, worded by
 * type. Bool values only need a yes/no word.
 */
#include "core/RegisteredValueCheck.h"

#include "core/LogText.h"
#include "core/NumberParsing.h"
#include "core/OptionLimits.h"
#include "core/YamlValueReaders.h"

#include <optional>

void checkRegisteredValueText(const ConfigEntry& entry, const std::string& text) {
  std::optional<double> number;
  const char* what = "a number";
  switch (entry.value->getType()) {
    case ConfigTypeInt:
      what = "a whole decimal number in range";
      if (const std::optional<int> whole = parseWholeInt(text)) number = double(*whole);
      break;
    case ConfigTypeFloat:
      what = "a number in range";
      if (const std::optional<float> real = parseWholeFloat(text)) number = double(*real);
      break;
    case ConfigTypeDouble:
      what = "a number in range";
      number = parseWholeDouble(text);
      break;
    case ConfigTypeBool:
      // A yes/no value has no range, so it returns before the range check.
      if (!parseYesNo(text)) throw ConfigReadError(yesNoRefusal(text));
      return;
    default:
      return;
  }
  if (!number) throw ConfigReadError("'" + textForLog(text) + "' is not " + what);
  admittedOptionValue(entry.section, entry.key, text, *number);
}
