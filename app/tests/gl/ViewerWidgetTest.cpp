// The 3D view under a virtual X display with Mesa: frames grabbed from the
// viewer widget show the layers' points where the cameras put them.
// Skipped when there is no X display.
#include "app/ViewerWidget.h"

#include "app/MivuOrbitManipulator.h"
#include "app/tests/AppTestSupport.h"
#include "controller/Camera2d.h"
#include "controller/UserSettings.h"
#include "layers/TextLabel.h"
#include "layers/ViewFrameRequest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QStatusBar>
#include <QTest>

#include <osg/Viewport>
#include <osgGA/OrbitManipulator>

#include <cstdlib>
#include <functional>
#include <optional>

namespace {

class ViewerWidgetTest : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ShellTest::SetUp();
    resetExtensionCheckForTests();
  }

  // The window with its viewer at `width` x `height` pixels, shown.
  MainWindow& shownWindow(int width, int height) {
    MainWindow& window = makeWindow();
    window.show();
    window.viewerWidget->glWidget()->setFixedSize(width, height);
    QApplication::processEvents();
    return window;
  }

  // Opens a PLY of the points as the program opens files; the first fixes
  // the world offset.
  void showPly(const std::vector<ColouredPoint>& points) {
    const BPath path = root() / "points.ply";
    writeColouredPly(path, points);
    ASSERT_TRUE(getGlobals()->openFile(path, true));
  }

  // Looks straight down at (20, 20, 0) from 200 above, y up on the screen.
  static void lookDown(MainWindow& window) {
    auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(window.viewerWidget->getView()->getCameraManipulator());
    ASSERT_NE(orbit, nullptr);
    orbit->setTransformation(inLayers(osg::Vec3d(20, 20, 200)), inLayers(osg::Vec3d(20, 20, 0)),
                             osg::Vec3d(0, 1, 0));
  }

  // A world position in the layers' coordinates (relative to the world
  // offset).
  static osg::Vec3d inLayers(const osg::Vec3d& world) {
    const Eigen::Vector3d offset = getGlobals()->getGlobalOffset();
    return world - osg::Vec3d(offset.x(), offset.y(), offset.z());
  }

  // The pixel (column, row from the top) where the main camera draws the
  // world position `point`.
  static QPoint pixelOf(const MainWindow& window, const osg::Vec3d& world) {
    const osg::Vec3d point = inLayers(world);
    osg::ref_ptr<osg::Camera> camera;
    EXPECT_TRUE(getGlobals()->mainCamera.lock(camera));
    const osg::Matrixd toWindow =
        camera->getViewMatrix() * camera->getProjectionMatrix() * camera->getViewport()->computeWindowMatrix();
    const osg::Vec3d at = point * toWindow;
    const int height = window.viewerWidget->glWidget()->height();
    return QPoint(static_cast<int>(std::floor(at.x())), height - 1 - static_cast<int>(std::floor(at.y())));
  }

  // The frames the viewer has run.
  static unsigned framesOf(const MainWindow& window) {
    return window.viewerWidget->getFrameStamp()->getFrameNumber();
  }

  // Runs the event loop until no frame has been rendered for a quarter of a
  // second (at most 20 s); false when the frames did not stop.
  static bool waitUntilQuiet(const MainWindow& window) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    unsigned frames = framesOf(window);
    while (total.elapsed() < 20000) {
      QTest::qWait(20);
      if (framesOf(window) != frames) {
        frames = framesOf(window);
        quiet.restart();
      } else if (quiet.elapsed() >= 250) {
        return true;
      }
    }
    return false;
  }

  // Runs the event loop until a frame after the `before`th has been
  // rendered (at most 20 s).
  static bool waitForFrameAfter(const MainWindow& window, unsigned before) {
    QElapsedTimer clock;
    clock.start();
    while (framesOf(window) == before && clock.elapsed() < 20000) QTest::qWait(5);
    return framesOf(window) != before;
  }

  // A mouse event of `type` at `at` on the view, with the left button.
  static void sendMouse(MainWindow& window, QEvent::Type type, QPoint at) {
    ViewerGLWidget* gl = window.viewerWidget->glWidget();
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), gl->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(gl, &event);
  }
};

// Keeps a grabbed frame in the build folder for a look at what the view showed.
void saveFrame(const QImage& frame, const char* name) {
  QDir().mkpath(PELIMBRA_TEST_OUTPUT_DIR);
  frame.save(QString(PELIMBRA_TEST_OUTPUT_DIR) + "/" + name);
}

