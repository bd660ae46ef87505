/*
 * Reads and writes LAS point files at the byte level. Reading measures the file, then readHeader
 * checks the signature, version, header size, point format, record length, scale, offset and every
 * variable-length record against that size. Only after that does readLasPoints size its arrays and
 * read records in blocks, turning integer coordinates into world ones through scale and offset.
 * Writing finds the bounds and a per-axis offset, checks that millimetre integers fit 32 bits, and
 * builds the coordinate-system records. It then fills a fixed LAS 1.2 header and streams point
 * format 2 records through a ReplacingFile that is put in place only on commit.
 */
#include "pointcloud/LasFormat.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"
#include "georef/SpatialReferenceUtils.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <memory>

namespace {

// Header sizes of the versions (bytes up to the last field of each).
constexpr size_t headerSize12 = 227;
constexpr size_t headerSize13 = 235;
constexpr size_t headerSize14 = 375;
// Each variable-length record header is 54 bytes: the user id at 2 (16 bytes), the record id at
// 18, the payload length at 20 and the description at 22 (32 bytes), so 22 + 32 = 54.
constexpr size_t vlrHeaderSize = 54;

// The highest point format number of the LAS versions read (1.4).
constexpr int kLastLasPointFormat = 10;

// The record length a point format needs at least; 0 for formats not read.
size_t formatRecordLength(int format) {
  // The minimum is checked against the header's own record length. A longer record is accepted,
  // because reading steps by the header's length and skips the extra bytes. Formats 4, 5, 9 and 10
  // give 0 and are refused by readHeader.
  switch (format) {
    case 0: return 20;
    case 1: return 28;
    case 2: return 26;
    case 3: return 34;
    case 6: return 30;
    case 7: return 36;
    case 8: return 38;
    default: return 0;
  }
}

// Where the colour of a record starts; 0 for formats without colour.
size_t colorOffset(int format) {
  // No format has colour at byte 0, so 0 can mean none; readLasPoints sets hasColor from a nonzero
  // result. For format 2, colour at 20 plus 6 bytes gives 26, its record length; for format 3, 28
  // + 6 gives 34.
  switch (format) {
    case 2: return 20;
    case 3: return 28;
    case 7:
    case 8: return 30;
    default: return 0;
  }
}

template <class T>
T readLe(const unsigned char* bytes) {
  T value;
  // memcpy instead of a pointer cast, because fields such as the uint16_t at 105 and the doubles
  // at 131 sit at unaligned offsets.
  std::memcpy(&value, bytes, sizeof(T));  // the file is little-endian, as this machine
  return value;
}

template <class T>
void putLe(unsigned char* bytes, T value) {
  std::memcpy(bytes, &value, sizeof(T));
}

// Lets FilePtr close the file on every early return of readLasPoints.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Seeks to an absolute position, so calls need no order among themselves. A zero size succeeds
// without touching the file, which covers empty records. A short read gives false.
bool readAt(std::FILE* file, uint64_t position, void* data, size_t size) {
  if (size == 0) return true;
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  return std::fread(data, 1, size, file) == size;
}

// Reads the fixed 1.2 part first to learn the version and the declared header size, then rereads
// the whole declared header. On failure it sets `error` and returns false; `header` may then be
// partly filled.
bool readHeader(std::FILE* file, uint64_t fileSize, LasHeaderInfo& header, std::vector<unsigned char>& bytes,
                uint64_t& dataOffset, std::string& error) {
  bytes.assign(headerSize12, 0);
  if (fileSize < headerSize12 || !readAt(file, 0, bytes.data(), headerSize12)) {
    error = "the file is shorter than a LAS header";
    return false;
  }
  if (std::memcmp(bytes.data(), "LASF", 4) != 0) {
    error = "the file does not begin with the LAS signature \"LASF\"";
    return false;
  }
  header.versionMajor = bytes[24];
  header.versionMinor = bytes[25];
  if (header.versionMajor != 1 || header.versionMinor > 4) {
    error = "LAS version " + std::to_string(header.versionMajor) + "." + std::to_string(header.versionMinor) +
            " is not supported (1.0 to 1.4 are)";
    return false;
  }
  // The header size is the file's own; a size above the version's minimum is accepted and its
  // extra bytes are ignored.
  const size_t headerSize = readLe<uint16_t>(&bytes[94]);
  const size_t minimumSize = header.versionMinor >= 4 ? headerSize14
                             : header.versionMinor == 3 ? headerSize13
                                                        : headerSize12;
  // A 1.4 file declaring 227 bytes is refused here, because the 64-bit count read at 247..254
  // needs 375.
  if (headerSize < minimumSize || headerSize > fileSize) {
    error = "the header size " + std::to_string(headerSize) + " does not fit LAS 1." +
            std::to_string(header.versionMinor) + " and the file";
    return false;
  }
  bytes.resize(headerSize);
  if (!readAt(file, 0, bytes.data(), headerSize)) {
    error = "the header could not be read";
    return false;
  }
  dataOffset = readLe<uint32_t>(&bytes[96]);
  const uint32_t vlrCount = readLe<uint32_t>(&bytes[100]);
  const int formatByte = bytes[104];
  header.recordLength = readLe<uint16_t>(&bytes[105]);
  // A compressed file sets bit 7 over the point format's number (bit 6 may
  // be set with it); any other byte is the format's number itself.
  const int maskedFormat = formatByte & 0x3F;
  // For example, 0x82 masks to 2 and is refused as compressed. 0x42 has no bit 7 and becomes
  // format 66, refused below. 0x8B masks to 11, above 10, so it also reaches the number check as
  // 139.
  if ((formatByte & 0x80) && maskedFormat <= kLastLasPointFormat) {
    error = "the points of point format " + std::to_string(maskedFormat) + " are compressed (LAZ is not supported)";
    return false;
  }
  header.pointFormat = formatByte;
  if (header.pointFormat > kLastLasPointFormat) {
    error = "point format " + std::to_string(header.pointFormat) + " is not a LAS point format (0-" +
            std::to_string(kLastLasPointFormat) + " are; 0-3 and 6-8 are supported)";
    return false;
  }
  if (formatRecordLength(header.pointFormat) == 0) {
    error = "point format " + std::to_string(header.pointFormat) + " is not supported (0-3 and 6-8 are)";
    return false;
  }
  if (size_t(header.recordLength) < formatRecordLength(header.pointFormat)) {
    error = "the record length " + std::to_string(header.recordLength) + " is shorter than point format " +
            std::to_string(header.pointFormat) + " needs";
    return false;
  }
  // The 32-bit count is used as is; in 1.4 the 64-bit count replaces it only when the 32-bit one
  // is 0.
  header.pointCount = readLe<uint32_t>(&bytes[107]);
  if (header.versionMinor >= 4) {
    const uint64_t count64 = readLe<uint64_t>(&bytes[247]);
    if (header.pointCount == 0) header.pointCount = count64;
  }
  for (int axis = 0; axis < 3; ++axis) {
    header.scale[axis] = readLe<double>(&bytes[131 + 8 * axis]);
    header.offset[axis] = readLe<double>(&bytes[155 + 8 * axis]);
    // Maximum and minimum alternate with a 16-byte stride: x max at 179, x min at 187, y max at
    // 195, y min at 203.
    header.maximum[axis] = readLe<double>(&bytes[179 + 16 * axis]);
    header.minimum[axis] = readLe<double>(&bytes[187 + 16 * axis]);
  }
  // Every coordinate is integer * scale + offset, so a zero or non-finite scale or offset would
  // give no usable point.
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(header.scale[axis]) || header.scale[axis] == 0 || !std::isfinite(header.offset[axis])) {
      error = "the header's scale or offset is not a usable number";
      return false;
    }
  // The data offset must lie between the header's end and the file's end; every record read below
  // is bounded by it.
  if (dataOffset < headerSize || dataOffset > fileSize) {
    error = "the point data offset " + std::to_string(dataOffset) + " lies outside the file";
    return false;
  }

