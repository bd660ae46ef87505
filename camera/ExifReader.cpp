/*
 * Loads a photo's EXIF block with libexif once, in the constructor, and answers every later query
 * from that parsed copy, which the reader owns and releases in its destructor. Every tag getter
 * goes through findEntry, which rejects a missing IFD, an empty entry or an entry too short for
 * its first component. The getter then decodes the entry's bytes in the block's byte order
 * according to its format. Higher-level getters build on the basic ones: pixel size and width feed
 * the 35 mm equivalent, GPS rationals become signed degrees, and make plus maker note give the
 * camera name.
 */
#include "camera/ExifReader.h"

#include "core/FileUtils.h"
#include "core/StringConversions.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-mnote-data.h>

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Maker-note serial-number tags, by make code.
constexpr unsigned serialNumberTags[] = {0, 12, 16, 29, 553};

}  // namespace

ExifReader::ExifReader(const BPath& photo) : photo_(photo) {
  if (refuseNonRegularFile(photo)) return;  // a named pipe would never end
  ExifLoader* loader = exif_loader_new();
  if (!loader) return;
  // When the file holds no EXIF block, the buffer stays null or empty, data_ stays null and
  // isValid reports false.
  exif_loader_write_file(loader, pathToString(photo).c_str());
  const unsigned char* buffer = nullptr;
  unsigned int size = 0;
  exif_loader_get_buf(loader, &buffer, &size);
  if (buffer && size > 0) {
    data_ = exif_data_new();
    if (data_) {
      // Keep every entry as the camera wrote it: no "fixing" that adds
      // mandatory tags with default values, and tags outside their usual IFD
      // stay (the focal-plane resolution is looked up in three IFDs).
      exif_data_unset_option(data_, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
      exif_data_unset_option(data_, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
      exif_data_load_data(data_, buffer, size);
      // A block counts as present when it has thumbnail bytes or at least one IFD with entries;
      // otherwise it is dropped, so isValid is false instead of every getter failing.
      bool hasEntries = data_->data != nullptr;
      for (int ifd = 0; ifd < EXIF_IFD_COUNT && !hasEntries; ++ifd)
        hasEntries = data_->ifd[ifd] && data_->ifd[ifd]->count > 0;
      if (!hasEntries) {
        exif_data_unref(data_);
        data_ = nullptr;
      }
    }
  }
  // The loader is released on every path past its creation, whether or not data_ was kept.
  exif_loader_unref(loader);
}

ExifReader::~ExifReader() {
  if (data_) exif_data_unref(data_);
}

namespace {

ExifEntry* findEntry(ExifData* data, int ifd, int tag) {
  // Callers pass plain ints, so ifd is range-checked before it indexes the IFD array.
  if (!data || ifd < 0 || ifd >= EXIF_IFD_COUNT || !data->ifd[ifd]) return nullptr;
  ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], ExifTag(tag));
  if (!entry || entry->components == 0 || !entry->data) return nullptr;
  // The first component must lie inside the entry's bytes.
  if (entry->size < exif_format_get_size(entry->format)) return nullptr;
  return entry;
}

}  // namespace

const unsigned char* ExifReader::getThumbnail(unsigned& size) const {
  if (!data_ || !data_->data || data_->size == 0) {
    size = 0;
    return nullptr;
  }
  // The pointer points into data_ and is valid only while this reader lives.
  size = data_->size;
  return data_->data;
}

bool ExifReader::getIntTag(int ifd, int tag, int& value) const {
  ExifEntry* entry = findEntry(data_, ifd, tag);
  if (!entry) return false;
  const ExifByteOrder order = exif_data_get_byte_order(data_);
  switch (entry->format) {
    case EXIF_FORMAT_SHORT: value = exif_get_short(entry->data, order); return true;
    case EXIF_FORMAT_LONG: value = int(exif_get_long(entry->data, order)); return true;
    case EXIF_FORMAT_SSHORT: value = exif_get_sshort(entry->data, order); return true;
    case EXIF_FORMAT_SLONG: value = exif_get_slong(entry->data, order); return true;
    default: return false;
  }
}

bool ExifReader::getRationalTag(int ifd, int tag, double& value) const {
  ExifEntry* entry = findEntry(data_, ifd, tag);
  if (!entry) return false;
  const ExifByteOrder order = exif_data_get_byte_order(data_);
  switch (entry->format) {
    // A zero denominator holds no value (cameras write 0/0 for "unknown").
    case EXIF_FORMAT_RATIONAL: {
      const ExifRational r = exif_get_rational(entry->data, order);
      if (r.denominator == 0) return false;
      value = double(r.numerator) / double(r.denominator);
      return true;
    }
    case EXIF_FORMAT_SRATIONAL: {
      const ExifSRational r = exif_get_srational(entry->data, order);
      if (r.denominator == 0) return false;
      value = double(r.numerator) / double(r.denominator);
      return true;
    }
    // Integer formats are accepted too, so a SHORT holding 35 reads as 35.0.
    case EXIF_FORMAT_LONG: value = exif_get_long(entry->data, order); return true;
    case EXIF_FORMAT_SHORT: value = exif_get_short(entry->data, order); return true;
    case EXIF_FORMAT_SLONG: value = exif_get_slong(entry->data, order); return true;
    case EXIF_FORMAT_SSHORT: value = exif_get_sshort(entry->data, order); return true;
    default: return false;
  }
}

