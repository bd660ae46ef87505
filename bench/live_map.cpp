// The live map painted at 1280 x 800 with antialiasing: 5,000 footprints in
// three layers (mostly confirmed, some unconfirmed and receiver-only) and a
// KML file of 20,000 points (circles) with a boundary polygon and a flight
// line, beside Cairo drawing the same polygons, outlines and circles with
// the same colours into an image of the same size. Both sides start from a
// white image and draw everything, as the map does on every tick. Target:
// at most 1.5 x Cairo's time. The quality figure: the pixels each side
// painted (not white) and the pixels where the two pictures differ by more
// than a tenth in some channel (the map's text, its check box and "No GPS"
// are on its side only).
//
// Second run: a receiver on a pseudo-terminal sends NMEA at 10 Hz, the map
// is locked to the aircraft (1.5 km across, over the same shapes) and
// triggering is on; every 17 ms frame the model's tick and the map's paint
// are timed together and compared with the frame.
//
// One thread on both sides: Qt's global pool is limited to one thread (Qt
// hands the spans of large fills to it when painting from another thread;
// the map paints on that pool thread, so they stay in it; Cairo draws in
// the calling thread).
//
//   live_map [runs] [flight seconds]   defaults 7 and 3 (each of two flights)

#include "batch/Batch.h"
#include "bench/MedianTime.h"
#include "bench/OwnHome.h"
#include "core/Log.h"
#include "core/StringConversions.h"
#include "live/LiveViewModel.h"
#include "live/LiveViewWidget.h"
#include "live/testing/GpsTestData.h"
#include "live/testing/PseudoTerminal.h"

#include <cairo.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int mapWidth = 1280;
constexpr int mapHeight = 800;
constexpr int flightLines = 50;
constexpr int shotsPerLine = 100;  // 5,000 footprints
constexpr int kmlPoints = 20000;
constexpr int pointsPerShape = 200;

// Footprints of 100 x 70 m every 30 m along east-west lines 80 m apart,
// turned a little as a crabbing aircraft's would be; lines 0-16, 17-33 and
// 34-49 in three layers.
void addFootprintLayers(LiveViewModel& model, const Eigen::Vector3d& origin) {
  model.footprintLayers.clear();
  model.footprintLayers.resize(3);
  std::mt19937 random(83);
  std::uniform_real_distribution<double> crab(-0.08, 0.08);
  for (int line = 0; line < flightLines; ++line) {
    FootprintDoc& layer = model.footprintLayers[size_t(std::min(2, line / 17))];
    const double y = origin.y() - 2000 + 80.0 * line;
    for (int shot = 0; shot < shotsPerLine; ++shot) {
      const double x = origin.x() - 1500 + 30.0 * shot;
      const double a = crab(random);
      const double c = std::cos(a);
      const double s = std::sin(a);
      Footprint footprint;
      for (const auto& [u, v] : {std::pair{-50.0, -35.0}, std::pair{-50.0, 35.0}, std::pair{50.0, 35.0},
                                  std::pair{50.0, -35.0}})
        footprint.polygon << QPointF(x + c * u - s * v, y + s * u + c * v);
      const int n = line * shotsPerLine + shot;
      footprint.state = n % 25 == 0 ? Footprint::ReceiverOnly : n % 10 == 0 ? Footprint::Unconfirmed
                                                                            : Footprint::Confirmed;
      layer.footprints.push_back(footprint);
    }
  }
}