  // The variable-length records between the header and the points.
  uint64_t position = headerSize;
  for (uint32_t i = 0; i < vlrCount; ++i) {
    unsigned char vlr[vlrHeaderSize];
    if (position + vlrHeaderSize > dataOffset || !readAt(file, position, vlr, vlrHeaderSize)) {
      error = "variable-length record " + std::to_string(i) + " runs past the header";
      return false;
    }
    // The 16-byte user id need not end in a 0 byte; strnlen keeps the string within the field.
    const std::string user(reinterpret_cast<const char*>(vlr + 2), strnlen(reinterpret_cast<const char*>(vlr + 2), 16));
    const uint16_t recordId = readLe<uint16_t>(vlr + 18);
    // The 16-bit length is widened so that position + length cannot wrap in the check below.
    const uint64_t length = readLe<uint16_t>(vlr + 20);
    position += vlrHeaderSize;
    if (position + length > dataOffset) {
      error = "variable-length record " + std::to_string(i) + " runs past the header";
      return false;
    }
    // A LASzip record refuses the file even when the format byte carried no compression bit.
    if (user == "laszip encoded") {
      error = "the points are compressed (LAZ is not supported)";
      return false;
    }
    // Only this user and record id are read; when several are present, the last one wins.
    if (user == "LASF_Projection" && recordId == 2112) {
      std::string text(length, '\0');
      if (!readAt(file, position, text.data(), length)) {
        error = "the coordinate-system record could not be read";
        return false;
      }
      // Cuts the text at its first 0 byte, dropping the terminator the writer adds.
      text.resize(strnlen(text.data(), text.size()));
      header.wkt = text;
    }
    position += length;
  }
  // For example, 1000 bytes after the offset with 26-byte records hold 38 points, so a count of 39
  // is refused. The record length is at least 20 here, so the division is defined.
  const uint64_t available = (fileSize - dataOffset) / uint64_t(header.recordLength);
  if (header.pointCount > available) {
    error = "the header counts " + std::to_string(header.pointCount) + " points, the file holds " +
            std::to_string(available);
    return false;
  }
  return true;
}