// Whether some pixel within one of `at` has `colour`.
bool hasColourNear(const QImage& image, QPoint at, QColor colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const QPoint p = at + QPoint(dx, dy);
      if (image.rect().contains(p) && image.pixelColor(p).rgb() == colour.rgb()) return true;
    }
  return false;
}

}  // namespace

TEST_F(ViewerWidgetTest, ColouredPointsAppearAtTheirPixelsOnTheBackground) {
  MainWindow& window = shownWindow(640, 480);
  showPly(sixColouredPoints());
  lookDown(window);
  const QImage frame = window.viewerWidget->glWidget()->grabFramebuffer();
  ASSERT_EQ(frame.size(), QSize(640, 480));
  saveFrame(frame, "six_points.png");

  for (const ColouredPoint& p : sixColouredPoints()) {
    SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
    const QPoint at = pixelOf(window, osg::Vec3d(p.x, p.y, p.z));
    ASSERT_TRUE(frame.rect().contains(at));
    EXPECT_TRUE(hasColourNear(frame, at, QColor(p.red, p.green, p.blue)))
        << "pixel " << at.x() << "," << at.y() << " is " << frame.pixelColor(at).name().toStdString();
  }
  // Away from the points: the background colour of the settings.
  for (QPoint corner : {QPoint(5, 5), QPoint(634, 5), QPoint(5, 474), QPoint(634, 474), QPoint(160, 60), QPoint(480, 420)})
    EXPECT_EQ(frame.pixelColor(corner), QColor(128, 128, 128)) << corner.x() << "," << corner.y();
}

TEST_F(ViewerWidgetTest, OverlayCoordinatesSpanTheViewportWithSquareUnits) {
  MainWindow& window = shownWindow(400, 400);
  window.viewerWidget->glWidget()->grabFramebuffer();  // a frame at the widget's size
  Camera2d* overlay = getGlobals()->overlayCamera;
  ASSERT_NE(overlay, nullptr);
  struct Case {
    double x, y;
    double overlayX, overlayY;
  };
  const Case square[] = {{0, 0, -1, -1}, {200, 200, 0, 0}, {400, 400, 1, 1}, {100, 300, -0.5, 0.5}};
  for (const Case& c : square) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const osg::Vec2d at = overlay->windowToCamera(c.x, c.y);
    EXPECT_NEAR(at.x(), c.overlayX, 1e-6);
    EXPECT_NEAR(at.y(), c.overlayY, 1e-6);
  }

  // A wider view: one overlay unit stays half the height on both axes.
  window.viewerWidget->glWidget()->setFixedSize(600, 400);
  QApplication::processEvents();
  window.viewerWidget->glWidget()->grabFramebuffer();
  const Case wide[] = {{300, 200, 0, 0}, {0, 0, -1.5, -1}, {500, 400, 1, 1}};
  for (const Case& c : wide) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const osg::Vec2d at = overlay->windowToCamera(c.x, c.y);
    EXPECT_NEAR(at.x(), c.overlayX, 1e-6);
    EXPECT_NEAR(at.y(), c.overlayY, 1e-6);
  }
}

TEST_F(ViewerWidgetTest, ARecreatedContextDrawsAgainWithoutASecondCapabilityCheck) {
  MainWindow& window = shownWindow(320, 240);
  showPly(sixColouredPoints());
  lookDown(window);
  ViewerGLWidget* gl = window.viewerWidget->glWidget();
  saveFrame(gl->grabFramebuffer(), "before_recreation.png");
  const QString checkLine = "INFO - Using vertex buffer objects: ";
  EXPECT_EQ(logViewLines(window).filter(checkLine).size(), 1);

  // Moving the viewer into a window of its own gives it a new context.
  int destroyedContexts = 0;
  QObject::connect(gl->context(), &QOpenGLContext::aboutToBeDestroyed, [&] { ++destroyedContexts; });
  QWidget elsewhere;
  auto* layout = new QGridLayout(&elsewhere);
  layout->addWidget(window.viewerWidget);
  window.viewerWidget->show();  // a page of the tabs was hidden
  elsewhere.show();
  QApplication::processEvents();
  const QImage frame = gl->grabFramebuffer();
  saveFrame(frame, "recreated_context.png");
  EXPECT_EQ(destroyedContexts, 1);

  for (const ColouredPoint& p : sixColouredPoints()) {
    SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
    EXPECT_TRUE(hasColourNear(frame, pixelOf(window, osg::Vec3d(p.x, p.y, p.z)), QColor(p.red, p.green, p.blue)));
  }
  EXPECT_EQ(logViewLines(window).filter(checkLine).size(), 1);
  window.viewerWidget->setParent(&window);  // back, so the window deletes it
}

