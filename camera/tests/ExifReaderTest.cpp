/*
 * Tests ExifReader, the free functions that turn its tags into times, angles and navigation
 * readings, Intrinsics::initFromExif, and the text parsers for EXIF dates. Fixture photos made
 * with exiftool cover real files. Other tests build JPEGs from entry lists with buildExifJpeg,
 * where an Ifds holds four lists: IFD0, the EXIF IFD, the GPS IFD and IFD1. A recurring rule is
 * that getters return false and leave their outputs alone on missing, zero-denominator or
 * out-of-range values, and never pass on an infinity or NaN.
 */
#include "camera/ExifReader.h"
#include "camera/ExifValues.h"
#include "camera/Intrinsics.h"
#include "camera/NavigationReading.h"

#include "ExifTestFiles.h"
#include "core/testing/CommaDecimalLocale.h"
#include "core/testing/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using namespace exiftest;

// Fixtures written with exiftool (see data/exif/README); expected values are
// exiftool's own readings of them.
const std::string kExifData = std::string(PELIMBRA_TEST_DATA_DIR) + "/exif/";

// Builds a ptime, with an optional microsecond part for sub-second tags.
ptime at(int y, int mo, int d, int h, int mi, int s, int micro = 0) {
  return ptime(date(y, mo, d), time_duration(h, mi, s) + boost::posix_time::microseconds(micro));
}

// Each write() call gives a new numbered file in a temporary folder, which QTemporaryDir removes
// when the fixture is destroyed.
class ExifFiles : public ::testing::Test {
 protected:
  std::string write(const Ifds& ifds) {
    const std::string path = dir_.filePath(QString("built%1.jpg").arg(count_++)).toStdString();
    writeFile(path, buildExifJpeg(ifds));
    return path;
  }
  QTemporaryDir dir_;
  int count_ = 0;
};

TEST_F(ExifFiles, SouthernWesternPhotoFromExiftool) {
  // The same expectations run on both fixture files.
  for (const char* name : {"gps_south_west.jpg", "big_endian.jpg"}) {
    SCOPED_TRACE(name);
    const ExifReader exif(kExifData + name);
    ASSERT_TRUE(exif.isValid());
    double latitude = 0, longitude = 0, altitude = 0;
    ASSERT_TRUE(exif.getGpsLatitude(latitude));
    ASSERT_TRUE(exif.getGpsLongitude(longitude));
    ASSERT_TRUE(exif.getGpsAltitude(altitude));
    EXPECT_DOUBLE_EQ(latitude, -51.5);
    EXPECT_DOUBLE_EQ(longitude, -0.125);
    EXPECT_DOUBLE_EQ(altitude, -120.5);

    int width = 0, height = 0;
    EXPECT_TRUE(exif.getImageWidth(width));
    EXPECT_TRUE(exif.getImageHeight(height));
    EXPECT_EQ(width, 4000);  // PixelXDimension before ImageWidth (16)
    EXPECT_EQ(height, 3000);
    double focal = 0, focal35 = 0;
    EXPECT_TRUE(exif.getFocalLength(focal));
    EXPECT_EQ(focal, 24.0);
    EXPECT_TRUE(exif.getFocalLength35mm(focal35));
    EXPECT_EQ(focal35, 36.0);
    EXPECT_EQ(exif.getMakeCode(), ExifReader::Nikon);  // "NIKON CORPORATION"
    std::string camera;
    EXPECT_TRUE(exif.getCameraName(camera));
    EXPECT_EQ(camera, "NIKON D800");

    ptime time;
    // The four time getters read different tags: the DateTime time carries SubSecTime, while the
    // camera time prefers the digitized one.
    ASSERT_TRUE(getExifDateTime(exif, time));
    EXPECT_EQ(time, at(2014, 7, 16, 10, 20, 28, 25000));  // SubSecTime "025"
    ASSERT_TRUE(getExifDateTimeOriginal(exif, time));
    EXPECT_EQ(time, at(2014, 7, 16, 10, 20, 29));
    ASSERT_TRUE(getExifCameraTime(exif, time));
    EXPECT_EQ(time, at(2014, 7, 16, 10, 20, 30, 500000));  // digitized first, SubSecTimeDigitized "5"
    ASSERT_TRUE(getExifGpsTime(exif, time));
    EXPECT_EQ(time, at(2014, 7, 16, 10, 20, 30, 510000));

    Eigen::Vector3d angles;
    ASSERT_TRUE(getExifRollPitchYaw(exif, angles));
    EXPECT_EQ(angles, Eigen::Vector3d(1.5, -2.25, 187));

    NavigationReading reading;
    reading.speed = 3;
    reading.hasSpeed = true;
    // readExifNavigationReading sets only the GPS position, the GPS UTC time and the orientation.
    // The preset speed shows that other fields are kept.
    ASSERT_TRUE(readExifNavigationReading(exif, reading));
    EXPECT_TRUE(reading.hasGpsReading && reading.hasGpsUtcTime && reading.hasOrientationReading);
    // The order is longitude, latitude, altitude.
    EXPECT_EQ(reading.gpsReading, Eigen::Vector3d(-0.125, -51.5, -120.5));
    EXPECT_EQ(reading.gpsUtcTime, at(2014, 7, 16, 10, 20, 30, 510000));
    EXPECT_TRUE(reading.hasSpeed && reading.speed == 3);  // untouched
    EXPECT_FALSE(reading.hasAccuracy || reading.hasEllipsoidElevation || reading.hasInitRotation);

    Eigen::Vector3d gps;
    ptime gpsTime, cameraTime;
    ASSERT_TRUE(readExifData(kExifData + name, gps, gpsTime, cameraTime));
    EXPECT_EQ(gps, Eigen::Vector3d(-0.125, -51.5, -120.5));
    EXPECT_EQ(gpsTime, at(2014, 7, 16, 10, 20, 30, 510000));
    EXPECT_EQ(cameraTime, at(2014, 7, 16, 10, 20, 28, 25000));  // tag 306 only
  }
}

