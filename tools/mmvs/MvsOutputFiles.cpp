#include "MvsOutputFiles.h"

#include "core/ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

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
    for (int i = 0; i < 3; ++i) putFloat(file, float(point.position[i]));
    for (int i = 0; i < 3; ++i) putFloat(file, point.normal[i]);
    std::fwrite(point.colour.data(), 1, 3, file);
  }
}

void writeImageLine(std::FILE* file, const std::vector<int>& images) {
  std::fprintf(file, "%zu\r\n", images.size());
  for (size_t i = 0; i < images.size(); ++i) std::fprintf(file, i == 0 ? "%d" : " %d", images[i]);
  std::fputs("\r\n", file);
}

void writePatches(std::FILE* file, const std::vector<MvsPoint>& points) {
  std::fprintf(file, "PATCHES\r\n%zu\r\n", points.size());
  for (const MvsPoint& p : points) {
    std::fprintf(file, "PATCHS\r\n%0.*f %0.*f %0.*f 1\r\n", 16, p.position.x(), 16, p.position.y(), 16,
                 p.position.z());
    std::fprintf(file, "%0.*f %0.*f %0.*f 0\r\n", 8, double(p.normal.x()), 8, double(p.normal.y()), 8,
                 double(p.normal.z()));
    // Six significant digits, as a standard stream writes floats.
    std::fprintf(file, "%g %g %g %g\r\n", double(p.correlation), double(p.agreeingShare), double(p.widestAngleDeg),
                 double(p.meanCorrelation));
    writeImageLine(file, p.visibleImages);
    writeImageLine(file, p.badImages);
    std::fprintf(file, "%d %d %d\r\n", int(p.colour[0]), int(p.colour[1]), int(p.colour[2]));
  }
}

}  // namespace

bool writeMvsResults(const std::vector<MvsPoint>& points, const std::string& plyPath, const std::string& patchPath,
                     std::string& error) {
  ReplacingFile ply;
  ReplacingFile patch;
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
    writePatches(patch.stream(), points);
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
