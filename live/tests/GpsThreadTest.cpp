#include "live/GpsThread.h"

#include "live/testing/GpsTestData.h"
#include "live/testing/PseudoTerminal.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "live/SerialPort.h"

#include "georef/GpsMessages.h"

#include <GeographicLib/Geodesic.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using boost::posix_time::ptime;

namespace {

class GpsReader : public TempFolderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    gps.startupFileSetting = [] { return std::string(); };
  }

  void startReader(bool withEventLog = true) {
    gps.start(pty.slavePath(), path("raw.bin"), withEventLog ? path("events.txt") : BPath(), 115200);
    ASSERT_TRUE(waitUntil([&] { return log.contains("INFO - Started GPS") || !gps.isRunning(); }));
    ASSERT_TRUE(gps.isRunning()) << log.lines().join("\n").toStdString();
  }

  // Sends a GGA sentence at hhmmss.ss and waits until the reader took it as
  // its fix: everything sent before it has then been handled.
  void sendFixAndWait(const std::string& time, double latDeg = -43.5, double lonDeg = 172.5,
                      double elevationM = 120.0) {
    EXPECT_TRUE(pty.send(ggaSentence(time, degreesToNmea(latDeg), degreesToNmea(lonDeg), elevationM)));
    const int hours = std::stoi(time.substr(0, 2));
    const int minutes = std::stoi(time.substr(2, 2));
    const double seconds = std::stod(time.substr(4));
    const auto taken = [&] {
      const ptime fix = gps.lastFixTime();
      if (fix.is_special()) return false;
      const auto tod = fix.time_of_day();
      return tod.hours() == hours && tod.minutes() == minutes &&
             std::abs(tod.seconds() + tod.fractional_seconds() / 1e6 - seconds) < 1e-3;
    };
    ASSERT_TRUE(waitUntil(taken)) << "fix at " << time << " not taken";
  }

  std::size_t queuedEvents() {
    std::lock_guard<std::mutex> lock(gps.eventMutex);
    return gps.events.size();
  }

  LogCapture log;  // declared first: the reader logs until it is stopped
  PseudoTerminal pty;
  GpsThread gps;
};

const std::string kGsa = nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");

TEST_F(GpsReader, RawLogKeepsMessagesWithoutTheZeroBytesBetweenThem) {
  startReader();
  const std::string gga = ggaSentence("120000.00", 4807.038, 1131.0, 545.4);
  const std::string rmc = nmeaSentence("GPRMC,120000.50,A,4807.038,N,01131.000,E,022.4,084.4,050714,003.1,W");
  const std::string reply = "$>JBIN,95,1\r\n";
  EXPECT_TRUE(pty.send(gga + '\0' + rmc + std::string(2, '\0') + kGsa + '\0' + reply));
  ASSERT_TRUE(waitUntil([&] { return log.contains("INFO - " + QString::fromStdString(reply)); }));
  gps.stop();

  EXPECT_EQ(readFileText(path("raw.bin")), gga + rmc + kGsa + reply);
  EXPECT_TRUE(gps.hasPosition());
  EXPECT_EQ(gps.getDop(), Eigen::Vector3d(2.5, 1.3, 2.1));
  EXPECT_NEAR(gps.getSpeed(), 22.4 * 1.852, 1e-9);
  EXPECT_DOUBLE_EQ(gps.getDirection(), 84.4);
  EXPECT_TRUE(log.contains("INFO - Closed GPS"));
}

