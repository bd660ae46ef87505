#pragma once
// The check a registered value's text passes before its setFromStr may
// change the member, shared by the readers of the project file and of the
// live flight settings.
//
// A number must be the whole text (ConfigValue.h: a decimal integer for an
// int, a number for a float or double) and lie within the option's range
// (OptionLimits.h, by the entry's section and key); a yes/no value must be a
// yes/no word (parseYesNo). Otherwise throws ConfigReadError
// (YamlValueReaders.h) with the reason, quoting the value (textForLog):
// "'35mm' is not a number in range", "'1.5' is not a whole decimal number in
// range", "'0' is out of range: must be more than 0", "'ture' is not a yes/no
// value (true, false, yes, no, 1 or 0)". Texts of other types pass.
//
// The readers log the reason as ERROR "Skipped key '<key>' of section
// '<section>' when parsing '<file>': <reason>" and the option keeps its value.

#include "core/ConfigEntry.h"

#include <string>

void checkRegisteredValueText(const ConfigEntry& entry, const std::string& text);
