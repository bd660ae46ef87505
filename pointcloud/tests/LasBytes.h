/*
 * Builds LAS files in memory from a small layout description, and reads them back field by field
 * at the offsets of the published header, variable-length record and point record layouts, so
 * tests can check the program's LAS code against bytes it did not produce. buildLasBytes lays out
 * the header, records and points of a LasTestFileLayout. parseLasBytes turns bytes into a
 * ParsedLas, lasGeoKeys decodes one record payload, and badLasFiles derives malformed files from
 * one good file. Every multi-byte field goes through putBytes and getBytes, which copy the host's
 * byte order, so the files match the little-endian LAS layout only on little-endian machines.
 */
#pragma once
// LAS files for the tests, built and parsed byte by byte from the published
// layout (ASPRS LAS 1.0-1.4), independently of the program's own codec.

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The values of one point record; which of them reach the file depends on the format: colours are
// dropped for formats without an RGB offset in buildLasBytes (0, 1, 4, 6 and 10).
struct LasTestPoint {
  int32_t x = 0, y = 0, z = 0;  // stored integers
  uint16_t red = 0, green = 0, blue = 0;
  uint8_t classByte = 0;  // formats 0-3: flags and class; 6-8: the class
};

// Input to buildLasBytes: minor selects the header size and format the record length. The defaults
// give a LAS 1.2 file of point format 2 with scale 0.01, in which a stored x of 150 reads as 150 *
// 0.01 + 1000 = 1001.5.
struct LasTestFileLayout {
  int minor = 2;
  int format = 2;
  int extraBytes = 0;  // per record, after the format's fields
  double scale[3] = {0.01, 0.01, 0.01};
  double offset[3] = {1000, 2000, 0};
  std::vector<LasTestPoint> points;
  std::string wkt;       // a WKT record (2112) when not empty
  // The record's 34-byte payload is all zeros; only its user and record id mark the file.
  bool lazRecord = false;  // a LASzip record
};

template <class T>
void putBytes(std::string& bytes, size_t at, T value) {
  if (bytes.size() < at + sizeof(T)) bytes.resize(at + sizeof(T), '\0');
  std::memcpy(&bytes[at], &value, sizeof(T));
}

template <class T>
T getBytes(const std::string& bytes, size_t at) {
  // Returns a value-initialised T, that is zero, when the field does not lie wholly inside bytes,
  // so reads past the end of short input give 0 rather than failing.
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, &bytes[at], sizeof(T));
  return value;
}

// 375 bytes from 1.4 on, 235 for 1.3, 227 for 1.0 to 1.2; a minor above 4 also gets 375.
inline size_t lasTestHeaderSize(int minor) { return minor >= 4 ? 375 : minor == 3 ? 235 : 227; }

// Minimum point record length of each point format; format 9 and any undefined number fall to the
// default of 20, the length of format 0.
inline size_t lasTestRecordLength(int format) {
  switch (format) {
    case 0: return 20;
    case 1: return 28;
    case 2: return 26;
    case 3: return 34;
    case 4: return 57;
    case 5: return 63;
    case 6: return 30;
    case 7: return 36;
    case 8: return 38;
    case 10: return 67;
    default: return 20;
  }
}

// A 54-byte header that is zero except for the user id (16 bytes from offset 2, zero-padded by
// strncpy), the record id at 18 and the payload length at 20, followed by the payload; the length
// field is 16 bits, so payloads must stay below 65536 bytes.
inline std::string lasVlr(const char* user, uint16_t recordId, const std::string& payload) {
  std::string vlr(54, '\0');
  std::strncpy(&vlr[2], user, 16);
  putBytes<uint16_t>(vlr, 18, recordId);
  putBytes<uint16_t>(vlr, 20, uint16_t(payload.size()));
  return vlr + payload;
}