TEST_F(GpsReader, OnlyValidTriggerMarksBecomeEventsAtTheLatestFix) {
  gps.leapSecondsOffset = 18;
  startReader();
  sendFixAndWait("120000.00", -43.25, 172.75, 100.0);
  EXPECT_TRUE(pty.send(kGsa));

  struct Case {
    const char* name;
    BinBlock block;
    bool becomesEvent;
  };
  BinBlock mark;
  BinBlock noMark;
  noMark.modeWord = 0x40;
  BinBlock blockTwo;
  blockTwo.blockId = 2;
  BinBlock badSum;
  badSum.checksumError = 1;
  std::vector<Case> cases = {
      {"trigger mark", mark, true},
      {"bit 7 clear", noMark, false},
      {"block 2", blockTwo, false},
      {"checksum off by one", badSum, false},
  };
  // Marks no receiver meant, though their checksums match: no shot, and
  // they confirm none.
  for (const HostileMark& hostile : hostileMarks()) cases.push_back({hostile.name, hostileBlock(hostile), false});
  int second = 0;
  const auto nextTime = [&second] {
    char time[16];
    std::snprintf(time, sizeof time, "1201%02d.00", ++second);
    return std::string(time);
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(pty.send(binMessage(c.block)));
    // The next fix comes after the message: once it is taken, the message was handled.
    sendFixAndWait(nextTime(), -43.0, 172.0, 90.0);
    if (c.becomesEvent) ++expected;
    EXPECT_EQ(queuedEvents(), expected);
  }
  EXPECT_TRUE(log.containsPart("INFO - Check sum failed. "));
  // The stored sum is one more than the computed one.
  const QStringList lines = log.lines().filter("Check sum failed. ");
  ASSERT_EQ(lines.size(), 1);
  const QStringList sums = lines[0].mid(QString("INFO - Check sum failed. ").size()).split(" vs ");
  ASSERT_EQ(sums.size(), 2);
  EXPECT_EQ(sums[0].toInt(), sums[1].toInt() + 1);
  const QStringList refused = log.lines().filter("WARN - GPS trigger mark at ");
  ASSERT_EQ(refused.size(), int(hostileMarks().size())) << log.lines().join("\n").toStdString();
  EXPECT_EQ(refused[0], "WARN - GPS trigger mark at 2014-Jul-05 23:59:42.250000 refused: its position 172.5, nan, "
                        "150.5 is not finite");
  EXPECT_EQ(refused[12], "WARN - GPS trigger mark at not-a-date-time refused: its time (GPS week 1800, 1e+300 s) "
                         "is not a date");

  gps.stop();
  std::lock_guard<std::mutex> lock(gps.eventMutex);
  ASSERT_EQ(gps.events.size(), 1u);
  const GpsEvent& event = gps.events.front();
  EXPECT_EQ(boost::posix_time::to_simple_string(event.time), "2014-Jul-05 23:59:42.250000");
  EXPECT_NEAR(event.longitude, 172.75, 1e-9);  // the latest fix, not the mark's own position
  EXPECT_NEAR(event.latitude, -43.25, 1e-9);
  EXPECT_NEAR(event.elevation, 100.0, 1e-9);
  EXPECT_EQ(Eigen::Vector3d(event.pdop, event.hdop, event.vdop), Eigen::Vector3d(2.5, 1.3, 2.1));
  EXPECT_EQ(readFileText(path("events.txt")),
            std::string(kGpsEventLogHeader) + "\n" +
                "2014-Jul-05 23:59:42.250000, -43.5, 172.5, 150.5, 103.6, 2.5, 1.3, 2.1, 0, 0\n");
}

TEST_F(GpsReader, WithoutAnEventLogMarksAreNeitherLoggedNorQueued) {
  startReader(/*withEventLog=*/false);
  sendFixAndWait("120000.00");
  EXPECT_TRUE(pty.send(binMessage(BinBlock{})));
  sendFixAndWait("120001.00");
  EXPECT_EQ(queuedEvents(), 0u);
  gps.stop();
  EXPECT_FALSE(std::filesystem::exists(path("events.txt")));
  EXPECT_NE(readFileText(path("raw.bin")).find("$BIN"), std::string::npos);
}

TEST_F(GpsReader, ASentenceSplitAroundAReadTimeOutStillParses) {
  startReader();
  const std::string gga = ggaSentence("120000.00", 4807.038, 1131.0, 545.4);
  const std::string firstPiece = gga.substr(0, 30);
  EXPECT_TRUE(pty.send(firstPiece));
  // The raw log is written a message at a time: the piece is there once the
  // read timed out and ended it.
  ASSERT_TRUE(waitUntil([&] { return readFileText(path("raw.bin")) == firstPiece; }));
  EXPECT_FALSE(gps.hasPosition());
  EXPECT_TRUE(pty.send(gga.substr(30)));
  ASSERT_TRUE(waitUntil([&] { return gps.hasPosition(); }));
  EXPECT_NEAR(gps.nmeaInfo().lat, 4807.038, 1e-9);
  EXPECT_NEAR(gps.nmeaInfo().elv, 545.4, 1e-9);
  // Only a message that begins with the GGA sentence is a fix, timed at its first byte.
  EXPECT_TRUE(gps.lastFixTime().is_not_a_date_time());
}

