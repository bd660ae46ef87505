#pragma once
// The EXIF block of one photo, parsed by libexif, and its tag getters.
//
// IFDs by libexif's numbering: 0 = IFD0 (primary image), 1 = IFD1
// (thumbnail), 2 = the EXIF IFD, 3 = the GPS IFD. Multi-byte values are
// decoded in the byte order of the photo's EXIF block. Every getter returns
// true when the value was found and writes its output only then. A reader of
// a photo without a readable EXIF block is not valid; its getters then return
// false (or 0, null).

#include "core/BPath.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct _ExifData;

class ExifReader {
 public:
  enum Ifd { Ifd0 = 0, Ifd1 = 1, ExifIfd = 2, GpsIfd = 3 };
  enum MakeCode { OtherMake = 0, Canon = 1, Fujifilm = 2, Nikon = 3, Pentax = 4 };
  using Rational = std::pair<uint32_t, uint32_t>;  // numerator, denominator

  explicit ExifReader(const BPath& photo);
  ~ExifReader();
  ExifReader(const ExifReader&) = delete;
  ExifReader& operator=(const ExifReader&) = delete;

  bool isValid() const { return data_ != nullptr; }
  // The photo the reader was made for.
  const BPath& photo() const { return photo_; }

  // The thumbnail bytes stored in the EXIF block (owned by the reader), or
  // null and size 0.
  const unsigned char* getThumbnail(unsigned& size) const;

  // First component of a SHORT, LONG, SSHORT or SLONG entry.
  bool getIntTag(int ifd, int tag, int& value) const;
  // RATIONAL, SRATIONAL (numerator / denominator; false for a zero
  // denominator, which holds no value), LONG, SHORT, SLONG or SSHORT.
  bool getRationalTag(int ifd, int tag, double& value) const;
  // Every component of a RATIONAL entry.
  bool getRationalArray(int ifd, int tag, std::vector<Rational>& rationals) const;
  // An ASCII or UNDEFINED entry as text: every byte that is not zero, in
  // order (a zero byte is skipped, not taken as the end).
  bool getTextTag(int ifd, int tag, std::string& text) const;
  // The raw bytes of an ASCII or UNDEFINED entry.
  bool getTextBytes(int ifd, int tag, std::string& bytes) const;

  bool getImageWidth(int& width) const;    // PixelXDimension, else ImageWidth
  bool getImageHeight(int& height) const;  // PixelYDimension, else ImageLength
  bool getFocalLength(double& focalMm) const;
  // From FocalPlaneXResolution (above 0) and its unit (inch or cm), in the
  // EXIF IFD, then IFD0, then IFD1.
  bool getPixelSize(double& pixelSizeMm) const;
  // FocalLengthIn35mmFilm when not 0, else 36 / (width x pixel size) x focal
  // length with a width above 0 (when 41989 is 0 and that fails, the output
  // holds 0).
  bool getFocalLength35mm(double& focalMm) const;
  // A component with a zero denominator makes the value missing (false):
  // these getters never give an infinite or NaN value.
  bool getGpsLatitude(double& degrees) const;    // negative in the south
  bool getGpsLongitude(double& degrees) const;   // negative in the west
  bool getGpsAltitude(double& altitudeM) const;  // negative below sea level
  int getMakeCode() const;
  // The camera's serial number from the maker note (Canon, FUJIFILM, Nikon, Pentax).
  bool getSerialNumber(std::string& serial) const;
  // Model, or "Model (serial)" when the maker note yields a serial number.
  bool getCameraName(std::string& name) const;

 private:
  BPath photo_;
  _ExifData* data_ = nullptr;
};

// Degrees + minutes / 60 + seconds / 3600 from the first three rationals (a
// missing one, or one with a zero denominator, counts 0; further ones are
// ignored).
double rationalsToDegrees(const std::vector<ExifReader::Rational>& rationals);
