// Frame time of the program's 3D view: a 5-million-point coloured PLY opened
// by the controller and drawn in our viewer widget (an OpenGL widget with an
// embedded graphics window), beside a plain osgViewer::Viewer drawing the
// same file loaded by OpenSceneGraph's PLY plugin into a pixel buffer. Same
// window size, camera pose, point size, vertex-buffer setting and frame
// count; each frame is read back on both sides (our widget's grab, the
// peer's glReadPixels), so that every frame is finished. Target: at most
// 1.2 times the peer. Needs an X display with OpenGL (llvmpipe under Xvfb):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" viewer_frame_time [points [frames]]
//       points: default 5000000; frames: default 40
//
// Prints per vertex-buffer setting the mean frame times, the ratio and the
// pixels each side's last frame lit (differing from the background). Then
// the idle CPU share of our view with the cloud shown and no input (process
// CPU time over wall time, 3 s with the view's timer running), beside the
// share when every tick renders a frame (as while the camera animates).

#include "app/ViewerWidget.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/StringConversions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <osg/Geometry>
#include <osg/Image>
#include <osg/NodeVisitor>
#include <osg/Point>
#include <osgDB/ReadFile>
#include <osgGA/OrbitManipulator>
#include <osgViewer/Viewer>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const osg::Vec4ub kBackground(128, 128, 128, 255);

// A binary little-endian PLY of `count` points (float x y z, uchar red green
// blue) scattered over a 2000 x 2000 m area, 100 m high.
void writeCloud(const std::string& path, size_t count) {
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << count
      << "\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
  std::mt19937 random(5);
  std::uniform_real_distribution<float> ground(-1000, 1000);
  std::uniform_real_distribution<float> height(0, 100);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t i = 0; i < count; ++i) {
    const float xyz[3] = {ground(random), ground(random), height(random)};
    const unsigned char rgb[3] = {static_cast<unsigned char>(byte(random)), static_cast<unsigned char>(byte(random)),
                                  static_cast<unsigned char>(byte(random))};
    out.write(reinterpret_cast<const char*>(xyz), sizeof(xyz));
    out.write(reinterpret_cast<const char*>(rgb), sizeof(rgb));
  }
}

int litPixels(const QImage& image) {
  const QColor background(kBackground.r(), kBackground.g(), kBackground.b());
  int lit = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).rgb() != background.rgb()) ++lit;
  return lit;
}

int litPixels(const osg::Image& image) {
  int lit = 0;
  for (int y = 0; y < image.t(); ++y)
    for (int x = 0; x < image.s(); ++x) {
      const unsigned char* p = image.data(x, y);
      if (p[0] != kBackground.r() || p[1] != kBackground.g() || p[2] != kBackground.b()) ++lit;
    }
  return lit;
}

// Sets every geometry's drawing mode as the program's layers do.
class DrawingMode : public osg::NodeVisitor {
 public:
  explicit DrawingMode(bool vertexBuffers) : NodeVisitor(TRAVERSE_ALL_CHILDREN), vertexBuffers_(vertexBuffers) {}
  void apply(osg::Geometry& geometry) override {
    geometry.setUseDisplayList(!vertexBuffers_);
    geometry.setUseVertexBufferObjects(vertexBuffers_);
  }

 private:
  bool vertexBuffers_;
};

// Reads the frame back after the draw of the peer's camera.
struct ReadBack : osg::Camera::DrawCallback {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  void operator()(osg::RenderInfo& renderInfo) const override {
    const osg::Viewport* viewport = renderInfo.getCurrentCamera()->getViewport();
    image->readPixels(0, 0, static_cast<int>(viewport->width()), static_cast<int>(viewport->height()), GL_RGBA,
                      GL_UNSIGNED_BYTE);
  }
};

struct Side {
  double meanSeconds = 0;
  int lit = 0;
};

const osg::Vec3d kEye(1800, -1800, 1600);
const osg::Vec3d kCentre(0, 0, 50);
const osg::Vec3d kUp(0, 0, 1);

// Our view in a window of the benchmark's size, showing the file from the
// benchmark's eye; the controller forgets the file when it ends.
class OurView {
 public:
  OurView(const std::string& path, const char* title, bool vertexBuffers, bool timer) {
    Globals* globals = getGlobals();
    globals->enableVertexBuffers.set(vertexBuffers);
    window_.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    viewer = new ViewerWidget(&window_, osgViewer::ViewerBase::SingleThreaded);
    if (!timer) viewer->frameTimer.stop();  // frames only when grabbed
    layout->addWidget(viewer);
    viewer->glWidget()->setFixedSize(kWidth, kHeight);
    window_.show();
    QApplication::processEvents();
    if (!globals->openFile(qStringToPath(QString::fromStdString(path)), false)) {
      std::fprintf(stderr, "our reader could not open %s\n", path.c_str());
      std::exit(1);
    }
    const Eigen::Vector3d offset = globals->getGlobalOffset();
    const osg::Vec3d shift(offset.x(), offset.y(), offset.z());
    osg::ref_ptr<osgGA::OrbitManipulator> orbit = new osgGA::OrbitManipulator;
    viewer->getView()->setCameraManipulator(orbit.get(), false);
    orbit->setTransformation(kEye - shift, kCentre - shift, kUp);
  }
  ~OurView() {
    Globals* globals = getGlobals();
    globals->layers.clear();
    globals->sceneGroup->removeChildren(0, globals->sceneGroup->getNumChildren());
    globals->globalOffsetSet = false;
  }
  OurView(const OurView&) = delete;
  OurView& operator=(const OurView&) = delete;

  ViewerWidget* viewer = nullptr;

 private:
  QWidget window_;
};