TEST_F(GpsReader, ABinaryMessageCutShortByATimeOutIsDropped) {
  startReader();
  const std::string piece = binMessage(BinBlock{}).substr(0, 20);
  EXPECT_TRUE(pty.send(piece));
  ASSERT_TRUE(waitUntil([&] { return readFileText(path("raw.bin")) == piece; }));
  sendFixAndWait("120000.00");
  EXPECT_TRUE(pty.send(binMessage(BinBlock{})));
  sendFixAndWait("120001.00");
  EXPECT_EQ(queuedEvents(), 1u);
}

TEST_F(GpsReader, TextWithoutLineEndsIsTakenInPieces) {
  startReader();
  EXPECT_TRUE(pty.send(std::string(3 * kMaxTextMessageBytes, 'A')));
  // The reader hands the text on in pieces, each written to the raw log.
  ASSERT_TRUE(waitUntil([&] { return readFileText(path("raw.bin")).size() == 3 * kMaxTextMessageBytes; }));
  sendFixAndWait("120000.00");
  EXPECT_EQ(readFileText(path("raw.bin")), std::string(3 * kMaxTextMessageBytes, 'A') +
                                               ggaSentence("120000.00", degreesToNmea(-43.5), degreesToNmea(172.5), 120.0));
}

TEST_F(GpsReader, TheSecondFixCompletesTheFixTimes) {
  startReader();
  EXPECT_TRUE(gps.getGpsTimeNow().is_not_a_date_time());
  // A GGA sentence without a position takes no fix.
  EXPECT_TRUE(pty.send(nmeaSentence("GPGGA,115959.00,0000.0000,N,00000.0000,E,0,00,0.0,0.000,M,0.0,M,,")));
  sendFixAndWait("120000.00");
  EXPECT_FALSE(gps.hasFixTime());
  EXPECT_TRUE(gps.previousFixTime().is_not_a_date_time());
  EXPECT_FALSE(gps.getGpsTimeNow().is_not_a_date_time());
  const ptime first = gps.lastFixTime();
  EXPECT_EQ(first.time_of_day(), boost::posix_time::hours(12));
  sendFixAndWait("120001.00");
  EXPECT_TRUE(gps.hasFixTime());
  EXPECT_EQ(gps.previousFixTime(), first);
  EXPECT_EQ(gps.lastFixTime() - first, boost::posix_time::seconds(1));
}

// A GGA fix at a position no aircraft can have is not taken: the live view
// predicts from the fixes before it.
TEST_F(GpsReader, FixesWithoutAUsablePositionAreNotTaken) {
  startReader();
  sendFixAndWait("120000.00");
  const ptime first = gps.lastFixTime();
  EXPECT_TRUE(pty.send(ggaSentence("120001.00", 9130.0, 17230.0, 100.0)));        // latitude 91.5
  EXPECT_TRUE(pty.send(ggaSentence("120002.00", -4330.0, 17230.0, 3e38)));        // height 3e38
  EXPECT_TRUE(pty.send(ggaSentence("120003.00", 0.0, 0.0, 100.0)));               // 0, 0
  sendFixAndWait("120004.00");
  EXPECT_EQ(gps.previousFixTime(), first);
  EXPECT_EQ(log.lines().filter("WARN - GPS fix refused: "),
            QStringList({"WARN - GPS fix refused: its latitude 91.5 is outside -90 to 90"}));  // once in a run
  EXPECT_TRUE(pty.send(ggaSentence("120005.00", 9130.0, 17230.0, 100.0)));
  sendFixAndWait("120006.00");
  EXPECT_EQ(log.lines().filter("WARN - GPS fix refused: ").size(), 2);  // a new run
}

