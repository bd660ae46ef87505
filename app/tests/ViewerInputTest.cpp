// Mouse and key events in the 3D view, as the viewer's event queue carries
// them, through the active tool and the camera manipulator (no OpenGL: only
// the event traversal of each frame runs).
#include "app/MivuOrbitManipulator.h"
#include "app/ToolBase.h"
#include "app/ViewerWidget.h"
#include "app/tests/AppTestSupport.h"
#include "pointcloud/LayerPointCloud.h"

#include <QActionGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <osg/Viewport>
#include <osgGA/EventQueue>
#include <osgGA/FirstPersonManipulator>

#include <functional>
#include <string>
#include <vector>

namespace {

using Event = osgGA::GUIEventAdapter;
// Unsigned masks, in the form ViewInput's modifiers parameters take.
constexpr unsigned kCtrl = Event::MODKEY_CTRL;
constexpr unsigned kShift = Event::MODKEY_SHIFT;

// A tool that takes the mouse buttons for itself and counts its resets.
class ConsumingTool : public ToolBase {
 public:
  // Number of reset calls; Space and the wheel each add one.
  int resets = 0;
  // Number of deactivate calls, made when another tool takes its place.
  int deactivations = 0;
  // Returning true marks each mouse button event as handled, which the tests expect to keep the
  // drag from the manipulator unless the space bar is held.
  bool push(const Event&, osgGA::GUIActionAdapter&) override { return true; }
  bool drag(const Event&, osgGA::GUIActionAdapter&) override { return true; }
  bool release(const Event&, osgGA::GUIActionAdapter&) override { return true; }
  void reset() override { ++resets; }
  void deactivate() override { ++deactivations; }
};

// The main window's view, driven by synthetic events in an 800 x 600 window.
class ViewInput {
 public:
  // Gives the graphics window and the event queue the same 800 x 600 size, so that queued pixel
  // positions and the manipulator's view of the window agree, and then starts from the home pose.
  explicit ViewInput(MainWindow& window) : window_(window) {
    window.viewerWidget->graphicsWindow->resized(0, 0, 800, 600);
    queue()->windowResize(0, 0, 800, 600);
    home();
  }

