/*
 * Reads and writes lines files: a tagged header, a line count, then per line a kind byte and, for
 * kind 0, a point count and that many double triples. readLinesFile builds its result in a local
 * vector and swaps it into the caller's only after every record is read, so any failure leaves the
 * caller's vector as it was. writeLinesFile emits only kind-0 records, widening each float vertex
 * and adding the offset, and reports success through the writer's close.
 */
#include "layers/results/LinesFile.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kTag[] = "MLIN";
constexpr int kVersion = 1;
constexpr size_t kBufferSize = size_t(1) << 20;
// Bytes of one stored point, 3 × 8 = 24; used to bound a point count by the bytes left.
constexpr uint64_t kPointBytes = 3 * sizeof(double);

// Copies the 8 bytes as they lie into value; true only when all 8 arrived.
bool readU64(BufferedFileReader& in, uint64_t& value) { return in.read(&value, 8) == 8; }

void logDamaged(const BPath& path) {
  LOG_WARN("Can not load lines file " << quotedPathForLog(path) << ": its counts do not match its size");
}

}  // namespace

LinesFileStatus readLinesFile(const BPath& path, std::vector<LinesFileRecord>& records) {
  BufferedFileReader in(path, kBufferSize);
  if (!in.isOpen()) return LinesFileStatus::CannotOpen;
  if (in.readHeader(kTag) != kVersion) {
    LOG_WARN("Can not load this version of file " << quotedPathForLog(path));
    return LinesFileStatus::WrongVersion;
  }
  uint64_t lineCount = 0;
  // Every record takes at least its kind byte.
  if (!readU64(in, lineCount) || lineCount > in.bytesLeft()) {
    logDamaged(path);
    return LinesFileStatus::Damaged;
  }
  std::vector<LinesFileRecord> read;
  // r counts every record, skipped kinds included, so recordIndex keeps the record's position in
  // the file.
  for (uint64_t r = 0; r < lineCount; ++r) {
    unsigned char kind = 0;
    if (in.read(&kind, 1) != 1) {
      logDamaged(path);
      return LinesFileStatus::Damaged;
    }
    // A non-zero kind is that one byte only, so the loop moves on without reading more and the
    // record is not returned.
    if (kind != 0) continue;
    uint64_t pointCount = 0;
    // Dividing the bytes left by 24 rather than multiplying the count cannot overflow: with 240
    // bytes left, 10 points pass and 11 are refused before resize allocates.
    if (!readU64(in, pointCount) || pointCount > in.bytesLeft() / kPointBytes) {
      logDamaged(path);
      return LinesFileStatus::Damaged;
    }
    LinesFileRecord record;
    record.recordIndex = size_t(r);
    record.worldPoints.resize(size_t(pointCount));
    for (Eigen::Vector3d& p : record.worldPoints) {
      double xyz[3];
      if (in.read(xyz, sizeof xyz) != sizeof xyz) {
        logDamaged(path);
        return LinesFileStatus::Damaged;
      }
      p = Eigen::Vector3d(xyz[0], xyz[1], xyz[2]);
    }
    read.push_back(std::move(record));
  }
  // Swapping only here means an early Damaged return never touches records.
  records.swap(read);
  return LinesFileStatus::Read;
}

bool writeLinesFile(const BPath& path, const std::vector<LineArrays>& lines, const Eigen::Vector3d& offset) {
  BufferedFileWriter out(path, std::ios_base::out | std::ios_base::binary, kBufferSize);
  if (out.hasError()) return false;
  out.writeHeader(kTag, kVersion);
  out.write8(uint64_t(lines.size()));
  for (const LineArrays& line : lines) {
    const unsigned char kind = 0;
    out.write(&kind, 1);
    // A line without a vertex array is written as a kind-0 record of zero points.
    const size_t n = line.vertices ? line.vertices->size() : 0;
    out.write8(uint64_t(n));
    for (size_t i = 0; i < n; ++i) {
      const osg::Vec3& v = (*line.vertices)[i];
      // Each coordinate is widened to double before the offset is added, so the offset keeps its
      // precision; vertex x 1.5f with offset x 1000 stores 1001.5.
      const double xyz[3] = {double(v.x()) + offset.x(), double(v.y()) + offset.y(), double(v.z()) + offset.z()};
      out.write(xyz, sizeof xyz);
    }
  }
  // The result comes from close(), so a failure in a buffered write or the final flush returns
  // false.
  return out.close();
}
