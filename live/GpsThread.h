#pragma once
// The GPS receiver's reader: a thread of its own that owns the serial port,
// logs the receiver's bytes and trigger marks, keeps the latest two position
// fixes and the receiver's clock offset, queues trigger events for the live
// view and sends the receiver text commands.
//
// Thread rules: start, stop, sendNmeaMessage, the accessors and taking events
// belong to the owner's (GUI) thread; the reader thread alone touches the
// port, the log files and the parser. The fix values reach the owner as one
// consistent snapshot under a lock, so an accessor never mixes two fixes;
// `events` is guarded by `eventMutex`. The owner stops a running reader
// before destroying the object (the destructor does so too).
//
// Logs: "Attepting to start GPS", "Failed to start GPS" (the port cannot be
// opened: the thread ends, no log file is made), "Logging raw GPS to: <path>",
// "Logging GPS events to: <path>", "Started GPS", "Closed GPS" at INFO;
// "Can not create GPS log file: <path>" and "Can not create GPS event log
// file: <path>" at ERROR (reading goes on); "Error processing GPS startup
// commands!" at WARN; "Could not set GPS thread priority" at INFO when the
// system refuses real-time scheduling. A read from the port that fails (the
// receiver unplugged or gone) ends the reader: ERROR "Reading from GPS port
// "<port>" failed (<reason>): GPS stopped". A "$BIN" header declaring more
// than kMaxBinDataBytes is refused (WARN "GPS binary message refused: block
// <id> declares <n> data bytes, more than 1024", once until a whole message
// is read again) and reading goes on at the next "$". A trigger mark that
// triggerMarkProblem (GpsMessages.h) refuses is neither logged nor queued
// (WARN "GPS trigger mark at <time> refused: <problem>"), so it confirms no
// shot; a GGA fix whose position is not usable (camera/GpsPositionCheck.h) is
// not taken (WARN "GPS fix refused: <problem>", once until a fix is taken).
//
// Writes from the owner and a stop are served between any two bytes read,
// whatever the receiver sends, so neither waits longer than a read time-out.

#include "core/BPath.h"
#include "georef/NmeaParser.h"

#include <Eigen/Core>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QSerialPort;
class QThread;

// One camera trigger mark reported by the receiver.
struct GpsEvent {
  boost::posix_time::ptime time;  // UTC, from the mark's GPS week and seconds
  double longitude = 0;           // degrees, of the latest fix (not of the mark)
  double latitude = 0;            // degrees
  double elevation = 0;           // metres above mean sea level
  double pdop = 0;
  double hdop = 0;
  double vdop = 0;
};

// The first line of an event log, without its line end.
extern const char* const kGpsEventLogHeader;

// What the live view uses of the receiver's reader: GpsThread below, or a
// stand-in in tests. The values and operations are GpsThread's.
class GpsReceiver {
 public:
  virtual ~GpsReceiver() = default;
  virtual void start(const std::string& portName, const BPath& rawLogPath, const BPath& eventLogPath,
                     int baudRate) = 0;
  virtual void stop() = 0;
  virtual bool sendNmeaMessage(const std::string& text) = 0;
  virtual bool hasFixTime() const = 0;
  virtual double getSpeed() const = 0;
  virtual double getDirection() const = 0;
  virtual Eigen::Vector3d getDop() const = 0;
  virtual boost::posix_time::ptime getGpsTimeNow() const = 0;
  virtual Eigen::Vector3d predictPosition(const boost::posix_time::ptime& t) const = 0;
  virtual boost::posix_time::ptime lastFixTime() const = 0;
  virtual boost::posix_time::time_duration gpsClockOffset() const = 0;
  // Whether the reader still runs; a stand-in that has no reader of its own
  // runs as long as it is not told otherwise.
  virtual bool isRunning() const { return true; }

  // Seconds subtracted from GPS time for UTC; set by the owner before start.
  double leapSecondsOffset = 16.0;

  // Trigger events: the reader appends at the back, the owner takes from the
  // front, both holding eventMutex.
  std::mutex eventMutex;
  std::deque<GpsEvent> events;
};

