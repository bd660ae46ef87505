#pragma once
// The viewer tools: what mouse gestures and keys in the 3D view do. Every
// tool is an event handler derived from ToolBase; the active one is the
// view's first event handler, so it sees each event before the camera
// manipulator, which ignores events that a tool consumed (returned true
// for). ToolBase itself is the "Movement" tool: it leaves the mouse to the
// camera. While the space bar is held, every tool passes mouse events on,
// so the camera moves whatever the tool.
//
// GUI thread only (inside a viewer frame).

#include <osgGA/GUIEventHandler>

class ToolBase : public osgGA::GUIEventHandler {
 public:
  ToolBase() = default;
  ToolBase(const ToolBase& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);
  META_Object(osgGA, ToolBase);

  using osgGA::GUIEventHandler::handle;

  // Key down, key up, frame and resize go to their handlers whatever is
  // held; other events, while the space bar is held, are passed on (false);
  // otherwise push, release, double-click, drag, move and scroll go to their
  // handlers, anything else is passed on.
  bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;

  // Runs once, just before the tool is removed from the view.
  virtual void deactivate() {}
  virtual bool frame(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) { return false; }
  virtual bool resize(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) { return false; }
  virtual bool move(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) { return false; }
  virtual bool drag(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) { return false; }
  virtual bool push(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) { return false; }
  virtual bool release(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) { return false; }
  virtual bool doubleClick(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) { return false; }
  // Space: the tool drops its unfinished gesture (reset) and the key is
  // consumed. Delete deletes the current layer's selection (consumed).
  // Other keys are passed on.
  virtual bool keyDown(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action);
  // Consumes the release of the space bar only.
  virtual bool keyUp(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action);
  // The wheel drops the unfinished gesture and still reaches the camera.
  virtual bool scroll(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action);
  virtual void reset() {}

 protected:
  ~ToolBase() override = default;
};

// Whether the space bar is held at this moment, as the viewer widget saw it:
// set by a Space press that is not an auto-repeat, cleared by its release and
// when the viewer loses the keyboard focus.
bool spaceBarDown();
void setSpaceBarDown(bool down);
