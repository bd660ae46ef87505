/*
 * Supplies the malformed PLY inputs that the reader test loops over. badPlyFiles builds each file
 * text from shared header pieces and little-endian binary bodies written with PlyBytes. It pairs
 * each text with a trace name and the tail of the expected error.
 */
#pragma once
// Test fixtures: PLY files the reader must refuse, each with the end of its
// ERROR line (after "Reading <path>" when it begins with ':', else after
// "Can not read <path>").

#include "PlyBytes.h"

#include <string>
#include <vector>

// name labels the SCOPED_TRACE. text is the whole file and may hold raw binary bytes, hence
// std::string. error is the message tail that the test glues onto the log prefix.
struct BadPlyFile {
  const char* name;
  std::string text;
  std::string error;
};

inline std::vector<BadPlyFile> badPlyFiles() {
  // Four floats are one more than a single x, y, z record (three floats) but fewer than the six
  // that two records need. A header declaring two vertices therefore runs out inside the second
  // record.
  PlyBytes cut(false);
  cut.put<float>(1).put<float>(2).put<float>(3).put<float>(4);
  // Nine floats make three whole vertices. Then a face says it has 3 corners but only two int32
  // indices follow, so the list ends one index short.
  PlyBytes cutFaces(false);
  for (int i = 0; i < 9; ++i) cutFaces.put<float>(float(i));
  cutFaces.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1);
  const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
  // Only the binary bodies follow this prefix; the ascii cases spell out their own header line.
  const std::string binary = "ply\nformat binary_little_endian 1.0\n";
  // Errors starting with a space fail in the header ("Can not read"); the rest get past the header
  // and fail on counts or data ("Reading"). 1099511627776 is 2^40, and 99999999999999999999
  // exceeds the largest 64-bit unsigned value.
  return {
      {"wrong first line", "plx\nformat ascii 1.0\nend_header\n", " as a PLY file"},
      {"format ascii 2.0", "ply\nformat ascii 2.0\nend_header\n", " as a PLY file"},
      {"property before any element", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", " as a PLY file"},
      {"element count 2^40", binary + "element vertex 1099511627776\n" + xyz + "end_header\n" + cut.bytes,
       ": Element 'vertex' declares 1099511627776 items, more than the file holds"},
      {"ascii element count 2^40", "ply\nformat ascii 1.0\nelement vertex 1099511627776\n" + xyz + "end_header\n1 2 3\n",
       ": Element 'vertex' declares 1099511627776 items, more than the file holds"},
      {"negative vertex count", "ply\nformat ascii 1.0\nelement vertex -5\n" + xyz + "end_header\n1 2 3\n",
       ": Element 'vertex' declares '-5' items: the count is not a whole number of 0 or more"},
      {"negative face count",
       binary + "element vertex 1\n" + xyz + "element face -2\nproperty list uchar int vertex_indices\nend_header\n" +
           cut.bytes,
       ": Element 'face' declares '-2' items: the count is not a whole number of 0 or more"},
      {"vertex count past 64 bits", binary + "element vertex 99999999999999999999\n" + xyz + "end_header\n" + cut.bytes,
       ": Element 'vertex' declares 99999999999999999999 items, more than any file holds"},
      {"list count 255 at the end",
       binary + "element face 1\nproperty list uchar int vertex_indices\nend_header\n" + "\xff\x01\x00\x00\x00",
       ": List count 255 for 'face.vertex_indices' is more than the file holds"},
      {"char count -1",
       binary + "element face 1\nproperty list char int vertex_indices\nend_header\n" + "\xff\x01\x00\x00\x00",
       ": Negative list count -1 for 'face.vertex_indices'"},
      {"cut in the vertices", binary + "element vertex 2\n" + xyz + "end_header\n" + cut.bytes,
       ": Element 'vertex' declares 2 items, more than the file holds"},
      {"cut in the faces",
       binary + "element vertex 3\n" + xyz + "element face 1\nproperty list uchar int vertex_indices\nend_header\n" +
           cutFaces.bytes,
       ": List count 3 for 'face.vertex_indices' is more than the file holds"},
  };
}