  osgGA::EventQueue* queue() const { return window_.viewerWidget->graphicsWindow->getEventQueue(); }
  // Null whenever the current manipulator is not an orbit one, for example after switching to
  // first person.
  osgGA::OrbitManipulator* orbit() const {
    return dynamic_cast<osgGA::OrbitManipulator*>(window_.viewerWidget->getView()->getCameraManipulator());
  }
  // The orbit camera 100 away from (0, 0, 0), looking down with y up.
  void home() const {
    // The eye sits at (0, 0, 100) and looks at the origin, so the starting distance is 100.
    orbit()->setTransformation(osg::Vec3d(0, 0, 100), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
  }

  // Each adds one event with the modifiers and returns it. Buttons by number:
  // 1 left, 2 middle, 3 right.
  Event* push(float x, float y, unsigned button, unsigned modifiers = 0) {
    // The lambda captures by reference, which is valid because add runs it before returning.
    return add(modifiers, [&] { queue()->mouseButtonPress(x, y, button); });
  }
  Event* move(float x, float y, unsigned modifiers = 0) {
    return add(modifiers, [&] { queue()->mouseMotion(x, y); });
  }
  Event* release(float x, float y, unsigned button, unsigned modifiers = 0) {
    return add(modifiers, [&] { queue()->mouseButtonRelease(x, y, button); });
  }
  Event* doubleClick(float x, float y) {
    return add(0, [&] { queue()->mouseDoubleButtonPress(x, y, 1); });  // left
  }
  Event* scroll(Event::ScrollingMotion motion, unsigned modifiers = 0) {
    return add(modifiers, [&] { queue()->mouseScroll(motion); });
  }
  Event* keyDown(int key) {
    return add(0, [&] { queue()->keyPress(key); });
  }
  Event* keyUp(int key) {
    return add(0, [&] { queue()->keyRelease(key); });
  }
  // A drag with the button of `buttonMask` from (400, 300) to (440, 330), in
  // three steps.
  void drag(unsigned buttonMask, unsigned modifiers) {
    // Any mask other than left or middle maps to button 3, the right button.
    const unsigned button = buttonMask == Event::LEFT_MOUSE_BUTTON     ? 1
                            : buttonMask == Event::MIDDLE_MOUSE_BUTTON ? 2
                                                                       : 3;
    // Each of the two moves advances (20, 15), and the release happens at the last position, so
    // the drag has no final jump.
    push(400, 300, button, modifiers);
    move(420, 315, modifiers);
    move(440, 330, modifiers);
    release(440, 330, button, modifiers);
  }

  // One frame's event handling: the tool first, then the manipulator.
  void run() const {
    // All queued events are handled in a single traversal; the update traversal then copies the
    // manipulator's pose into the camera, which the double-click projection relies on.
    window_.viewerWidget->advance();
    window_.viewerWidget->eventTraversal();
    window_.viewerWidget->updateTraversal();  // the camera takes the manipulator's pose
  }

 private:
  // events_ holds a ref_ptr to each event, so the pointer returned to the caller stays valid after
  // the queue delivers the event, and getHandled can be read once a frame has run.
  Event* add(unsigned modifiers, const std::function<void()>& addEvent) {
    return queueKeptEvent(*queue(), events_, modifiers, addEvent);
  }

  MainWindow& window_;
  std::vector<osg::ref_ptr<Event>> events_;
};

// The orbit manipulator's state; comparing it shows whether an event moved the view.
struct Pose {
  osg::Vec3d centre;
  double distance = 0;
  osg::Quat rotation;
};

Pose poseOf(const osgGA::OrbitManipulator& orbit) {
  return Pose{orbit.getCenter(), orbit.getDistance(), orbit.getRotation()};
}

// Every part must match within 1e-9; rotations are compared as four components, so q and -q, the
// same rotation, would count as different.
bool samePose(const Pose& a, const Pose& b) {
  return (a.centre - b.centre).length() < 1e-9 && std::abs(a.distance - b.distance) < 1e-9 &&
         (a.rotation.asVec4() - b.rotation.asVec4()).length() < 1e-9;
}

class ViewerInputTest : public ShellTest {
 protected:
  // Clears the global space bar flag even when a test fails while holding it, so later tests start
  // with the bar up.
  void TearDown() override {
    setSpaceBarDown(false);
    ShellTest::TearDown();
  }
};

}  // namespace

TEST_F(ViewerInputTest, WheelAndDrags) {
  struct Case {
    const char* name;
    std::function<void(ViewInput&)> events;
    std::function<void(const Pose& before, const Pose& after, float pointSize)> check;
  };
  const std::vector<Case> cases = {
      {"wheel up zooms in", [](ViewInput& in) { in.scroll(Event::SCROLL_UP); },
       [](const Pose& before, const Pose& after, float size) {
         EXPECT_LT(after.distance, before.distance);
         // Zooming with the wheel leaves the point size at 3.
         EXPECT_EQ(size, 3);
       }},
      {"Ctrl+wheel up raises the point size", [](ViewInput& in) { in.scroll(Event::SCROLL_UP, kCtrl); },
       [](const Pose& before, const Pose& after, float size) {
         EXPECT_TRUE(samePose(before, after));
         // Ctrl with the wheel changes the point size by one step, 3 to 4, and leaves the camera
         // where it was.
         EXPECT_EQ(size, 4);
       }},
      {"Ctrl+wheel down lowers it", [](ViewInput& in) { in.scroll(Event::SCROLL_DOWN, kCtrl); },
       [](const Pose& before, const Pose& after, float size) {
         EXPECT_TRUE(samePose(before, after));
         EXPECT_EQ(size, 2);
       }},
      {"Ctrl+Shift+wheel does nothing", [](ViewInput& in) { in.scroll(Event::SCROLL_UP, kCtrl | kShift); },
       [](const Pose& before, const Pose& after, float size) {
         EXPECT_TRUE(samePose(before, after));
         EXPECT_EQ(size, 3);
       }},
      {"Shift+wheel does nothing", [](ViewInput& in) { in.scroll(Event::SCROLL_UP, kShift); },
       [](const Pose& before, const Pose& after, float size) {
         EXPECT_TRUE(samePose(before, after));
         EXPECT_EQ(size, 3);
       }},
      {"left drag rotates about the centre", [](ViewInput& in) { in.drag(Event::LEFT_MOUSE_BUTTON, 0); },
       [](const Pose& before, const Pose& after, float) {
         // The centre stays within 1e-9 while the rotation changes by more than 1e-3.
         EXPECT_LT((after.centre - before.centre).length(), 1e-9);
         EXPECT_GT((after.rotation.asVec4() - before.rotation.asVec4()).length(), 1e-3);
       }},
      {"left drag with Shift rotates", [](ViewInput& in) { in.drag(Event::LEFT_MOUSE_BUTTON, kShift); },
       [](const Pose& before, const Pose& after, float) {
         EXPECT_LT((after.centre - before.centre).length(), 1e-9);
         EXPECT_GT((after.rotation.asVec4() - before.rotation.asVec4()).length(), 1e-3);
       }},
      {"right drag zooms", [](ViewInput& in) { in.drag(Event::RIGHT_MOUSE_BUTTON, 0); },
       [](const Pose& before, const Pose& after, float) {
         EXPECT_NE(after.distance, before.distance);
         EXPECT_LT((after.centre - before.centre).length(), 1e-9);
       }},
  };
  // One window serves every case; each case first restores the home pose and a point size of 3.
  MainWindow& window = makeWindow();
  ViewInput input(window);
  Globals* globals = getGlobals();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input.home();
    globals->pointSize.set(3);
    const Pose before = poseOf(*input.orbit());
    c.events(input);
    input.run();
    c.check(before, poseOf(*input.orbit()), globals->pointSize.value());
  }
}

