/*
 * Reads a serial GPS receiver on a dedicated worker thread and shares what it learns with other
 * threads. start clears the fix state and launches run on a QThread with top FIFO priority; run
 * opens the port, logs raw bytes and trigger events, sends startup commands, then loops reading
 * messages until stop sets stopRequested and waits. $BIN blocks become dated trigger events
 * appended to events, and other text is joined into NMEA sentences whose parsed info updates
 * state_, with $GPGGA positions turned into fixes by takeFix. Other threads read copies of
 * FixState under stateMutex_, and queue writes through sendNmeaMessage, which the reader serves
 * between bytes.
 */
#include "live/GpsThread.h"

#include "camera/GpsPositionCheck.h"
#include "controller/UserSettings.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "georef/GpsMessages.h"
#include "live/SerialPort.h"

#include <QSerialPort>
#include <QSettings>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <string_view>

using boost::posix_time::ptime;
using boost::posix_time::time_duration;

// Column order matches eventLogLine: the time, then nine numbers.
const char* const kGpsEventLogHeader =
    "Time, Latitude, Longitude, Elevation (meters elipsoid), Msl_Elevation, PDOP, HDOP, VDOP, Direction, "
    "Speed (Km/h)";

namespace {

bool beginsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// An all-zero latitude, longitude and elevation counts as no position.
bool infoHasPosition(const NmeaInfo& info) { return info.lat != 0 || info.lon != 0 || info.elv != 0; }

// e.g. 1 500 000 µs gives 1.5 s.
double durationSeconds(const time_duration& d) { return double(d.total_microseconds()) / 1e6; }

// The parser takes whole sentences; the port may hand a sentence over in two
// pieces around a read time-out. This keeps the unfinished end of one piece
// and puts it before the next.
class GpsSentenceJoiner {
 public:
  explicit GpsSentenceJoiner(NmeaParser& parser) : parser_(parser) {}

  // The number of sentences the text completed.
  int parse(const std::string& piece) {
    // Parses up to the last CR or LF and keeps the rest: "$GPGGA,...\r\n$GPR" parses the first
    // sentence and keeps "$GPR" for the next piece.
    pending_ += piece;
    const std::size_t end = pending_.find_last_of("\r\n");
    if (end == std::string::npos) {
      // Text that never ends its line cannot pile up: keep from its last "$".
      if (pending_.size() > kMaxTextMessageBytes) {
        // With no '$' everything goes; if even the text from the last '$' is over the limit, it is
        // dropped too.
        const std::size_t dollar = pending_.rfind('$');
        pending_.erase(0, dollar == std::string::npos ? pending_.size() : dollar);
        if (pending_.size() > kMaxTextMessageBytes) pending_.clear();
      }
      return 0;
    }
    const int completed = parser_.parse(std::string_view(pending_).substr(0, end + 1));
    pending_.erase(0, end + 1);
    return completed;
  }

 private:
  NmeaParser& parser_;
  std::string pending_;
};

// The mark supplies the time and position; the receiver's latest info supplies DOP, direction and
// speed. The MSL column is the ellipsoid height minus the geoid separation.
std::string eventLogLine(const ptime& time, const Bin1Message& mark, const NmeaInfo& info) {
  const auto number = [](double value) { return formatGeneralNumber(value, 10); };
  const double height = double(mark.heightM);
  std::string line = boost::posix_time::to_simple_string(time);
  for (double value : {mark.latitudeDeg, mark.longitudeDeg, height, height - info.geoidSeparation, info.PDOP,
                       info.HDOP, info.VDOP, info.direction, info.speed})
    line += ", " + number(value);
  return line;
}

}  // namespace

// The caller waits on the future of result; the reader thread sets it once the text has been
// written or refused.
struct GpsThread::PendingWrite {
  std::string text;
  std::promise<bool> result;
};

GpsThread::GpsThread() {
  // Read from the user settings each time startup commands are sent, so a change applies at the
  // next start; an empty value means no file.
  startupFileSetting = [] {
    return openUserSettings()->value(QStringLiteral("GpsStartupFile"), QString()).toString().toStdString();
  };
}

GpsThread::~GpsThread() { stop(); }