TEST_F(GpsReader, PredictionMovesAtTheSpeedBetweenTheFixes) {
  // 2 m east in 0.2 s is 10 m/s: 0.1 s after the latest fix the aircraft is
  // 1 m further on.
  const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
  const double lat0 = -43.5;
  const double lon0 = 172.5;
  double lat1 = 0;
  double lon1 = 0;
  wgs84.Direct(lat0, lon0, 90.0, 2.0, lat1, lon1);
  startReader();
  sendFixAndWait("120000.00", lat0, lon0, 100.0);
  sendFixAndWait("120000.20", lat1, lon1, 100.0);
  ASSERT_TRUE(gps.hasFixTime());

  const ptime receivedAt = gps.lastFixTime() - gps.gpsClockOffset();
  const Eigen::Vector3d predicted = gps.predictPosition(receivedAt + boost::posix_time::milliseconds(100));
  double distance = 0;
  double azimuth1 = 0;
  double azimuth2 = 0;
  wgs84.Inverse(lat1, lon1, predicted.y(), predicted.x(), distance, azimuth1, azimuth2);
  EXPECT_NEAR(distance, 1.0, 1e-3);
  EXPECT_NEAR(azimuth1, 90.0, 0.1);
  EXPECT_NEAR(predicted.z(), 100.0, 1e-9);
  // At the fix's own arrival the prediction is the fix.
  EXPECT_LT((gps.predictPosition(receivedAt) - gps.lastPosition()).norm(), 1e-12);
}

TEST_F(GpsReader, StartupFileSendsItsLinesButNotItsComments) {
  const BPath file = write("startup.txt", "# set up the receiver\n\n$JASC,GPGGA,10\n");
  gps.startupFileSetting = [file] { return file.string(); };
  startReader();
  const std::string expected = "\r\n$JASC,GPGGA,10\r\n";
  EXPECT_EQ(pty.receive(expected.size()), expected);
  EXPECT_TRUE(log.containsPart("INFO - Using GPS startup command file: \"" + QString::fromStdString(file.string())));
}

TEST_F(GpsReader, AnUnreadableStartupFileIsReportedAndReadingGoesOn) {
  gps.startupFileSetting = [this] { return path("missing.txt").string(); };
  startReader();
  ASSERT_TRUE(waitUntil([&] { return log.contains("WARN - Error processing GPS startup commands!"); }));
  sendFixAndWait("120000.00");
}

TEST_F(GpsReader, MessagesFromTheOwnersThreadAreWrittenByTheReader) {
  EXPECT_FALSE(gps.sendNmeaMessage("$JBIN,95,1"));  // no port yet
  startReader();
  EXPECT_TRUE(gps.sendNmeaMessage("$JBIN,95,1"));
  EXPECT_EQ(pty.receive(12), "$JBIN,95,1\r\n");
  EXPECT_TRUE(log.contains("INFO - Message sent"));
  gps.stop();
  EXPECT_FALSE(gps.sendNmeaMessage("$JBIN,95,1"));
}

TEST_F(GpsReader, StopReturnsOnASilentPort) {
  // A bare port name is looked up under /dev.
  ASSERT_EQ(pty.slavePath().rfind("/dev/", 0), 0u);
  const std::string bareName = pty.slavePath().substr(5);
  testing::internal::CaptureStdout();
  gps.start(bareName, path("raw.bin"), path("events.txt"), 9600);
  ASSERT_TRUE(waitUntil([&] { return log.contains("INFO - Started GPS") || !gps.isRunning(); }));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Serial port " + bareName + " successfully reconfigured.\n");
  gps.stop();
  EXPECT_FALSE(gps.isRunning());
  EXPECT_TRUE(log.contains("INFO - Closed GPS"));
}

TEST_F(GpsReader, AMissingPortEndsTheReaderWithoutLogs) {
  testing::internal::CaptureStdout();
  gps.start(path("no-such-port").string(), path("raw.bin"), path("events.txt"), 115200);
  ASSERT_TRUE(waitUntil([&] { return !gps.isRunning(); }));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreateFile failed with error 2.\n");  // ENOENT
  EXPECT_TRUE(log.contains("INFO - Attepting to start GPS"));
  EXPECT_TRUE(log.contains("INFO - Failed to start GPS"));
  EXPECT_FALSE(std::filesystem::exists(path("raw.bin")));
  EXPECT_FALSE(std::filesystem::exists(path("events.txt")));
  EXPECT_FALSE(gps.sendNmeaMessage("$JBIN,95,1"));
  gps.stop();
}

