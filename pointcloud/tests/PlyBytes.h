#pragma once
// Test helper: PLY data bytes built by hand, little- or big-endian.
//
//   PlyBytes data(/*bigEndian=*/true);
//   data.put<float>(1.5f).put<uint8_t>(3).put<int32_t>(7);
//   write("a.ply", header + data.bytes);

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

struct PlyBytes {
  explicit PlyBytes(bool bigEndianBytes) : bigEndian(bigEndianBytes) {}

  template <class T>
  PlyBytes& put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    if (bigEndian) std::reverse(raw, raw + sizeof(T));
    bytes.append(raw, sizeof(T));
    return *this;
  }

  bool bigEndian;
  std::string bytes;
};