TEST_F(ViewerInputTest, ControlLeftDragPansLikeMiddleDrag) {
  MainWindow& window = makeWindow();
  ViewInput input(window);
  // This drag starts from the home pose set by the constructor, so both drags begin at the same
  // pose.
  input.drag(Event::MIDDLE_MOUSE_BUTTON, 0);
  input.run();
  const Pose middle = poseOf(*input.orbit());
  input.home();
  const Pose start = poseOf(*input.orbit());
  input.drag(Event::LEFT_MOUSE_BUTTON, kCtrl);
  input.run();
  const Pose controlLeft = poseOf(*input.orbit());
  EXPECT_TRUE(samePose(middle, controlLeft));
  EXPECT_GT((controlLeft.centre - start.centre).length(), 1e-3);
  // Panning moves the centre but leaves the rotation unchanged.
  EXPECT_LT((controlLeft.rotation.asVec4() - start.rotation.asVec4()).length(), 1e-9);
}

TEST_F(ViewerInputTest, WheelDirectionFollowsTheSetting) {
  MainWindow& window = makeWindow();
  ViewInput input(window);
  // By default the wheel zoom factor is -0.1; the reversed setting flips its sign to 0.1, after
  // which scrolling up increases the distance.
  EXPECT_DOUBLE_EQ(input.orbit()->getWheelZoomFactor(), -0.1);
  getGlobals()->reverseMouseWheelZoom = true;
  window.applyWheelZoomDirection();
  EXPECT_DOUBLE_EQ(input.orbit()->getWheelZoomFactor(), 0.1);
  const double before = input.orbit()->getDistance();
  input.scroll(Event::SCROLL_UP);
  input.run();
  EXPECT_GT(input.orbit()->getDistance(), before);
  getGlobals()->reverseMouseWheelZoom = false;
  window.applyWheelZoomDirection();
  EXPECT_DOUBLE_EQ(input.orbit()->getWheelZoomFactor(), -0.1);
}

