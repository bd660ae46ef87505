/*
 * Writes text as YAML scalars. needsQuotes decides whether the plain form would read back
 * differently, and if it would, yamlDoubleQuoted escapes the text inside double quotes.
 */
#include "core/YamlScalarText.h"

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool needsQuotes(std::string_view text) {
  if (text.empty()) return true;
  if (text == "~" || text == "null" || text == "Null" || text == "NULL") return true;
  // Only the first character is checked against the indicators, so "-5" and "@home" are quoted
  // while "a-b" stays plain.
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string_view::npos) return true;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return true;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return true;
  for (const char c : text)
    if (isControl(static_cast<unsigned char>(c))) return true;
  return false;
}

}  // namespace

std::string yamlDoubleQuoted(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // Other control bytes become two upper-case hex digits, so byte 0x1B gives \x1B. Bytes
        // from 0x80 up are not control bytes and pass through unchanged.
        if (isControl(byte)) {
          quoted += "\\x";
          quoted += hex[byte >> 4];
          quoted += hex[byte & 0xf];
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::string yamlScalar(std::string_view text) {
  return needsQuotes(text) ? yamlDoubleQuoted(text) : std::string(text);
}
