#pragma once
// The LAS point-file format (ASPRS LAS 1.0 to 1.4) at the byte level, with no
// layer in sight: what the layer readers and writers (LasFile.h) and the
// ground classifier program (tools/lasground) share.
//
// Reading takes versions 1.0-1.4 by the header's own size, point offset and
// record length (extra bytes per record are skipped), point formats 0-3
// (class: bits 0-4 of the classification byte) and 6-8 (their own class
// byte), and the OGC WKT record (user "LASF_Projection", record 2112).
// Compressed data (bit 7 of the format byte over a format number 0-10, or a LASzip record) is refused; any
// other format byte is a point format number, refused by number when not read. Every count, size and offset
// is checked against the file's bytes before anything is sized or read, so a bad file costs at most its own
// size in memory. Nothing throws: failures come back as false and a message.
//
// Writing makes LAS 1.2, point format 2, scale 0.001 on every axis and the
// offset floor(centre / 1000) * 1000 per axis, through a temporary file put
// in place only when everything was written. A coordinate system goes into
// the records of user "LASF_Projection": the GeoTIFF key directory (record
// 34735, the LAS 1.2 way, for a system of the EPSG registry) and the OGC WKT
// record (2112).

#include "core/BPath.h"

#include <cstdint>
#include <string>
#include <vector>

struct LasHeaderInfo {
  int versionMajor = 1;
  int versionMinor = 2;
  int pointFormat = 2;
  int recordLength = 26;
  uint64_t pointCount = 0;
  double scale[3] = {0.001, 0.001, 0.001};
  double offset[3] = {0, 0, 0};
  double minimum[3] = {0, 0, 0};
  double maximum[3] = {0, 0, 0};
  std::string wkt;  // the WKT record's text; empty without one
};

// Points in file order, structure of arrays: world coordinates x, y, z per
// point (offset and scale applied), red, green, blue per point as stored
// (16 bits; zeros for formats without colour), the class number per point.
struct LasPoints {
  std::vector<double> xyz;
  std::vector<uint16_t> rgb;
  std::vector<uint8_t> classes;
  bool hasColor = false;  // the point format carries colours

  size_t size() const { return classes.size(); }
};

// Reads the whole file. False with `error` set (a sentence naming what is
// wrong, without the path) when the file cannot be opened or is not a LAS
// file this reader takes; `points` is then empty.
bool readLasPoints(const BPath& filename, LasHeaderInfo& header, LasPoints& points, std::string& error);

// An 8-bit colour channel of a stored one: as stored when every red, green
// and blue value of the file is at most 255 (`eightBitFile`), else divided
// by 256.
inline uint8_t lasColorByte(uint16_t stored, bool eightBitFile) {
  return static_cast<uint8_t>(eightBitFile ? stored : stored >> 8);
}
// Whether every channel of the points fits in 8 bits.
bool lasColorsFitInEightBits(const LasPoints& points);

// The axis offset the writer uses for the points' bounds [minimum, maximum].
double lasAxisOffset(double minimum, double maximum);

// What the writer stores per point: world coordinates (3 per point), 8-bit
// colours (4 per point, alpha ignored; null: none written) and classes (one
// per point; null: none written).
struct LasWriteInput {
  const double* xyz = nullptr;
  size_t count = 0;
  const uint8_t* rgba = nullptr;
  const uint8_t* classes = nullptr;
  // The coordinate system of the coordinates as WKT; empty: none written.
  std::string spatialReferenceWkt;
};

// Writes LAS 1.2, point format 2. Colours are stored at the 16-bit scale
// (v x 257); a class c is stored as c + 32 (synthetic flag); a class above
// 31 does not fit and is stored as 1 (unclassified), with one WARN giving
// their number. The coordinate system: the GeoTIFF keys GTModelTypeGeoKey
// (1 projected, 2 geographic) and ProjectedCSTypeGeoKey or
// GeographicTypeGeoKey (the EPSG code) when the registry has the system
// (georef/SpatialReferenceUtils.h), and the WKT record, the text with a 0
// byte, unless it is longer than a record holds (then a WARN). Refuses
// (false, ERROR, no file written, an earlier file kept) coordinates that are
// not finite or that do not fit 32 bits at scale 0.001, more than 2^32 - 1
// points, and any failed write.
bool writeLasPoints(const BPath& filename, const LasWriteInput& input);
