#pragma once
// The GPS receiver's serial link: opening, listing, writing and reading one
// message at a time.
//
// A QSerialPort belongs to the thread that uses it: the reader thread opens,
// reads, writes and closes its port (GpsThread.h hands writes of other
// threads over to it).
//
// Reads wait at most kSerialReadTimeoutMs for a byte, so a silent receiver
// never holds its reader (and with it a stop) for longer than that.

#include "core/BPath.h"

#include <QStringList>

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

class QSerialPort;

inline constexpr int kSerialReadTimeoutMs = 100;
// A text message longer than this is handed on in pieces: a receiver that
// never sends a line end cannot grow a message without bound.
inline constexpr std::size_t kMaxTextMessageBytes = 4096;

// The port by its name, as given ("/dev/ttyUSB0"; a bare name such as
// "ttyUSB0" is looked up under /dev), for reading and writing, set to the
// baud rate with 8 data bits, no parity and one stop bit. Null when it cannot
// be opened ("CreateFile failed with error %d."), its settings cannot be read
// ("GetCommState failed with error %d.") or set ("SetCommState failed with
// error %d."), each with the system's error number, on the standard output;
// on success "Serial port <name> successfully reconfigured." there.
std::unique_ptr<QSerialPort> openSerialPort(const std::string& portName, int baudRate);

// Appends the system's serial port names, in its order. True when the
// enumeration could be made.
bool listComPorts(QStringList& ports);

// Writes the text and CR LF in one synchronous write. Logs "Sending message:
// <text CR LF>" and then "Message sent" at INFO; on a failed write logs
// "Writing text to com port: <text CR LF>" at ERROR and returns false.
bool sendGpsMessage(QSerialPort& port, const std::string& text);

// No block the receiver sends carries more data than this (its position
// block holds 52 bytes, its largest blocks a few hundred): a "$BIN" header
// that declares more was corrupted on the line.
inline constexpr std::size_t kMaxBinDataBytes = 1024;

// What one read from the port gave.
enum class SerialMessageRead {
  Read,        // a message, or a piece of text (possibly nothing): hand it on
  Dropped,     // a binary message cut short by a time-out or by `keepReading`
  Refused,     // a "$BIN" header declaring more than kMaxBinDataBytes
  PortFailed,  // the port failed (the receiver went away); nothing more will come
};

// Reads one message, a byte at a time, into `message` (emptied first) and
// copies every kept byte to `rawLog` when given:
//  - zero bytes are dropped outside binary messages;
//  - `receivedAt` is the system UTC time at the first kept byte;
//  - a text message ends after its LF, after kMaxTextMessageBytes bytes, or
//    when no byte came within the time-out (Read, with what was read, maybe
//    nothing); text that does not begin with "$" ends before the next "$",
//    so a sentence after line noise begins a message of its own;
//  - a message beginning "$BIN" is read to its declared length, zero bytes
//    included; a time-out inside it gives Dropped (the part already read
//    stays in the raw log); a declared length above kMaxBinDataBytes gives
//    Refused right after the 8 header bytes, the rest of the stream being
//    read as text again.
// `keepReading`, when given, is called before every byte is awaited (so at
// least once per read time-out); it may use the port itself (writes), and
// false ends the read at once: text read so far is handed on (Read), a binary
// message is Dropped. PortFailed when a read fails.
SerialMessageRead readSerialMessage(QSerialPort& port, std::ostream* rawLog, std::string& message,
                                    boost::posix_time::ptime& receivedAt,
                                    const std::function<bool()>& keepReading = {});

// The block id and declared data length of a "$BIN" header (8 bytes at least).
uint16_t binHeaderBlockId(const std::string& message);
uint16_t binHeaderDataLength(const std::string& message);
