#pragma once
// Test helpers: receiver messages made to measure (NMEA sentences with their
// checksums, "$BIN" block messages) and waiting for a state another thread
// reaches.

#include "georef/NmeaParser.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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

// Polls `condition` until it holds; false when it still does not after a
// generous limit (a stuck reader, not a slow machine).
template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Decimal degrees in the NMEA form DDDMM.mmmm (sign kept).
inline double degreesToNmea(double degrees) {
  const double magnitude = degrees < 0 ? -degrees : degrees;
  const double whole = static_cast<double>(static_cast<long>(magnitude));
  const double nmea = whole * 100 + (magnitude - whole) * 60;
  return degrees < 0 ? -nmea : nmea;
}
