#include "live/RawGpsLogConversion.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GpsMessages.h"
#include "georef/NmeaParser.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr double kConversionLeapSeconds = 16.0;  // the raw log's own marks, whatever the live setting
constexpr std::size_t kStdDevResidOffset = 8 + 44;  // in a block-1 message

std::string rawLogNumber(double value) { return formatGeneralNumber(value, 16); }

float blockStdDevResid(const std::string& message) {
  float value = 0;
  std::memcpy(&value, message.data() + kStdDevResidOffset, sizeof value);  // little-endian, as the receiver
  return value;
}

// Where a frame can be placed and a position converted.
bool isFinitePositionInRange(const Eigen::Vector3d& geodetic) {
  return geodetic.allFinite() && std::abs(geodetic.x()) <= 180 && std::abs(geodetic.y()) <= 90;
}

bool isSameFile(const BPath& a, const BPath& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error) && !error;
}

}  // namespace

bool convertRawGpsLog(const BPath& input, const BPath& output, const double* accuracy,
                      const std::string& frameName) {
  std::ifstream in(input, std::ios::binary);
  if (!in) return false;
  if (isSameFile(input, output)) {
    LOG_ERROR("Can not convert a raw GPS log onto itself: " << quotedPathForLog(input));
    return false;
  }
  ReplacingFile out;
  if (!out.open(pathToString(output))) return false;

  NmeaParser parser;
  GeographicCoordinateFramePtr frame;
  bool frameTried = false;
  int markNumber = 0;  // counts the trigger marks of the log, 1 first

  std::string text = "Utc_Time";
  if (!frameName.empty()) text += ", Easting, Northing, Nav_Zone";
  text += ", Longitude, Latitude, Elipsoid_Elevation, Msl_Elevation, PDOP, HDOP, VDOP, Direction, Speed, stdDevResid";
  if (accuracy) text += ", AccuracyX, AccuracyY, AccuracyZ";
  text += '\n';

  std::string message;
  boost::posix_time::ptime receivedAt;
  while (in.peek() != std::char_traits<char>::eof()) {
    if (!readGpsMessage(in, nullptr, message, receivedAt)) continue;  // a binary message cut short
    if (message.compare(0, 4, "$BIN") != 0) {
      parser.parse(message);
      continue;
    }
    const std::optional<Bin1Message> mark = getBin1Message(message);
    if (!mark) continue;
    ++markNumber;
    const NmeaInfo& info = parser.info();
    const double height = double(mark->heightM);
    const Eigen::Vector3d geodetic(mark->longitudeDeg, mark->latitudeDeg, height);
    const boost::posix_time::ptime time =
        gpsWeekTimeToUtc(mark->gpsWeek, mark->secondsOfWeek, kConversionLeapSeconds);
    if (!isFinitePositionInRange(geodetic)) {
      LOG_WARN("Raw GPS log: trigger mark " << markNumber << " (" << boost::posix_time::to_simple_string(time)
                                            << ") skipped, its position " << rawLogNumber(geodetic.x()) << ", "
                                            << rawLogNumber(geodetic.y()) << ", " << rawLogNumber(geodetic.z())
                                            << " is no finite longitude, latitude and height");
      continue;
    }
    text += boost::posix_time::to_simple_string(time);
    if (!frameName.empty()) {
      if (!frameTried) {
        frame = createCoordinateFrameNear(frameName, geodetic);
        frameTried = true;
      }
      if (frame) {
        // A position the frame cannot take has no easting and northing: an
        // empty cell, never a made-up 0, 0.
        const Eigen::Vector3d position = frame->toFrame(geodetic);
        const bool converted = position != invalidPosition && position.allFinite();
        text += converted ? ", " + rawLogNumber(position.x()) + ", " + rawLogNumber(position.y()) + ", " : ", , , ";
        text += frame->getName();
      } else {
        text += ", , , ";
      }
    }
    for (double value : {mark->longitudeDeg, mark->latitudeDeg, height, height - info.geoidSeparation, info.PDOP,
                         info.HDOP, info.VDOP, info.direction, info.speed, double(blockStdDevResid(message))})
      text += ", " + rawLogNumber(value);
    if (accuracy)
      for (double value : {*accuracy * info.HDOP, *accuracy * info.HDOP, *accuracy * info.VDOP})
        text += ", " + rawLogNumber(value);
    text += '\n';
  }
  if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) return false;
  return out.commit();
}
