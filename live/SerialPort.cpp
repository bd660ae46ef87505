/*
 * Opens and configures the receiver's serial port, sends it CR LF-ended commands synchronously,
 * and reads its stream one message at a time. readSerialMessage pulls every byte through
 * readOneByte, which tells a quiet line (TimedOut) from a port failure by the port's error. Each
 * kept byte is timestamped, copied to the raw log and appended. A "$BIN" start switches to reading
 * by length: the little-endian length in header bytes 6 and 7, plus 12 bytes for the header and
 * the bytes that follow the data. Opening failures print the step's name and errno to the standard
 * output.
 */
#include "live/SerialPort.h"

#include "core/Log.h"
#include "georef/GpsMessages.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <termios.h>

#include <cerrno>
#include <cstdio>

namespace {

// The system error number behind the failure just reported by Qt (the serial
// port keeps only its own error kinds); 0 when there is none.
int lastSystemError() { return errno; }

// Flushed at once, so the line appears even when the standard output is buffered.
void printPortFailure(const char* call, int error) {
  std::printf("%s failed with error %d.\n", call, error);
  std::fflush(stdout);
}

enum class ByteRead { Byte, TimedOut, Failed };

// Waits only when Qt's buffer is empty, so bytes that have already arrived are taken without
// delay.
ByteRead readOneByte(QSerialPort& port, char& byte) {
  // A failure keeps its error on the port, for the reader's report.
  if (port.bytesAvailable() == 0 && !port.waitForReadyRead(kSerialReadTimeoutMs)) {
    const QSerialPort::SerialPortError error = port.error();
    if (error != QSerialPort::TimeoutError && error != QSerialPort::NoError) return ByteRead::Failed;
    // A time-out is the normal state of a silent receiver, so its error is cleared; only real
    // failures stay on the port.
    port.clearError();
    return ByteRead::TimedOut;
  }
  if (port.read(&byte, 1) != 1) return ByteRead::Failed;
  return ByteRead::Byte;
}

// Low byte first: the bytes 0x34, 0x12 give 0x1234. Each byte goes through unsigned char so that
// values of 0x80 and above are not sign-extended. Needs at + 1 < size.
uint16_t littleEndian16(const std::string& bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace

// errno is zeroed before each step, so the number printed belongs to that step, or is 0 when Qt
// failed without a system error.
std::unique_ptr<QSerialPort> openSerialPort(const std::string& portName, int baudRate) {
  auto port = std::make_unique<QSerialPort>();
  port->setPortName(QString::fromStdString(portName));
  errno = 0;
  if (!port->open(QIODevice::ReadWrite)) {  // Qt opens the device exclusively
    printPortFailure("CreateFile", lastSystemError());
    return nullptr;
  }
  termios settings{};
  errno = 0;
  // Reads the terminal settings through the native handle. On failure the port is closed before
  // null is returned.
  if (::tcgetattr(static_cast<int>(port->handle()), &settings) != 0) {
    const int error = lastSystemError();
    port->close();
    printPortFailure("GetCommState", error);
    return nullptr;
  }
  errno = 0;
  // The chain stops at the first setting that fails, and errno is the one left by that call.
  if (!port->setBaudRate(baudRate) || !port->setDataBits(QSerialPort::Data8) ||
      !port->setParity(QSerialPort::NoParity) || !port->setStopBits(QSerialPort::OneStop)) {
    const int error = lastSystemError();
    port->close();
    printPortFailure("SetCommState", error);
    return nullptr;
  }
  std::printf("Serial port %s successfully reconfigured.\n", portName.c_str());
  std::fflush(stdout);
  return port;
}

bool listComPorts(QStringList& ports) {
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) ports << info.portName();
  return true;
}

bool sendGpsMessage(QSerialPort& port, const std::string& text) {
  const std::string line = text + "\r\n";
  LOG_INFO("Sending message: " << line);
  const qint64 written = port.write(line.data(), static_cast<qint64>(line.size()));
  bool ok = written == static_cast<qint64>(line.size());
  // One synchronous write: the bytes have left Qt's buffer before we return.
  while (ok && port.bytesToWrite() > 0) ok = port.waitForBytesWritten(1000);
  if (!ok) {
    // Cleared so that the reader, which judges failures by the port's error, does not take a
    // failed write for a failed read.
    port.clearError();
    LOG_ERROR("Writing text to com port: " << line);
    return false;
  }
  LOG_INFO("Message sent");
  return true;
}

// Header layout after "$BIN": the block id in bytes 4 and 5, the data length in bytes 6 and 7.
uint16_t binHeaderBlockId(const std::string& message) { return littleEndian16(message, 4); }
uint16_t binHeaderDataLength(const std::string& message) { return littleEndian16(message, 6); }

SerialMessageRead readSerialMessage(QSerialPort& port, std::ostream* rawLog, std::string& message,
                                    boost::posix_time::ptime& receivedAt, const std::function<bool()>& keepReading) {
  message.clear();
  char byte = 0;
  const auto keep = [&](char b) {
    // Stamped at the first kept byte, so NULs skipped before a message do not move the time.
    if (message.empty()) receivedAt = getSystemTimeNow();
    if (rawLog) rawLog->put(b);
    message.push_back(b);
  };
  while (true) {
    if (keepReading && !keepReading()) return SerialMessageRead::Read;
    // Line noise before a sentence: the sentence starts a message of its own,
    // so that it is recognised by its beginning.
    if (!message.empty() && message[0] != '$' && port.bytesAvailable() > 0) {
      char next = 0;
      if (port.peek(&next, 1) == 1 && next == '$') return SerialMessageRead::Read;
    }
    const ByteRead read = readOneByte(port, byte);
    if (read == ByteRead::Failed) return SerialMessageRead::PortFailed;
    if (read == ByteRead::TimedOut) return SerialMessageRead::Read;
    if (byte == '\0') continue;  // line noise between messages
    keep(byte);
    // The size test makes this check run once, at the fourth kept byte; text that begins otherwise
    // is never read by length.
    if (message.size() == 4 && message == "$BIN") {
      // Stops once all 8 header bytes are in and the total is the declared length plus 12: a
      // length of 52 gives 64 bytes.
      while (message.size() < 8 || message.size() != std::size_t(binHeaderDataLength(message)) + 12) {
        // Checked exactly once, when the header is complete and before any data is awaited.
        if (message.size() == 8 && binHeaderDataLength(message) > kMaxBinDataBytes) return SerialMessageRead::Refused;
        if (keepReading && !keepReading()) return SerialMessageRead::Dropped;
        const ByteRead inBlock = readOneByte(port, byte);
        if (inBlock == ByteRead::Failed) return SerialMessageRead::PortFailed;
        if (inBlock == ByteRead::TimedOut) return SerialMessageRead::Dropped;
        keep(byte);
      }
      return SerialMessageRead::Read;
    }
    if (byte == '\n' || message.size() >= kMaxTextMessageBytes) return SerialMessageRead::Read;
  }
}