// The coordinate-system records (user "LASF_Projection") and the GeoTIFF
// keys and values of the key directory that the writer uses.
constexpr uint16_t kGeoKeyDirectoryRecord = 34735;
constexpr uint16_t kWktRecord = 2112;
constexpr uint16_t kModelTypeGeoKey = 1024;
constexpr uint16_t kGeographicTypeGeoKey = 2048;
constexpr uint16_t kProjectedCsTypeGeoKey = 3072;
constexpr uint16_t kModelTypeProjected = 1;
constexpr uint16_t kModelTypeGeographic = 2;

// Builds the 54-byte header with zeroed reserved bytes (strncpy pads the user id and the
// description with zeros), then appends the payload. The length is cut to 16 bits, so callers keep
// payloads at 0xFFFF bytes or less.
std::string vlrBytes(uint16_t recordId, const char* description, const std::string& payload) {
  std::string bytes(vlrHeaderSize, '\0');
  std::strncpy(&bytes[2], "LASF_Projection", 16);
  putLe<uint16_t>(reinterpret_cast<unsigned char*>(&bytes[18]), recordId);
  putLe<uint16_t>(reinterpret_cast<unsigned char*>(&bytes[20]), uint16_t(payload.size()));
  std::strncpy(&bytes[22], description, 32);
  return bytes + payload;
}

