#pragma once
// An NMEA 0183 parser for the sentences a survey GPS receiver sends: GGA, GSA,
// GSV, RMC and VTG (talker "GP"). Sentences must carry a valid checksum
// ("*hh"); others are rejected.
//
// The parser keeps a running record (NmeaInfo) that every accepted sentence
// updates: GGA sets the time of day, position, altitude, HDOP and the geoid
// separation; RMC the date, time, position, speed and track; VTG speed and
// track; GSA the DOPs; GSV the satellites in view. A reset record starts at the
// current UTC date and time (from an injectable clock), so a GGA sentence
// before any date falls on that day.

#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>
#include <string>
#include <string_view>

// Time of the record in the parser's split form.
struct NmeaTime {
  int year = 0;  // years since 1900
  int mon = 0;   // month 0-11
  int day = 1;   // 1-31
  int hour = 0;
  int min = 0;
  int sec = 0;
  int hsec = 0;  // hundredths of a second
};

struct NmeaInfo {
  NmeaTime utc;
  int sig = 0;               // GGA fix quality (0 invalid, 1 fix, 2 differential, ...)
  int fix = 1;               // GSA fix type (1 none, 2 2D, 3 3D)
  double PDOP = 0;
  double HDOP = 0;
  double VDOP = 0;
  double lat = 0;            // degrees and minutes as DDMM.mmmm, negative south
  double lon = 0;            // DDDMM.mmmm, negative west
  double elv = 0;            // antenna altitude above mean sea level, m
  double geoidSeparation = 0;  // geoid above the WGS84 ellipsoid (GGA), m; 0 until the first GGA
  double speed = 0;          // over ground, km/h
  double direction = 0;      // track, degrees true
  int satellitesInUse = 0;
  int satellitesInView = 0;
};

// DDMM.mmmm (signed) to decimal degrees; the minutes take the sign of the value.
double nmeaDegreesMinutesToDegrees(double degreesMinutes);

// The XOR of the characters between '$' and '*', as two upper-case hex digits.
std::string nmeaChecksum(std::string_view sentenceBody);

class NmeaParser {
 public:
  using Clock = std::function<boost::posix_time::ptime()>;
  // `clock` gives the current UTC time for reset records (default: the system clock).
  explicit NmeaParser(Clock clock = {});

  // Clears the record and sets its date and time to the clock's now.
  void resetInfo();
  NmeaInfo& info() { return info_; }
  const NmeaInfo& info() const { return info_; }

  // Parses every complete sentence in `text`; returns how many were accepted.
  // A sentence with a bad or missing checksum, an unknown type or malformed
  // fields (a number that is not finite among them) is skipped and leaves the
  // record unchanged.
  int parse(std::string_view text);

  // Type of the last accepted sentence ("GPGGA", ...), empty before any.
  const std::string& lastSentenceType() const { return lastType_; }

 private:
  bool parseSentence(std::string_view sentence);

  Clock clock_;
  NmeaInfo info_;
  std::string lastType_;
};