TEST_F(GpsReader, TheOwnerPollsWhileTheReaderTakesFixesAndMarks) {
  startReader();
  constexpr int kMarks = 40;
  std::string stream;
  for (int i = 0; i < kMarks; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "12%02d%02d.00", i / 60, i % 60);
    stream += ggaSentence(time, degreesToNmea(-43.5 + i * 1e-5), degreesToNmea(172.5), 100.0) + kGsa;
    BinBlock mark;
    mark.secondsOfWeek = 100 + i;
    stream += binMessage(mark);
  }
  std::thread receiver([&] { EXPECT_TRUE(pty.send(stream)); });
  // What the live view does on its timer: read the fix values, take the events.
  std::vector<GpsEvent> taken;
  double checksum = 0;
  const bool allTaken = waitUntil([&] {
    checksum += gps.hasPosition() + gps.hasFixTime() + gps.getSpeed() + gps.getDirection() + gps.getDop().sum();
    if (gps.hasFixTime()) checksum += gps.predictPosition(getSystemTimeNow()).sum();
    checksum += gps.getGpsTimeNow().is_special();
    std::lock_guard<std::mutex> lock(gps.eventMutex);
    while (!gps.events.empty()) {
      taken.push_back(gps.events.front());
      gps.events.pop_front();
    }
    return taken.size() == std::size_t(kMarks);
  });
  receiver.join();
  ASSERT_TRUE(allTaken) << taken.size();
  for (int i = 0; i < kMarks; ++i) EXPECT_NEAR(taken[i].latitude, -43.5 + i * 1e-5, 1e-9);
  EXPECT_TRUE(std::isfinite(checksum));
}

}  // namespace