// Header, then records, then points, so the point data offset is the header size plus the records'
// bytes: a 16-character WKT takes 54 + 17 bytes, and the points then start at 227 + 71 = 298 in a
// 1.2 file. The bounds fields are left zero.
inline std::string buildLasBytes(const LasTestFileLayout& layout) {
  const size_t headerSize = lasTestHeaderSize(layout.minor);
  std::string vlrs;
  uint32_t vlrCount = 0;
  if (!layout.wkt.empty()) {
    // The WKT payload carries its terminating zero byte, the form the tests also expect in files
    // the program writes.
    vlrs += lasVlr("LASF_Projection", 2112, layout.wkt + std::string(1, '\0'));
    ++vlrCount;
  }
  if (layout.lazRecord) {
    vlrs += lasVlr("laszip encoded", 22204, std::string(34, '\0'));
    ++vlrCount;
  }
  // Extra bytes lengthen each record past the format's minimum; a reader must step by the header's
  // record length to skip them.
  const size_t recordLength = lasTestRecordLength(layout.format) + size_t(layout.extraBytes);
  std::string bytes(headerSize, '\0');
  std::memcpy(&bytes[0], "LASF", 4);
  // Version major at byte 24, minor at 25.
  bytes[24] = 1;
  bytes[25] = char(layout.minor);
  putBytes<uint16_t>(bytes, 94, uint16_t(headerSize));
  putBytes<uint32_t>(bytes, 96, uint32_t(headerSize + vlrs.size()));
  putBytes<uint32_t>(bytes, 100, vlrCount);
  bytes[104] = char(layout.format);
  putBytes<uint16_t>(bytes, 105, uint16_t(recordLength));
  // The 32-bit legacy count stays 0 for formats 6 and up, so a reader must take their count from
  // the 64-bit field at 247, which only a 1.4 header has.
  putBytes<uint32_t>(bytes, 107, layout.format >= 6 ? 0u : uint32_t(layout.points.size()));
  for (int a = 0; a < 3; ++a) {
    putBytes<double>(bytes, 131 + 8 * a, layout.scale[a]);
    putBytes<double>(bytes, 155 + 8 * a, layout.offset[a]);
  }
  if (layout.minor >= 4) putBytes<uint64_t>(bytes, 247, layout.points.size());
  bytes += vlrs;
  const int f = layout.format;
  // Offset of the red field inside a record, 0 for formats without colour; 0 can mean no colour
  // because x always occupies bytes 0-3.
  const size_t rgbAt = f == 2 ? 20 : f == 3 ? 28 : (f == 7 || f == 8) ? 30 : f == 5 ? 28 : 0;
  for (const LasTestPoint& p : layout.points) {
    std::string record(recordLength, '\x5A');  // extra bytes and unused fields hold noise
    putBytes<int32_t>(record, 0, p.x);
    putBytes<int32_t>(record, 4, p.y);
    putBytes<int32_t>(record, 8, p.z);
    // The classification byte sits at 15 in formats 0-5 and at 16 in formats 6 and up.
    record[f >= 6 ? 16 : 15] = char(p.classByte);
    if (rgbAt) {
      putBytes<uint16_t>(record, rgbAt, p.red);
      putBytes<uint16_t>(record, rgbAt + 2, p.green);
      putBytes<uint16_t>(record, rgbAt + 4, p.blue);
    }
    bytes += record;
  }
  return bytes;
}

// A variable-length record as the published layout reads it.
struct ParsedLasRecord {
  std::string user;  // up to the first 0 byte
  uint16_t recordId = 0;
  std::string payload;
};

// A LAS 1.2 file of point format 2, as the published layout reads it.
struct ParsedLas {
  std::string signature;
  int major = 0, minor = 0;
  uint16_t headerSize = 0;
  uint32_t dataOffset = 0;
  uint32_t vlrCount = 0;
  int format = -1;
  uint16_t recordLength = 0;
  uint32_t count = 0;
  double scale[3] = {}, offset[3] = {}, minimum[3] = {}, maximum[3] = {};
  std::vector<double> xyz;  // scaled
  std::vector<uint16_t> rgb;
  std::vector<uint8_t> classBytes;
  std::vector<ParsedLasRecord> records;  // those that lie whole before the points