class GpsThread : public GpsReceiver {
 public:
  GpsThread();
  ~GpsThread() override;
  GpsThread(const GpsThread&) = delete;
  GpsThread& operator=(const GpsThread&) = delete;

  // Starts the reader on the port with the two logs (an empty path: that log
  // is not written; no event log: trigger marks are neither logged nor
  // queued). Resets the parser values, the fix times and the clock offset;
  // keeps the positions and queued events. Stops a reader still running.
  void start(const std::string& portName, const BPath& rawLogPath, const BPath& eventLogPath, int baudRate) override;
  // Asks the reader to end and waits for it (at most one read time-out).
  void stop() override;
  // True while the reader thread runs (it ends at once when the port cannot
  // be opened, and when a read from the port fails).
  bool isRunning() const override { return running_; }

  // Has the reader write text + CR LF to the port between two reads and
  // waits for the result (not to be called from the reader thread). False
  // when no port is open.
  bool sendNmeaMessage(const std::string& text) override;

  // The parser's latitude, longitude or elevation is not zero (NaN counts).
  bool hasPosition() const;
  // Two fixes have been taken since the start.
  bool hasFixTime() const override;
  double getSpeed() const override;      // km/h
  double getDirection() const override;  // degrees
  Eigen::Vector3d getDop() const override;  // PDOP, HDOP, VDOP
  // The system UTC time now plus the clock offset; not-a-date-time before the
  // first fix.
  boost::posix_time::ptime getGpsTimeNow() const override;
  // Longitude, latitude (degrees) and elevation (m) at the system UTC time t,
  // extrapolated from the two latest fixes at their speed: the displacement
  // between them divided by the time between them (taken as one second when
  // that is not positive). Meaningful once hasFixTime().
  Eigen::Vector3d predictPosition(const boost::posix_time::ptime& t) const override;

  // The fix values themselves.
  boost::posix_time::ptime lastFixTime() const override;
  boost::posix_time::ptime previousFixTime() const;
  // The latest fix's time minus the system UTC time at which its first byte
  // arrived; not-a-date-time before the first fix.
  boost::posix_time::time_duration gpsClockOffset() const override;
  Eigen::Vector3d lastPosition() const;      // longitude, latitude (degrees), elevation (m)
  Eigen::Vector3d previousPosition() const;
  // The parser's values as the reader last left them.
  NmeaInfo nmeaInfo() const;

  // Where the reader finds the start-up command file: by default the user
  // setting "GpsStartupFile" (empty: none). Set before start.
  std::function<std::string()> startupFileSetting;

 private:
  struct FixState {
    NmeaInfo info;
    boost::posix_time::ptime lastFixTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime previousFixTime{boost::posix_time::not_a_date_time};
    boost::posix_time::time_duration gpsClockOffset{boost::posix_time::not_a_date_time};
    Eigen::Vector3d lastPosition = Eigen::Vector3d::Zero();
    Eigen::Vector3d previousPosition = Eigen::Vector3d::Zero();
  };
  struct PendingWrite;

  void run(std::string portName, BPath rawLogPath, BPath eventLogPath, int baudRate);
  bool sendStartupCommands();
  bool sendCommandFile(const BPath& file);
  void writePendingMessages();
  void takeFix(const NmeaInfo& info, const boost::posix_time::ptime& receivedAt);
  FixState state() const;

  std::atomic<bool> stopRequested{false};
  std::atomic<bool> running_{false};
  // A Qt thread, not a bare one: the serial port it owns needs the thread's
  // event dispatcher for its notifiers.
  std::unique_ptr<QThread> worker_;
  QSerialPort* serialPort = nullptr;  // the reader's port while it runs

  mutable std::mutex stateMutex_;
  FixState state_;
  bool refusingFixes_ = false;  // the reader's: a refused fix was told, none taken since

  std::mutex writeMutex_;
  bool acceptingWrites_ = false;
  std::atomic<bool> writesWaiting_{false};  // pendingWrites_ is not empty: the reader looks without the lock
  std::deque<std::shared_ptr<PendingWrite>> pendingWrites_;
};
