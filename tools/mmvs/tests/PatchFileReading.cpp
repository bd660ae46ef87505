/*
 * Reads the matcher's two result files for tests and rejects any departure from their layout. The
 * patch text must end every line in CRLF and is parsed record by record into PatchRecord values.
 * The binary PLY must match one fixed header and is unpacked at 27 bytes per vertex. Both readers
 * return false with a short reason in `error` at the first mismatch, including text or bytes left
 * after the data. On failure the output vector can already hold part of the data.
 */
#include "PatchFileReading.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// getline leaves a trailing '\r' in the line, so the line must end in it, and the '\r' is then
// dropped; an empty line or one ending only in LF counts as a failure.
bool crlfLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (line.empty() || line.back() != '\r') return false;
  line.pop_back();
  return true;
}

template <class T>
std::vector<T> values(const std::string& line) {
  std::istringstream in(line);
  std::vector<T> result;
  T value;
  while (in >> value) result.push_back(value);
  return result;
}

}  // namespace

bool readPatchRecords(const std::string& path, std::vector<PatchRecord>& records, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!crlfLine(in, line) || line != "PATCHES") {
    error = "no PATCHES line";
    return false;
  }
  if (!crlfLine(in, line)) {
    error = "no count";
    return false;
  }
  // std::stoul throws on a count that is not a number instead of returning false.
  const size_t count = std::stoul(line);
  records.clear();
  for (size_t i = 0; i < count; ++i) {
    // Each record is nine lines: the PATCHS tag, position, normal, four scores, visible count,
    // visible images, bad count, bad images and colour.
    std::string l[9];
    for (std::string& text : l)
      if (!crlfLine(in, text)) {
        error = "record " + std::to_string(i) + " ends early";
        return false;
      }
    PatchRecord record;
    const auto p = values<double>(l[1]), n = values<double>(l[2]), s = values<double>(l[3]);
    const auto visibleCount = values<size_t>(l[4]), badCount = values<size_t>(l[6]);
    record.visible = values<int>(l[5]);
    record.bad = values<int>(l[7]);
    const auto c = values<int>(l[8]);
    // Position and normal each carry a fourth value, 1 for the point and 0 for the direction, and
    // each image count must equal the length of the list after it.
    if (l[0] != "PATCHS" || p.size() != 4 || p[3] != 1 || n.size() != 4 || n[3] != 0 || s.size() != 4 ||
        visibleCount.size() != 1 || visibleCount[0] != record.visible.size() || badCount.size() != 1 ||
        badCount[0] != record.bad.size() || c.size() != 3) {
      error = "record " + std::to_string(i) + " is malformed";
      return false;
    }
    record.position = {p[0], p[1], p[2]};
    record.normal = {n[0], n[1], n[2]};
    for (int k = 0; k < 4; ++k) record.scores[size_t(k)] = s[size_t(k)];
    record.colour = {c[0], c[1], c[2]};
    records.push_back(record);
  }
  // Any line after the announced records fails the read.
  if (std::getline(in, line)) {
    error = "text after the last record";
    return false;
  }
  return true;
}

bool readPlyVertices(const std::string& path, std::vector<PlyVertex>& vertices, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::string line, header;
  size_t count = 0;
  // The vertex count line is taken out and every other header line is kept, so the header is
  // compared exactly whatever the count; without end_header the loop runs to the end of the file.
  while (std::getline(in, line) && line != "end_header") {
    if (line.rfind("element vertex ", 0) == 0)
      count = std::stoul(line.substr(15));
    else
      header += line + "\n";
  }
  const std::string expected =
      "ply\nformat binary_little_endian 1.0\nproperty float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\n"
      "property uchar blue\n";
  if (header != expected) {
    error = "unexpected header:\n" + header;
    return false;
  }
  // 27 bytes per vertex: three floats of position (12), three floats of normal (12) and three
  // colour bytes; memcpy keeps the bytes as stored, so the floats read right only on a
  // little-endian host.
  vertices.assign(count, PlyVertex());
  for (PlyVertex& vertex : vertices) {
    char bytes[27];
    if (!in.read(bytes, 27)) {
      error = "vertices end early";
      return false;
    }
    std::memcpy(vertex.position.data(), bytes, 12);
    std::memcpy(vertex.normal.data(), bytes + 12, 12);
    std::memcpy(vertex.colour.data(), bytes + 24, 3);
  }
  // peek gives eof only when the data ends exactly after the last vertex.
  if (in.peek() != std::char_traits<char>::eof()) {
    error = "bytes after the vertices";
    return false;
  }
  return true;
}
