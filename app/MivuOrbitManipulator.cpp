/*
 * Extends the library's orbit manipulator for the main view. handle drops events that are already
 * handled and sends double-clicks to centerOnDoubleClick, which asks the controller for the scene
 * point under the cursor. handleMouseWheel gives the plain wheel to the base class and Ctrl+wheel
 * to the controller. performMovement picks the base class's pan, rotate or zoom routine from the
 * buttons and modifiers of the previous event.
 */
#include "app/MivuOrbitManipulator.h"

#include "controller/Globals.h"

#include <osg/Notify>
#include <osgViewer/View>

// With throwing off, releasing the button during a drag stops the camera instead of letting it
// keep spinning.
MivuOrbitManipulator::MivuOrbitManipulator(int flags) : osgGA::OrbitManipulator(flags) { setAllowThrow(false); }

// osg::Object and osg::Callback can only be named here because they are virtual bases, which the
// most derived class constructs; listing them makes them copy from other with copyOp instead of
// being default-constructed.
MivuOrbitManipulator::MivuOrbitManipulator(const MivuOrbitManipulator& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), osgGA::OrbitManipulator(other, copyOp) {}

bool MivuOrbitManipulator::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) {
  if (event.getHandled()) return true;
  // Double-clicks never reach the base class, so its own double-click behaviour does not run.
  if (event.getEventType() == osgGA::GUIEventAdapter::DOUBLECLICK) return centerOnDoubleClick(event, action);
  return osgGA::OrbitManipulator::handle(event, action);
}

bool MivuOrbitManipulator::centerOnDoubleClick(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) {
  auto* view = dynamic_cast<osgViewer::View*>(&action);
  osg::Vec3 point;
  // The view is null when the action adapter is not an osgViewer::View; with no view or no hit the
  // centre stays where it was.
  if (view && getGlobals()->findScenePointAtScreenPos(view, osg::Vec2(event.getX(), event.getY()), point))
    setCenter(point);
  return true;
}

bool MivuOrbitManipulator::handleMouseWheel(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) {
  const unsigned modifiers = event.getModKeyMask();
  if (modifiers == 0) return osgGA::OrbitManipulator::handleMouseWheel(event, action);
  // The test is for equality, so Ctrl combined with another modifier (Ctrl+Shift) is refused like
  // any other modifier, and the event is left unhandled.
  if (modifiers != osgGA::GUIEventAdapter::MODKEY_CTRL) return false;
  float step = 0;
  switch (event.getScrollingMotion()) {
    case osgGA::GUIEventAdapter::SCROLL_UP: step = 1; break;
    case osgGA::GUIEventAdapter::SCROLL_DOWN: step = -1; break;
    default: return false;
  }
  getGlobals()->handleMouseWheel(step);
  action.requestRedraw();
  return true;
}

bool MivuOrbitManipulator::performMovement() {
  using Event = osgGA::GUIEventAdapter;
  // _ga_t0 is the newest event and _ga_t1 the one before it, so every delta below is newer minus
  // older; a negative time delta is clamped to 0.
  if (!_ga_t0 || !_ga_t1) return false;
  double timeDelta = _ga_t0->getTime() - _ga_t1->getTime();
  if (timeDelta < 0) {
    OSG_WARN << "Manipulator warning: eventTimeDelta = " << timeDelta << std::endl;
    timeDelta = 0;
  }
  // The coordinates are normalized to -1..1: a pointer moving from x 0.2 to 0.5 gives dx 0.3.
  const float dx = _ga_t0->getXnormalized() - _ga_t1->getXnormalized();
  const float dy = _ga_t0->getYnormalized() - _ga_t1->getYnormalized();
  if (dx == 0 && dy == 0) return false;

  // These masks come from the older event and are compared with equality, so any extra button or
  // modifier changes the result: left with Shift rotates, and middle with right returns false.
  const unsigned buttons = _ga_t1->getButtonMask();
  const unsigned modifiers = _ga_t1->getModKeyMask();
  if (buttons == Event::MIDDLE_MOUSE_BUTTON || buttons == (Event::LEFT_MOUSE_BUTTON | Event::RIGHT_MOUSE_BUTTON))
    return performMovementMiddleMouseButton(timeDelta, dx, dy);
  if (buttons == Event::LEFT_MOUSE_BUTTON) {
    if (modifiers == Event::MODKEY_CTRL) return performMovementMiddleMouseButton(timeDelta, dx, dy);
    return performMovementLeftMouseButton(timeDelta, dx, dy);
  }
  if (buttons == Event::RIGHT_MOUSE_BUTTON) return performMovementRightMouseButton(timeDelta, dx, dy);
  return false;
}