void GpsThread::start(const std::string& portName, const BPath& rawLogPath, const BPath& eventLogPath,
                      int baudRate) {
  // Stopping first ensures only one reader thread. Fix times and the clock offset become
  // not_a_date_time, so hasFixTime and getGpsTimeNow report nothing until new fixes arrive.
  stop();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.info = NmeaInfo();
    state_.lastFixTime = ptime(boost::posix_time::not_a_date_time);
    state_.previousFixTime = ptime(boost::posix_time::not_a_date_time);
    state_.gpsClockOffset = time_duration(boost::posix_time::not_a_date_time);
  }
  stopRequested = false;
  // Set before the thread starts so the reader counts as running at once; run clears it when the
  // port fails to open or the loop ends.
  running_ = true;
  worker_.reset(QThread::create([this, portName, rawLogPath, eventLogPath, baudRate] {
    // The receiver's bytes are timed on arrival: the reader must not wait
    // behind other work of the machine.
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0)
      LOG_INFO("Could not set GPS thread priority");
    run(portName, rawLogPath, eventLogPath, baudRate);
  }));
  worker_->start();
}

// The worker sees stopRequested between bytes, so wait returns without waiting for a long message
// to finish.
void GpsThread::stop() {
  stopRequested = true;
  if (worker_) {
    worker_->wait();
    worker_.reset();
  }
}

// Blocks until the reader thread writes the text, so it must not be called from that thread. It
// returns false at once when no port is open, and false for writes still queued at shutdown.
bool GpsThread::sendNmeaMessage(const std::string& text) {
  auto write = std::make_shared<PendingWrite>();
  write->text = text;
  std::future<bool> result = write->result.get_future();
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (!acceptingWrites_) return false;
    pendingWrites_.push_back(write);
    writesWaiting_ = true;
  }
  return result.get();
}

void GpsThread::writePendingMessages() {
  std::deque<std::shared_ptr<PendingWrite>> writes;
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    // The queue is swapped out under the lock and written after it is released, so callers can
    // queue more while the port is busy; writesWaiting_ lets keepReading skip the lock when
    // nothing is queued.
    writes.swap(pendingWrites_);
    writesWaiting_ = false;
  }
  for (const auto& write : writes) write->result.set_value(sendGpsMessage(*serialPort, write->text));
}

// Returns a copy. Each getter below takes the lock on its own, so two getters may see different
// fixes; callers needing consistent values should use one copy.
GpsThread::FixState GpsThread::state() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_;
}

bool GpsThread::hasPosition() const { return infoHasPosition(state().info); }
bool GpsThread::hasFixTime() const { return !state().previousFixTime.is_not_a_date_time(); }
double GpsThread::getSpeed() const { return state().info.speed; }
double GpsThread::getDirection() const { return state().info.direction; }
Eigen::Vector3d GpsThread::getDop() const {
  const NmeaInfo info = state().info;
  return {info.PDOP, info.HDOP, info.VDOP};
}
ptime GpsThread::lastFixTime() const { return state().lastFixTime; }
ptime GpsThread::previousFixTime() const { return state().previousFixTime; }
time_duration GpsThread::gpsClockOffset() const { return state().gpsClockOffset; }
Eigen::Vector3d GpsThread::lastPosition() const { return state().lastPosition; }
Eigen::Vector3d GpsThread::previousPosition() const { return state().previousPosition; }
NmeaInfo GpsThread::nmeaInfo() const { return state().info; }

// e.g. a fix stamped 12:00:00.0 that arrived at system time 12:00:00.3 gives an offset of -0.3 s,
// so a system time of 12:00:05.3 maps to 12:00:05.0.
ptime GpsThread::getGpsTimeNow() const {
  const time_duration offset = state().gpsClockOffset;
  if (offset.is_special()) return ptime(boost::posix_time::not_a_date_time);
  return getSystemTimeNow() + offset;
}