TEST_F(ViewerWidgetTest, ConstructionSizesAndColours) {
  ASSERT_TRUE(getGlobals()->rootGroup);
  {
    std::unique_ptr<QSettings> settings = openUserSettings();
    settings->setValue("BackgroundColor", "10 20 30 255");
  }
  resetGlobalsForTests();  // reads the settings again
  QWidget parent;
  ViewerWidget viewer(&parent, osgViewer::ViewerBase::SingleThreaded);
  EXPECT_EQ(viewer.minimumSize(), QSize(400, 300));
  EXPECT_EQ(viewer.getThreadingModel(), osgViewer::ViewerBase::SingleThreaded);
  EXPECT_EQ(viewer.frameTimer.interval(), 17);
  EXPECT_TRUE(viewer.frameTimer.isActive());
  EXPECT_EQ(viewer.layout()->contentsMargins(), QMargins(0, 1, 0, 0));

  // Before any resize everything comes from the 50 x 50 traits.
  osg::ref_ptr<osg::Camera> camera;
  ASSERT_TRUE(getGlobals()->mainCamera.lock(camera));
  EXPECT_EQ(camera->getGraphicsContext(), viewer.graphicsWindow.get());
  EXPECT_EQ(viewer.graphicsWindow->getTraits()->width, 50);
  EXPECT_EQ(viewer.graphicsWindow->getTraits()->height, 50);
  EXPECT_TRUE(viewer.graphicsWindow->getTraits()->doubleBuffer);
  const osg::Viewport* viewport = camera->getViewport();
  EXPECT_EQ(osg::Vec4d(viewport->x(), viewport->y(), viewport->width(), viewport->height()),
            osg::Vec4d(0, 0, 50, 50));
  double fovy = 0, aspect = 0, nearPlane = 0, farPlane = 0;
  ASSERT_TRUE(camera->getProjectionMatrixAsPerspective(fovy, aspect, nearPlane, farPlane));
  EXPECT_NEAR(fovy, 30, 1e-9);
  EXPECT_NEAR(aspect, 1, 1e-12);
  EXPECT_NEAR(nearPlane, 1, 1e-9);
  EXPECT_NEAR(farPlane, 10000, 1e-6);
  EXPECT_EQ(camera->getClearColor(), osg::Vec4(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1));

  Camera2d* overlay = getGlobals()->overlayCamera;
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->getGraphicsContext(), viewer.graphicsWindow.get());
  EXPECT_EQ(overlay->getViewport()->width(), 50);
  EXPECT_EQ(overlay->getViewport()->height(), 50);
  EXPECT_EQ(overlay->getClearMask(), static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT));
  EXPECT_EQ(overlay->getRenderOrder(), osg::Camera::POST_RENDER);
  osgViewer::View* view = viewer.getView();
  ASSERT_EQ(view->getNumSlaves(), 1u);
  EXPECT_EQ(view->getSlave(0)._camera.get(), overlay);
  EXPECT_FALSE(view->getSlave(0)._useMastersSceneData);
  EXPECT_EQ(view->getSceneData(), getGlobals()->rootGroup.get());
  EXPECT_NE(dynamic_cast<InitExtensions*>(camera->getPreDrawCallback()), nullptr);

  viewer.resize(100, 100);  // the minimum wins
  EXPECT_EQ(viewer.size(), QSize(400, 300));
}

TEST_F(ViewerWidgetTest, ANullSceneRootEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QWidget parent;
        ViewerWidget viewer(&parent, osgViewer::ViewerBase::SingleThreaded);
        viewer.createView(viewer.createMainCamera(0, 0, 50, 50, "", false), nullptr);
      },
      testing::ExitedWithCode(1), "");
}

