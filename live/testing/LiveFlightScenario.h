#pragma once
// Test scenario: a live flight monitored end to end in the shown main window.
// With a batch open, the live view is created through the window's own
// command; the operator's steps go through the widgets (the port typed into
// the GPS bar, "Lock to aeroplane", "Auto Trigger", "Connect" with its baud
// rate question answered as it comes, the wheel to zoom in). The receiver is
// played on the master side of a pseudo-terminal whose slave is the bar's
// port: GGA, VTG and GSA sentences at 10 Hz from a timer, flying along a
// parallel, and a "$BIN" trigger mark for every shot the live view fires, as
// the camera's flash contact would make the receiver send. Results are
// awaited by polling the widgets, never by fixed sleeps.
//
// Checked: the bar's connection title, altitudes and speed; the map's grab
// (the aircraft at the anchor, green confirmed footprints behind it); the
// window's grab not blank. The ground under the flight comes from a
// synthetic SRTM tile written into the program's SRTM folder.
//
// Needs a QApplication on a platform that draws the window (Xvfb), the
// program's live view registered with the shell, and a prompt service that
// answers the baud rate question (the program's own shows a modal dialog,
// which the scenario accepts). GUI thread only.

#include "app/MainWindow.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/widgets/MyLabel.h"
#include "live/GpsBar.h"
#include "live/LiveViewModel.h"
#include "live/LiveViewWidget.h"
#include "live/testing/FlatSrtmTile.h"
#include "live/testing/GpsTestData.h"
#include "live/testing/PseudoTerminal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

struct LiveFlightScenario {
  double startLongitudeDeg = 172.5;
  double latitudeDeg = -43.5;
  double altitudeM = 100;  // above sea level, constant
  int16_t groundM = 20;    // the synthetic ground
  double speedKmh = 100;   // due east
  int feedIntervalMs = 100;
  double metresPerPixel = 0.5;  // the map zoomed in to about this scale
  int timeoutMs = 60000;
  // What the bar must show (feet and knots, its starting units).
  QString expectedTitle = QStringLiteral("GPS:  Connected");
  QString expectedAsl = QStringLiteral("Altitude ASL (feet): 328");
  QString expectedAgl = QStringLiteral("Altitude AGL (feet): 262");
  QString expectedSpeed = QStringLiteral("Speed (knots): 53.9957");
};

struct LiveFlightOutcome {
  QStringList failures;  // empty: every check held
  QImage map;            // the last grabs
  QImage window;
  int fixesSent = 0;
  int marksSent = 0;
  int confirmedFootprints = 0;
};

namespace liveflight {

// Runs the event loop until `done` holds or the deadline passes.
inline bool pollUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// "hhmmss.ss" of a fix `tenths` tenths of a second after 12:00.
inline std::string fixTime(int tenths) {
  char text[16];
  std::snprintf(text, sizeof text, "12%02d%02d.%02d", (tenths / 600) % 60, (tenths / 10) % 60, (tenths % 10) * 10);
  return text;
}

// The receiver's sentences of one fix at `longitudeDeg`.
inline std::string fixSentences(const LiveFlightScenario& flight, int tenths, double longitudeDeg) {
  std::string bytes = ggaSentence(fixTime(tenths), degreesToNmea(flight.latitudeDeg), degreesToNmea(longitudeDeg),
                                  flight.altitudeM);
  char body[128];
  std::snprintf(body, sizeof body, "GPVTG,90.0,T,,M,%.4f,N,%.4f,K", flight.speedKmh / 1.852, flight.speedKmh);
  bytes += nmeaSentence(body);
  bytes += nmeaSentence("GPGSA,A,3,01,02,03,04,05,06,,,,,,,1.8,0.9,1.5");
  return bytes;
}

inline bool isPlaneBlue(const QColor& c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; }

// Confirmed footprints only: green above red and blue.
inline bool isFootprintGreen(const QColor& c) {
  return c.green() >= c.red() + 25 && c.green() >= c.blue() + 25 && c.red() < 235;
}

inline int distinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      colours.insert(image.pixel(x, y));
      if (colours.size() > 64) return int(colours.size());
    }
  return int(colours.size());
}

}  // namespace liveflight