TEST_F(ExifFiles, FocalPlaneResolutionAndZeroDateFromExiftool) {
  const ExifReader exif(kExifData + "focal_plane.jpg");
  ASSERT_TRUE(exif.isValid());
  double pixelSize = 0, focal35 = 0;
  ASSERT_TRUE(exif.getPixelSize(pixelSize));
  // 4000 pixels per centimetre gives 10 / 4000 = 0.0025 mm per pixel.
  EXPECT_DOUBLE_EQ(pixelSize, 0.0025);  // 4000 per cm
  ASSERT_TRUE(exif.getFocalLength35mm(focal35));  // tag 41989 is 0: computed
  EXPECT_DOUBLE_EQ(focal35, 16.2);
  double latitude = 0, altitude = 0;
  EXPECT_TRUE(exif.getGpsLatitude(latitude));
  EXPECT_EQ(latitude, 51.5);  // no reference tag: north
  EXPECT_TRUE(exif.getGpsAltitude(altitude));
  EXPECT_EQ(altitude, 120.5);  // no reference tag: above sea level
  EXPECT_EQ(exif.getMakeCode(), ExifReader::Fujifilm);
  ptime time;
  // An all-zero date is no date.
  EXPECT_FALSE(getExifDateTime(exif, time));  // 0000:00:00 00:00:00
  EXPECT_FALSE(getExifCameraTime(exif, time));
  EXPECT_FALSE(getExifGpsTime(exif, time));
  Eigen::Vector3d angles;
  EXPECT_FALSE(getExifRollPitchYaw(exif, angles));

  Intrinsics in;
  std::string camera;
  bool has35 = false;
  // The focal length in pixels is width / 36 * focal35, here 4000 / 36 * 16.2 = 1800. The
  // principal point is the image centre.
  ASSERT_TRUE(in.initFromExif(exif, 4000, 3000, camera, has35));
  EXPECT_TRUE(has35);
  EXPECT_EQ(camera, "X-T1");
  EXPECT_DOUBLE_EQ(in.focalX, 4000 / 36.0 * 16.2);
  EXPECT_EQ(in.focalY, in.focalX);
  EXPECT_EQ(in.principalX, 2000);
  EXPECT_EQ(in.principalY, 1500);
}

