#include "georef/CoordinateFrameFactory.h"

#include "core/Log.h"
#include "georef/GdalFrame.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/NztmFrame.h"
#include "georef/UtmFrame.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <exception>

namespace {

std::string normalisedName(const std::string& name) {
  return QString::fromStdString(name).trimmed().toLower().toStdString();
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The zone of a "utm..." name: characters 10 and 11 (at most), not counting
// the hemisphere letter at the end ("utm zone 33s" -> 33, "utm zone 5n" -> 5).
// Empty when the name is too short, the zone does not read, is negative or the
// last letter is neither 'n' nor 's'. Throws when UtmFrame refuses the zone.
GeographicCoordinateFramePtr utmFrameFromName(const std::string& name) {
  if (name.size() < 9) return nullptr;
  const size_t available = name.size() > 10 ? name.size() - 10 : 0;
  const std::string zoneText = name.substr(9, std::min<size_t>(2, available));
  LOG_INFO(zoneText);
  int zone = 0;
  const char* begin = zoneText.data();
  const char* end = zoneText.data() + zoneText.size();
  if (begin < end && *begin == '+') ++begin;  // an optional sign, as the C library reads integers
  const std::from_chars_result r = std::from_chars(begin, end, zone);
  if (begin == end || r.ec != std::errc() || r.ptr != end || zone < 0) return nullptr;
  const char hemisphere = name.back();
  if (hemisphere == 's') {
    LOG_INFO("Using UTM zone " << zone << "S");
    return std::make_shared<UtmFrame>(zone, false);
  }
  if (hemisphere == 'n') {
    LOG_INFO("Using UTM zone " << zone << "N");
    return std::make_shared<UtmFrame>(zone, true);
  }
  return nullptr;
}

}  // namespace

GeographicCoordinateFramePtr createCoordinateFrame(const std::string& name) {
  try {
    const std::string n = normalisedName(name);
    if (n == "nztm") return std::make_shared<NztmFrame>();
    if (n == "utm (automatic zone)") return nullptr;
    if (startsWith(n, "utm")) return utmFrameFromName(n);
    if (startsWith(n, "local cartesian")) {
      LOG_INFO("Loading Local Cartesian");
      return std::make_shared<LocalCartesianFrame>(n);
    }
    if (startsWith(n, "wkt:")) return createGdalFrameFromWkt(n);
  } catch (const std::exception&) {
  }
  return nullptr;
}

GeographicCoordinateFramePtr createCoordinateFrameNear(const std::string& name,
                                                       const Eigen::Vector3d& referenceGeodetic) {
  try {
    const std::string n = normalisedName(name);
    if (n == "nztm") return std::make_shared<NztmFrame>();
    if (n == "utm (automatic zone)") return std::make_shared<UtmFrame>(referenceGeodetic);
    if (startsWith(n, "utm")) {
      if (GeographicCoordinateFramePtr frame = utmFrameFromName(n)) return frame;
    } else if (startsWith(n, "local cartesian")) {
      return std::make_shared<LocalCartesianFrame>(n);
    }
    LOG_ERROR("Could not parse zone '" << n << "', defaulting to UTM");
    return std::make_shared<UtmFrame>(referenceGeodetic);
  } catch (const std::exception&) {
    return nullptr;
  }
}
