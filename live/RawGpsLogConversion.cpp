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
    const NmeaInfo& info = parser.info();
    const double height = double(mark->heightM);
    text += boost::posix_time::to_simple_string(
        gpsWeekTimeToUtc(mark->gpsWeek, mark->secondsOfWeek, kConversionLeapSeconds));
    if (!frameName.empty()) {
      const Eigen::Vector3d geodetic(mark->longitudeDeg, mark->latitudeDeg, height);
      if (!frameTried) {
        frame = createCoordinateFrameNear(frameName, geodetic);
        frameTried = true;
      }
      if (frame) {
        const Eigen::Vector3d position = frame->toFrame(geodetic);
        text += ", " + rawLogNumber(position.x()) + ", " + rawLogNumber(position.y()) + ", " + frame->getName();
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