TEST_F(ExifFiles, PhotosWithoutExif) {
  QTemporaryDir dir;
  const std::string notAnImage = dir.filePath("notes.jpg").toStdString();
  writeFile(notAnImage, "this is not an image at all\n");
  const std::string truncated = dir.filePath("truncated.jpg").toStdString();
  {
    std::ifstream in(kExifData + "gps_south_west.jpg", std::ios::binary);
    // Only the first 60 bytes are kept, so the EXIF block is cut off partway.
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    writeFile(truncated, whole.substr(0, 60));
  }
  LogCapture log;
  // The three cases are a JPEG without EXIF, a text file and a path that does not exist.
  for (const std::string& path : {kExifData + "no_exif.jpg", notAnImage, dir.filePath("missing.jpg").toStdString()}) {
    SCOPED_TRACE(path);
    const ExifReader exif(path);
    EXPECT_FALSE(exif.isValid());
    int width = 0;
    EXPECT_FALSE(exif.getImageWidth(width));
    std::string name = "unchanged";
    EXPECT_FALSE(exif.getCameraName(name));
    EXPECT_EQ(name, "unchanged");
    unsigned size = 7;
    // getThumbnail sets the size to 0 on failure, while other getters leave their outputs
    // unchanged.
    EXPECT_EQ(exif.getThumbnail(size), nullptr);
    EXPECT_EQ(size, 0u);

    Intrinsics in;
    in.focalX = 123;
    bool has35 = true;
    std::string camera;
    // On failure initFromExif clears has35 but keeps the focal length that was there.
    EXPECT_FALSE(in.initFromExif(exif, 100, 100, camera, has35));
    EXPECT_FALSE(has35);
    EXPECT_EQ(in.focalX, 123);

    Eigen::Vector3d gps(9, 9, 9);
    ptime gpsTime(date(2000, 1, 1)), cameraTime(date(2000, 1, 1));
    EXPECT_FALSE(readExifData(path, gps, gpsTime, cameraTime));
    // readExifData resets both times to not-a-date-time even when it fails.
    EXPECT_TRUE(gpsTime.is_not_a_date_time() && cameraTime.is_not_a_date_time());
  }
  EXPECT_TRUE(log.containsPart("WARN - Can not read Exif data from \""));

  // A block cut off inside its IFDs: whatever was read is usable, nothing crashes.
  const ExifReader cut(truncated);
  double latitude = 0;
  // No outcome is asserted: the test only requires that reading this block does not crash.
  if (cut.isValid()) cut.getGpsLatitude(latitude);
}