TEST_F(ViewerInputTest, DoubleClickCentresOnTheScenePointUnderIt) {
  MainWindow& window = makeWindow();
  ViewInput input(window);
  // On the empty background: the centre stays, the click is used up.
  const Pose before = poseOf(*input.orbit());
  // (100, 100) falls on the empty background of the 800 x 600 window.
  Event* onBackground = input.doubleClick(100, 100);
  input.run();
  EXPECT_TRUE(samePose(before, poseOf(*input.orbit())));
  EXPECT_TRUE(onBackground->getHandled());

  // On a point of a layer: the centre moves there, distance and rotation
  // stay.
  writeColouredPly(root() / "points.ply", sixColouredPoints());
  Globals* globals = getGlobals();
  ASSERT_TRUE(globals->openFile(root() / "points.ply", false));
  osg::ref_ptr<osg::Camera> camera;
  ASSERT_TRUE(globals->mainCamera.lock(camera));
  const Eigen::Vector3d offset = globals->getGlobalOffset();
  // Subtracts the global offset to turn a position in file coordinates into scene coordinates.
  const osg::Vec3d target = osg::Vec3d(40, 40, 0) - osg::Vec3d(offset.x(), offset.y(), offset.z());
  // Places the camera 150 above a point shifted by (5, 5) from the target, so the target is off
  // the screen's centre before the double click.
  input.orbit()->setTransformation(target + osg::Vec3d(5, 5, 150), target + osg::Vec3d(5, 5, 0),
                                   osg::Vec3d(0, 1, 0));
  // Runs a frame so the camera holds this pose before the target is projected.
  input.run();
  // View, projection and viewport window matrices take the scene point to window pixels, counted
  // from the bottom left, the same convention the event queue uses.
  const osg::Vec3d onScreen =
      target * camera->getViewMatrix() * camera->getProjectionMatrix() * camera->getViewport()->computeWindowMatrix();
  const Pose aimed = poseOf(*input.orbit());
  input.doubleClick(static_cast<float>(onScreen.x()), static_cast<float>(onScreen.y()));
  input.run();
  const Pose centred = poseOf(*input.orbit());
  EXPECT_LT((centred.centre - target).length(), 1e-4);
  EXPECT_NEAR(centred.distance, aimed.distance, 1e-9);
}

TEST_F(ViewerInputTest, ToolsTakeTheirEventsUnlessTheSpaceBarIsHeld) {
  MainWindow& window = makeWindow();
  ViewInput input(window);
  // The ref_ptr keeps the tool alive, so its counters can still be read after it is replaced.
  osg::ref_ptr<ConsumingTool> tool = new ConsumingTool;
  window.setTool(tool.get());

  // A consumed drag never moves the camera.
  Pose before = poseOf(*input.orbit());
  input.drag(Event::LEFT_MOUSE_BUTTON, 0);
  input.run();
  EXPECT_TRUE(samePose(before, poseOf(*input.orbit())));

  // With the space bar held the same drag reaches the camera.
  setSpaceBarDown(true);
  input.drag(Event::LEFT_MOUSE_BUTTON, 0);
  input.run();
  EXPECT_FALSE(samePose(before, poseOf(*input.orbit())));
  setSpaceBarDown(false);

  // Keys: Space resets the tool and is used up, as is its release, and
  // Delete; other keys pass on. The wheel resets the tool and still zooms.
  Event* spaceDown = input.keyDown(Event::KEY_Space);
  Event* spaceUp = input.keyUp(Event::KEY_Space);
  Event* otherUp = input.keyUp('n');
  Event* deleteDown = input.keyDown(Event::KEY_Delete);
  input.run();
  EXPECT_TRUE(spaceDown->getHandled());
  EXPECT_TRUE(spaceUp->getHandled());
  EXPECT_FALSE(otherUp->getHandled());
  EXPECT_TRUE(deleteDown->getHandled());
  EXPECT_EQ(tool->resets, 1);
  before = poseOf(*input.orbit());
  input.scroll(Event::SCROLL_UP);
  input.run();
  // The wheel resets the tool (count 2) and is still passed on, so the distance shrinks.
  EXPECT_EQ(tool->resets, 2);
  EXPECT_LT(input.orbit()->getDistance(), before.distance);

  // The movement tool lets every mouse event through.
  window.movementToolAction->trigger();
  EXPECT_EQ(tool->deactivations, 1);
  before = poseOf(*input.orbit());
  input.drag(Event::LEFT_MOUSE_BUTTON, 0);
  input.run();
  EXPECT_FALSE(samePose(before, poseOf(*input.orbit())));
}