// With fixes 0.1 s apart, perSecond is 10, so 0.05 s after the last fix the position moves on by
// half the last displacement. Without a fix time it returns the last position unchanged.
Eigen::Vector3d GpsThread::predictPosition(const ptime& t) const {
  const FixState s = state();
  const time_duration elapsed = (t - s.lastFixTime) + s.gpsClockOffset;
  if (elapsed.is_special()) return s.lastPosition;
  const double e = durationSeconds(elapsed);
  // The displacement between the fixes is their motion over the time between
  // them (a 10 Hz receiver moves a tenth as far between fixes as a 1 Hz one).
  const time_duration between = s.lastFixTime - s.previousFixTime;
  const double interval = between.is_special() ? 0 : durationSeconds(between);
  const double perSecond = interval > 0 ? 1.0 / interval : 1.0;
  return s.lastPosition + (s.lastPosition - s.previousPosition) * (e * perSecond);
}

void GpsThread::takeFix(const NmeaInfo& info, const ptime& receivedAt) {
  // x is longitude and y latitude in degrees, z the elevation as received.
  const Eigen::Vector3d position(nmeaDegreesMinutesToDegrees(info.lon), nmeaDegreesMinutesToDegrees(info.lat),
                                 info.elv);
  const std::string problem = gpsPositionProblem(position);
  if (!problem.empty()) {
    // Told once until a fix is taken again: a receiver in trouble sends a
    // sentence every second.
    if (!refusingFixes_) LOG_WARN("GPS fix refused: " << problem);
    refusingFixes_ = true;
    return;
  }
  ptime fixTime;
  try {
    // Throws for a date that is not on the calendar; the fix is then skipped and the state keeps
    // the previous fixes.
    fixTime = nmeaTimeToPtime(info.utc);
  } catch (const std::exception&) {
    // utc holds years since 1900 and a month counted from 0, so both are shifted for the message.
    LOG_WARN("GPS fix skipped: its date " << info.utc.year + 1900 << "-" << info.utc.mon + 1 << "-" << info.utc.day
                                          << " is no calendar date");
    return;
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  // The last fix moves to previous before being replaced; predictPosition relies on this pair.
  state_.previousFixTime = state_.lastFixTime;
  state_.previousPosition = state_.lastPosition;
  state_.lastFixTime = fixTime;
  state_.lastPosition = position;
  state_.gpsClockOffset = fixTime - receivedAt;
  refusingFixes_ = false;
}

bool GpsThread::sendStartupCommands() {
  const std::string file = startupFileSetting ? startupFileSetting() : std::string();
  if (file.empty()) {
    LOG_INFO("No GPS startup commands file");
    return true;
  }
  LOG_INFO("Using GPS startup command file: " << quotedPathForLog(BPath(file)));
  return sendCommandFile(BPath(file));
}

// Returns false only when the file cannot be opened. Lines starting with '#' are skipped; every
// other line, empty ones included, is sent, and send results are not checked.
bool GpsThread::sendCommandFile(const BPath& file) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written on Windows
    if (line.empty() || line[0] != '#') sendGpsMessage(*serialPort, line);
  }
  return true;
}