// Runs the flight in `window` (shown, with a current batch). The receiver is
// stopped again and the pseudo-terminal closed before the return.
inline LiveFlightOutcome runLiveFlightScenario(MainWindow& window, const LiveFlightScenario& flight = {}) {
  using namespace liveflight;
  LiveFlightOutcome outcome;
  QStringList& failures = outcome.failures;
  Globals* globals = getGlobals();
  if (!globals->getCurrentBatch()) {
    failures << "no batch is open";
    return outcome;
  }
  if (!writeFlatSrtmTile(globals->worldSrtmBaseFolder, flight.startLongitudeDeg, flight.latitudeDeg, flight.groundM)) {
    failures << "the SRTM tile could not be written";
    return outcome;
  }

  window.createLiveView();
  auto* model = qobject_cast<LiveViewModel*>(window.liveViewModel);
  auto* map = qobject_cast<LiveViewWidget*>(window.liveViewWidget);
  auto* bar = qobject_cast<GpsBar*>(window.gpsBar);
  if (!model || !map || !bar) {
    failures << "the live view was not created (is it registered with the shell?)";
    return outcome;
  }
  if (!pollUntil([&] { return map->isVisible() && bar->isVisible(); }, flight.timeoutMs)) {
    failures << "the map and the GPS bar did not come up";
    return outcome;
  }

  PseudoTerminal receiver;
  if (!receiver.ok()) {
    failures << "no pseudo-terminal";
    return outcome;
  }
  // The port, typed into the bar.
  bar->lineEditComPort->setFocus();
  bar->lineEditComPort->selectAll();
  QTest::keyClicks(bar->lineEditComPort, QString::fromStdString(receiver.slavePath()));
  QTest::keyClick(bar->lineEditComPort, Qt::Key_Return);
  if (model->settings.com_port != receiver.slavePath()) failures << "the typed port did not reach the settings";

  QTest::mouseClick(map->lockToAeroplane, Qt::LeftButton, Qt::NoModifier,
                    QPoint(6, map->lockToAeroplane->height() / 2));
  if (!map->lockToAeroplane->isChecked()) failures << "\"Lock to aeroplane\" did not check";
  QTest::mouseClick(bar->checkBoxAutoTrigger, Qt::LeftButton, Qt::NoModifier,
                    QPoint(6, bar->checkBoxAutoTrigger->height() / 2));
  if (!model->triggeringOn) failures << "\"Auto Trigger\" did not turn triggering on";

  // "Connect": the baud rate question is answered with its preselected rate.
  {
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) dialog->accept();
    });
    answer.start();
    QTest::mouseClick(bar->pushButtonConnect, Qt::LeftButton);
  }
  if (!model->gpsRunning) failures << "\"Connect\" did not start the receiver";

  // Zoom in about the anchor, one wheel turn of as many notches as it takes.
  {
    const double notches = std::log(map->viewWidth / (flight.metresPerPixel * map->width())) / std::log(1.08);
    const QPointF at = map->anchor();
    QWheelEvent wheel(at, map->mapToGlobal(at), QPoint(), QPoint(0, int(std::lround(notches * 120))), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(map, &wheel);
  }

  // The receiver: fixes at 10 Hz, and a trigger mark for every shot fired.
  const double metresPerDegree = 111320.0 * std::cos(flight.latitudeDeg * M_PI / 180);
  int fixes = 0;
  QTimer feed;
  feed.setInterval(flight.feedIntervalMs);
  QObject::connect(&feed, &QTimer::timeout, [&] {
    const double metres = fixes * flight.speedKmh / 3.6 * flight.feedIntervalMs / 1000.0;
    if (receiver.send(fixSentences(flight, fixes, flight.startLongitudeDeg + metres / metresPerDegree))) ++fixes;
  });
  QMetaObject::Connection marks = QObject::connect(model, &LiveViewModel::finishedUpdate, [&] {
    if (model->currentFootprintLayer < 0 || model->currentFootprintLayer >= int(model->footprintLayers.size())) return;
    int shots = 0;
    for (const Footprint& f : model->footprintLayers[size_t(model->currentFootprintLayer)].footprints)
      shots += f.state != Footprint::ReceiverOnly;
    while (outcome.marksSent < shots && receiver.send(binMessage(BinBlock{}))) ++outcome.marksSent;
  });
  feed.start();

  // What the operator should see, all at once.
  QString lastSeen;
  const auto everythingShows = [&] {
    QStringList seen;
    if (bar->groupBoxGps->title() != flight.expectedTitle) seen << "title: " + bar->groupBoxGps->title();
    if (bar->labelAltitudeASL->text() != flight.expectedAsl) seen << bar->labelAltitudeASL->text();
    if (bar->labelAltitudeAGL->text() != flight.expectedAgl) seen << bar->labelAltitudeAGL->text();
    if (bar->labelSpeed->text() != flight.expectedSpeed) seen << bar->labelSpeed->text();
    outcome.confirmedFootprints = 0;
    for (const FootprintDoc& layer : model->footprintLayers)
      for (const Footprint& f : layer.footprints) outcome.confirmedFootprints += f.state == Footprint::Confirmed;
    if (outcome.confirmedFootprints < 2) seen << QStringLiteral("%1 confirmed footprints").arg(outcome.confirmedFootprints);

    outcome.map = map->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint anchor = map->anchor().toPoint();
    // The aircraft: its wings left and right of the lock line at the anchor.
    int planePixels = 0;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -8; dx <= 8; ++dx)
        if (std::abs(dx) > 1) planePixels += isPlaneBlue(outcome.map.pixelColor(anchor + QPoint(dx, dy)));
    if (planePixels < 10) seen << QStringLiteral("%1 plane pixels at the anchor").arg(planePixels);
    // Behind it (down the screen, the track pointing up): green footprints,
    // beyond the current footprint's outline.
    const double behindPx = 50.0 / map->metresPerPixel();
    const QColor behind = outcome.map.pixelColor(anchor + QPoint(8, int(behindPx)));
    if (!isFootprintGreen(behind)) seen << "behind the plane: " + behind.name();

    outcome.window = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (distinctColours(outcome.window) < 16) seen << "the window's picture is blank";
    lastSeen = seen.join("; ");
    return seen.isEmpty();
  };
  if (!pollUntil(everythingShows, flight.timeoutMs)) failures << "not shown in time: " + lastSeen;
  outcome.fixesSent = fixes;

  feed.stop();
  QObject::disconnect(marks);

  // The window's re-centre command puts the last footprint at the map's
  // centre (the lock released first, or the next tick moves it again).
  map->lockToAeroplane->setChecked(false);
  map->viewCenter = Eigen::Vector3d::Zero();
  window.recenterLiveViewOnLastFootprint();
  if (!map->viewCenter.isApprox(model->getLastFootprintCentre()))
    failures << "\"recenter on last footprint\" did not move the map";
  // "Disconnect" stops the receiver before the terminal goes.
  QTest::mouseClick(bar->pushButtonConnect, Qt::LeftButton);
  if (model->gpsRunning || bar->groupBoxGps->title() != "GPS:  Not Connected") failures << "\"Disconnect\" did not stop";
  return outcome;
}