// The records of the coordinate system `wkt` (empty: none).
std::string coordinateSystemRecords(const std::string& wkt, const BPath& filename, uint32_t& count) {
  // `count` is the number of records built; the writer stores it in the header at 100.
  count = 0;
  std::string records;
  if (wkt.empty()) return records;
  const EpsgIdentity identity = epsgIdentityOfWkt(wkt);
  // The key directory is written only for a registry code that fits a 16-bit key value.
  if (identity.code > 0 && identity.code <= 0xFFFF) {
    const uint16_t keys[][4] = {
        {kModelTypeGeoKey, 0, 1, identity.projected ? kModelTypeProjected : kModelTypeGeographic},
        {identity.projected ? kProjectedCsTypeGeoKey : kGeographicTypeGeoKey, 0, 1, uint16_t(identity.code)}};
    // One 8-byte directory header plus one 8-byte entry of four uint16_t per key: two keys give 24
    // bytes.
    std::string directory(8 * (1 + std::size(keys)), '\0');
    unsigned char* bytes = reinterpret_cast<unsigned char*>(directory.data());
    const uint16_t header[4] = {1, 1, 0, uint16_t(std::size(keys))};  // directory version, revision 1.0
    for (int i = 0; i < 4; ++i) putLe<uint16_t>(bytes + 2 * i, header[i]);
    for (size_t k = 0; k < std::size(keys); ++k)
      for (int i = 0; i < 4; ++i) putLe<uint16_t>(bytes + 8 * (k + 1) + 2 * i, keys[k][i]);
    records += vlrBytes(kGeoKeyDirectoryRecord, "GeoTIFF GeoKeyDirectoryTag", directory);
    ++count;
  }
  // The 0 byte goes with the text, so the record's length includes it.
  const std::string text = wkt + std::string(1, '\0');
  // A WKT of 65535 characters plus its 0 byte makes 65536, too long, so it is skipped with a
  // warning.
  if (text.size() <= 0xFFFF) {
    records += vlrBytes(kWktRecord, "OGC coordinate system WKT", text);
    ++count;
  } else {
    LOG_WARN("The coordinate system is longer than a LAS record holds; " << quotedPathForLog(filename)
                                                                          << " is written without its WKT");
  }
  return records;
}

}  // namespace

