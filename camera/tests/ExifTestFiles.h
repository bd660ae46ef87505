#pragma once
// Builds small JPEG files with a hand-made EXIF block, for the cases an
// independent EXIF writer cannot produce (maker notes, tags in unusual IFDs,
// impossible values). Little-endian TIFF layout; values longer than four
// bytes go to a data area after the IFDs.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace exiftest {

struct Entry {
  uint16_t tag;
  uint16_t format;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED, 10 SRATIONAL
  uint32_t components;
  std::string bytes;
};

inline std::string le16(uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; }
inline std::string le32(uint32_t v) {
  return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

inline Entry ascii(uint16_t tag, const std::string& text) {
  return {tag, 2, uint32_t(text.size() + 1), text + std::string(1, '\0')};
}
inline Entry undefined(uint16_t tag, const std::string& bytes) { return {tag, 7, uint32_t(bytes.size()), bytes}; }
inline Entry shortValue(uint16_t tag, uint16_t v) { return {tag, 3, 1, le16(v)}; }
inline Entry longValue(uint16_t tag, uint32_t v) { return {tag, 4, 1, le32(v)}; }
inline Entry byteValue(uint16_t tag, uint8_t v) { return {tag, 1, 1, std::string(1, char(v))}; }
inline Entry rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values) {
  std::string bytes;
  for (const auto& [n, d] : values) bytes += le32(n) + le32(d);
  return {tag, 5, uint32_t(values.size()), bytes};
}

struct Ifds {
  std::vector<Entry> ifd0, exif, gps, ifd1;
};

// The TIFF block (starting with "II*\0").
inline std::string buildTiff(Ifds ifds) {
  auto ifdSize = [](const std::vector<Entry>& e) { return e.empty() ? 0u : uint32_t(2 + 12 * e.size() + 4); };
  if (!ifds.exif.empty()) ifds.ifd0.push_back(longValue(0x8769, 0));
  if (!ifds.gps.empty()) ifds.ifd0.push_back(longValue(0x8825, 0));
  const uint32_t ifd0At = 8;
  const uint32_t exifAt = ifd0At + ifdSize(ifds.ifd0);
  const uint32_t gpsAt = exifAt + ifdSize(ifds.exif);
  const uint32_t ifd1At = gpsAt + ifdSize(ifds.gps);
  uint32_t dataAt = ifd1At + ifdSize(ifds.ifd1);
  for (Entry& e : ifds.ifd0) {
    if (e.tag == 0x8769) e.bytes = le32(exifAt);
    if (e.tag == 0x8825) e.bytes = le32(gpsAt);
  }
  std::string data;
  auto writeIfd = [&](const std::vector<Entry>& entries, uint32_t next) {
    std::string out = le16(uint16_t(entries.size()));
    for (const Entry& e : entries) {
      out += le16(e.tag) + le16(e.format) + le32(e.components);
      if (e.bytes.size() <= 4) {
        out += e.bytes + std::string(4 - e.bytes.size(), '\0');
      } else {
        out += le32(dataAt + uint32_t(data.size()));
        data += e.bytes;
        if (data.size() % 2) data += '\0';
      }
    }
    return out + le32(next);
  };
  std::string tiff = "II*" + std::string(1, '\0') + le32(ifd0At);
  tiff += writeIfd(ifds.ifd0, ifds.ifd1.empty() ? 0 : ifd1At);
  if (!ifds.exif.empty()) tiff += writeIfd(ifds.exif, 0);
  if (!ifds.gps.empty()) tiff += writeIfd(ifds.gps, 0);
  if (!ifds.ifd1.empty()) tiff += writeIfd(ifds.ifd1, 0);
  return tiff + data;
}

// A JPEG stream of SOI, the EXIF APP1 segment and EOI (no image data: the
// EXIF reader does not decode pixels).
inline std::string buildExifJpeg(const Ifds& ifds) {
  const std::string payload = std::string("Exif\0\0", 6) + buildTiff(ifds);
  const uint16_t length = uint16_t(payload.size() + 2);
  return std::string("\xff\xd8\xff\xe1", 4) + char(length >> 8) + char(length & 0xff) + payload +
         std::string("\xff\xd9", 2);
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace exiftest