bool ExifReader::getRationalArray(int ifd, int tag, std::vector<Rational>& rationals) const {
  ExifEntry* entry = findEntry(data_, ifd, tag);
  if (!entry || entry->format != EXIF_FORMAT_RATIONAL) return false;
  const ExifByteOrder order = exif_data_get_byte_order(data_);
  // The count is capped by the bytes actually held, 8 per rational: an entry that claims 3
  // components but holds 16 bytes yields 2.
  const size_t components = std::min<size_t>(entry->components, entry->size / 8);
  // The vector is cleared only after the entry passed its checks, so a failed lookup leaves the
  // caller's vector untouched.
  rationals.clear();
  for (size_t i = 0; i < components; ++i) {
    const ExifRational r = exif_get_rational(entry->data + 8 * i, order);
    // Denominators are kept as read, zero included; callers decide what a zero means.
    rationals.emplace_back(r.numerator, r.denominator);
  }
  return true;
}

bool ExifReader::getTextBytes(int ifd, int tag, std::string& bytes) const {
  ExifEntry* entry = findEntry(data_, ifd, tag);
  if (!entry || (entry->format != EXIF_FORMAT_ASCII && entry->format != EXIF_FORMAT_UNDEFINED)) return false;
  bytes.assign(reinterpret_cast<const char*>(entry->data), entry->size);
  return true;
}

bool ExifReader::getTextTag(int ifd, int tag, std::string& text) const {
  std::string bytes;
  if (!getTextBytes(ifd, tag, bytes)) return false;
  text.clear();
  // "Canon\0\0" becomes "Canon", and "A\0B" becomes "AB".
  for (char c : bytes)
    if (c != '\0') text += c;
  return true;
}

bool ExifReader::getImageWidth(int& width) const {
  // The EXIF IFD's pixel dimension is tried first; IFD0's tag is used only when that one is
  // missing or not in an integer format.
  return getIntTag(ExifIfd, EXIF_TAG_PIXEL_X_DIMENSION, width) || getIntTag(Ifd0, EXIF_TAG_IMAGE_WIDTH, width);
}

bool ExifReader::getImageHeight(int& height) const {
  return getIntTag(ExifIfd, EXIF_TAG_PIXEL_Y_DIMENSION, height) || getIntTag(Ifd0, EXIF_TAG_IMAGE_LENGTH, height);
}

bool ExifReader::getFocalLength(double& focalMm) const {
  return getRationalTag(ExifIfd, EXIF_TAG_FOCAL_LENGTH, focalMm);
}

bool ExifReader::getPixelSize(double& pixelSizeMm) const {
  for (int ifd : {ExifIfd, Ifd0, Ifd1}) {
    double resolution = 0;
    int unit = 0;
    // An IFD is skipped when either tag is missing or the resolution is not above 0 (the negated
    // test also rejects NaN); an unknown unit falls through to the next IFD as well.
    if (!getRationalTag(ifd, EXIF_TAG_FOCAL_PLANE_X_RESOLUTION, resolution) ||
        !getIntTag(ifd, EXIF_TAG_FOCAL_PLANE_RESOLUTION_UNIT, unit) || !(resolution > 0))
      continue;
    if (unit == 2) {
      // Unit 2 counts pixels per inch, so 4000 per inch gives 25.4 / 4000 = 0.00635 mm; unit 3
      // counts per centimetre, hence 10 mm.
      pixelSizeMm = 25.4 / resolution;
      return true;
    }
    if (unit == 3) {
      pixelSizeMm = 10.0 / resolution;
      return true;
    }
  }
  return false;
}

bool ExifReader::getFocalLength35mm(double& focalMm) const {
  double tagged = 0;
  if (getRationalTag(ExifIfd, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM, tagged)) {
    // The tagged value is written even when it is 0, so focalMm holds 0 if the computed fallback
    // then fails.
    focalMm = tagged;
    if (tagged != 0) return true;
  }
  double focal = 0, pixelSize = 0;
  int width = 0;
  if (!getFocalLength(focal) || !getImageWidth(width) || !getPixelSize(pixelSize) || width <= 0) return false;
  // 36 divided by the sensor width gives the scale to a 36 mm frame: 4000 px at 0.006 mm is 24 mm
  // wide, so a 16 mm focal length gives 36 / 24 x 16 = 24 mm.
  const double equivalent = 36.0 / (width * pixelSize) * focal;
  // A non-finite result is refused and leaves focalMm as it was set above.
  if (!std::isfinite(equivalent)) return false;
  focalMm = equivalent;
  return true;
}

