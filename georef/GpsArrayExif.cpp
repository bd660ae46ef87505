#include "georef/GpsArray.h"

#include "camera/ExifValues.h"

bool GpsArray::loadFromExif(const std::vector<BPath>& photos) {
  bool anyPosition = false;
  const size_t first = fixes.size();
  for (const BPath& photo : photos) {
    GpsFix fix;
    fix.label = photo.string();
    Eigen::Vector3d lonLatAlt;
    boost::posix_time::ptime gpsTime, cameraTime;
    if (readExifData(photo, lonLatAlt, gpsTime, cameraTime)) {
      fix.reading.gpsReading = lonLatAlt;
      fix.reading.hasGpsReading = true;
      // Not-a-date-time when the photo has no GPS time stamp; the flag is set
      // all the same, and the writers treat such a time as absent.
      fix.reading.gpsUtcTime = gpsTime;
      fix.reading.hasGpsUtcTime = true;
      anyPosition = true;
    }
    fixes.push_back(fix);  // a photo without a position keeps its label
  }
  if (frame) convertFixesFrom(first, true);
  return anyPosition;
}
