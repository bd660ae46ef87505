#pragma once
// Checked reading of whitespace-separated numbers for the feature text files:
// unlike the reader's >> operators, a missing token is reported, so that a
// file shorter than its counts is refused instead of read as zeros. Numbers
// convert as the C library's strtol and strtod do (leading number, else 0),
// with '.' as the decimal point whatever the process locale.

#include "core/BufferedFileReader.h"

#include <cstdint>

namespace textTokens {

bool readInt(BufferedFileReader& reader, int& value);
bool readDouble(BufferedFileReader& reader, double& value);
bool readFloat(BufferedFileReader& reader, float& value);

// Largest count of records of `tokensPerRecord` tokens that the reader's
// remaining bytes can hold (each token at least one character and one
// separator).
uint64_t maxRecords(const BufferedFileReader& reader, uint64_t tokensPerRecord);

}  // namespace textTokens
