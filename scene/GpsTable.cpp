/*
 * Writes one CSV row per camera with its GPS latitude, longitude, elevation and UTC time. Empty
 * fields stand where a reading is missing, so every row has the header's five columns.
 */
#include "core/BufferedFileWriter.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "scene/Scene.h"

#include <boost/date_time/posix_time/posix_time.hpp>

bool Scene::exportGpsCsv(const BPath& path) const {
  // Written in binary mode: the table puts its own CR LF.
  BufferedFileWriter out(path, std::ios_base::out | std::ios_base::binary);
  if (out.hasError()) return false;
  out << "Filename, Latitude, Longitude, Elevation(m), UtcTime\r\n";
  for (const SceneCamera& camera : cameras_) {
    const NavigationReading& reading = camera.navigation;
    std::string row = quotedPathForLog(camera.imagePath);
    // The reading's y goes under Latitude and its x under Longitude, so y is written first.
    if (reading.hasGpsReading)
      row += ", " + doubleToString(reading.gpsReading.y(), 12) + ", " + doubleToString(reading.gpsReading.x(), 12) +
             ", " + doubleToString(reading.gpsReading.z(), 3);
    else
      row += ",,,";
    row += reading.hasGpsUtcTime ? ", " + boost::posix_time::to_simple_string(reading.gpsUtcTime) : ",";
    out << row << "\r\n";
  }
  return out.close();
}
