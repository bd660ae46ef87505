/*
 * Token readers that report a missing token, and a bound on how many records the remaining bytes
 * can hold. Each reader takes one token, converts it only if present, and calls endToken in every
 * case.
 */
#include "features/TextTokens.h"

#include "core/LeadingNumber.h"

#include <cstdlib>

namespace textTokens {

bool readInt(BufferedFileReader& reader, int& value) {
  const char* token = reader.nextToken();
  // An empty token means the input is used up; value is then left unchanged.
  const bool present = *token != '\0';
  if (present) value = static_cast<int>(std::strtol(token, nullptr, 10));
  reader.endToken();
  return present;
}

bool readDouble(BufferedFileReader& reader, double& value) {
  const char* token = reader.nextToken();
  const bool present = *token != '\0';
  if (present) value = leadingDouble(token);
  reader.endToken();
  return present;
}

bool readFloat(BufferedFileReader& reader, float& value) {
  double wide = 0;
  if (!readDouble(reader, wide)) return false;
  value = static_cast<float>(wide);
  return true;
}

uint64_t maxRecords(const BufferedFileReader& reader, uint64_t tokensPerRecord) {
  if (tokensPerRecord == 0) return UINT64_MAX;
  // Each token needs one character plus a separator, and the last token needs no separator, hence
  // the + 1. For example, 11 bytes left and 2 tokens per record gives 12 / 4 = 3 records.
  return (reader.bytesLeft() + 1) / (2 * tokensPerRecord);
}

}  // namespace textTokens