// 20,000 unnamed points in 100 shapes, a boundary and a planned line.
void addKml(LiveViewModel& model, const Eigen::Vector3d& origin) {
  KmlLines file;
  std::mt19937 random(84);
  std::uniform_real_distribution<double> ux(-1700, 1700), uy(-2100, 2100);
  for (int first = 0; first < kmlPoints; first += pointsPerShape) {
    KmlPlacemark shape;
    shape.kind = KmlPlacemark::Point;
    for (int i = 0; i < pointsPerShape; ++i)
      shape.positions.emplace_back(origin.x() + ux(random), origin.y() + uy(random), 0);
    file.placemarks.push_back(shape);
  }
  KmlPlacemark boundary;
  boundary.kind = KmlPlacemark::Polygon;
  for (const auto& [x, y] : {std::pair{-1650, -2080}, {1650, -2080}, {1650, 2080}, {-1650, 2080}, {-1650, -2080}})
    boundary.positions.emplace_back(origin.x() + x, origin.y() + y, 0);
  file.placemarks.push_back(boundary);
  KmlPlacemark plan;
  plan.kind = KmlPlacemark::LineString;
  for (int line = 0; line < flightLines; ++line) {
    const double y = origin.y() - 2000 + 80.0 * line;
    plan.positions.emplace_back(origin.x() + (line % 2 ? 1600 : -1600), y, 0);
    plan.positions.emplace_back(origin.x() + (line % 2 ? -1600 : 1600), y, 0);
  }
  file.placemarks.push_back(plan);
  model.kmlFiles = {file};
}

// The peer: the same shapes, order, colours and hairlines with Cairo.
struct CairoMap {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mapWidth, mapHeight);

  ~CairoMap() { cairo_surface_destroy(surface); }

  void paint(const LiveViewModel& model, const Eigen::Vector3d& centre, double viewWidth) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, 1);
    const double k = viewWidth / mapWidth;
    cairo_matrix_t world;
    cairo_matrix_init_translate(&world, 0.5 * mapWidth, 0.75 * mapHeight);
    cairo_matrix_scale(&world, 1 / k, -1 / k);
    cairo_matrix_translate(&world, -centre.x(), -centre.y());

    const auto polygonPath = [&](const auto& points, const auto& xy, bool close) {
      cairo_set_matrix(cr, &world);
      bool first = true;
      for (const auto& p : points) {
        const auto [x, y] = xy(p);
        if (first)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
        first = false;
      }
      if (close) cairo_close_path(cr);
      cairo_identity_matrix(cr);  // the hairline in device pixels
    };
    const auto qtPoint = [](const QPointF& p) { return std::pair{p.x(), p.y()}; };
    const auto eigenPoint = [](const Eigen::Vector3d& p) { return std::pair{p.x(), p.y()}; };

    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const FootprintDoc& layer : model.footprintLayers) {
      if (!layer.visible) continue;
      for (const Footprint& footprint : layer.footprints) {
        polygonPath(footprint.polygon, qtPoint, true);
        if (footprint.state == Footprint::Confirmed)
          cairo_set_source_rgba(cr, 0, 128 / 255.0, 0, 64 / 255.0);
        else if (footprint.state == Footprint::Unconfirmed)
          cairo_set_source_rgba(cr, 128 / 255.0, 0, 0, 64 / 255.0);
        else
          cairo_set_source_rgba(cr, 0, 0, 128 / 255.0, 64 / 255.0);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 32 / 255.0);
        cairo_stroke(cr);
      }
    }
    for (const KmlLines& file : model.kmlFiles)
      for (const KmlPlacemark& shape : file.placemarks) {
        if (shape.kind == KmlPlacemark::Polygon) {
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
          polygonPath(shape.positions, eigenPoint, true);
          cairo_set_source_rgb(cr, 0, 0, 0);
          cairo_stroke(cr);
        } else if (shape.kind == KmlPlacemark::LineString) {
          polygonPath(shape.positions, eigenPoint, false);
          cairo_set_source_rgb(cr, 0, 0, 0);
          cairo_stroke(cr);
        } else if (shape.kind == KmlPlacemark::Point) {
          for (const Eigen::Vector3d& q : shape.positions) {
            double x = q.x();
            double y = q.y();
            cairo_matrix_transform_point(&world, &x, &y);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, 4, 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 1, 0, 0, 64 / 255.0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
          }
        }
      }
    polygonPath(model.currentFootprint.polygon, qtPoint, true);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }

  QImage image() const {
    return QImage(cairo_image_surface_get_data(surface), mapWidth, mapHeight, cairo_image_surface_get_stride(surface),
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
  }
};