  // The payload of the record of `user` and `recordId`; empty when none.
  std::string payloadOf(const std::string& recordUser, uint16_t id) const {
    // The first match wins, so a duplicated record is never seen past the first.
    for (const ParsedLasRecord& record : records)
      if (record.user == recordUser && record.recordId == id) return record.payload;
    return {};
  }
};

// The keys of a GeoTIFF key directory (record 34735) whose values stand in
// the directory itself: key id and value, in order.
inline std::vector<std::pair<uint16_t, uint16_t>> lasGeoKeys(const std::string& directory) {
  std::vector<std::pair<uint16_t, uint16_t>> keys;
  const uint16_t count = getBytes<uint16_t>(directory, 6);
  // The directory header is four 16-bit values with the version at 0 and the key count at 6, then
  // 8 bytes per key; a version other than 1, or a payload shorter than the header plus the
  // entries, gives no keys. With count 2 the payload needs at least 24 bytes.
  if (getBytes<uint16_t>(directory, 0) != 1 || directory.size() < 8 * (size_t(count) + 1)) return keys;
  // Only entries whose location field (offset 2) is 0 and whose count (offset 4) is 1 hold their
  // value inline at offset 6; the others are skipped.
  for (size_t k = 1; k <= count; ++k)
    if (getBytes<uint16_t>(directory, 8 * k + 2) == 0 && getBytes<uint16_t>(directory, 8 * k + 4) == 1)
      keys.emplace_back(getBytes<uint16_t>(directory, 8 * k), getBytes<uint16_t>(directory, 8 * k + 6));
  return keys;
}

// Point fields are read at fixed offsets whatever the format: the class byte at 15 fits formats
// 0-5 and the colour at 20 only format 2. bytes.at throws std::out_of_range on input shorter than
// 105 bytes.
inline ParsedLas parseLasBytes(const std::string& bytes) {
  ParsedLas las;
  las.signature = bytes.substr(0, 4);
  las.major = uint8_t(bytes.at(24));
  las.minor = uint8_t(bytes.at(25));
  las.headerSize = getBytes<uint16_t>(bytes, 94);
  las.dataOffset = getBytes<uint32_t>(bytes, 96);
  las.vlrCount = getBytes<uint32_t>(bytes, 100);
  las.format = uint8_t(bytes.at(104));
  las.recordLength = getBytes<uint16_t>(bytes, 105);
  las.count = getBytes<uint32_t>(bytes, 107);
  for (int a = 0; a < 3; ++a) {
    las.scale[a] = getBytes<double>(bytes, 131 + 8 * a);
    las.offset[a] = getBytes<double>(bytes, 155 + 8 * a);
    // The header interleaves the bounds: max x at 179, min x at 187, then 16 bytes on for each
    // axis.
    las.maximum[a] = getBytes<double>(bytes, 179 + 16 * a);
    las.minimum[a] = getBytes<double>(bytes, 187 + 16 * a);
  }
  size_t recordAt = las.headerSize;
  // Stops after vlrCount records, or once the next 54-byte header or its payload would run past
  // the data offset, so a record reaching into the points is dropped along with every record after
  // it.
  for (uint32_t r = 0; r < las.vlrCount && recordAt + 54 <= las.dataOffset; ++r) {
    ParsedLasRecord record;
    // c_str cuts the 16-byte user id at its first zero byte.
    record.user = bytes.substr(recordAt + 2, 16).c_str();
    record.recordId = getBytes<uint16_t>(bytes, recordAt + 18);
    const size_t length = getBytes<uint16_t>(bytes, recordAt + 20);
    if (recordAt + 54 + length > las.dataOffset) break;
    record.payload = bytes.substr(recordAt + 54, length);
    las.records.push_back(record);
    recordAt += 54 + length;
  }
  // Steps by the header's record length and stops at the first record not wholly inside bytes, so
  // count may exceed the number of points parsed.
  for (uint32_t i = 0; i < las.count; ++i) {
    const size_t at = las.dataOffset + size_t(i) * las.recordLength;
    if (at + las.recordLength > bytes.size()) break;
    // The stored integer times scale plus offset: 150 at scale 0.01 and offset 1000 gives 1001.5.
    for (int a = 0; a < 3; ++a) las.xyz.push_back(getBytes<int32_t>(bytes, at + 4 * a) * las.scale[a] + las.offset[a]);
    las.classBytes.push_back(uint8_t(bytes[at + 15]));
    for (int c = 0; c < 3; ++c) las.rgb.push_back(getBytes<uint16_t>(bytes, at + 20 + 2 * c));
  }
  return las;
}

