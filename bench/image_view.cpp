// The "Images" tab's photo view filled for a 20-Mpixel JPEG (5472 x 3648)
// with 5,000 features (half of them tie points, with a line to their
// projection) and 200 control-point marks (circle, cross, name), beside
// OpenCV decoding the same file and drawing the same circles, lines and
// names into it. One thread on both sides (OpenCV's and Qt's thread pools
// limited to one thread; the process CPU time is printed beside the wall
// time to show it). Target: at most 1.5 x.
//
// Also timed: updateFeatures alone after the features are switched off and
// on again, beside drawing the same features onto the decoded photo, and
// both sides with what the user waits for on screen (a viewport grab, and
// the peer's photo reduced to the viewport's size).
//
//   image_view [runs]   default 7

#include "batch/Batch.h"
#include "bench/MedianTime.h"
#include "bench/OwnHome.h"
#include "camera/CameraIntrinsics.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/StringConversions.h"
#include "editors/ImageViewWidget.h"
#include "georef/GroundControl.h"
#include "scene/Scene.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

namespace {

constexpr int photoWidth = 5472;
constexpr int photoHeight = 3648;
constexpr int featureCount = 5000;
constexpr int markCount = 200;

// Soft blotches, fine stripes and grain: a photo-like JPEG that does not
// compress to nothing.
bool writeTexturedJpeg(const std::string& path) {
  cv::RNG rng(80);
  cv::Mat coarse(photoHeight / 32, photoWidth / 32, CV_8UC3);
  rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
  cv::Mat photo;
  cv::resize(coarse, photo, cv::Size(photoWidth, photoHeight), 0, 0, cv::INTER_CUBIC);
  cv::Mat grain(photo.size(), CV_8UC3);
  rng.fill(grain, cv::RNG::NORMAL, 0, 12);
  cv::Mat stripes(photo.size(), CV_8UC3);
  for (int y = 0; y < photoHeight; ++y) {
    auto* row = stripes.ptr<cv::Vec3b>(y);
    for (int x = 0; x < photoWidth; ++x) {
      const auto v = static_cast<uint8_t>(20 + 20 * std::sin(0.07 * x + 0.05 * y));
      row[x] = cv::Vec3b(v, v, v);
    }
  }
  photo = photo * 0.8 + stripes + grain;
  return cv::imwrite(path, photo, {cv::IMWRITE_JPEG_QUALITY, 92});
}

// What the peer draws, in photo pixels, with the widget's colours (BGR).
struct Drawing {
  struct Circle {
    cv::Point2d centre;
    double radius;
    cv::Scalar colour;
  };
  struct Line {
    cv::Point2d from, to;
    cv::Scalar colour;
  };
  struct Text {
    cv::Point2d at;
    std::string text;
  };
  std::vector<Circle> markCircles, featureCircles;
  std::vector<Line> markLines, featureLines;
  std::vector<Text> labels;
};

// Sub-pixel coordinates as the scene draws them: 4 fractional bits.
cv::Point fixedPoint(const cv::Point2d& p) { return {cvRound(p.x * 16), cvRound(p.y * 16)}; }

void drawCircles(cv::Mat& image, const std::vector<Drawing::Circle>& circles) {
  for (const auto& c : circles)
    cv::circle(image, fixedPoint(c.centre), cvRound(c.radius * 16), c.colour, 1, cv::LINE_8, 4);
}

void drawLines(cv::Mat& image, const std::vector<Drawing::Line>& lines) {
  for (const auto& l : lines) cv::line(image, fixedPoint(l.from), fixedPoint(l.to), l.colour, 1, cv::LINE_8, 4);
}

void drawFeatures(cv::Mat& image, const Drawing& drawing) {
  drawLines(image, drawing.featureLines);
  drawCircles(image, drawing.featureCircles);
}

void drawMarks(cv::Mat& image, const Drawing& drawing) {
  drawCircles(image, drawing.markCircles);
  drawLines(image, drawing.markLines);
  for (const auto& t : drawing.labels)
    cv::putText(image, t.text, cv::Point(cvRound(t.at.x), cvRound(t.at.y + 10)), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                cv::Scalar(0, 0, 255));
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Median wall time of `work` and the CPU time the process spent per run.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  currentLogLevel = static_cast<int>(LogLevel::Off);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  cv::setNumThreads(1);

  QTemporaryDir home;
  useOwnHome(home);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  // Qt converts and scales large images in its global pool's threads.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  Globals* g = getGlobals();

  // A batch of one photo looking straight down from 10 m.
  auto batch = std::make_shared<Batch>();
  batch->projectFolder = qStringToPath(home.path()) / "project";
  std::filesystem::create_directories(batch->getImagesFolder());
  std::filesystem::create_directories(batch->getDataFolder());
  Scene& scene = *batch->scene;
  scene.intrinsicsGroups().push_back(CameraIntrinsics(photoWidth, photoHeight));
  scene.cameras().resize(1);
  SceneCamera& camera = scene.cameras()[0];
  camera.translation = Eigen::Vector3d(0, 0, 10);
  camera.imageWidth = photoWidth;
  camera.imageHeight = photoHeight;
  camera.estimated = true;
  camera.imagePath = "photo.jpg";
  const std::string photoPath = (batch->getImagesFolder() / "photo.jpg").string();
  if (!writeTexturedJpeg(photoPath)) {
    std::fprintf(stderr, "cannot write %s\n", photoPath.c_str());
    return 1;
  }

  // 5,000 features spread over the photo; every second one a tie point
  // whose projection lies 0 to 8 px away.
  std::mt19937 random(80);
  std::uniform_real_distribution<double> ux(20, photoWidth - 20), uy(20, photoHeight - 20), offset(-4, 4),
      scale(1.5, 12);
  auto features = std::make_shared<ImageFeatures>(size_t(featureCount));
  for (size_t i = 0; i < features->size(); ++i) {
    ImageFeature& f = (*features)[i];
    f.x = float(ux(random));
    f.y = float(uy(random));
    f.scale = float(scale(random));
    if (i % 2 != 0) continue;
    // The point seen at the feature's place, moved a little in the ground.
    const double metresPerPixel = 10.0 / photoWidth;
    TiePoint point;
    point.position = Eigen::Vector3d((f.x + offset(random) - photoWidth / 2.0) * metresPerPixel,
                                     (f.y + offset(random) - photoHeight / 2.0) * metresPerPixel, 0);
    TiePointView view;
    view.camera = 0;
    view.feature = i;
    point.views.push_back(view);
    scene.tiePoints().push_back(point);
  }
  batch->imageFeatures = {features};

  // 200 control points, every one seen in the photo and marked near its
  // projection.
  batch->ensureGroundControl();
  for (int i = 0; i < markCount; ++i) {
    batch->getGroundControl()->addPoint(Eigen::Vector3d(i, 0, 0), "GCP_" + std::to_string(i), false);
    GcpCameraView v;
    v.controlPoint = i;
    v.camera = 0;
    v.projectedPx = Eigen::Vector2d(ux(random), uy(random));
    v.measuredPx = v.projectedPx + Eigen::Vector2d(offset(random), offset(random));
    v.measured = true;
    batch->gcpCameraViews.push_back(v);
  }

  g->batches.push_back(batch);
  g->setCurrentBatchAndCamera(0, 0);
  g->showLabels.set(true);
  g->show2DFeaturePoints.set(true);
  g->showUnused2DFeaturePoints.set(true);

  ImageViewWidget view;
  view.resize(1280, 860);
  view.show();
  view.updateAll();
  QCoreApplication::processEvents();
  if (view.photoItem()->pixmap().size() != QSize(photoWidth, photoHeight)) {
    std::fprintf(stderr, "the widget did not load the photo\n");
    return 1;
  }
  view.fitInView(view.photoItem(), Qt::KeepAspectRatio);

  // The peer's drawing: the widget's own items, so both sides draw the same.
  Drawing drawing;
  auto bgr = [](const QColor& c) { return cv::Scalar(c.blue(), c.green(), c.red()); };
  for (auto* item : view.markCircles()) {
    const QRectF r = item->rect();
    drawing.markCircles.push_back({{r.center().x(), r.center().y()}, r.width() / 2, bgr(item->pen().color())});
  }
  for (auto* item : view.markCrosses())
    drawing.markLines.push_back(
        {{item->line().x1(), item->line().y1()}, {item->line().x2(), item->line().y2()}, bgr(item->pen().color())});
  for (auto* item : view.markLabels()) drawing.labels.push_back({{item->pos().x(), item->pos().y()}, item->text().toStdString()});
  for (auto* item : view.featureCircles()) {
    const QRectF r = item->rect();
    drawing.featureCircles.push_back({{r.center().x(), r.center().y()}, r.width() / 2, bgr(item->pen().color())});
  }
  for (auto* item : view.featureLines())
    drawing.featureLines.push_back(
        {{item->line().x1(), item->line().y1()}, {item->line().x2(), item->line().y2()}, cv::Scalar(0, 0, 0)});

  auto timed = [&](const std::function<void()>& prepare, const std::function<void()>& work) {
    Timing t;
    double cpu = 0;
    t.wall = medianSeconds(runs, prepare, [&] {
      const double start = processCpuSeconds();
      work();
      cpu += processCpuSeconds() - start;
    });
    t.cpu = cpu / runs;
    return t;
  };

  // Fill: the widget's updateAll beside imread and drawing.
  cv::Mat peerImage;
  auto peerFill = [&] {
    peerImage = cv::imread(photoPath, cv::IMREAD_COLOR);
    drawFeatures(peerImage, drawing);
    drawMarks(peerImage, drawing);
  };
  // Alternately, so that a change in the machine's load falls on both.
  Timing ours, theirs;
  auto addCpu = [&](Timing& timing, const std::function<void()>& work) {
    return [&timing, work, runs] {
      const double cpuStart = processCpuSeconds();
      work();
      timing.cpu += (processCpuSeconds() - cpuStart) / runs;
    };
  };
  std::tie(ours.wall, theirs.wall) = medianSecondsAlternating(
      runs, nullptr, addCpu(ours, [&] { view.updateAll(); }), nullptr, addCpu(theirs, peerFill));
  if (peerImage.cols != photoWidth || peerImage.rows != photoHeight) {
    std::fprintf(stderr, "OpenCV did not read the photo\n");
    return 1;
  }

  // On screen: the viewport painted from the scene, beside the drawn photo
  // reduced to the viewport (nearest pixel, as the view paints unsmoothed).
  const QSize viewport = view.viewport()->size();
  const Timing oursShown = timed(nullptr, [&] {
    view.updateAll();
    const QPixmap grab = view.viewport()->grab();
    if (grab.isNull()) std::abort();
  });
  const Timing theirsShown = timed(nullptr, [&] {
    peerFill();
    const double factor = std::min(double(viewport.width()) / photoWidth, double(viewport.height()) / photoHeight);
    cv::Mat shown;
    cv::resize(peerImage, shown, cv::Size(), factor, factor, cv::INTER_NEAREST);
  });

  // The features switched off and on again.
  const Timing oursFeatures = timed(
      [&] {
        g->show2DFeaturePoints.set(false);
        g->showUnused2DFeaturePoints.set(false);
        view.updateFeatures();
        g->show2DFeaturePoints.set(true);
        g->showUnused2DFeaturePoints.set(true);
      },
      [&] { view.updateFeatures(); });
  cv::Mat canvas;
  const Timing theirsFeatures = timed([&] { canvas = peerImage.clone(); }, [&] { drawFeatures(canvas, drawing); });

  std::printf("image_view: %d x %d JPEG (%.1f MB), %d features, %d marks, median of %d runs\n", photoWidth,
              photoHeight, double(std::filesystem::file_size(photoPath)) / 1e6, featureCount, markCount, runs);
  std::printf("  items drawn: ours %zu mark circles, %zu cross lines, %zu labels, %zu feature circles, %zu feature lines\n",
              view.markCircles().size(), view.markCrosses().size(), view.markLabels().size(),
              view.featureCircles().size(), view.featureLines().size());
  std::printf("               OpenCV %zu mark circles, %zu cross lines, %zu labels, %zu feature circles, %zu feature lines\n",
              drawing.markCircles.size(), drawing.markLines.size(), drawing.labels.size(),
              drawing.featureCircles.size(), drawing.featureLines.size());
  std::printf("  updateAll            %8.1f ms (CPU %8.1f ms)   imread + draw %8.1f ms (CPU %8.1f ms)   ratio %.2f (target <= 1.5)\n",
              1e3 * ours.wall, 1e3 * ours.cpu, 1e3 * theirs.wall, 1e3 * theirs.cpu, ours.wall / theirs.wall);
  std::printf("  updateAll + grab     %8.1f ms (CPU %8.1f ms)   + resize      %8.1f ms (CPU %8.1f ms)   ratio %.2f\n",
              1e3 * oursShown.wall, 1e3 * oursShown.cpu, 1e3 * theirsShown.wall, 1e3 * theirsShown.cpu,
              oursShown.wall / theirsShown.wall);
  std::printf("  updateFeatures after a toggle %8.2f ms (CPU %8.2f ms)   features drawn %8.2f ms   ratio %.2f\n",
              1e3 * oursFeatures.wall, 1e3 * oursFeatures.cpu, 1e3 * theirsFeatures.wall,
              oursFeatures.wall / theirsFeatures.wall);
  std::printf("  viewport %d x %d\n", viewport.width(), viewport.height());
  g->batches.clear();
  return 0;
}