bool isWhite(QRgb p) { return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250; }

struct Agreement {
  long oursPainted = 0;
  long theirsPainted = 0;
  long differing = 0;
};

Agreement compare(const QImage& ours, const QImage& theirs) {
  Agreement a;
  for (int y = 0; y < mapHeight; ++y) {
    const auto* o = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
    const auto* t = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
    for (int x = 0; x < mapWidth; ++x) {
      a.oursPainted += !isWhite(o[x]);
      a.theirsPainted += !isWhite(t[x]);
      a.differing += std::abs(qRed(o[x]) - qRed(t[x])) > 25 || std::abs(qGreen(o[x]) - qGreen(t[x])) > 25 ||
                     std::abs(qBlue(o[x]) - qBlue(t[x])) > 25;
    }
  }
  return a;
}

// The flight: a receiver at 10 Hz from the middle of the footprints, due
// east at 100 km/h and 100 m, the map locked to it and 1.5 km wide;
// `seconds` of 17 ms frames.
void flyAndTimeFrames(LiveViewModel& model, LiveViewWidget& map, QImage& image, double seconds) {
  PseudoTerminal receiver;
  if (!receiver.ok()) {
    std::printf("flight: no pseudo-terminal, skipped\n");
    return;
  }
  model.timer.stop();  // ticks below, timed
  model.settings.manualHeightMode = true;
  model.settings.manualHeightFeet.set(100 / 0.3048);
  model.start(receiver.slavePath());
  model.setTriggeringOn(true);
  map.lockToAeroplane->setChecked(true);
  map.viewWidth = 1500;

  std::atomic<bool> flying{true};
  std::thread feeder([&] {
    auto next = std::chrono::steady_clock::now();
    for (int fix = 0; flying; ++fix) {
      char time[16];
      std::snprintf(time, sizeof time, "12%02d%02d.%02d", (fix / 600) % 60, (fix / 10) % 60, (fix % 10) * 10);
      const double longitude = 172.5 + fix * (100 / 3.6 / 10) / (111320.0 * std::cos(43.5 * M_PI / 180));
      std::string bytes = ggaSentence(time, degreesToNmea(-43.5), degreesToNmea(longitude), 100.0);
      bytes += nmeaSentence("GPVTG,90.0,T,,M,53.9957,N,100.0,K");
      receiver.send(bytes);
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
    }
  });

  std::vector<double> frameMs;
  std::vector<double> tickMs;
  QTimer frames;
  frames.setTimerType(Qt::PreciseTimer);
  frames.setInterval(17);
  QObject::connect(&frames, &QTimer::timeout, [&] {
    QElapsedTimer clock;
    clock.start();
    model.doUpdate();
    tickMs.push_back(clock.nsecsElapsed() / 1e6);
    image.fill(Qt::white);
    map.render(&image);
    frameMs.push_back(clock.nsecsElapsed() / 1e6);
  });
  frames.start();
  QElapsedTimer flown;
  flown.start();
  while (flown.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  frames.stop();
  flying = false;
  feeder.join();
  model.stop();

  if (frameMs.empty()) return;
  int shots = 0;
  for (const FootprintDoc& layer : model.footprintLayers) shots += int(layer.footprints.size());
  std::sort(frameMs.begin(), frameMs.end());
  std::sort(tickMs.begin(), tickMs.end());
  std::printf("  %zu frames of 17 ms, tick + paint median %.2f ms, 95th percentile %.2f ms, max %.2f ms "
              "(%.0f%% of the frame at the median); %d footprints at the end, position %s\n",
              frameMs.size(), frameMs[frameMs.size() / 2], frameMs[frameMs.size() * 95 / 100], frameMs.back(),
              100 * frameMs[frameMs.size() / 2] / 17, shots, model.hasPosition ? "taken" : "never taken");
  std::printf("  the tick alone median %.3f ms, max %.3f ms\n", tickMs[tickMs.size() / 2], tickMs.back());
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  currentLogLevel = static_cast<int>(LogLevel::Off);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const double flightSeconds = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 3;

  QTemporaryDir home;
  useOwnHome(home);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QThreadPool::globalInstance()->setMaxThreadCount(1);

  auto batch = std::make_shared<Batch>();
  batch->projectFolder = qStringToPath(home.path()) / "project";
  std::filesystem::create_directories(batch->projectFolder);
  LiveViewSetup setup;
  auto gps = std::make_unique<GpsThread>();
  gps->startupFileSetting = [] { return std::string(); };
  setup.gps = std::move(gps);
  setup.triggerSoundFile = batch->projectFolder / "no-sound.wav";
  setup.srtmFolder = qStringToPath(home.path()) / "srtm";
  LiveViewModel model(nullptr, batch, std::move(setup));
  model.timer.stop();
  // The shapes lie in the live frame around the start of the flight.
  const Eigen::Vector3d origin = model.toLiveFrame(Eigen::Vector3d(172.5, -43.5, 0));
  addFootprintLayers(model, origin);
  addKml(model, origin);
  model.currentFootprint.polygon = model.footprintLayers[1].footprints[50].polygon;

  LiveViewWidget map(nullptr, &model);
  map.resize(mapWidth, mapHeight);
  map.viewWidth = 5000;
  map.viewCenter = origin + Eigen::Vector3d(0, -1000, 0);
  const Eigen::Vector3d centre = map.viewCenter;

  QImage ours(mapWidth, mapHeight, QImage::Format_ARGB32_Premultiplied);
  CairoMap theirs;
  const auto paintOurs = [&] { map.render(&ours); };
  const auto paintTheirs = [&] { theirs.paint(model, centre, map.viewWidth); };
  paintOurs();
  paintTheirs();
  const auto [oursSeconds, theirSeconds] = medianSecondsAlternating(runs, nullptr, paintOurs, nullptr, paintTheirs);

  int footprints = 0;
  for (const FootprintDoc& layer : model.footprintLayers) footprints += int(layer.footprints.size());
  int points = 0;
  for (const KmlPlacemark& shape : model.kmlFiles[0].placemarks)
    points += shape.kind == KmlPlacemark::Point ? int(shape.positions.size()) : 0;
  const Agreement agreement = compare(ours, theirs.image());
  std::printf("shapes: %d footprints in %zu layers, %d KML points, 1 KML polygon, 1 KML line, 1 current footprint\n",
              footprints, model.footprintLayers.size(), points);
  std::printf("paint %d x %d, median of %d: live map %.2f ms, cairo %.2f ms, ratio %.2f (target <= 1.5)\n", mapWidth,
              mapHeight, runs, 1e3 * oursSeconds, 1e3 * theirSeconds, oursSeconds / theirSeconds);
  std::printf("quality: painted pixels live map %ld, cairo %ld (%.2f%% apart); pixels differing %ld (%.2f%%)\n",
              agreement.oursPainted, agreement.theirsPainted,
              100.0 * std::abs(agreement.oursPainted - agreement.theirsPainted) / std::max(1L, agreement.theirsPainted),
              agreement.differing, 100.0 * agreement.differing / (mapWidth * mapHeight));
  if (std::getenv("LIVE_MAP_SAVE")) {
    ours.save("live_map_ours.png");
    theirs.image().save("live_map_cairo.png");
  }

  // The flight twice: the map painting on a pool thread, as it does, and,
  // for comparison, on the GUI thread, where Qt hands the spans of each
  // larger shape to its pool and waits.
  for (bool inPool : {true, false}) {
    std::printf("flight, the map painting on %s:\n", inPool ? "a pool thread" : "the GUI thread");
    map.paintInPoolThread = inPool;
    flyAndTimeFrames(model, map, ours, flightSeconds);
  }
  return 0;
}