// Files every reader must refuse, each with its name.
struct BadLasFile {
  std::string name;
  std::string bytes;
};

// Every bad file is a variant of one good 1.2 format 2 file with three 26-byte points, 227 + 3 *
// 26 = 305 bytes, either patched in one header field or built from a changed layout.
inline std::vector<BadLasFile> badLasFiles() {
  LasTestFileLayout good;
  good.points.assign(3, LasTestPoint{100, 200, 300, 1, 2, 3, 2});
  const std::string base = buildLasBytes(good);
  std::vector<BadLasFile> files;
  // Each call copies base, so patches never accumulate; the type of value sets the width written,
  // so the casts on the literals matter.
  const auto patched = [&](const std::string& name, size_t at, auto value) {
    std::string bytes = base;
    putBytes(bytes, at, value);
    files.push_back({name, bytes});
  };
  {
    std::string bytes = base;
    bytes.replace(0, 4, "LASX");
    files.push_back({"AnotherSignature", bytes});
  }
  {
    std::string bytes = base;
    bytes[24] = 2;
    bytes[25] = 0;
    files.push_back({"Version20", bytes});
  }
  patched("HeaderBelowMinimum", 94, uint16_t(200));
  // A data offset of 2^30 lies far past the 305-byte file.
  patched("PointOffsetPastFile", 96, uint32_t(1u << 30));
  // 20 is below the 26 bytes format 2 needs.
  patched("RecordShorterThanFormat", 105, uint16_t(20));
  patched("CountBeyondBytes", 107, uint32_t(4000000000u));
  // Dropping 10 bytes leaves the third record 16 bytes long while the count still says 3.
  files.push_back({"CutMidRecord", base.substr(0, base.size() - 10)});
  for (int format : {4, 5, 10}) {
    LasTestFileLayout layout = good;
    layout.format = format;
    // Formats 4 and 5 get a 1.3 header and format 10 a 1.4 one.
    layout.minor = format == 10 ? 4 : 3;
    files.push_back({"Format" + std::to_string(format), buildLasBytes(layout)});
  }
  {
    LasTestFileLayout layout = good;
    layout.lazRecord = true;
    files.push_back({"LazRecord", buildLasBytes(layout)});
  }
  {
    std::string bytes = base;
    // Bit 7 set over format 2.
    bytes[104] = char(2 | 0x80);
    files.push_back({"LazFormatBits", bytes});
  }
  {
    LasTestFileLayout layout = good;
    layout.wkt = "GEOGCS[\"WGS 84\"]";
    std::string bytes = buildLasBytes(layout);
    // The WKT record starts right after the 227-byte header, so its length field lies at 227 + 20.
    putBytes<uint16_t>(bytes, 227 + 20, uint16_t(60000));  // the record claims more than lies before the points
    files.push_back({"RecordPastHeader", bytes});
  }
  patched("VlrCountPastHeader", 100, uint32_t(4000000000u));
  // Offset 139 is the y scale (131 + 8); 147 below is the z scale.
  patched("ScaleNotANumber", 139, std::numeric_limits<double>::quiet_NaN());
  patched("ScaleZero", 147, 0.0);
  files.push_back({"Empty", std::string()});
  // The first 100 bytes keep the signature and version but end before the format byte at 104, so
  // parseLasBytes would throw on this file.
  files.push_back({"HeaderCut", base.substr(0, 100)});
  return files;
}
