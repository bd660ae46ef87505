#pragma once
// Test helper: lines files built byte by byte, good and bad.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class LinesFileBytes {
 public:
  explicit LinesFileBytes(int version = 1) {
    bytes_ = "MLIN";
    bytes_.push_back(char(version));
  }
  LinesFileBytes& count(uint64_t n) { return raw(&n, 8); }
  LinesFileBytes& kind(unsigned char k) { return raw(&k, 1); }
  LinesFileBytes& point(double x, double y, double z) {
    const double xyz[3] = {x, y, z};
    return raw(xyz, sizeof xyz);
  }
  // A kind-0 record of the points.
  LinesFileBytes& line(const std::vector<std::vector<double>>& points) {
    kind(0).count(points.size());
    for (const std::vector<double>& p : points) point(p[0], p[1], p[2]);
    return *this;
  }
  // The bytes so far without the last `n`.
  std::string cut(size_t n) const { return bytes_.substr(0, bytes_.size() - n); }
  const std::string& bytes() const { return bytes_; }

 private:
  LinesFileBytes& raw(const void* data, size_t n) {
    bytes_.append(static_cast<const char*>(data), n);
    return *this;
  }
  std::string bytes_;
};

struct BadLinesFile {
  std::string name;
  std::string bytes;
};

// Files whose counts do not fit their bytes.
inline std::vector<BadLinesFile> badLinesFiles() {
  return {
      {"line count 2^60", LinesFileBytes().count(uint64_t(1) << 60).line({{1, 2, 3}}).bytes()},
      {"point count past the bytes", LinesFileBytes().count(1).kind(0).count(uint64_t(1) << 40).point(1, 2, 3).bytes()},
      {"cut inside a point", LinesFileBytes().count(1).line({{1, 2, 3}, {4, 5, 6}}).cut(5)},
      {"cut inside a count", LinesFileBytes().count(2).line({{1, 2, 3}}).kind(0).cut(0) + std::string(3, '\0')},
      {"one record missing", LinesFileBytes().count(2).line({{1, 2, 3}}).bytes()},
  };
}