namespace {

// A receiver sending a GGA and a GSA sentence ten times a second from
// 12:00:00.0 on, with one extra message (`insert`) before sentence
// `insertAt`, until `count` sentences are out or it is told to end.
class TenHertzReceiver {
 public:
  TenHertzReceiver(PseudoTerminal& pty, int count, int insertAt, std::string insert)
      : thread_([this, &pty, count, insertAt, insert] {
          for (int i = 0; i < count && !end_; ++i) {
            if (i == insertAt) {
              pty.send(insert);
              inserted_ = true;
            }
            // The receiver's own pace, not a wait for the reader: never
            // silent for as long as a read time-out.
            pty.send(ggaSentence(timeOf(i), degreesToNmea(-43.5 + i * 1e-5), degreesToNmea(172.5), 100.0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pty.send(kGsa);
            sent_ = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~TenHertzReceiver() { finish(); }

  static std::string timeOf(int i) {
    char time[16];
    std::snprintf(time, sizeof time, "1200%02d.%02d", i / 10, (i % 10) * 10);
    return time;
  }
  // The time of day of sentence i, in milliseconds.
  static long long fixMillisecondsOf(int i) { return 12LL * 3600 * 1000 + 100LL * i; }
  bool inserted() const { return inserted_; }
  int sent() const { return sent_; }
  // Waits until all is sent.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // Ends the stream early.
  void finish() {
    end_ = true;
    join();
  }

 private:
  std::atomic<bool> end_{false};
  std::atomic<bool> inserted_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

std::string binHeader(uint16_t blockId, uint16_t dataLength) {
  std::string header = "$BIN";
  header.append(reinterpret_cast<const char*>(&blockId), 2);
  header.append(reinterpret_cast<const char*>(&dataLength), 2);
  return header;
}

double millisecondsOf(const std::function<void()>& call) {
  const auto begin = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// The time of day of a fix, to the millisecond.
long long fixMilliseconds(const ptime& fix) {
  return fix.is_special() ? -1 : fix.time_of_day().total_milliseconds();
}

}  // namespace

// A header whose length no block has ("$BIN", block 1, 65535 bytes) in a
// 10 Hz stream: refused with one warning, and the sentences right after it
// are fixes again.
TEST_F(GpsReader, ACorruptBinaryHeaderIsRefusedAndFixesResume) {
  startReader();
  constexpr int kHeaderAt = 5;
  constexpr int kSentences = kHeaderAt + 10;  // one second of stream after the header
  TenHertzReceiver receiver(pty, kSentences, kHeaderAt, binHeader(1, 0xffff) + binHeader(1, 0xffff));
  receiver.join();
  const long long last = TenHertzReceiver::fixMillisecondsOf(kSentences - 1);
  ASSERT_TRUE(waitUntil([&] { return fixMilliseconds(gps.lastFixTime()) == last; }))
      << fixMilliseconds(gps.lastFixTime());
  // Every sentence of that second was a fix: the one before the last too.
  EXPECT_EQ(fixMilliseconds(gps.previousFixTime()), last - 100);
  const QStringList warnings = log.lines().filter("GPS binary message refused");
  ASSERT_EQ(warnings.size(), 1);  // the burst of two headers: one warning
  EXPECT_EQ(warnings[0].toStdString(),
            "WARN - GPS binary message refused: block 1 declares 65535 data bytes, more than 1024");
  // The raw log keeps the receiver's bytes as they came.
  EXPECT_NE(readFileText(path("raw.bin")).find(binHeader(1, 0xffff) + binHeader(1, 0xffff)), std::string::npos);

  // A later burst warns again.
  EXPECT_TRUE(pty.send(binHeader(7, 5000)));
  sendFixAndWait("120100.00");
  EXPECT_TRUE(log.contains("WARN - GPS binary message refused: block 7 declares 5000 data bytes, more than 1024"));
}

// Whatever the reader is inside of (a refused header, or a long block that
// takes more than a second of the stream), a write and a stop from the
// owner are served within a read time-out or so.
TEST_F(GpsReader, WritesAndStopAreServedInsideLongMessages) {
  struct Case {
    const char* name;
    std::string insert;
  };
  const Case cases[] = {
      {"corrupt header", binHeader(1, 0xffff)},
      {"a block of 1000 bytes", binHeader(95, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startReader();
    TenHertzReceiver receiver(pty, 100, 3, c.insert);
    ASSERT_TRUE(waitUntil([&] { return receiver.inserted() && pty.unreadBytes() == 0; }));
    bool sent = false;
    const double writeMs = millisecondsOf([&] { sent = gps.sendNmeaMessage("$JBIN,95,1"); });
    EXPECT_TRUE(sent);
    EXPECT_LT(writeMs, 300.0);
    EXPECT_EQ(pty.receive(12), "$JBIN,95,1\r\n");
    const double stopMs = millisecondsOf([&] { gps.stop(); });
    EXPECT_LT(stopMs, 300.0);
    EXPECT_FALSE(gps.isRunning());
    EXPECT_LT(receiver.sent(), 100);  // the stream was still going
    receiver.finish();
  }
}

// The receiver goes away in the middle of a sentence: the reader ends with
// an error naming the port, and closes what it had open.
TEST_F(GpsReader, AReceiverThatGoesAwayEndsTheReader) {
  startReader();
  sendFixAndWait("120000.00");
  EXPECT_TRUE(pty.send(ggaSentence("120001.00", 4807.038, 1131.0, 545.4).substr(0, 25)));
  pty.closeReceiverSide();
  ASSERT_TRUE(waitUntil([&] { return !gps.isRunning(); }));
  const QStringList errors = log.lines().filter("ERROR - ");
  ASSERT_EQ(errors.size(), 1) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(errors[0].startsWith(
      QString::fromStdString("ERROR - Reading from GPS port \"" + pty.slavePath() + "\" failed (")))
      << errors[0].toStdString();
  EXPECT_TRUE(errors[0].endsWith("): GPS stopped")) << errors[0].toStdString();
  EXPECT_TRUE(log.contains("INFO - Closed GPS"));
  EXPECT_FALSE(gps.sendNmeaMessage("$JBIN,95,1"));
  gps.stop();
}
