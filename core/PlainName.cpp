/*
 * Tells whether a name has no folder separator and no "..".
 */
#include "core/PlainName.h"

bool isPlainName(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}
