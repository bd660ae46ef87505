/*
 * Finds "$...*hh" sentences in a text stream, checks each checksum, splits the body at commas and
 * decodes the five known types into a copy of the running record. The copy replaces the record
 * only when every field read succeeds, so a bad sentence changes nothing. The field helpers treat
 * an empty field as no value: they return true and leave their target as it was. resetInfo seeds
 * the record's date and time from the clock.
 */
#include "georef/NmeaParser.h"

#include "georef/GpsMessages.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// This always returns at least one field. For example, "a,,b" gives {"a", "", "b"}, and "" gives
// {""}.
std::vector<std::string_view> splitFields(std::string_view body) {
  std::vector<std::string_view> fields;
  size_t begin = 0;
  while (true) {
    const size_t comma = body.find(',', begin);
    fields.push_back(body.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return fields;
}

// A whole field as a finite number; empty fields leave `value` and give true.
// from_chars also takes "nan" and "inf", which no receiver sends: a sentence
// holding them is as corrupt as one with a bad checksum.
bool readNumber(std::string_view field, double& value) {
  if (field.empty()) return true;
  const char* begin = field.data();
  const char* end = begin + field.size();
  // from_chars rejects a leading '+', so it is skipped here. chars_format::fixed stops at an
  // exponent such as "1e3", and the end check then rejects it.
  if (*begin == '+') ++begin;
  double v = 0;
  const auto r = std::from_chars(begin, end, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Unlike readNumber, this does not skip a leading '+', so "+3" fails.
bool readInt(std::string_view field, int& value) {
  if (field.empty()) return true;
  int v = 0;
  const auto r = std::from_chars(field.data(), field.data() + field.size(), v);
  if (r.ec != std::errc() || r.ptr != field.data() + field.size()) return false;
  value = v;
  return true;
}

bool twoDigits(std::string_view s, size_t at, int& value) {
  // The size check comes first, so a short field fails instead of indexing past its end.
  if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
      !std::isdigit(static_cast<unsigned char>(s[at + 1])))
    return false;
  value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// hhmmss[.ss]
bool readTime(std::string_view field, NmeaTime& t) {
  if (field.empty()) return true;
  NmeaTime r = t;
  if (!twoDigits(field, 0, r.hour) || !twoDigits(field, 2, r.min) || !twoDigits(field, 4, r.sec)) return false;
  r.hsec = 0;
  if (field.size() > 6) {
    double fraction = 0;
    // The fraction is read from the '.' on. For example, ".456" gives 45.6, which rounds to 46
    // hundredths, while ".996" would round to 100 and is clamped to 99.
    if (field[6] != '.' || !readNumber(field.substr(6), fraction)) return false;
    r.hsec = static_cast<int>(std::lround(fraction * 100.0));
    if (r.hsec > 99) r.hsec = 99;
  }
  // A seconds value of 60 is accepted, which allows a leap second.
  if (r.hour > 23 || r.min > 59 || r.sec > 60) return false;
  t = r;
  return true;
}

// ddmmyy; two-digit years below 90 are 20yy.
bool readDate(std::string_view field, NmeaTime& t) {
  if (field.empty()) return true;
  int day = 0, month = 0, year = 0;
  if (field.size() != 6 || !twoDigits(field, 0, day) || !twoDigits(field, 2, month) || !twoDigits(field, 4, year))
    return false;
  t.day = day;
  t.mon = month - 1;
  // Years are counted since 1900, so "23" becomes 123 and "95" stays 95.
  t.year = year < 90 ? year + 100 : year;
  return true;
}

bool readCoordinate(std::string_view value, std::string_view hemisphere, char negative, double& out) {
  if (value.empty()) return true;
  double v = 0;
  if (!readNumber(value, v)) return false;
  // Only the sign changes; the value stays in DDMM.mmmm. An empty or other hemisphere letter
  // leaves it positive.
  if (hemisphere.size() == 1 && hemisphere[0] == negative) v = -v;
  out = v;
  return true;
}

}  // namespace

double nmeaDegreesMinutesToDegrees(double degreesMinutes) {
  // For example, 4807.038 gives 48 + 7.038 / 60 ≈ 48.1173. For -4807.038, trunc gives -48 and the
  // minutes are -7.038, so the result is ≈ -48.1173.
  const double degrees = std::trunc(degreesMinutes / 100.0);
  const double minutes = degreesMinutes - degrees * 100.0;
  return degrees + minutes / 60.0;
}

std::string nmeaChecksum(std::string_view sentenceBody) {
  unsigned sum = 0;
  for (char c : sentenceBody) sum ^= static_cast<unsigned char>(c);
  char text[3];
  std::snprintf(text, sizeof text, "%02X", sum & 0xff);
  return text;
}

// An empty clock falls back to the system clock. resetInfo runs at once so that the record starts
// at the current date.
NmeaParser::NmeaParser(Clock clock) : clock_(clock ? std::move(clock) : Clock(getSystemTimeNow)) { resetInfo(); }

void NmeaParser::resetInfo() {
  info_ = NmeaInfo();
  const boost::posix_time::ptime now = clock_();
  // A special time (not-a-date-time or infinity) leaves the default record unchanged.
  if (!now.is_special()) {
    const auto date = now.date();
    const auto tod = now.time_of_day();
    info_.utc.year = static_cast<int>(date.year()) - 1900;
    info_.utc.mon = static_cast<int>(date.month()) - 1;
    info_.utc.day = static_cast<int>(date.day());
    info_.utc.hour = static_cast<int>(tod.hours());
    info_.utc.min = static_cast<int>(tod.minutes());
    info_.utc.sec = static_cast<int>(tod.seconds());
    // With boost's default microsecond ticks, 10000 ticks are one hundredth of a second.
    info_.utc.hsec = static_cast<int>(tod.fractional_seconds() / 10000);
  }
}

int NmeaParser::parse(std::string_view text) {
  int accepted = 0;
  size_t at = 0;
  while ((at = text.find('$', at)) != std::string_view::npos) {
    // A sentence ends at CR, LF or the next '$', so "$A*hh$B*hh" holds two sentences. Text before
    // the first '$' is ignored, and a final sentence with no terminator is still tried.
    size_t end = text.find_first_of("\r\n$", at + 1);
    const std::string_view sentence = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (parseSentence(sentence)) ++accepted;
    if (end == std::string_view::npos) break;
    at = end;
  }
  return accepted;
}

bool NmeaParser::parseSentence(std::string_view sentence) {
  // "$" body "*" hh
  const size_t star = sentence.find('*');
  // At least two characters must follow '*'. Any characters after those two are ignored.
  if (star == std::string_view::npos || star + 3 > sentence.size()) return false;
  const std::string_view body = sentence.substr(1, star - 1);
  std::string given(sentence.substr(star + 1, 2));
  // The checksum is compared after upper-casing, so lower-case hex digits are accepted as well.
  for (char& c : given) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (given != nmeaChecksum(body)) return false;

  const std::vector<std::string_view> f = splitFields(body);
  const std::string_view type = f[0];
  // All field reads go into this copy. info_ is assigned only at the end, after every read has
  // succeeded.
  NmeaInfo next = info_;
  if (type == "GPGGA") {
    // time, lat, N/S, lon, E/W, quality, satellites, HDOP, altitude, M, separation, M, ...
    if (f.size() < 12) return false;
    if (!readTime(f[1], next.utc) || !readCoordinate(f[2], f[3], 'S', next.lat) ||
        !readCoordinate(f[4], f[5], 'W', next.lon) || !readInt(f[6], next.sig) ||
        !readInt(f[7], next.satellitesInUse) || !readNumber(f[8], next.HDOP) || !readNumber(f[9], next.elv) ||
        !readNumber(f[11], next.geoidSeparation))
      return false;
  } else if (type == "GPRMC") {
    // time, status, lat, N/S, lon, E/W, speed (knots), track, date, ...
    if (f.size() < 10) return false;
    // The -1 sentinel stays when the speed field is empty, so speed is then left unchanged.
    // Otherwise knots are converted to km/h: 10 knots give 18.52.
    double knots = -1;
    if (!readTime(f[1], next.utc) || !readCoordinate(f[3], f[4], 'S', next.lat) ||
        !readCoordinate(f[5], f[6], 'W', next.lon) || !readNumber(f[7], knots) || !readNumber(f[8], next.direction) ||
        !readDate(f[9], next.utc))
      return false;
    if (knots >= 0) next.speed = knots * 1.852;
  } else if (type == "GPVTG") {
    // track true, T, track magnetic, M, speed knots, N, speed km/h, K
    if (f.size() < 9) return false;
    // f[7] is already in km/h and is stored as it is; the knots field f[5] is not read.
    if (!readNumber(f[1], next.direction) || !readNumber(f[7], next.speed)) return false;
  } else if (type == "GPGSA") {
    // mode, fix type, 12 satellite ids, PDOP, HDOP, VDOP
    if (f.size() < 18) return false;
    // The twelve satellite ids in f[3] to f[14] are skipped. HDOP is also written by GGA, so the
    // later of the two sentences wins.
    if (!readInt(f[2], next.fix) || !readNumber(f[15], next.PDOP) || !readNumber(f[16], next.HDOP) ||
        !readNumber(f[17], next.VDOP))
      return false;
  } else if (type == "GPGSV") {
    // message count, message number, satellites in view, ...
    if (f.size() < 4) return false;
    if (!readInt(f[3], next.satellitesInView)) return false;
  } else {
    // Types are matched in full, so the same sentences from other talkers (any prefix other than
    // "GP") are rejected.
    return false;
  }
  info_ = next;
  // This is set only for an accepted sentence, so a rejected one leaves the previous type in
  // place.
  lastType_ = std::string(type);
  return true;
}
