#pragma once
// Framing, checks and times of the GPS receiver's messages, shared by the NMEA
// log reader and live monitoring.
//
// Text messages are NMEA sentences ending in LF (normally CR LF). Binary
// messages: "$BIN", block id (u16 LE), data length n (u16 LE), n data bytes,
// checksum (u16 LE: the sum of the data bytes modulo 65536), CR LF; n + 12
// bytes. Block 1 (n = 52) is the position block: data bytes 2-3 GPS week,
// 4-11 seconds of week (double), 12-19 latitude, 20-27 longitude (doubles,
// degrees), 28-31 ellipsoidal height (float, m), 48 the low byte of the mode
// word (bit 7: camera trigger event).

#include "georef/NmeaParser.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

// The system clock's current UTC time, with microseconds.
boost::posix_time::ptime getSystemTimeNow();

// The block id when the message is at least 8 bytes, holds its data length plus
// 10 bytes and its checksum matches; 0 otherwise. A checksum mismatch logs INFO
// "Check sum failed. <stored> vs <computed>".
uint16_t checkBinMessage(const std::string& message);

// The fields of a block-1 trigger event.
struct Bin1Message {
  uint16_t gpsWeek = 0;
  double secondsOfWeek = 0;
  double latitudeDeg = 0;
  double longitudeDeg = 0;
  float heightM = 0;  // above the ellipsoid
};
// The event when the message passes checkBinMessage, is block 1 with 52 data
// bytes and has bit 7 of data byte 48 set; nothing otherwise.
std::optional<Bin1Message> getBin1Message(const std::string& message);

// Empty when a trigger mark, whose time is `utcTime` (gpsWeekTimeToUtc of its
// week and seconds), can be used: its time is a date and its position (the
// longitude, latitude and ellipsoidal height it carries) passes
// gpsPositionProblem (camera/GpsPositionCheck.h). Otherwise what is wrong, for
// the WARN of the reader that skips the mark: every reader of marks (the NMEA
// log, the raw-log conversion, the live receiver) refuses the same ones.
std::string triggerMarkProblem(const Bin1Message& mark, const boost::posix_time::ptime& utcTime);

// 1980-01-06 + 7 week days + the seconds of week, minus the leap seconds,
// to the microsecond; not-a-date-time when it cannot be formed or falls
// outside the calendar (years 1400-9999).
boost::posix_time::ptime gpsWeekTimeToUtc(uint16_t gpsWeek, double secondsOfWeek, double leapSeconds);

// The parser record's date and time. Throws std::out_of_range (the date
// library's range errors) for a day outside 1-31, a month outside 1-12 or a
// year outside 1400-10000, for an impossible date such as 31 February, and
// for a time past the end of the calendar (9999-12-31).
boost::posix_time::ptime nmeaTimeToPtime(const NmeaTime& time);

// No block the receiver sends carries more data than this (its position
// block holds 52 bytes, its largest blocks a few hundred): a "$BIN" header
// that declares more was corrupted, and its length is not to be trusted.
inline constexpr std::size_t kMaxBinDataBytes = 1024;

// The block id and declared data length of a "$BIN" header (8 bytes at least).
uint16_t binHeaderBlockId(const std::string& message);
uint16_t binHeaderDataLength(const std::string& message);
// True when the header (8 bytes at least) declares more than kMaxBinDataBytes.
bool binHeaderDeclaresTooMuch(const std::string& message);

// Reports refused "$BIN" headers once per burst: WARN "GPS binary message
// refused: block <id> declares <n> data bytes, more than 1024" at the first
// refusal, nothing at the next ones until the stream is in step again (a
// whole binary message read, or a sentence parsed: `inStep`).
class BinHeaderRefusals {
 public:
  void refused(const std::string& header);
  void inStep() { refusing_ = false; }

 private:
  bool refusing_ = false;
};

// What one read from a stream gave.
enum class GpsMessageRead {
  Read,      // a message, or what the stream held before its end (maybe nothing)
  CutShort,  // a binary message that the end of the stream cut short
  Refused,   // a "$BIN" header declaring more than kMaxBinDataBytes (`message`: its 8 bytes)
};

// Appends bytes to `message` (which begins "$BIN"; copied to `echo` when given)
// until it holds more than 8 bytes and exactly its data length plus 12.
// Refused right after the 8 header bytes when they declare more than
// kMaxBinDataBytes, so a corrupted header swallows none of the messages after
// it; CutShort when the stream ends first.
GpsMessageRead readBinMessageBody(std::istream& in, std::ostream* echo, std::string& message);

// Reads one message: up to and including LF; a CR not followed by LF ends the
// message with an LF appended; text that does not begin with "$" ends before
// the next "$", so a sentence after line noise (or after a refused header) is
// a message of its own; a message beginning "$BIN" is read as
// readBinMessageBody reads it. `receivedAt` is the system time at its first
// byte. Read when a message or the stream ended (the text may be empty or
// incomplete).
GpsMessageRead readGpsMessage(std::istream& in, std::ostream* echo, std::string& message,
                              boost::posix_time::ptime& receivedAt);
