#include "core/LogText.h"

std::string textForLog(std::string_view text) {
  if (text.size() <= kLogTextBytes) return std::string(text);
  size_t cut = kLogTextBytes;
  // Back to the first byte of the character the cut falls in: continuation
  // bytes of UTF-8 are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}
