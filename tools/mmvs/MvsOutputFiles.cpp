/*
 * Writes the dense points as a binary PLY and, when a patch path is given, as a CR LF text patch
 * file, each through a ReplacingFile that is committed only after all its bytes are written. The
 * PLY is written point by point on the calling thread. The patch text is formatted in blocks of
 * 2048 records on a worker pool and written in block order, so its bytes do not depend on the
 * worker count. Every patch line passes through appendFormatted.
 */
#include "MvsOutputFiles.h"

#include "core/ParallelFor.h"
#include "core/ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Copies the float's bytes and reverses them on a big-endian host, so the file holds the
// little-endian order that the PLY header declares.
void putFloat(std::FILE* file, float value) {
  static_assert(sizeof(float) == 4, "IEEE single precision expected");
  unsigned char bytes[4];
  std::memcpy(bytes, &value, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  std::swap(bytes[0], bytes[3]);
  std::swap(bytes[1], bytes[2]);
#endif
  std::fwrite(bytes, 1, 4, file);
}

void writePly(std::FILE* file, const std::vector<MvsPoint>& points) {
  std::fprintf(file,
               "ply\nformat binary_little_endian 1.0\nelement vertex %zu\n"
               "property float x\nproperty float y\nproperty float z\n"
               "property float nx\nproperty float ny\nproperty float nz\n"
               "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n",
               points.size());
  for (const MvsPoint& point : points) {
    // Positions are doubles and are narrowed to float here, so the PLY keeps fewer digits than the
    // patch file's 16 decimals.
    for (int i = 0; i < 3; ++i) putFloat(file, float(point.position[i]));
    for (int i = 0; i < 3; ++i) putFloat(file, point.normal[i]);
    std::fwrite(point.colour.data(), 1, 3, file);
  }
}

// Appends printf-formatted text.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void appendFormatted(std::string& text, const char* format, ...) {
  char line[256];
  std::va_list arguments;
  va_start(arguments, format);
  // vsnprintf returns the length the whole text needs, not the length that fit, so a result of 256
  // or more means the line was cut. It is then formatted again into a buffer of that length plus
  // the terminator. The argument list is used up by the first call, so it is restarted with
  // va_start before the second.
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  if (size_t(length) < sizeof line) {
    text.append(line, size_t(length));
    return;
  }
  std::string longer(size_t(length) + 1, '\0');
  va_start(arguments, format);
  std::vsnprintf(longer.data(), longer.size(), format, arguments);
  va_end(arguments);
  text.append(longer.data(), size_t(length));
}

void appendImageLine(std::string& text, const std::vector<int>& images) {
  // The count goes on its own line and the numbers go on the next, separated by single spaces. For
  // example, {4, 2} gives "2", CR LF, "4 2", CR LF, and an empty list gives "0" followed by an
  // empty line.
  appendFormatted(text, "%zu\r\n", images.size());
  for (size_t i = 0; i < images.size(); ++i) appendFormatted(text, i == 0 ? "%d" : " %d", images[i]);
  text += "\r\n";
}

void appendPatchRecord(std::string& text, const MvsPoint& p) {
  appendFormatted(text, "PATCHS\r\n%0.*f %0.*f %0.*f 1\r\n", 16, p.position.x(), 16, p.position.y(), 16,
                  p.position.z());
  appendFormatted(text, "%0.*f %0.*f %0.*f 0\r\n", 8, double(p.normal.x()), 8, double(p.normal.y()), 8,
                  double(p.normal.z()));
  // Six significant digits, as a standard stream writes floats.
  appendFormatted(text, "%g %g %g %g\r\n", double(p.correlation), double(p.agreeingShare),
                  double(p.widestAngleDeg), double(p.meanCorrelation));
  appendImageLine(text, p.visibleImages);
  appendImageLine(text, p.badImages);
  appendFormatted(text, "%d %d %d\r\n", int(p.colour[0]), int(p.colour[1]), int(p.colour[2]));
}

// The records are formatted in blocks on the workers and written in order.
void writePatches(std::FILE* file, const std::vector<MvsPoint>& points, int workers) {
  std::fprintf(file, "PATCHES\r\n%zu\r\n", points.size());
  constexpr size_t kBlockPoints = 2048;
  WorkerPool pool(size_t(std::max(1, workers)));
  // A few blocks per worker at a time bound the text held in memory.
  std::vector<std::string> blocks(4 * pool.size());
  for (size_t first = 0; first < points.size(); first += blocks.size() * kBlockPoints) {
    // This is the number of blocks left for this round, capped at the buffer count. With 8 buffers
    // a round covers 16384 points, so 20000 points take one full round and then a round of
    // ceil(3616 / 2048) = 2 blocks.
    const size_t blockCount = std::min(blocks.size(), (points.size() - first + kBlockPoints - 1) / kBlockPoints);
    parallelForOnPool(pool, 0, int(blockCount), [&](int begin, int end) {
      for (int b = begin; b < end; ++b) {
        const size_t from = first + size_t(b) * kBlockPoints, to = std::min(points.size(), from + kBlockPoints);
        // Each buffer is reused across rounds and is cleared before its block is formatted; one
        // block is filled by one worker only.
        blocks[size_t(b)].clear();
        for (size_t i = from; i < to; ++i) appendPatchRecord(blocks[size_t(b)], points[i]);
      }
    });
    // The buffers are written in block order once the loop has filled them, which keeps the
    // records in point order whatever the split between workers.
    for (size_t b = 0; b < blockCount; ++b) std::fwrite(blocks[b].data(), 1, blocks[b].size(), file);
  }
}

}  // namespace

bool writeMvsResults(const std::vector<MvsPoint>& points, const std::string& plyPath, const std::string& patchPath,
                     std::string& error, int workers) {
  ReplacingFile ply;
  ReplacingFile patch;
  // The PLY is opened first, so a failure here returns before the patch file is touched; errno
  // comes from the failing open.
  if (!ply.open(plyPath)) {
    error = "Cannot write \"" + plyPath + "\": " + std::strerror(errno);
    return false;
  }
  writePly(ply.stream(), points);
  if (!patchPath.empty()) {
    if (!patch.open(patchPath)) {
      error = "Cannot write \"" + patchPath + "\": " + std::strerror(errno);
      return false;
    }
    writePatches(patch.stream(), points, workers);
    // The patch file is committed before the PLY, so a PLY under its final name means the patch
    // file of the same run is already in place. An empty patch path skips this file altogether.
    if (!patch.commit()) {
      error = "Cannot write \"" + patchPath + "\": " + std::strerror(errno);
      return false;
    }
  }
  if (!ply.commit()) {
    error = "Cannot write \"" + plyPath + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}
