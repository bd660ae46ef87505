/*
 * Frames and decodes the GPS receiver's byte stream. readGpsMessage pulls one message at a time
 * from a stream and hands anything opening with "$BIN" to readBinMessageBody. That reader refuses
 * a header declaring oversized data, so a corrupt length cannot swallow the rest of the stream,
 * and BinHeaderRefusals keeps one flag so that a run of refusals logs once. checkBinMessage
 * validates a framed binary message by length and checksum, and getBin1Message builds on it to
 * decode trigger events. gpsWeekTimeToUtc and nmeaTimeToPtime turn receiver times into ptime
 * values, reporting values outside the calendar as not-a-date-time or std::out_of_range.
 */
#include "georef/GpsMessages.h"

#include "camera/GpsPositionCheck.h"
#include "core/DateTime.h"
#include "core/Log.h"
#include "core/NumberFormat.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

using boost::posix_time::ptime;

namespace {

// Reads two bytes as a little-endian unsigned value: bytes 0x34 then 0x00 give 52. The caller must
// make sure at + 1 lies within the string.
uint16_t u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Copies sizeof(T) bytes into a value through memcpy, so no aligned or typed access to the
// string's buffer is needed; the bytes are taken in the platform's own order.
template <class T>
T littleEndian(const std::string& s, size_t at) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, s.data() + at, sizeof(T));  // the platform is little-endian, like the receiver
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

}  // namespace

ptime getSystemTimeNow() { return boost::posix_time::microsec_clock::universal_time(); }

uint16_t checkBinMessage(const std::string& message) {
  // Fewer than 8 bytes cannot hold the header, whose length field is bytes 6-7.
  if (message.size() < 8) return 0;
  const size_t n = u16(message, 6);
  // Header (8), data (n) and checksum (2) need n + 10 bytes; the trailing CR LF is not required
  // here.
  if (message.size() < n + 10) return 0;
  uint16_t sum = 0;
  // The uint16_t cast wraps at each step, which gives the sum modulo 65536.
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(message[8 + i]));
  const uint16_t stored = u16(message, 8 + n);
  if (stored != sum) {
    LOG_INFO("Check sum failed. " << stored << " vs " << sum);
    return 0;
  }
  // 0 doubles as the failure value, so a block whose id is 0 reads the same as a failed check.
  return u16(message, 4);
}

std::optional<Bin1Message> getBin1Message(const std::string& message) {
  if (checkBinMessage(message) != 1) return std::nullopt;
  // Block 1 must declare exactly 52 data bytes, so every offset read below, up to data byte 48,
  // lies inside the checked message.
  if (u16(message, 6) != 52) return std::nullopt;
  const size_t data = 8;
  // Only a block with bit 7 of the mode byte set is a trigger event; other position blocks give
  // nothing.
  if (!(static_cast<unsigned char>(message[data + 48]) & 0x80)) return std::nullopt;
  Bin1Message m;
  m.gpsWeek = u16(message, data + 2);
  m.secondsOfWeek = littleEndian<double>(message, data + 4);
  m.latitudeDeg = littleEndian<double>(message, data + 12);
  m.longitudeDeg = littleEndian<double>(message, data + 20);
  m.heightM = littleEndian<float>(message, data + 28);
  return m;
}

std::string triggerMarkProblem(const Bin1Message& mark, const ptime& utcTime) {
  // A special utcTime has no date to show, so the raw week and seconds are reported instead.
  if (utcTime.is_special())
    return "its time (GPS week " + std::to_string(mark.gpsWeek) + ", " + formatFullNumber(mark.secondsOfWeek) +
           " s) is not a date";
  return gpsPositionProblem(Eigen::Vector3d(mark.longitudeDeg, mark.latitudeDeg, double(mark.heightM)));
}

ptime gpsWeekTimeToUtc(uint16_t gpsWeek, double secondsOfWeek, double leapSeconds) {
  // A damaged block may hold any double: beyond the calendar's span it would
  // overflow the conversion to microseconds.
  if (!fitsCalendarSpan(secondsOfWeek) || !fitsCalendarSpan(leapSeconds))
    return ptime(boost::posix_time::not_a_date_time);
  // Rounds to the nearest microsecond, with halves going up: 0.0000015 s becomes floor(1.5 + 0.5)
  // = 2 microseconds.
  const auto micros = [](double seconds) { return static_cast<int64_t>(std::floor(seconds * 1e6 + 0.5)); };
  const boost::gregorian::date epoch(1980, 1, 6);
  // The week's start is the epoch plus whole weeks counted as days; seconds of week minus leap
  // seconds are then added as one microsecond offset.
  const ptime start(epoch + boost::gregorian::days(7 * static_cast<long>(gpsWeek)));
  return calendarTimeAfter(start, micros(secondsOfWeek) - micros(leapSeconds));
}