TEST_F(ViewerInputTest, ChoosingATool) {
  MainWindow& window = makeWindow();
  osgViewer::View* view = window.viewerWidget->getView();
  const size_t handlers = view->getEventHandlers().size();
  // An observer_ptr does not keep the tool alive, so valid() shows whether anything else still
  // held the old tool.
  osg::observer_ptr<ToolBase> first = window.currentTool.get();
  window.movementToolAction->trigger();  // the active tool's action again
  EXPECT_NE(window.currentTool.get(), first.get());
  EXPECT_FALSE(first.valid());  // released: nothing else held it
  EXPECT_EQ(view->getEventHandlers().front().get(), window.currentTool.get());
  // The new tool replaces the old handler at the front rather than being added beside it.
  EXPECT_EQ(view->getEventHandlers().size(), handlers);
  EXPECT_TRUE(window.movementToolAction->isChecked());
  window.changeTool(nullptr);  // not a tool's action: nothing changes
  EXPECT_EQ(view->getEventHandlers().front().get(), window.currentTool.get());
}

TEST_F(ViewerInputTest, CameraModesKeepThePose) {
  MainWindow& window = makeWindow();
  ViewInput input(window);
  // An up vector along z with the vertical axis fixed gives a pose the free orbit and first-person
  // modes must both take over.
  input.orbit()->setTransformation(osg::Vec3d(30, -40, 90), osg::Vec3d(5, 6, 7), osg::Vec3d(0, 0, 1));
  input.orbit()->setTrackballSize(0.6);
  const Pose fixedUp = poseOf(*input.orbit());
  const osg::Matrixd fixedUpMatrix = input.orbit()->getMatrix();
  EXPECT_TRUE(input.orbit()->getVerticalAxisFixed());

  // The free orbit mode switches to a new manipulator and carries over the pose and the trackball
  // size of 0.6; it uses a minimum distance of 1e-10 and a negative wheel factor.
  window.orbitFreeAction->trigger();
  osgGA::OrbitManipulator* free = input.orbit();
  ASSERT_NE(free, nullptr);
  EXPECT_STREQ(free->className(), "MivuOrbitManipulator");
  EXPECT_FALSE(free->getVerticalAxisFixed());
  EXPECT_TRUE(samePose(fixedUp, poseOf(*free)));
  EXPECT_DOUBLE_EQ(free->getTrackballSize(), 0.6);
  EXPECT_DOUBLE_EQ(free->getMinimumDistance(), 1e-10);
  EXPECT_LT(free->getWheelZoomFactor(), 0);
  EXPECT_TRUE(window.orbitFreeAction->isChecked());

  window.firstPersonAction->trigger();
  auto* firstPerson =
      dynamic_cast<osgGA::FirstPersonManipulator*>(window.viewerWidget->getView()->getCameraManipulator());
  ASSERT_NE(firstPerson, nullptr);
  // The first-person camera matrix matches the fixed-up matrix within 1e-9 in all 16 entries.
  const osg::Matrixd matrix = firstPerson->getMatrix();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(matrix(r, c), fixedUpMatrix(r, c), 1e-9);

  window.changeManipulator(nullptr);  // no new manipulator
  EXPECT_EQ(window.viewerWidget->getView()->getCameraManipulator(), firstPerson);
}

