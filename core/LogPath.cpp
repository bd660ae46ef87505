/*
 * Works on the path's native bytes without conversion; the reserve covers the quotes, and escapes
 * grow it further.
 */
#include "core/LogPath.h"

std::string quotedPathForLog(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (char c : text) {
    if (c == '"' || c == '&') quoted += '&';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
