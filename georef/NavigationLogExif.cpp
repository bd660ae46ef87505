// A navigation log from the GPS entries in the photos' EXIF data.

#include "georef/NavigationLogGps.h"

#include "camera/ExifValues.h"
#include "camera/GpsPositionCheck.h"
#include "core/DateTime.h"
#include "core/Log.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/CoordinateFrameQuestion.h"

#include <boost/date_time/posix_time/posix_time_io.hpp>

bool NavigationLogGps::readFromExif(const std::vector<BPath>& photos, std::string frameName, bool convert) {
  using boost::posix_time::ptime;
  using boost::posix_time::time_duration;
  const GeographicCoordinateFramePtr keptFrame = frame;
  *this = NavigationLogGps();  // every array is rebuilt below, one value per photo
  frame = keptFrame;

  struct PhotoGps {
    Eigen::Vector3d geodetic = unknownGeodeticPosition;
    ptime gpsTime = invalidTime;
    ptime cameraTime = invalidTime;
    bool hasGps = false;
  };
  std::vector<PhotoGps> read(photos.size());
  size_t withGps = 0;
  for (size_t i = 0; i < photos.size(); ++i) {
    PhotoGps& p = read[i];
    Eigen::Vector3d lonLatAlt;
    p.hasGps = readExifData(photos[i], lonLatAlt, p.gpsTime, p.cameraTime);
    if (p.hasGps) {
      p.geodetic = lonLatAlt;
      ++withGps;
    }
  }
  LOG_INFO("Gps values for " << withGps << " of " << photos.size() << " images.");

  // The camera clock's offset from GPS time, for photos without a GPS time.
  time_duration clockOffset(0, 0, 0);
  if (withGps < photos.size()) {
    if (withGps > 0) {
      // A missing time makes the offset unknown; so does a sum of microseconds
      // that overflows (differences of millennia between photo clocks).
      int64_t sumUs = 0;
      bool known = true;
      for (const PhotoGps& p : read) {
        if (!p.hasGps) continue;
        const time_duration difference = p.gpsTime - p.cameraTime;
        if (difference.is_special() || __builtin_add_overflow(sumUs, difference.total_microseconds(), &sumUs))
          known = false;
      }
      clockOffset = known ? time_duration(boost::posix_time::microseconds(sumUs / static_cast<int64_t>(withGps)))
                          : time_duration(boost::posix_time::not_a_date_time);
      LOG_INFO("Camera clock to GpsClock diff = " << clockOffset);
    } else {
      LOG_WARN("No GPS time estimates avaliable");
    }
  }
  if (!convert || withGps == 0) return false;

  if (frameName.empty()) {
    frameName = askCoordinateFrameName();
    if (frameName.empty()) return false;  // cancelled: the log stays empty
    frame = createCoordinateFrame(frameName);
  }
  if (!frame) {
    // An automatic zone is chosen where a UTM zone holds a photo.
    std::vector<Eigen::Vector3d> withPositions;
    for (const PhotoGps& p : read)
      if (p.hasGps) withPositions.push_back(p.geodetic);
    if (const std::optional<Eigen::Vector3d> reference = frameReferencePosition(withPositions))
      frame = createCoordinateFrameNear(frameName, *reference);
  }
  for (size_t i = 0; i < photos.size(); ++i) {
    const PhotoGps& p = read[i];
    positions.push_back(frame ? frame->toFrame(p.geodetic) : invalidPosition);
    fileNames.push_back(photos[i].parent_path().filename() / photos[i].filename());
    longitudes.push_back(p.geodetic.x());
    latitudes.push_back(p.geodetic.y());
    if (!p.gpsTime.is_not_a_date_time())
      utcTimes.push_back(p.gpsTime);
    else if (!p.cameraTime.is_not_a_date_time() && !clockOffset.is_special())
      utcTimes.push_back(calendarTimeAfter(p.cameraTime, clockOffset.total_microseconds()));
    else
      utcTimes.push_back(invalidTime);
  }
  return true;
}