TEST_F(ViewerWidgetTest, AnIdleViewRendersNoFramesUntilSomethingAsksForOne) {
  MainWindow& window = shownWindow(320, 240);
  showPly(sixColouredPoints());
  lookDown(window);
  ASSERT_TRUE(waitUntilQuiet(window));

  // Nothing happens: the 17 ms timer keeps ticking, but frames stay rare.
  QElapsedTimer clock;
  clock.start();
  const unsigned idleStart = framesOf(window);
  while (clock.elapsed() < 1500) QTest::qWait(50);
  const double seconds = clock.elapsed() / 1000.0;
  const unsigned idleFrames = framesOf(window) - idleStart;
  EXPECT_TRUE(window.viewerWidget->frameTimer.isActive());
  EXPECT_LT(idleFrames / seconds, 3.0) << idleFrames << " frames in " << seconds << " s";

  auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(window.viewerWidget->getView()->getCameraManipulator());
  ASSERT_NE(orbit, nullptr);
  std::optional<TextLabel> label;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"layer hidden", [] { getGlobals()->layerSetVisible(0, false); }},
      {"layer shown", [] { getGlobals()->layerSetVisible(0, true); }},
      {"all selected", [] { getGlobals()->selectAll(); }},
      {"selection cleared", [] { getGlobals()->selectNone(); }},
      {"point size", [] { getGlobals()->incrementCurrentPointSizeByOne(); }},
      {"wireframe", [] { getGlobals()->setCurrentLayerAsWireframe(); }},
      {"background colour", [] { getGlobals()->setBackgroundColor(osg::Vec4ub(100, 110, 120, 255)); }},
      {"labels hidden", [] { getGlobals()->showLabelsUpdated(false); }},
      {"label added", [&] { label.emplace(getGlobals()->rootGroup.get()); }},
      {"label text", [&] { label->setText("A"); }},
      {"layers changed", [] { getGlobals()->emitLayersChanged(); }},
      {"a step ended", [] { getGlobals()->deleteBackgroundProcess(false); }},
      {"asked by code", [] { requestViewFrame(); }},
      {"camera moved from a menu",
       [&] { orbit->setTransformation(inLayers(osg::Vec3d(25, 20, 200)), inLayers(osg::Vec3d(25, 20, 0)),
                                      osg::Vec3d(0, 1, 0)); }},
      {"camera turned from a menu", [&] { window.rotateCameraToPositiveYAxis(); }},
      {"redraw asked by a handler", [&] { window.viewerWidget->getView()->requestRedraw(); }},
      {"mouse over the view", [&] { sendMouse(window, QEvent::MouseMove, QPoint(100, 100)); }},
      {"key in the view", [&] { QTest::keyClick(window.viewerWidget->glWidget(), Qt::Key_A); }},
      {"click elsewhere in the window", [&] { QTest::mouseClick(window.statusBar(), Qt::LeftButton); }},
      {"view resized", [&] { window.viewerWidget->glWidget()->setFixedSize(330, 250); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(waitUntilQuiet(window));
    const unsigned before = framesOf(window);
    c.change();
    EXPECT_TRUE(waitForFrameAfter(window, before));
  }

  // A drag turns the camera in the frames it asks for.
  ASSERT_TRUE(waitUntilQuiet(window));
  osg::ref_ptr<osg::Camera> camera;
  ASSERT_TRUE(getGlobals()->mainCamera.lock(camera));
  const osg::Matrixd viewBefore = camera->getViewMatrix();
  const unsigned beforeDrag = framesOf(window);
  sendMouse(window, QEvent::MouseButtonPress, QPoint(100, 100));
  sendMouse(window, QEvent::MouseMove, QPoint(140, 120));
  sendMouse(window, QEvent::MouseButtonRelease, QPoint(140, 120));
  ASSERT_TRUE(waitForFrameAfter(window, beforeDrag));
  ASSERT_TRUE(waitUntilQuiet(window));
  EXPECT_NE(camera->getViewMatrix(), viewBefore);
  EXPECT_EQ(camera->getViewMatrix(), orbit->getInverseMatrix());
}

TEST_F(ViewerWidgetTest, ACameraAnimationRendersUntilItEnds) {
  MainWindow& window = shownWindow(320, 240);
  showPly(sixColouredPoints());
  lookDown(window);
  ASSERT_TRUE(waitUntilQuiet(window));

  // As a manipulator asks while it animates the camera (a throw, an
  // animated home): frames follow each other without further asking.
  window.viewerWidget->getView()->requestContinuousUpdate(true);
  const unsigned start = framesOf(window);
  QElapsedTimer clock;
  clock.start();
  while (framesOf(window) < start + 10 && clock.elapsed() < 20000) QTest::qWait(5);
  EXPECT_GE(framesOf(window), start + 10);

  window.viewerWidget->getView()->requestContinuousUpdate(false);
  EXPECT_TRUE(waitUntilQuiet(window));
}