void GpsThread::run(std::string portName, BPath rawLogPath, BPath eventLogPath, int baudRate) {
  LOG_INFO("Attepting to start GPS");
  std::unique_ptr<QSerialPort> port = openSerialPort(portName, baudRate);
  if (!port) {
    LOG_INFO("Failed to start GPS");
    running_ = false;
    return;
  }
  // Stored before writes are accepted, so a queued write always finds the open port.
  serialPort = port.get();
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    acceptingWrites_ = true;
  }

  std::ofstream rawLog;
  if (!rawLogPath.empty()) {
    rawLog.open(rawLogPath, std::ios::binary | std::ios::trunc);
    if (rawLog)
      LOG_INFO("Logging raw GPS to: " << quotedPathForLog(rawLogPath));
    else
      LOG_ERROR("Can not create GPS log file: " << quotedPathForLog(rawLogPath) << ": " << std::strerror(errno));
  }
  std::unique_ptr<std::ofstream> eventLog;
  if (!eventLogPath.empty()) {
    eventLog = std::make_unique<std::ofstream>(eventLogPath, std::ios::trunc);
    if (*eventLog) {
      LOG_INFO("Logging GPS events to: " << quotedPathForLog(eventLogPath));
      *eventLog << kGpsEventLogHeader << '\n' << std::flush;
    } else {
      LOG_ERROR("Can not create GPS event log file: " << quotedPathForLog(eventLogPath) << ": "
                                                          << std::strerror(errno));
    }
  }

  LOG_INFO("Started GPS");
  // Reset per run so the first refused fix of a new connection is logged.
  refusingFixes_ = false;
  NmeaParser parser;
  GpsSentenceJoiner sentences(parser);
  if (!sendStartupCommands()) LOG_WARN("Error processing GPS startup commands!");

  std::string message;
  ptime receivedAt;
  // Writes and a stop are served between any two bytes, so neither waits for
  // a long message (or for the end of a stream that never pauses).
  const auto keepReading = [this] {
    if (writesWaiting_) writePendingMessages();
    return !stopRequested;
  };
  BinHeaderRefusals refusals;
  // Queued writes are served at the top of each loop as well as between bytes inside the read.
  while (!stopRequested) {
    writePendingMessages();
    const SerialMessageRead read =
        readSerialMessage(*port, rawLog.is_open() ? &rawLog : nullptr, message, receivedAt, keepReading);
    // Whole messages (and what a failed read left) reach the disk as they
    // come, so a crash of the program in flight keeps the receiver's record.
    if (rawLog.is_open()) rawLog.flush();
    if (read == SerialMessageRead::PortFailed) {
      LOG_ERROR("Reading from GPS port \"" << portName << "\" failed (" << port->errorString().toStdString()
                                             << "): GPS stopped");
      break;
    }
    if (read == SerialMessageRead::Refused) {
      refusals.refused(message);
      continue;
    }
    if (read == SerialMessageRead::Dropped) continue;
    if (message.empty()) continue;
    if (beginsWith(message, "$>")) LOG_INFO(message);
    if (beginsWith(message, "$BIN")) {
      refusals.inStep();  // a whole block in range
      const std::optional<Bin1Message> mark = getBin1Message(message);
      // Marks are turned into events only when an event log path was given.
      if (!mark || !eventLog) continue;
      const ptime time = gpsWeekTimeToUtc(mark->gpsWeek, mark->secondsOfWeek, leapSecondsOffset);
      // A mark the receiver could not date or place (a damaged block whose
      // checksum still matched) is no shot: neither logged nor confirmed.
      const std::string problem = triggerMarkProblem(*mark, time);
      if (!problem.empty()) {
        LOG_WARN("GPS trigger mark at " << boost::posix_time::to_simple_string(time) << " refused: " << problem);
        continue;
      }
      // The queued event takes its position and DOP from the latest accepted fix, while the log
      // line uses the mark's own latitude and longitude.
      const FixState now = state();
      *eventLog << eventLogLine(time, *mark, now.info) << '\n' << std::flush;
      std::lock_guard<std::mutex> lock(eventMutex);
      events.push_back(GpsEvent{time, now.lastPosition.x(), now.lastPosition.y(), now.lastPosition.z(), now.info.PDOP,
                                now.info.HDOP, now.info.VDOP});
      continue;
    }
    const int completed = sentences.parse(message);
    if (completed == 0) continue;
    refusals.inStep();
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      // Every completed sentence refreshes info, but only a $GPGGA sentence with a non-zero
      // position becomes a fix, timed at its message's arrival.
      state_.info = parser.info();
    }
    if (beginsWith(message, "$GPGGA") && infoHasPosition(parser.info())) takeFix(parser.info(), receivedAt);
  }

  {
    // No new writes are queued after this, and callers still waiting get false instead of blocking
    // forever.
    std::lock_guard<std::mutex> lock(writeMutex_);
    acceptingWrites_ = false;
    for (const auto& write : pendingWrites_) write->result.set_value(false);
    pendingWrites_.clear();
  }
  eventLog.reset();
  rawLog.close();
  port->clearError();  // a read failure was reported above
  port->close();
  if (port->error() == QSerialPort::NoError) LOG_INFO("Closed GPS");
  // Cleared before the port is destroyed; running_ turns false only after the port is closed.
  serialPort = nullptr;
  port.reset();
  running_ = false;
}
