#pragma once
// The program's orbit camera: the library's orbit manipulator, plus
//   - a double-click centres the orbit on the scene point under the mouse,
//   - Ctrl+wheel goes to the controller (point size, or the current layer's
//     own use of the wheel) instead of zooming; the wheel with any other
//     modifier does nothing,
//   - a left drag with Ctrl held pans (as a middle drag),
//   - events that a tool consumed are left alone,
//   - the camera stops when the button is released (no throwing).
//
// GUI thread only (inside a viewer frame).

#include <osgGA/OrbitManipulator>

class MivuOrbitManipulator : public osgGA::OrbitManipulator {
 public:
  // The program builds every manipulator with flags 5: update the model
  // size when the node changes, process the mouse wheel.
  static constexpr int kProgramFlags = UPDATE_MODEL_SIZE | PROCESS_MOUSE_WHEEL;

  explicit MivuOrbitManipulator(int flags = DEFAULT_SETTINGS);
  MivuOrbitManipulator(const MivuOrbitManipulator& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);
  META_Object(osgGA, MivuOrbitManipulator);

  using osgGA::OrbitManipulator::handle;
  // A handled event: true and nothing else. A double-click:
  // centerOnDoubleClick. Everything else: the orbit manipulator.
  bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;

  // Moves the centre to the scene point under the event's position when
  // there is one (distance and rotation kept); always true.
  virtual bool centerOnDoubleClick(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action);

 protected:
  bool handleMouseWheel(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  // Middle, or left and right together: pan; left alone: pan with exactly
  // Ctrl, else rotate; right alone: zoom.
  bool performMovement() override;
};
