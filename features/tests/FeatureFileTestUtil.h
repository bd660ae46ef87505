/*
 * Provides raw byte helpers that the feature tests use to write files by hand and to inspect saved
 * files at fixed offsets. All streams are binary, so no line-ending translation touches the bytes.
 */
#pragma once
// Byte-level helpers for the feature file tests.

#include "core/BPath.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> readBytes(const BPath& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const BPath& path, const std::vector<uint8_t>& bytes) {
  // The stream opens with truncation, so any earlier content at the path is replaced.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeText(const BPath& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Appends the raw little-endian bytes of a value.
template <class T>
void append(std::vector<uint8_t>& bytes, T value) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

inline void appendText(std::vector<uint8_t>& bytes, const char* text) {
  bytes.insert(bytes.end(), text, text + std::strlen(text));
}

template <class T>
T valueAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  // memcpy reads at any offset without alignment concerns; the caller must keep offset + sizeof(T)
  // within the vector.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}
