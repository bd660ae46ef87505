#include "live/RawGpsLogConversion.h"

#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "camera/GpsPositionCheck.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GpsMessages.h"
#include "georef/NmeaParser.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr double kConversionLeapSeconds = 16.0;  // the raw log's own marks, whatever the live setting
constexpr std::size_t kStdDevResidOffset = 8 + 44;  // in a block-1 message

std::string rawLogNumber(double value) { return formatGeneralNumber(value, 16); }

float blockStdDevResid(const std::string& message) {
  float value = 0;
  std::memcpy(&value, message.data() + kStdDevResidOffset, sizeof value);  // little-endian, as the receiver
  return value;
}

// One trigger mark that makes a row, with what the sentences before it left.
struct MarkRow {
  boost::posix_time::ptime time;
  Eigen::Vector3d geodetic;  // longitude, latitude, ellipsoidal height
  NmeaInfo info;             // the parser's record at the mark
  float stdDevResid = 0;
};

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
  const FileWriteFailureWatch watch;
  ReplacingFile out;
  if (!out.open(pathToString(output))) {
    LOG_ERROR("Can not write " << quotedPathForLog(output) << writeFailureReason(watch, output));
    return false;
  }

  NmeaParser parser;
  int markNumber = 0;  // counts the trigger marks of the log, 1 first

  std::string text = "Utc_Time";
  if (!frameName.empty()) text += ", Easting, Northing, Nav_Zone";
  text += ", Longitude, Latitude, Elipsoid_Elevation, Msl_Elevation, PDOP, HDOP, VDOP, Direction, Speed, stdDevResid";
  if (accuracy) text += ", AccuracyX, AccuracyY, AccuracyZ";
  text += '\n';

  std::vector<MarkRow> rows;
  std::string message;
  boost::posix_time::ptime receivedAt;
  BinHeaderRefusals refusals;
  while (in.peek() != std::char_traits<char>::eof()) {
    const GpsMessageRead read = readGpsMessage(in, nullptr, message, receivedAt);
    if (read == GpsMessageRead::Refused) refusals.refused(message);
    if (read != GpsMessageRead::Read) continue;  // a refused header, or a binary message cut short
    if (message.compare(0, 4, "$BIN") != 0) {
      if (parser.parse(message) > 0) refusals.inStep();
      continue;
    }
    refusals.inStep();
    const std::optional<Bin1Message> mark = getBin1Message(message);
    if (!mark) continue;
    ++markNumber;
    const double height = double(mark->heightM);
    const boost::posix_time::ptime time =
        gpsWeekTimeToUtc(mark->gpsWeek, mark->secondsOfWeek, kConversionLeapSeconds);
    const std::string problem = triggerMarkProblem(*mark, time);
    if (!problem.empty()) {
      LOG_WARN("Raw GPS log: trigger mark " << markNumber << " (" << boost::posix_time::to_simple_string(time)
                                            << ") skipped: " << problem);
      continue;
    }
    rows.push_back({time, Eigen::Vector3d(mark->longitudeDeg, mark->latitudeDeg, height), parser.info(),
                    blockStdDevResid(message)});
  }

  // The frame is made once, near the first mark a UTM zone can hold, so a
  // stray mark at a pole or on the 180th meridian cannot choose the zone.
  GeographicCoordinateFramePtr frame;
  if (!frameName.empty() && !rows.empty()) {
    std::vector<Eigen::Vector3d> positions;
    for (const MarkRow& row : rows) positions.push_back(row.geodetic);
    frame = createCoordinateFrameNear(frameName, frameReferencePosition(positions).value_or(positions.front()));
  }
  for (const MarkRow& row : rows) {
    text += boost::posix_time::to_simple_string(row.time);
    if (!frameName.empty()) {
      if (frame) {
        // A position the frame cannot take has no easting and northing: an
        // empty cell, never a made-up 0, 0.
        const Eigen::Vector3d position = frame->toFrame(row.geodetic);
        const bool converted = position != invalidPosition && position.allFinite();
        text += converted ? ", " + rawLogNumber(position.x()) + ", " + rawLogNumber(position.y()) + ", " : ", , , ";
        text += frame->getName();
      } else {
        text += ", , , ";
      }
    }
    const NmeaInfo& info = row.info;
    const double height = row.geodetic.z();
    for (double value : {row.geodetic.x(), row.geodetic.y(), height, height - info.geoidSeparation, info.PDOP,
                         info.HDOP, info.VDOP, info.direction, info.speed, double(row.stdDevResid)})
      text += ", " + rawLogNumber(value);
    if (accuracy)
      for (double value : {*accuracy * info.HDOP, *accuracy * info.HDOP, *accuracy * info.VDOP})
        text += ", " + rawLogNumber(value);
    text += '\n';
  }
  // A short write leaves the stream's error flag and errno for commit to report.
  std::fwrite(text.data(), 1, text.size(), out.stream());
  if (out.commit()) return true;
  LOG_ERROR("Can not write " << quotedPathForLog(output) << writeFailureReason(watch, output));
  return false;
}