// Clears both outputs, opens the file and measures it, validates through readHeader, then reads
// the records in order from the data offset.
bool readLasPoints(const BPath& filename, LasHeaderInfo& header, LasPoints& points, std::string& error) {
  header = LasHeaderInfo();
  points = LasPoints();
  FilePtr file(openRegularFileForReading(filename.string()));  // never waits on a named pipe
  if (!file) {
    error = std::string("the file cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  // The size comes from seeking to the end; readHeader checks every offset and count against it.
  if (fseeko(file.get(), 0, SEEK_END) != 0) {
    error = "the file size cannot be read";
    return false;
  }
  const off_t end = ftello(file.get());
  if (end < 0) {
    error = "the file size cannot be read";
    return false;
  }
  const uint64_t fileSize = uint64_t(end);
  std::vector<unsigned char> headerBytes;
  uint64_t dataOffset = 0;
  if (!readHeader(file.get(), fileSize, header, headerBytes, dataOffset, error)) return false;

  // readHeader has already checked the count against the file's bytes, so the arrays below are no
  // larger than the file allows.
  const size_t count = size_t(header.pointCount);
  const size_t recordLength = size_t(header.recordLength);
  const int format = header.pointFormat;
  const size_t rgbAt = colorOffset(format);
  // Formats 0-3 keep the class in the low five bits of byte 15; formats 6-8 have a full class byte
  // at 16.
  const size_t classAt = format >= 6 ? 16 : 15;
  points.hasColor = rgbAt != 0;
  points.xyz.resize(3 * count);
  points.rgb.assign(3 * count, 0);
  points.classes.resize(count);

  // A single seek; the block reads below continue in sequence. Skipped for zero points.
  if (count > 0 && fseeko(file.get(), static_cast<off_t>(dataOffset), SEEK_SET) != 0) {
    error = "the point data cannot be reached";
    points = LasPoints();
    return false;
  }
  constexpr size_t blockRecords = 65536;
  // At most 65536 records per block. With zero points the block is empty and the loop does not
  // run.
  std::vector<unsigned char> block(std::min(count, blockRecords) * recordLength);
  for (size_t first = 0; first < count; first += blockRecords) {
    const size_t n = std::min(blockRecords, count - first);
    // Reads whole records of the header's length, so any extra bytes per record are read and then
    // ignored.
    if (std::fread(block.data(), recordLength, n, file.get()) != n) {
      error = "the point data ends early";
      points = LasPoints();
      return false;
    }
    for (size_t k = 0; k < n; ++k) {
      const unsigned char* record = &block[k * recordLength];
      const size_t i = first + k;
      for (int axis = 0; axis < 3; ++axis)
        points.xyz[3 * i + axis] =
            double(readLe<int32_t>(record + 4 * axis)) * header.scale[axis] + header.offset[axis];
      if (rgbAt)
        for (int c = 0; c < 3; ++c) points.rgb[3 * i + c] = readLe<uint16_t>(record + rgbAt + 2 * c);
      const uint8_t classByte = record[classAt];
      // For formats below 6, 0x25 (37) masks to class 5.
      points.classes[i] = format >= 6 ? classByte : uint8_t(classByte & 31);
    }
  }
  return true;
}

bool lasColorsFitInEightBits(const LasPoints& points) {
  // True for no points, since all_of holds on an empty range.
  return std::all_of(points.rgb.begin(), points.rgb.end(), [](uint16_t v) { return v <= 255; });
}

// The midpoint is floored to a multiple of 1000: bounds 2500 and 4700 give a midpoint of 3600 and
// an offset of 3000; a midpoint of -1.5 gives -1000.
double lasAxisOffset(double minimum, double maximum) { return std::floor(((minimum + maximum) * 0.5) / 1000) * 1000; }

// Validates the count and the coordinates, builds the records and the header, then writes the
// header, the records and the point blocks to a ReplacingFile, which reaches `filename` only on
// commit.
bool writeLasPoints(const BPath& filename, const LasWriteInput& input) {
  const size_t count = input.count;
  // The header's point-count fields are 32 bits.
  if (count > std::numeric_limits<uint32_t>::max()) {
    LOG_ERROR("Could not write " << quotedPathForLog(filename) << ": " << count
                                 << " points are more than a LAS 1.2 file holds");
    return false;
  }
  double minimum[3] = {0, 0, 0};
  double maximum[3] = {0, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const double v = input.xyz[3 * i + axis];
      if (!std::isfinite(v)) {
        LOG_ERROR("Could not write " << quotedPathForLog(filename) << ": point " << i
                                     << " has a coordinate that is not a number");
        return false;
      }
      // The first point sets the bounds; with no points they stay 0.
      if (i == 0 || v < minimum[axis]) minimum[axis] = v;
      if (i == 0 || v > maximum[axis]) maximum[axis] = v;
    }
  }
  double offset[3];
  for (int axis = 0; axis < 3; ++axis) {
    offset[axis] = lasAxisOffset(minimum[axis], maximum[axis]);
    // Every stored integer is (v - offset) * 1000; the extremes decide.
    const double low = std::round((minimum[axis] - offset[axis]) * 1000);
    const double high = std::round((maximum[axis] - offset[axis]) * 1000);
    if (low < double(std::numeric_limits<int32_t>::min()) || high > double(std::numeric_limits<int32_t>::max())) {
      LOG_ERROR("Could not write " << quotedPathForLog(filename)
                                   << ": the points span more than a LAS file holds at millimetre resolution");
      return false;
    }
  }

  uint32_t recordCount = 0;
  // The records are built first, because the data offset is 227 plus their bytes.
  const std::string records = coordinateSystemRecords(input.spatialReferenceWkt, filename, recordCount);
  const uint32_t dataOffset = uint32_t(headerSize12 + records.size());

  // Zero-initialised, so every field not set below stays 0.
  unsigned char header[headerSize12] = {};
  std::memcpy(header, "LASF", 4);
  header[24] = 1;
  header[25] = 2;
  std::strncpy(reinterpret_cast<char*>(header + 26), "Pelimbra", 32);
  std::strncpy(reinterpret_cast<char*>(header + 58), "Pelimbra", 32);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // tm_yday counts from 0, so 1 is added for the day of the year; tm_year counts from 1900.
  putLe<uint16_t>(header + 90, uint16_t(utc.tm_yday + 1));
  putLe<uint16_t>(header + 92, uint16_t(utc.tm_year + 1900));
  putLe<uint16_t>(header + 94, uint16_t(headerSize12));
  putLe<uint32_t>(header + 96, dataOffset);
  putLe<uint32_t>(header + 100, recordCount);
  // Format 2 with a record length of 26 matches formatRecordLength(2) and the recordLength used
  // below.
  header[104] = 2;
  putLe<uint16_t>(header + 105, 26);
  putLe<uint32_t>(header + 107, uint32_t(count));
  putLe<uint32_t>(header + 111, uint32_t(count));  // every point is the first of one return
  for (int axis = 0; axis < 3; ++axis) {
    // A scale of 0.001 matches the multiplication by 1000 when encoding.
    putLe<double>(header + 131 + 8 * axis, 0.001);
    putLe<double>(header + 155 + 8 * axis, offset[axis]);
    putLe<double>(header + 179 + 16 * axis, maximum[axis]);
    putLe<double>(header + 187 + 16 * axis, minimum[axis]);
  }

  ReplacingFile file;
  if (!file.open(filename.string())) {
    LOG_ERROR("Could not open " << quotedPathForLog(filename));
    return false;
  }
  std::fwrite(header, 1, sizeof(header), file.stream());
  std::fwrite(records.data(), 1, records.size(), file.stream());

  constexpr size_t recordLength = 26;
  constexpr size_t blockRecords = 65536;
  // Zero-filled once. Bytes 12-13 and 16-19 are never written per record, so they stay 0 in every
  // block.
  std::vector<unsigned char> block(std::min(count, blockRecords) * recordLength, 0);
  size_t unfitClasses = 0;
  for (size_t first = 0; first < count; first += blockRecords) {
    const size_t n = std::min(blockRecords, count - first);
    for (size_t k = 0; k < n; ++k) {
      unsigned char* record = &block[k * recordLength];
      const size_t i = first + k;
      for (int axis = 0; axis < 3; ++axis)
        putLe<int32_t>(record + 4 * axis,
                       static_cast<int32_t>(std::lround((input.xyz[3 * i + axis] - offset[axis]) * 1000)));
      record[14] = 0x09;  // return 1 of 1
      uint8_t classByte = 0;
      if (input.classes) {
        uint8_t value = input.classes[i];
        // The class field has only five bits, so such a class is stored as 1 and counted for a
        // single warning.
        if (value > 31) {
          ++unfitClasses;
          value = 1;
        }
        // Bit 5 is set with the class: class 2 is stored as 34. Without classes the byte stays 0.
        classByte = uint8_t(value | 32);
      }
      record[15] = classByte;
      for (int c = 0; c < 3; ++c)
        putLe<uint16_t>(record + 20 + 2 * c, input.rgba ? uint16_t(input.rgba[4 * i + c] * 257) : uint16_t(0));
    }
    std::fwrite(block.data(), recordLength, n, file.stream());
  }
  // Only a successful commit puts the file at `filename`; the error message uses errno.
  if (!file.commit()) {
    LOG_ERROR("Could not write " << quotedPathForLog(filename) << ": " << std::strerror(errno));
    return false;
  }
  // The warning comes after the commit, so it is given only for a file that was written.
  if (unfitClasses > 0)
    LOG_WARN(unfitClasses << " points of a class above 31 written as class 1 (unclassified) to "
                          << quotedPathForLog(filename));
  return true;
}
