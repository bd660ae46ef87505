#pragma once
// The small fields of the camera records' binary files: a flag as one byte
// (0 false, anything else true), an int as four bytes, a double as eight,
// in the machine's byte order. A read that runs out of file returns false
// and leaves the value as it was (a flag: false).

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <cstdint>

namespace record_fields {

// The scene file version from which the records carry the lens intrinsics.
constexpr int firstVersionWithIntrinsics = 3;

inline bool readFlag(BufferedFileReader& reader, bool& flag) {
  uint8_t byte = 0;
  const bool ok = reader.read(&byte, 1) == 1;
  flag = ok && byte != 0;
  return ok;
}

inline bool readInt(BufferedFileReader& reader, int& value) {
  int32_t read = 0;
  if (reader.read(&read, 4) != 4) return false;
  value = read;
  return true;
}

inline bool readDouble(BufferedFileReader& reader, double& value) {
  double read = 0;
  if (reader.read(&read, 8) != 8) return false;
  value = read;
  return true;
}

inline void writeFlag(BufferedFileWriter& writer, bool flag) {
  const uint8_t byte = flag ? 1 : 0;
  writer.write(&byte, 1);
}

}  // namespace record_fields
