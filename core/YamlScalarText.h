#pragma once
// Scalars of the hand-written project file, in a form that reads back exactly.
//
// yamlDoubleQuoted(text): the text between double quotes with YAML's escapes
// for "\", the double quote and control characters (\n, \t, \r, \xNN). Other
// bytes, UTF-8 included, are copied.
//
// yamlScalar(text): the text itself when a YAML reader gives it back unchanged
// as a plain scalar, else yamlDoubleQuoted(text). Quotes are needed for an
// empty text, blanks at either end, a leading indicator character
// (- ? : , [ ] { } # & * ! | > ' " % @ `), ": " or " #" inside, a trailing
// ":", control characters, and the null words "~", "null", "Null", "NULL"
// (which a reader takes for no value).

#include <string>
#include <string_view>

std::string yamlDoubleQuoted(std::string_view text);
std::string yamlScalar(std::string_view text);
