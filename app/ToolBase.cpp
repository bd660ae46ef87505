/*
 * Holds the shared space-bar state and the default behaviour of every viewer tool. handle() sends
 * each event to a virtual per-event method: keyboard, frame and resize events always, mouse events
 * only while the space bar is up.
 */
#include "app/ToolBase.h"

#include "controller/Globals.h"

#include <atomic>

namespace {

// Atomic, so a read on any thread sees the last value set.
std::atomic<bool> spaceBarHeld{false};

}  // namespace

bool spaceBarDown() { return spaceBarHeld; }

void setSpaceBarDown(bool down) { spaceBarHeld = down; }

ToolBase::ToolBase(const ToolBase& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), osgGA::GUIEventHandler(other, copyOp) {}

bool ToolBase::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) {
  using Event = osgGA::GUIEventAdapter;
  switch (event.getEventType()) {
    case Event::KEYDOWN: return keyDown(event, action);
    case Event::KEYUP: return keyUp(event, action);
    case Event::FRAME: return frame(event, action);
    case Event::RESIZE: return resize(event, action);
    default: break;
  }
  if (spaceBarDown()) return false;
  switch (event.getEventType()) {
    case Event::PUSH: return push(event, action);
    case Event::RELEASE: return release(event, action);
    case Event::DOUBLECLICK: return doubleClick(event, action);
    case Event::DRAG: return drag(event, action);
    case Event::MOVE: return move(event, action);
    case Event::SCROLL: return scroll(event, action);
    default: return false;
  }
}

// A tool that overrides keyDown keeps Space and Delete only by calling this version, as the line
// and measure tools do.
bool ToolBase::keyDown(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&) {
  if (event.getKey() == osgGA::GUIEventAdapter::KEY_Space) {
    reset();
    return true;
  }
  if (event.getKey() == osgGA::GUIEventAdapter::KEY_Delete) {
    getGlobals()->deleteSelection();
    return true;
  }
  return false;
}

bool ToolBase::keyUp(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&) {
  // Any other key release returns false and reaches the camera manipulator.
  return event.getKey() == osgGA::GUIEventAdapter::KEY_Space;
}

bool ToolBase::scroll(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) {
  reset();
  return false;
}