TEST_F(ViewerInputTest, DeleteRemovesTheCurrentLayersSelectionWithAnyTool) {
  MainWindow& window = makeWindow();
  ViewInput input(window);
  Globals* globals = getGlobals();
  // A layer with vertices at x = 0, 1 and 2, with only the middle one selected.
  auto cloud = globals->createPointCloudLayer("cloud", true, true);
  for (float x : {0.f, 1.f, 2.f}) cloud->addVertex(osg::Vec3(x, 0, 0), false);
  cloud->setSelection({false, true, false});
  for (bool movementTool : {true, false}) {
    SCOPED_TRACE(movementTool ? "movement tool" : "a tool of its own");
    if (!movementTool) window.setTool(new ConsumingTool);
    Event* deleteDown = input.keyDown(Event::KEY_Delete);
    input.run();
    EXPECT_TRUE(deleteDown->getHandled());
    // With the movement tool, Delete removes x = 1, leaving [0, 2]; this two-entry selection then
    // selects x = 0, which the other tool's Delete removes, leaving only x = 2.
    cloud->setSelection({true, false});
  }
  ASSERT_EQ(cloud->getVertices()->size(), 1u);
  EXPECT_EQ((*cloud->getVertices())[0], osg::Vec3(2, 0, 0));
}

// Qt's events on the OpenGL surface become the view's events: y counted
// from the bottom, buttons by number, modifiers as masks, the wheel as
// scrolling; an unrepeated Space press holds the space bar until its release
// or a focus loss.
TEST_F(ViewerInputTest, QtEventsReachTheViewsEventQueue) {
  MainWindow& window = makeWindow();
  ViewerGLWidget* gl = window.viewerWidget->glWidget();
  // With the widget resized to 200 x 100, a Qt y of 20 maps to 80 on the view's bottom-up axis
  // when the pixel ratio is 1.
  gl->resize(200, 100);
  osgGA::EventQueue* queue = window.viewerWidget->graphicsWindow->getEventQueue();
  // Copies the queued events without removing them, so each call returns the newest event.
  const auto lastEvent = [&]() -> osg::ref_ptr<Event> {
    osgGA::EventQueue::Events events;
    queue->copyEvents(events);
    return events.empty() ? nullptr : events.back()->asGUIEventAdapter();
  };
  // Both coordinates are multiplied by the device pixel ratio, for example 30 becomes 60 at a
  // ratio of 2.
  const double ratio = gl->devicePixelRatioF();

  struct MouseCase {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    Event::EventType expected;
    int buttonMask;
    unsigned modKeyMask;
  };
  // A release reports button mask 0 because Qt lists no buttons held after the release.
  const MouseCase mouseCases[] = {
      {QEvent::MouseButtonPress, Qt::LeftButton, Qt::ControlModifier, Event::PUSH, Event::LEFT_MOUSE_BUTTON,
       Event::MODKEY_CTRL},
      {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::ControlModifier, Event::RELEASE, 0, Event::MODKEY_CTRL},
      {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::ShiftModifier, Event::PUSH, Event::MIDDLE_MOUSE_BUTTON,
       Event::MODKEY_SHIFT},
      {QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoModifier, Event::RELEASE, 0, 0},
      {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::NoModifier, Event::DOUBLECLICK, Event::LEFT_MOUSE_BUTTON, 0},
      {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier, Event::RELEASE, 0, 0},
      {QEvent::MouseMove, Qt::NoButton, Qt::AltModifier, Event::MOVE, 0, Event::MODKEY_ALT},
  };
  for (const MouseCase& c : mouseCases) {
    SCOPED_TRACE(testing::Message() << "Qt event " << c.type << " button " << c.button);
    const QPointF at(30, 20);
    QMouseEvent event(c.type, at, gl->mapToGlobal(at), c.button, c.type == QEvent::MouseButtonRelease ? Qt::NoButton : c.button,
                      c.modifiers);
    QApplication::sendEvent(gl, &event);
    const osg::ref_ptr<Event> added = lastEvent();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->getEventType(), c.expected);
    EXPECT_FLOAT_EQ(added->getX(), float(30 * ratio));
    EXPECT_FLOAT_EQ(added->getY(), float((gl->height() - 20) * ratio));
    EXPECT_EQ(added->getButtonMask(), c.buttonMask);
    // Only the Ctrl, Shift and Alt bits are compared; any other modifier bits are ignored.
    EXPECT_EQ(added->getModKeyMask() & unsigned(Event::MODKEY_CTRL | Event::MODKEY_SHIFT | Event::MODKEY_ALT),
              c.modKeyMask);
  }

  // A vertical angle delta of +120 scrolls up and -120 scrolls down; the Ctrl modifier is carried
  // into the event's modifier mask.
  for (const auto& [delta, motion] : {std::pair{QPoint(0, 120), Event::SCROLL_UP},
                                      std::pair{QPoint(0, -120), Event::SCROLL_DOWN}}) {
    QWheelEvent wheel(QPointF(10, 10), gl->mapToGlobal(QPointF(10, 10)), QPoint(), delta, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(gl, &wheel);
    const osg::ref_ptr<Event> added = lastEvent();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->getEventType(), Event::SCROLL);
    EXPECT_EQ(added->getScrollingMotion(), motion);
    EXPECT_EQ(added->getModKeyMask() & unsigned(Event::MODKEY_CTRL), unsigned(Event::MODKEY_CTRL));
  }

  // The space bar.
  const auto key = [&](QEvent::Type type, int qtKey, const QString& text, bool autoRepeat) {
    QKeyEvent event(type, qtKey, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(gl, &event);
  };
  EXPECT_FALSE(spaceBarDown());
  key(QEvent::KeyPress, Qt::Key_Space, " ", false);
  EXPECT_TRUE(spaceBarDown());
  ASSERT_TRUE(lastEvent());
  EXPECT_EQ(lastEvent()->getEventType(), Event::KEYDOWN);
  EXPECT_EQ(lastEvent()->getKey(), int(Event::KEY_Space));
  // The release of an auto-repeated press leaves the space bar held; only a release that is not a
  // repeat clears it.
  key(QEvent::KeyRelease, Qt::Key_Space, " ", true);  // a repeat's release
  EXPECT_TRUE(spaceBarDown());
  key(QEvent::KeyRelease, Qt::Key_Space, " ", false);
  EXPECT_FALSE(spaceBarDown());
  EXPECT_EQ(lastEvent()->getEventType(), Event::KEYUP);
  key(QEvent::KeyPress, Qt::Key_Space, " ", true);  // a repeat sets nothing
  EXPECT_FALSE(spaceBarDown());
  key(QEvent::KeyPress, Qt::Key_Space, " ", false);
  EXPECT_TRUE(spaceBarDown());
  // Losing focus also clears the space bar, which would otherwise stay held with no release to
  // follow.
  QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(gl, &focusOut);
  EXPECT_FALSE(spaceBarDown());

  // Keys by the character they type; Delete by its symbol.
  key(QEvent::KeyPress, Qt::Key_N, "N", false);
  EXPECT_EQ(lastEvent()->getKey(), int('N'));
  EXPECT_EQ(lastEvent()->getUnmodifiedKey(), int('n'));
  // Delete has no text, so it is mapped by its key symbol.
  key(QEvent::KeyPress, Qt::Key_Delete, "", false);
  EXPECT_EQ(lastEvent()->getKey(), int(Event::KEY_Delete));
}

TEST_F(ViewerInputTest, RecenterReturnsTheViewToItsHomeOverTheScene) {
  MainWindow& window = makeWindow();
  ViewInput input(window);
  writeColouredPly(root() / "points.ply", sixColouredPoints());
  ASSERT_TRUE(getGlobals()->openFile(root() / "points.ply", false));
  // A pose far from the opened points, looking down on a point other than their centre.
  input.orbit()->setTransformation(osg::Vec3d(900, 900, 900), osg::Vec3d(800, 800, 0), osg::Vec3d(0, 0, 1));
  window.recenter();
  const osg::BoundingSphere bound = getGlobals()->rootGroup->getBound();
  // Recentering puts the orbit centre on the centre of the scene's bounding sphere, at a distance
  // greater than its radius.
  EXPECT_LT((input.orbit()->getCenter() - osg::Vec3d(bound.center())).length(), 1e-3);
  EXPECT_GT(input.orbit()->getDistance(), bound.radius());
}
