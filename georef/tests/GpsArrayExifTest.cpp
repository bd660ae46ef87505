/*
 * Tests GpsArray::loadFromExif on fixture photos. It appends one fix per photo, labelled with the
 * photo's path, and fills the position, time and frame position only from the GPS tags a photo
 * has. The result reports whether any photo gave a position.
 */
#include "georef/GpsArray.h"

#include "georef/UtmFrame.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The fixtures are read in place from the source tree.
BPath exifFixture(const char* name) { return BPath(PELIMBRA_SOURCE_DIR) / "camera/tests/data/exif" / name; }

TEST(GpsArrayExif, OneFixPerPhotoWithTheGpsTagsWhereThereAreAny) {
  GpsArray array;
  array.frame = std::make_shared<UtmFrame>(31, false);  // UTM zone 31S
  const std::vector<BPath> photos = {exifFixture("gps_south_west.jpg"), exifFixture("no_exif.jpg"),
                                     exifFixture("focal_plane.jpg")};
  ASSERT_TRUE(array.loadFromExif(photos));
  ASSERT_EQ(array.fixes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(array.fixes[i].label, photos[i].string());

  // Southern and western references and a below-sea-level altitude.
  const GpsFix& first = array.fixes[0];
  ASSERT_TRUE(first.hasPosition());
  // x is the longitude and y the latitude. West and south references give negative values, and a
  // below-sea-level altitude gives a negative height.
  EXPECT_NEAR(first.reading.gpsReading.x(), -0.125, 1e-9);
  EXPECT_NEAR(first.reading.gpsReading.y(), -51.5, 1e-9);
  EXPECT_NEAR(first.reading.gpsReading.z(), -120.5, 1e-9);
  ASSERT_TRUE(first.hasTime());
  EXPECT_EQ(first.reading.gpsUtcTime, boost::posix_time::time_from_string("2014-07-16 10:20:30.510"));
  EXPECT_TRUE(first.hasFramePosition);
  // The frame position converts back to the reading, so both were set from the same tags.
  EXPECT_LT((array.frame->toGeodetic(first.framePosition) - first.reading.gpsReading).norm(), 1e-6);

  // No EXIF: only the label.
  EXPECT_FALSE(array.fixes[1].hasPosition());
  EXPECT_FALSE(array.fixes[1].hasTime());
  EXPECT_FALSE(array.fixes[1].hasFramePosition);

  // A position without a GPS time stamp: the time is flagged but not a date-time.
  const GpsFix& third = array.fixes[2];
  ASSERT_TRUE(third.hasPosition());
  EXPECT_TRUE(third.hasTime());
  EXPECT_TRUE(third.reading.gpsUtcTime.is_not_a_date_time());
}

TEST(GpsArrayExif, AppendsAndReportsWhetherAnyPhotoHadAPosition) {
  GpsArray array;
  array.fixes.resize(2);
  // Neither a photo without EXIF nor a missing file gives a position, so the result is false, yet
  // both still append fixes after the two already there.
  EXPECT_FALSE(array.loadFromExif({exifFixture("no_exif.jpg"), exifFixture("missing.jpg")}));
  EXPECT_EQ(array.fixes.size(), 4u);
  EXPECT_FALSE(array.fixes[3].hasFramePosition);
}

}  // namespace