namespace {

double rationalsToDegreesImpl(const std::vector<ExifReader::Rational>& rationals) {
  double degrees = 0;
  const double weights[3] = {1.0, 1.0 / 60.0, 1.0 / 3600.0};
  // {(51,1), (30,1), (1800,100)} gives 51 + 30/60 + 18/3600 = 51.505 degrees.
  for (size_t i = 0; i < 3 && i < rationals.size(); ++i)
    if (rationals[i].second != 0) degrees += double(rationals[i].first) / double(rationals[i].second) * weights[i];
  return degrees;
}

// Whether one of the components that make the degrees has a zero
// denominator: then the angle is unknown, not 0 and not infinite.
bool hasZeroDenominator(const std::vector<ExifReader::Rational>& rationals) {
  // Only the first three components are checked, matching those that are summed; a zero
  // denominator in a fourth is ignored.
  for (size_t i = 0; i < 3 && i < rationals.size(); ++i)
    if (rationals[i].second == 0) return true;
  return false;
}

}  // namespace

double rationalsToDegrees(const std::vector<ExifReader::Rational>& rationals) {
  return rationalsToDegreesImpl(rationals);
}

namespace {

bool readSignedDegrees(const ExifReader& reader, int valueTag, int referenceTag, char negative,
                       double& degrees) {
  std::vector<ExifReader::Rational> rationals;
  // A zero denominator in degrees, minutes or seconds fails the read, where rationalsToDegrees
  // alone would count that part as 0.
  if (!reader.getRationalArray(ExifReader::GpsIfd, valueTag, rationals) || hasZeroDenominator(rationals))
    return false;
  double value = rationalsToDegreesImpl(rationals);
  std::string reference;
  // Only the first character of the reference, upper-cased, is compared: "s" makes a latitude
  // negative, while a missing or other reference keeps the value positive.
  if (reader.getTextTag(ExifReader::GpsIfd, referenceTag, reference) && !reference.empty() &&
      std::toupper(static_cast<unsigned char>(reference[0])) == negative)
    value = -value;
  degrees = value;
  return true;
}

}  // namespace

bool ExifReader::getGpsLatitude(double& degrees) const {
  return readSignedDegrees(*this, EXIF_TAG_GPS_LATITUDE, EXIF_TAG_GPS_LATITUDE_REF, 'S', degrees);
}

bool ExifReader::getGpsLongitude(double& degrees) const {
  return readSignedDegrees(*this, EXIF_TAG_GPS_LONGITUDE, EXIF_TAG_GPS_LONGITUDE_REF, 'W', degrees);
}

bool ExifReader::getGpsAltitude(double& altitudeM) const {
  std::vector<Rational> rationals;
  if (!getRationalArray(GpsIfd, EXIF_TAG_GPS_ALTITUDE, rationals) || rationals.empty() || rationals[0].second == 0)
    return false;
  double value = double(rationals[0].first) / double(rationals[0].second);
  ExifEntry* reference = findEntry(data_, GpsIfd, EXIF_TAG_GPS_ALTITUDE_REF);
  // Reference byte 1 marks below sea level; any other byte, or a reference in another format,
  // keeps the altitude positive.
  if (reference && reference->format == EXIF_FORMAT_BYTE && reference->data[0] == 1) value = -value;
  altitudeM = value;
  return true;
}

int ExifReader::getMakeCode() const {
  std::string make;
  if (!getTextTag(Ifd0, EXIF_TAG_MAKE, make)) return OtherMake;
  // Upper-casing makes the prefix match ignore letter case; a make shorter than a prefix cannot
  // match it.
  for (char& c : make) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Known { const char* prefix; int code; };
  const Known known[] = {{"CANON", Canon}, {"FUJIFILM", Fujifilm}, {"NIKON", Nikon}, {"PENTAX", Pentax}};
  for (const Known& k : known)
    if (make.compare(0, std::strlen(k.prefix), k.prefix) == 0) return k.code;
  return OtherMake;
}

bool ExifReader::getSerialNumber(std::string& serial) const {
  if (!data_) return false;
  ExifMnoteData* note = exif_data_get_mnote_data(data_);
  if (!note) return false;
  const int make = getMakeCode();
  if (make == OtherMake) return false;
  const unsigned count = exif_mnote_data_count(note);
  for (unsigned i = 0; i < count; ++i) {
    // The make code indexes serialNumberTags, so each make looks for its own maker-note tag id;
    // the first such entry whose value can be read wins.
    if (exif_mnote_data_get_id(note, i) != serialNumberTags[make]) continue;
    char text[1024] = {};
    if (exif_mnote_data_get_value(note, i, text, sizeof text)) {
      // The last byte is forced to zero so that the copy into serial stops inside the buffer even
      // when the value filled it.
      text[sizeof text - 1] = '\0';
      serial = text;
      return true;
    }
  }
  return false;
}

bool ExifReader::getCameraName(std::string& name) const {
  std::string model;
  if (!getTextTag(Ifd0, EXIF_TAG_MODEL, model)) return false;
  std::string serial;
  // Without a serial the name is the bare model, so two cameras of one model get the same name.
  name = getSerialNumber(serial) ? model + " (" + serial + ")" : model;
  return true;
}
