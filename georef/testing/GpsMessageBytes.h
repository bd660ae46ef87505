#pragma once
// Test helpers: receiver messages made to measure, as a GPS receiver sends
// them and its logs hold: NMEA sentences with their checksums and "$BIN"
// block messages.

#include "georef/NmeaParser.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// "$" body "*" checksum CR LF.
inline std::string nmeaSentence(const std::string& body) { return "$" + body + "*" + nmeaChecksum(body) + "\r\n"; }

// A GGA sentence at hhmmss.ss with the position in NMEA degrees and minutes
// (latitude north and longitude east when positive).
inline std::string ggaSentence(const std::string& time, double latDdmm, double lonDdmm, double elevationM,
                               double hdop = 0.9, double geoidSeparationM = 46.9) {
  char body[256];
  std::snprintf(body, sizeof body, "GPGGA,%s,%.10f,%c,%.10f,%c,1,08,%.1f,%.3f,M,%.1f,M,,", time.c_str(),
                latDdmm < 0 ? -latDdmm : latDdmm, latDdmm < 0 ? 'S' : 'N', lonDdmm < 0 ? -lonDdmm : lonDdmm,
                lonDdmm < 0 ? 'W' : 'E', hdop, elevationM, geoidSeparationM);
  return nmeaSentence(body);
}

struct BinBlock {
  uint16_t blockId = 1;
  uint16_t gpsWeek = 1800;
  double secondsOfWeek = 0.25;
  double latitudeDeg = -43.5;
  double longitudeDeg = 172.5;
  float heightM = 150.5f;
  float stdDevResid = 0.75f;
  uint16_t modeWord = 0x80;  // bit 7: a camera trigger mark
  int checksumError = 0;     // added to the stored checksum
};

// The 52-byte position block in a "$BIN" message.
inline std::string binMessage(const BinBlock& b) {
  std::string data(52, '\0');
  const auto put = [&data](std::size_t at, const void* value, std::size_t size) {
    std::memcpy(&data[at], value, size);
  };
  put(2, &b.gpsWeek, 2);
  put(4, &b.secondsOfWeek, 8);
  put(12, &b.latitudeDeg, 8);
  put(20, &b.longitudeDeg, 8);
  put(28, &b.heightM, 4);
  put(44, &b.stdDevResid, 4);
  put(48, &b.modeWord, 2);
  uint16_t sum = 0;
  for (char c : data) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c));
  sum = static_cast<uint16_t>(sum + b.checksumError);
  const uint16_t length = 52;
  std::string message = "$BIN";
  message.append(reinterpret_cast<const char*>(&b.blockId), 2);
  message.append(reinterpret_cast<const char*>(&length), 2);
  message += data;
  message.append(reinterpret_cast<const char*>(&sum), 2);
  message += "\r\n";
  return message;
}

// Trigger marks no receiver meant, though their checksums match (a damaged
// block): every reader of marks skips them. Each changes the named fields of
// a good mark.
struct HostileMark {
  const char* name;
  double longitudeDeg = 172.5;
  double latitudeDeg = -43.5;
  float heightM = 150.5f;
  std::optional<double> secondsOfWeek;  // none: the good mark's
};

inline std::vector<HostileMark> hostileMarks() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"latitude nan", 172.5, nan},
      {"longitude inf", inf},
      {"latitude -inf", 172.5, -inf},
      {"height nan", 172.5, -43.5, float(nan)},
      {"height inf", 172.5, -43.5, float(inf)},
      {"latitude 95", 172.5, 95.0},
      {"longitude -181", -181.0},
      {"longitude 1e300", 1e300},
      {"0, 0 (before a fix)", 0.0, 0.0},
      {"height 3e38", 172.5, -43.5, 3e38f},
      {"height 20001", 172.5, -43.5, 20001.0f},
      {"height -1001", 172.5, -43.5, -1001.0f},
      {"time 1e300", 172.5, -43.5, 150.5f, 1e300},
      {"time nan", 172.5, -43.5, 150.5f, nan},
  };
}

// `good` with the hostile mark's fields.
inline BinBlock hostileBlock(const HostileMark& mark, BinBlock good = {}) {
  good.longitudeDeg = mark.longitudeDeg;
  good.latitudeDeg = mark.latitudeDeg;
  good.heightM = mark.heightM;
  if (mark.secondsOfWeek) good.secondsOfWeek = *mark.secondsOfWeek;
  return good;
}

// Decimal degrees in the NMEA form DDDMM.mmmm (sign kept).
inline double degreesToNmea(double degrees) {
  const double magnitude = degrees < 0 ? -degrees : degrees;
  const double whole = static_cast<double>(static_cast<long>(magnitude));
  const double nmea = whole * 100 + (magnitude - whole) * 60;
  return degrees < 0 ? -nmea : nmea;
}