TEST_F(ExifFiles, GpsValuesAndReferences) {
  struct Case {
    const char* name;
    std::vector<Entry> gps;
    bool ok;
    double latitude, longitude, altitude;
    const char* refusal = nullptr;  // the problem the WARN names
  };
  // The GPS tags used are 1 to 6: latitude reference and value, longitude reference and value,
  // altitude reference and value. Here 51 + 30/60 = 51.5, 7 + 15/60 + 3.6/3600 = 7.251, and
  // 1205/10 = 120.5 m.
  const auto lat = rationals(2, {{51, 1}, {30, 1}, {0, 1}});
  const auto lon = rationals(4, {{7, 1}, {15, 1}, {36, 10}});
  const auto alt = rationals(6, {{1205, 10}});
  const Case cases[] = {
      {"north east", {lat, lon, alt}, true, 51.5, 7.251, 120.5},
      {"south west", {ascii(1, "S"), lat, ascii(3, "W"), lon, byteValue(5, 1), alt}, true, -51.5, -7.251, -120.5},
      {"lower-case refs", {ascii(1, "s"), lat, ascii(3, "w"), lon, byteValue(5, 0), alt}, true, -51.5, -7.251, 120.5},
      {"altitude ref as SHORT is ignored", {lat, lon, shortValue(5, 1), alt}, true, 51.5, 7.251, 120.5},
      {"two components", {rationals(2, {{51, 1}, {30, 1}}), lon, alt}, true, 51.5, 7.251, 120.5},
      {"latitude as LONG", {longValue(2, 51), lon, alt}, false, 0, 0, 0},
      {"no altitude", {lat, lon}, false, 0, 0, 0},
      // Positions no aircraft can have are refused with a WARN: a camera
      // without a fix writes zeros, a damaged tag anything.
      {"0, 0 before a fix", {rationals(2, {{0, 1}}), rationals(4, {{0, 1}}), alt}, false, 0, 0, 0,
       "its longitude and latitude are 0, 0 (no fix)"},
      {"latitude 200", {rationals(2, {{200, 1}}), lon, alt}, false, 0, 0, 0, "its latitude 200 is outside -90 to 90"},
      {"altitude 4e9", {lat, lon, rationals(6, {{4000000000u, 1}})}, false, 0, 0, 0,
       "its height 4000000000 m is outside -1000 to 20000 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tag 271 is Make in IFD0, and the GPS entries go to the third list.
    const std::string path = write({{ascii(271, "Canon")}, {}, c.gps, {}});
    const ExifReader exif(path);
    ASSERT_TRUE(exif.isValid());
    NavigationReading reading;
    LogCapture log;
    // Both readers apply the same checks, so a refusal is logged once by each.
    EXPECT_EQ(readExifNavigationReading(exif, reading), c.ok);
    EXPECT_EQ(reading.hasGpsReading, c.ok);
    Eigen::Vector3d lonLatAlt;
    ptime gpsTime, cameraTime;
    EXPECT_EQ(readExifData(path, lonLatAlt, gpsTime, cameraTime), c.ok);
    const QStringList warnings = log.lines().filter("WARN - ");
    if (c.refusal) {
      const QString warning = "WARN - Skipping the EXIF GPS position of \"" + QString::fromStdString(path) +
                              "\": " + c.refusal;
      EXPECT_EQ(warnings, QStringList({warning, warning}));  // one for each reader
    } else {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    }
    if (c.ok) {
      EXPECT_NEAR(reading.gpsReading.x(), c.longitude, 1e-12);
      EXPECT_NEAR(reading.gpsReading.y(), c.latitude, 1e-12);
      EXPECT_NEAR(reading.gpsReading.z(), c.altitude, 1e-12);
    }
  }
  // Only the first three components count: 51 + 30/60 + 36/3600 = 51.51, and the fourth is
  // ignored.
  EXPECT_NEAR(rationalsToDegrees({{51, 1}, {30, 1}, {36, 1}, {99, 1}}), 51.51, 1e-12);
  EXPECT_EQ(rationalsToDegrees({}), 0.0);
}

TEST_F(ExifFiles, GpsTime) {
  struct Case { const char* name; std::vector<Entry> gps; bool ok; ptime time; };
  // Tag 7 holds hours, minutes and seconds, and tag 29 holds the date. 3051/100 = 30.51 s gives
  // 510000 microseconds.
  const auto stamp = rationals(7, {{10, 1}, {20, 1}, {3051, 100}});
  const Case cases[] = {
      {"full", {stamp, ascii(29, "2014:07:16")}, true, at(2014, 7, 16, 10, 20, 30, 510000)},
      {"two components", {rationals(7, {{10, 1}, {20, 1}}), ascii(29, "2014:07:16")}, false, {}},
      {"zero denominator", {rationals(7, {{10, 0}, {20, 1}, {1, 1}}), ascii(29, "2014:07:16")}, false, {}},
      {"zero date", {stamp, ascii(29, "0000:00:00")}, false, {}},
      {"no date", {stamp}, false, {}},
      {"date in two fields", {stamp, ascii(29, "2014:07")}, false, {}},
      // A million hours after the calendar's last day: no time, never one
      // that a writer cannot take apart.
      {"past the calendar", {rationals(7, {{1000000, 1}, {0, 1}, {0, 1}}), ascii(29, "9999:12:31")}, false, {}},
      {"last second", {rationals(7, {{23, 1}, {59, 1}, {59, 1}}), ascii(29, "9999:12:31")}, true,
       at(9999, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExifReader exif(write({{ascii(271, "x")}, {}, c.gps, {}}));
    ptime time;
    ASSERT_EQ(getExifGpsTime(exif, time), c.ok);
    if (c.ok) { EXPECT_EQ(time, c.time); }
  }
}

TEST_F(ExifFiles, RollPitchYawFromUserComment) {
  struct Case { const char* name; std::string comment; bool ok; Eigen::Vector3d angles; };
  // The explicit length keeps the NUL bytes, which a string built from a plain char pointer would
  // stop at.
  const std::string ascii8("ASCII\0\0\0", 8);
  // Only an ASCII character-code prefix is read. Letters are case-insensitive, the pairs may be
  // separated by commas or blanks, trailing NULs are allowed, and a repeated letter overwrites the
  // earlier value, so Y,3 y,4 gives yaw 4.
  const Case cases[] = {
      {"comma-separated pairs", ascii8 + "r, 1.5, p, -2.25, y, 187", true, {1.5, -2.25, 187}},
      {"upper case, later pair wins", ascii8 + "R,1 P,2 Y,3 y,4", true, {1, 2, 4}},
      {"trailing zero bytes", ascii8 + std::string("r 1 p 2 y 3\0\0", 13), true, {1, 2, 3}},
      {"no yaw", ascii8 + "R,1,P,2", false, {}},
      {"unicode prefix", std::string("UNICODE\0", 8) + "r,1,p,2,y,3", false, {}},
      {"shorter than the prefix", "ASCII", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExifReader exif(write({{ascii(271, "x")}, {undefined(37510, c.comment)}, {}, {}}));
    Eigen::Vector3d angles(-1, -1, -1);
    ASSERT_EQ(getExifRollPitchYaw(exif, angles), c.ok);
    if (c.ok) { EXPECT_EQ(angles, c.angles); }
  }
}

TEST_F(ExifFiles, MakesAndMakerNoteSerial) {
  struct Case { const char* make; int code; };
  // Case and trailing words do not matter, but a shortened name such as "Can" or "Fuji" matches
  // nothing and gives 0.
  const Case cases[] = {{"Canon", 1},   {"FUJIFILM", 2},          {"Fuji", 0},  {"nikon", 3},
                        {"NIKON CORPORATION", 3}, {"PENTAX Corporation", 4}, {"Can", 0}, {"Sony", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    const ExifReader exif(write({{ascii(271, c.make)}, {}, {}, {}}));
    EXPECT_EQ(exif.getMakeCode(), c.code);
  }

  // A Canon maker note (an IFD of its own) with the serial number in entry 12.
  const std::string makerNote = le16(1) + le16(12) + le16(4) + le32(1) + le32(123456) + le32(0);
  const ExifReader canon(write({{ascii(271, "Canon"), ascii(272, "Canon EOS 5D")},
                                {undefined(0x927c, makerNote)},
                                {},
                                {}}));
  std::string serial, name;
  ASSERT_TRUE(canon.getSerialNumber(serial));
  EXPECT_FALSE(serial.empty());
  ASSERT_TRUE(canon.getCameraName(name));
  // For a Canon camera the name gets the serial number in parentheses.
  EXPECT_EQ(name, "Canon EOS 5D (" + serial + ")");

  // The same note under another make is not looked at.
  const ExifReader sony(write({{ascii(271, "Sony"), ascii(272, "A7")}, {undefined(0x927c, makerNote)}, {}, {}}));
  // The note is read only when the make is Canon, so the name stays bare.
  EXPECT_FALSE(sony.getSerialNumber(serial));
  ASSERT_TRUE(sony.getCameraName(name));
  EXPECT_EQ(name, "A7");
}

TEST_F(ExifFiles, PixelSizeAndFocalLengthFallbacks) {
  // Tags: 37386 focal length, 40962 pixel width, 41486 focal-plane resolution, 41488 its unit,
  // 41989 35 mm equivalent, 256 IFD0 image width.
  const auto focal = rationals(37386, {{45, 10}});
  const auto pixelX = shortValue(40962, 4000);
  struct Case {
    const char* name;
    Ifds ifds;
    bool hasPixelSize;
    double pixelSizeMm;
    bool has35;
    double focal35;
  };
  // Unit 1 gives no pixel size. When the EXIF IFD has unit 1, the IFD1 pair is used: 25.4 / 2540 =
  // 0.01 mm, and 36 / (4000 * 0.01) * 4.5 = 4.05. Unit 3 means centimetres: 10 / 4000 = 0.0025 mm,
  // and with the IFD0 width 36 / (2000 * 0.0025) * 4.5 = 32.4.
  const Case cases[] = {
      {"unit 1 everywhere",
       {{rationals(41486, {{4000, 1}}), shortValue(41488, 1)},
        {focal, pixelX, rationals(41486, {{4000, 1}}), shortValue(41488, 1)},
        {},
        {rationals(41486, {{4000, 1}}), shortValue(41488, 1)}},
       false, 0, false, 0},
      {"inch unit in IFD1 only",
       {{}, {focal, pixelX, rationals(41486, {{4000, 1}}), shortValue(41488, 1)}, {},
        {rationals(41486, {{2540, 1}}), shortValue(41488, 2)}},
       true, 0.01, true, 36 / (4000 * 0.01) * 4.5},
      {"35 mm tag wins", {{}, {focal, pixelX, shortValue(41989, 28)}, {}, {}}, false, 0, true, 28},
      {"35 mm tag 0 without pixel size", {{}, {focal, pixelX, shortValue(41989, 0)}, {}, {}}, false, 0, false, 0},
      {"width from IFD0",
       {{longValue(256, 2000)}, {focal, rationals(41486, {{4000, 1}}), shortValue(41488, 3)}, {}, {}},
       true, 0.0025, true, 36 / (2000 * 0.0025) * 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ifds ifds = c.ifds;
    ifds.ifd0.push_back(ascii(271, "x"));
    const ExifReader exif(write(ifds));
    double size = -1, f35 = -1;
    ASSERT_EQ(exif.getPixelSize(size), c.hasPixelSize);
    if (c.hasPixelSize) { EXPECT_DOUBLE_EQ(size, c.pixelSizeMm); }
    ASSERT_EQ(exif.getFocalLength35mm(f35), c.has35);
    if (c.has35) { EXPECT_DOUBLE_EQ(f35, c.focal35); }
  }
}

TEST_F(ExifFiles, IntrinsicsFromExif) {
  struct Case { const char* name; std::vector<Entry> exif; double fx; bool has35; };
  // Without a 35 mm tag, the focal length itself is scaled as if it were a 35 mm equivalent: 4000
  // / 36 * 4.5 = 500 px. A zero-denominator focal length does not block the 35 mm route.
  const Case cases[] = {
      {"35 mm equivalent", {shortValue(41989, 28), rationals(37386, {{45, 10}})}, 4000 / 36.0 * 28, true},
      {"focal length only", {rationals(37386, {{45, 10}})}, 500, false},
      {"35 mm tag 0, focal length", {shortValue(41989, 0), rationals(37386, {{45, 10}})}, 500, false},
      {"35 mm equivalent, focal length with a zero denominator",
       {shortValue(41989, 28), rationals(37386, {{45, 0}})}, 4000 / 36.0 * 28, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExifReader exif(write({{ascii(272, "Model X")}, c.exif, {}, {}}));
    Intrinsics in;
    in.k1 = 0.3;
    in.skew = 2;
    std::string camera;
    // The preset is the opposite of the expected value, so the test shows that the flag is
    // written.
    bool has35 = !c.has35;
    ASSERT_TRUE(in.initFromExif(exif, 4000, 3000, camera, has35));
    EXPECT_EQ(camera, "Model X");
    EXPECT_EQ(has35, c.has35);
    EXPECT_DOUBLE_EQ(in.focalX, c.fx);
    EXPECT_DOUBLE_EQ(in.focalY, c.fx);
    EXPECT_EQ(in.width, 4000);
    EXPECT_EQ(in.height, 3000);
    EXPECT_EQ(in.principalX, 2000);
    EXPECT_EQ(in.principalY, 1500);
    // Distortion and skew are reset to 0, whatever they held before.
    EXPECT_EQ(in.k1, 0);
    EXPECT_EQ(in.skew, 0);
  }
}

// EXIF blocks without a usable focal length give no intrinsics, as a photo
// without EXIF: never a focal length of 0 px or an infinite one.
TEST_F(ExifFiles, IntrinsicsNeedAUsableFocalLength) {
  struct Case { const char* name; std::vector<Entry> exif; int width; };
  const Case cases[] = {
      {"no focal length", {shortValue(40962, 4000)}, 4000},
      {"focal length 0", {rationals(37386, {{0, 1}})}, 4000},
      {"focal length with a zero denominator", {rationals(37386, {{45, 0}})}, 4000},
      {"focal length 0/0", {rationals(37386, {{0, 0}})}, 4000},
      {"35 mm tag 0 and focal length 0", {shortValue(41989, 0), rationals(37386, {{0, 1}})}, 4000},
      {"image width 0", {shortValue(41989, 28)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExifReader exif(write({{ascii(272, "Model X")}, c.exif, {}, {}}));
    ASSERT_TRUE(exif.isValid());
    Intrinsics in;
    // The presets show that nothing is written on failure, and width keeps its default 0.
    in.focalX = in.focalY = 123;
    std::string camera = "unchanged";
    bool has35 = true;
    EXPECT_FALSE(in.initFromExif(exif, c.width, 3000, camera, has35));
    EXPECT_FALSE(has35);
    EXPECT_EQ(in.focalX, 123);
    EXPECT_EQ(in.focalY, 123);
    EXPECT_EQ(in.width, 0);
    EXPECT_EQ(camera, "unchanged");
  }
}

// A rational with a zero denominator is a value that is not there: the
// getters say so instead of handing on an infinity or a NaN.
TEST_F(ExifFiles, ZeroDenominatorsAreMissingValues) {
  const auto lat = rationals(2, {{51, 1}, {30, 1}, {0, 1}});
  const auto lon = rationals(4, {{7, 1}, {15, 1}, {36, 10}});
  const auto alt = rationals(6, {{1205, 10}});
  struct Case { const char* name; std::vector<Entry> gps; };
  const Case gpsCases[] = {
      {"latitude seconds 0/0", {rationals(2, {{51, 1}, {30, 1}, {0, 0}}), lon, alt}},
      {"latitude degrees 51/0", {rationals(2, {{51, 0}, {30, 1}, {0, 1}}), lon, alt}},
      {"longitude minutes 15/0", {lat, rationals(4, {{7, 1}, {15, 0}, {36, 10}}), alt}},
      {"altitude 1205/0", {lat, lon, rationals(6, {{1205, 0}})}},
      {"altitude 0/0", {lat, lon, rationals(6, {{0, 0}})}},
  };
  for (const Case& c : gpsCases) {
    SCOPED_TRACE(c.name);
    const std::string path = write({{ascii(271, "x")}, {}, c.gps, {}});
    const ExifReader exif(path);
    ASSERT_TRUE(exif.isValid());
    NavigationReading reading;
    EXPECT_FALSE(readExifNavigationReading(exif, reading));
    EXPECT_FALSE(reading.hasGpsReading);
    // Even after a refusal the stored position holds no infinity or NaN.
    EXPECT_TRUE(reading.gpsReading.allFinite());
    Eigen::Vector3d gps(9, 9, 9);
    ptime gpsTime, cameraTime;
    EXPECT_FALSE(readExifData(path, gps, gpsTime, cameraTime));
    EXPECT_EQ(gps, Eigen::Vector3d(9, 9, 9));
  }

  // GPS time with seconds 3051/0.
  const ExifReader time(write({{ascii(271, "x")}, {}, {rationals(7, {{10, 1}, {20, 1}, {3051, 0}}), ascii(29, "2014:07:16")}, {}}));
  ptime gpsTime;
  EXPECT_FALSE(getExifGpsTime(time, gpsTime));

  // Focal length, focal-plane resolution: missing, and the 35-mm equivalent
  // cannot be computed from them.
  struct LensCase { const char* name; std::vector<Entry> exif; bool hasFocal; bool hasPixelSize; };
  // A resolution of 0 or x/0 removes the pixel size. A width of 0 keeps the pixel size but still
  // blocks the 35 mm value, which stays at its -1 preset in every case.
  const LensCase lensCases[] = {
      {"focal length 45/0", {rationals(37386, {{45, 0}}), shortValue(40962, 4000)}, false, false},
      {"resolution 4000/0",
       {rationals(37386, {{45, 10}}), shortValue(40962, 4000), rationals(41486, {{4000, 0}}), shortValue(41488, 3)},
       true, false},
      {"resolution 0", {rationals(37386, {{45, 10}}), shortValue(40962, 4000), rationals(41486, {{0, 1}}),
                        shortValue(41488, 3)},
       true, false},
      {"width 0", {rationals(37386, {{45, 10}}), shortValue(40962, 0), rationals(41486, {{4000, 1}}),
                   shortValue(41488, 3)},
       true, true},
  };
  for (const LensCase& c : lensCases) {
    SCOPED_TRACE(c.name);
    const ExifReader exif(write({{ascii(271, "x")}, c.exif, {}, {}}));
    double focal = -1, pixelSize = -1, focal35 = -1;
    EXPECT_EQ(exif.getFocalLength(focal), c.hasFocal);
    EXPECT_TRUE(std::isfinite(focal));
    EXPECT_EQ(exif.getPixelSize(pixelSize), c.hasPixelSize);
    EXPECT_TRUE(std::isfinite(pixelSize));
    EXPECT_FALSE(exif.getFocalLength35mm(focal35));
    EXPECT_EQ(focal35, -1);
  }

  // Components with a zero denominator add nothing here: 51 + 0 + 0. The readers above refuse such
  // values instead.
  EXPECT_EQ(rationalsToDegrees({{51, 1}, {30, 0}, {0, 0}}), 51.0);
}

TEST_F(ExifFiles, ImpossibleValuesFailCleanly) {
  // An entry whose data lies far beyond the block, one claiming 2^30
  // components, a zero denominator and numbers in the wrong formats.
  Entry farAway{272, 2, 64, std::string(64, 'x')};
  // The block holds a Model entry whose data will point far outside it, an ImageWidth stored as
  // text, a focal length claiming 2^30 components with only 8 data bytes, and GPS values with zero
  // denominators.
  Ifds ifds{{ascii(271, "Canon"), ascii(256, "4000"), farAway},
            {Entry{37386, 5, 1u << 30, le32(45) + le32(10)}, ascii(40962, "4000")},
            {rationals(2, {{51, 0}, {0, 0}, {0, 0}}), rationals(4, {{7, 1}}), rationals(6, {{0, 0}})},
            {}};
  std::string jpeg = buildExifJpeg(ifds);
  // Point the Model entry's data offset outside the block.
  const size_t entry = jpeg.find(std::string("\x10\x01\x02\x00", 4));
  ASSERT_NE(entry, std::string::npos);
  jpeg.replace(entry + 8, 4, le32(0x7fffff00));
  const std::string path = dir_.filePath("impossible.jpg").toStdString();
  writeFile(path, jpeg);

  const ExifReader exif(path);
  ASSERT_TRUE(exif.isValid());
  std::string name = "unchanged";
  exif.getCameraName(name);  // dropped or read; never beyond the block
  int width = 0;
  EXPECT_FALSE(exif.getImageWidth(width));  // text, not a number
  double focal = 0;
  exif.getFocalLength(focal);
  double latitude = 0, altitude = 0;
  EXPECT_FALSE(exif.getGpsLatitude(latitude));  // zero denominators: no value
  EXPECT_FALSE(exif.getGpsAltitude(altitude));
  Intrinsics in;
  std::string camera;
  bool has35 = false;
  // Success is optional, but if initFromExif succeeds, the focal length must be positive.
  if (in.initFromExif(exif, 100, 80, camera, has35)) { EXPECT_GT(in.focalX, 0); }
}

TEST(ExifTexts, DatesAndTimes) {
  struct Case { const char* text; const char* subSecond; bool ok; ptime time; };
  // Fractional seconds and a sub-second text add up, and the sub-second text is read as a decimal
  // fraction: "5" is 0.5 s, "025" is 0.025 s and " 25 " is 0.25 s. Text after the time is ignored.
  // Dates must exist, so 2016 has 29 February and 2015 does not. Any result outside the years 1400
  // to 9999 is refused, which is why 23:59:60 on the last day fails while 24:00:00 rolls into the
  // next day.
  const Case cases[] = {
      {"2014:07:16 10:20:30", nullptr, true, at(2014, 7, 16, 10, 20, 30)},
      {"2014:07:16 10:20:30.75", nullptr, true, at(2014, 7, 16, 10, 20, 30, 750000)},
      {"2014:07:16 10:20:30", "5", true, at(2014, 7, 16, 10, 20, 30, 500000)},
      {"2014:07:16 10:20:30", "025", true, at(2014, 7, 16, 10, 20, 30, 25000)},
      {"2014:07:16 10:20:30", " 25 ", true, at(2014, 7, 16, 10, 20, 30, 250000)},
      {"2014:07:16 10:20:30", "", true, at(2014, 7, 16, 10, 20, 30)},
      {"2016:02:29 00:00:00 extra", nullptr, true, at(2016, 2, 29, 0, 0, 0)},
      {"2014:07:16 10:20", nullptr, false, {}},
      {"2014:13:01 00:00:00", nullptr, false, {}},
      {"0000:00:00 00:00:00", nullptr, false, {}},
      {"2015:02:29 00:00:00", nullptr, false, {}},
      {"1399:12:31 00:00:00", nullptr, false, {}},
      {"10000:01:01 00:00:00", nullptr, false, {}},
      {"2014:07:16  10:20:30", nullptr, false, {}},  // two blanks: an empty time field
      {"2014:07:16", nullptr, false, {}},
      {"2014:07:16 10:20:nan", nullptr, false, {}},
      {"", nullptr, false, {}},
      // Times that leave the calendar (years 1400-9999) are no times.
      {"2014:07:16 2147483647:00:00", nullptr, false, {}},
      {"2014:07:16 99999999999:00:00", nullptr, false, {}},
      {"2014:07:16 00:-2147483648:00", nullptr, false, {}},
      {"9999:12:31 23:59:60", nullptr, false, {}},
      {"1400:01:01 00:00:-1", nullptr, false, {}},
      {"2014:07:16 10:20:30", "1e300", false, {}},
      {"9999:12:31 23:59:59", "999999", true, at(9999, 12, 31, 23, 59, 59, 999999)},
      {"2014:07:16 24:00:00", nullptr, true, at(2014, 7, 17, 0, 0, 0)},  // hours carry over, as before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + (c.subSecond ? c.subSecond : "-"));
    ptime time;
    const bool ok = c.subSecond ? parseExifDateTimeSubSec(c.text, c.subSecond, time) : parseExifDateTime(c.text, time);
    ASSERT_EQ(ok, c.ok);
    if (c.ok) { EXPECT_EQ(time, c.time); }
  }
  int y = -1, m = -1, d = -1;
  // Date parsing is lenient: a non-numeric field reads as 0 and still succeeds, but the doubled
  // colon is refused.
  EXPECT_TRUE(parseExifDate("2014:x:16", y, m, d));
  EXPECT_EQ(m, 0);  // a non-numeric field is 0
  EXPECT_FALSE(parseExifDate("2014::07:16", y, m, d));
  int h = 0, mi = 0;
  double s = 0;
  ASSERT_TRUE(parseExifTime("1:2:3.5", h, mi, s));
  EXPECT_EQ(h, 1);
  EXPECT_EQ(mi, 2);
  EXPECT_EQ(s, 3.5);
}

TEST(ExifTexts, NumbersIgnoreTheProcessLocale) {
  ScopedCommaDecimalLocale comma;
  // The test is skipped when the system has no comma-decimal locale to switch to.
  if (!comma.active()) GTEST_SKIP() << comma.whyNot();
  int h = 0, mi = 0;
  double s = 0;
  ASSERT_TRUE(parseExifTime("10:20:30.5", h, mi, s));
  EXPECT_EQ(s, 30.5);
  ptime time;
  // 30.25 s plus the sub-second "5" (0.5 s) gives 30.75 s, which shows that a '.' is still read as
  // the decimal point under a comma locale.
  ASSERT_TRUE(parseExifDateTimeSubSec("2014:07:16 10:20:30.25", "5", time));
  EXPECT_EQ(time, at(2014, 7, 16, 10, 20, 30, 750000));
}

}  // namespace