// The record's fields are tm-style: the year counts from 1900 and the month from 0, hence the
// offsets below.
ptime nmeaTimeToPtime(const NmeaTime& t) {
  // The date library throws std::out_of_range subclasses for bad values.
  const boost::gregorian::date date(static_cast<unsigned short>(t.year + 1900),
                                    static_cast<unsigned short>(t.mon + 1), static_cast<unsigned short>(t.day));
  if (t.year + 1900 < 1400 || t.year + 1900 > 10000 || t.mon < 0 || t.day < 1)
    throw std::out_of_range("NMEA date out of range");
  // Hundredths are scaled by 10000: 12:34:56.78 gives 45296 s * 1000000 + 780000 = 45296780000
  // microseconds.
  const int64_t microseconds =
      (int64_t(t.hour) * 3600 + int64_t(t.min) * 60 + t.sec) * 1000000 + int64_t(t.hsec) * 10000;
  // The last seconds of 9999-12-31 can carry the time past the calendar.
  const ptime time = calendarTimeAfter(ptime(date), microseconds);
  if (time.is_special()) throw std::out_of_range("NMEA time out of range");
  return time;
}

uint16_t binHeaderBlockId(const std::string& message) { return u16(message, 4); }
uint16_t binHeaderDataLength(const std::string& message) { return u16(message, 6); }
bool binHeaderDeclaresTooMuch(const std::string& message) { return binHeaderDataLength(message) > kMaxBinDataBytes; }

// Only the first refusal of a burst is logged; the flag stays set until inStep clears it.
void BinHeaderRefusals::refused(const std::string& header) {
  if (!refusing_)
    LOG_WARN("GPS binary message refused: block " << binHeaderBlockId(header) << " declares "
                                                  << binHeaderDataLength(header) << " data bytes, more than "
                                                  << kMaxBinDataBytes);
  refusing_ = true;
}

GpsMessageRead readBinMessageBody(std::istream& in, std::ostream* echo, std::string& message) {
  // Stops once the message holds its declared data length plus 12 bytes: for n = 52 that is 64
  // bytes (8 header, 52 data, 2 checksum, CR LF). The size > 8 test short-circuits, so the length
  // is never read before bytes 6-7 exist.
  while (!(message.size() > 8 && message.size() == static_cast<size_t>(u16(message, 6)) + 12)) {
    // Checked at exactly 8 bytes, before any data byte is taken, so a refused message holds only
    // its header.
    if (message.size() == 8 && binHeaderDeclaresTooMuch(message)) return GpsMessageRead::Refused;
    const int c = in.get();
    // The partial message is left in `message` for the caller.
    if (c == std::char_traits<char>::eof()) return GpsMessageRead::CutShort;
    message.push_back(static_cast<char>(c));
    if (echo) echo->put(static_cast<char>(c));
  }
  return GpsMessageRead::Read;
}

GpsMessageRead readGpsMessage(std::istream& in, std::ostream* echo, std::string& message, ptime& receivedAt) {
  message.clear();
  while (true) {
    // Line noise before a sentence: the sentence starts a message of its own,
    // so that it is recognised by its beginning.
    if (!message.empty() && message[0] != '$' && in.peek() == '$') return GpsMessageRead::Read;
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) return GpsMessageRead::Read;
    // Stamped only at the first byte, so a message's time is the moment it began to arrive.
    if (message.empty()) receivedAt = getSystemTimeNow();
    message.push_back(static_cast<char>(c));
    if (echo) echo->put(static_cast<char>(c));
    // Tested only at exactly 4 bytes, so "$BIN" must open the message; the body reader continues
    // from these 4 bytes.
    if (message.size() == 4 && message == "$BIN") return readBinMessageBody(in, echo, message);
    if (c == '\n') return GpsMessageRead::Read;
    if (c == '\r') {
      // For CR LF the LF is read on the next pass and ends the message there.
      if (in.peek() == '\n') continue;
      // A lone CR gets an LF appended so that every message ends the same way; the appended LF is
      // not echoed.
      message.push_back('\n');
      return GpsMessageRead::Read;
    }
  }
}
