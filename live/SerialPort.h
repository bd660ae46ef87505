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

// Reads one message, a byte at a time, into `message` (emptied first) and
// copies every kept byte to `rawLog` when given:
//  - zero bytes are dropped outside binary messages;
//  - `receivedAt` is the system UTC time at the first kept byte;
//  - a text message ends after its LF, after kMaxTextMessageBytes bytes, or
//    when no byte came within the time-out (true, with what was read, maybe
//    nothing);
//  - a message beginning "$BIN" is read to its declared length, zero bytes
//    included; a time-out or failed read inside it gives false (the part
//    already read stays in the raw log).
// False when a read fails.
bool readSerialMessage(QSerialPort& port, std::ostream* rawLog, std::string& message,
                       boost::posix_time::ptime& receivedAt);