Side runOurs(const std::string& path, bool vertexBuffers, int frames) {
  OurView view(path, "ours", vertexBuffers, false);
  ViewerWidget* viewer = view.viewer;
  viewer->glWidget()->grabFramebuffer();  // the first frame builds the buffers
  QImage last;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) last = viewer->glWidget()->grabFramebuffer();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Side{seconds / frames, litPixels(last)};
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the event loop for `milliseconds`.
void runEventLoop(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Idle {
  double cpuShare = 0;  // process CPU time over wall time
  unsigned frames = 0;
  double seconds = 0;
};

// Our view showing the cloud with its timer running and no input; with
// `everyTick` the view is asked for continuous updates, so each tick
// renders.
Idle runIdle(const std::string& path, bool everyTick, int milliseconds) {
  OurView view(path, "ours, idle", true, true);
  ViewerWidget* viewer = view.viewer;
  viewer->getView()->requestContinuousUpdate(everyTick);
  // The frames that showing the window and the file asked for.
  unsigned frames = viewer->getFrameStamp()->getFrameNumber();
  for (int settled = 0; settled < 2;) {
    runEventLoop(250);
    const unsigned now = viewer->getFrameStamp()->getFrameNumber();
    settled = now == frames || everyTick ? settled + 1 : 0;
    frames = now;
  }

  QElapsedTimer wall;
  const double cpuStart = processCpuSeconds();
  wall.start();
  runEventLoop(milliseconds);
  Idle idle;
  idle.seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
  idle.cpuShare = (processCpuSeconds() - cpuStart) / idle.seconds;
  idle.frames = viewer->getFrameStamp()->getFrameNumber() - frames;
  viewer->getView()->requestContinuousUpdate(false);
  return idle;
}

Side runPeer(const std::string& path, bool vertexBuffers, int frames) {
  osg::ref_ptr<osg::Node> cloud = osgDB::readNodeFile(path);
  if (!cloud) {
    std::fprintf(stderr, "OpenSceneGraph's PLY plugin could not read %s\n", path.c_str());
    std::exit(1);
  }
  DrawingMode mode(vertexBuffers);
  cloud->accept(mode);
  osg::ref_ptr<osg::Group> root = new osg::Group;
  root->getOrCreateStateSet()->setAttribute(new osg::Point(3));
  root->addChild(cloud);

  osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
  traits->readDISPLAY();
  traits->width = kWidth;
  traits->height = kHeight;
  traits->pbuffer = true;
  traits->doubleBuffer = true;
  osg::ref_ptr<osg::GraphicsContext> context = osg::GraphicsContext::createGraphicsContext(traits);
  if (!context) {
    std::fprintf(stderr, "no pixel buffer on this display\n");
    std::exit(1);
  }
  osgViewer::Viewer viewer;
  viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
  osg::Camera* camera = viewer.getCamera();
  camera->setGraphicsContext(context);
  camera->setViewport(0, 0, kWidth, kHeight);
  camera->setProjectionMatrixAsPerspective(30, static_cast<double>(kWidth) / kHeight, 1, 10000);
  camera->setClearColor(osg::Vec4(kBackground.r() / 255.0f, kBackground.g() / 255.0f, kBackground.b() / 255.0f, 1));
  camera->setDrawBuffer(GL_BACK);
  camera->setReadBuffer(GL_BACK);
  osg::ref_ptr<ReadBack> readBack = new ReadBack;
  camera->setFinalDrawCallback(readBack.get());
  viewer.setSceneData(root);
  osg::ref_ptr<osgGA::OrbitManipulator> orbit = new osgGA::OrbitManipulator;
  viewer.setCameraManipulator(orbit.get(), false);
  orbit->setTransformation(kEye, kCentre, kUp);
  viewer.realize();

  viewer.frame();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) viewer.frame();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Side{seconds / frames, litPixels(*readBack->image)};
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "viewer_frame_time needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const size_t points = argc > 1 ? std::stoul(argv[1]) : 5000000;
  const int frames = argc > 2 ? std::stoi(argv[2]) : 40;

  // The controller's settings and folders in a home of the benchmark's own.
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName("Mivu");
  QCoreApplication::setApplicationName("Pelimbra-3");
  currentLogLevel = static_cast<int>(LogLevel::Off);

  const std::string path = (home.path() + "/cloud.ply").toStdString();
  writeCloud(path, points);
  std::printf("%zu points, %d x %d pixels, point size 3, %d frames per side\n", points, kWidth, kHeight, frames);
  std::printf("%-15s %12s %12s %7s %12s %12s\n", "vertex buffers", "ours ms", "peer ms", "ratio", "ours lit",
              "peer lit");
  for (bool vertexBuffers : {true, false}) {
    const Side ours = runOurs(path, vertexBuffers, frames);
    const Side peer = runPeer(path, vertexBuffers, frames);
    std::printf("%-15s %12.2f %12.2f %7.3f %12d %12d\n", vertexBuffers ? "on" : "off", ours.meanSeconds * 1e3,
                peer.meanSeconds * 1e3, ours.meanSeconds / peer.meanSeconds, ours.lit, peer.lit);
  }
  std::printf("target: at most 1.2 x the peer\n");

  std::printf("\nidle, cloud shown, no input, our timer running (CPU share: process CPU time over wall time)\n");
  std::printf("%-15s %12s %8s %10s\n", "frames", "CPU share %", "frames", "seconds");
  for (bool everyTick : {false, true}) {
    const Idle idle = runIdle(path, everyTick, 3000);
    std::printf("%-15s %12.1f %8u %10.2f\n", everyTick ? "every tick" : "when asked", idle.cpuShare * 100,
                idle.frames, idle.seconds);
  }
  return 0;
}
