// The transform tool.
#include "app/Tools.h"

#include "controller/Camera2d.h"
#include "controller/Globals.h"
#include "controller/MainWindowHost.h"
#include "core/Log.h"
#include "core/widgets/SignaledBindings.h"
#include "layers/SelectableGeometry.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <osgViewer/View>

#include <limits>

namespace {

using Event = osgGA::GUIEventAdapter;

// The mouse ray at the event's position scaled to `length`.
bool rayAtLength(const Event& event, osgGA::GUIActionAdapter& action, double length, osg::Vec3d& v) {
  // Only the direction of the click ray is kept, so `v` is an offset from the ray's start. For
  // example, a ray from (0,0,0) to (0,0,2) with length 5 gives (0,0,5). A false return leaves `v`
  // untouched.
  Globals* globals = getGlobals();
  osg::Vec3d start, end;
  if (!globals->getClickRay(globals->getSceneNodePath(), dynamic_cast<osgViewer::View*>(&action),
                            osg::Vec2(event.getX(), event.getY()), start, end))
    return false;
  v = end - start;
  v.normalize();
  v *= length;
  return true;
}

}  // namespace

// The options start with Continuous on and Selection Only off. Without an attached main window,
// the tool keeps these defaults and has no tool bar, and the destructor tells these cases apart
// through `toolBar`.
ToolTransform::ToolTransform()
    : continuous(std::make_unique<SignaledBool>(true)), selectionOnly(std::make_unique<SignaledBool>(false)) {
  MainWindowHost* host = getGlobals()->attachedMainWindow();
  QMainWindow* window = host ? host->mainWindowWidget() : nullptr;
  if (!window) return;
  toolBar = window->addToolBar(QStringLiteral("Transform"));
  continuousAction = new QAction(QStringLiteral("Continuous"), window);
  continuousAction->setCheckable(true);
  continuousAction->setToolTip(QStringLiteral("Transform the points continuously as the mouse is dragged"));
  syncAction(*continuous, continuousAction);
  toolBar->addAction(continuousAction);
  selectionOnlyAction = new QAction(QStringLiteral("Selection Only"), window);
  selectionOnlyAction->setCheckable(true);
  selectionOnlyAction->setToolTip(QStringLiteral("Transform only the selected points"));
  syncAction(*selectionOnly, selectionOnlyAction);
  toolBar->addAction(selectionOnlyAction);
}

// A copy shares no widgets with `other`. It builds a fresh tool with its own tool bar and default
// option values, and takes them by swapping. The fresh tool gets this object's null members in
// return, so its destructor deletes nothing. Grab state and option values are not taken from
// `other`.
ToolTransform::ToolTransform(const ToolTransform& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), ToolBase(other, copyOp) {
  osg::ref_ptr<ToolTransform> fresh = new ToolTransform;
  std::swap(toolBar, fresh->toolBar);
  std::swap(continuous, fresh->continuous);
  std::swap(continuousAction, fresh->continuousAction);
  std::swap(selectionOnly, fresh->selectionOnly);
  std::swap(selectionOnlyAction, fresh->selectionOnlyAction);
}

// Actions go before their tool bar. A QPointer reads null once the window has destroyed its
// object, and deleting null does nothing.
ToolTransform::~ToolTransform() {
  if (toolBar) {
    delete selectionOnlyAction.data();
    delete continuousAction.data();
    delete toolBar.data();
  }
}

// A press starts a move only when it lands within the point radius of a point of the current
// selectable layer and the main camera still exists. Every press is consumed, and every other
// outcome leaves `moving` false.
bool ToolTransform::push(const Event& event, osgGA::GUIActionAdapter& action) {
  Globals* globals = getGlobals();
  moving = false;
  layer = std::dynamic_pointer_cast<SelectableGeometry>(globals->getCurrentLayer());
  if (!layer || !globals->overlayCamera) return true;
  const osg::Vec2d p = globals->overlayCamera->windowToCamera(event.getX(), event.getY());
  LOG_INFO("ea: " << event.getX() << ", " << event.getY());
  LOG_INFO("normalisedPos: " << p.x() << ", " << p.y());

  auto* view = dynamic_cast<osgViewer::View*>(&action);
  const float radius = globals->getPointRadiusInViewUnits(view);
  float depth = std::numeric_limits<float>::max();
  osg::Vec3 grabbed;
  osg::ref_ptr<osg::Camera> mainCamera;
  if (!layer->findScenePointAtScreenPos(osg::Vec2(float(p.x()), float(p.y())), grabbed, radius * radius, depth,
                                        false) ||
      !globals->mainCamera.lock(mainCamera))
    return true;

  osg::Vec3d eye, centre, up;
  mainCamera->getViewMatrixAsLookAt(eye, centre, up, 1);
  // Later rays are scaled to this eye distance, so the grabbed point keeps its distance as it
  // follows the mouse.
  grabDistance = (eye - osg::Vec3d(grabbed)).length();
  // `grabVector` is the press's ray offset. For example, a point grabbed 10 units away along
  // (0,0,-1) gives (0,0,-10).
  if (rayAtLength(event, action, grabDistance, grabVector)) moving = true;
  return true;
}

bool ToolTransform::moveTo(const Event& event, osgGA::GUIActionAdapter& action, osg::Vec3d& grabbed) {
  if (!rayAtLength(event, action, grabDistance, grabbed)) return false;
  // This is the difference of two offsets of equal length. For example, a press offset of
  // (0,0,-10) and a ray now along (0.6,0,-0.8) give (6,0,-8) minus (0,0,-10), which is a delta of
  // (6,0,2).
  const osg::Vec3 delta(grabbed - grabVector);
  if (selectionOnly->value())
    layer->translateSelection(delta);
  else
    layer->translate(Eigen::Vector3d(delta.x(), delta.y(), delta.z()));
  return true;
}

bool ToolTransform::drag(const Event& event, osgGA::GUIActionAdapter& action) {
  // Without Continuous, drags change nothing and `grabVector` stays at the press, so the release
  // applies the whole move.
  if (!continuous->value() || !moving || !layer || !getGlobals()->mainCamera.valid()) return true;
  osg::Vec3d grabbed;
  // Advancing `grabVector` makes the next drag apply only the step since this one.
  if (moveTo(event, action, grabbed)) grabVector = grabbed;
  return true;
}

bool ToolTransform::release(const Event& event, osgGA::GUIActionAdapter& action) {
  if (moving && layer && getGlobals()->mainCamera.valid()) {
    osg::Vec3d grabbed;
    // The rest of the move is applied whatever Continuous is set to; after continuous drags this
    // is only the last step.
    moveTo(event, action, grabbed);
  }
  // This is cleared even when the press started no move.
  moving = false;
  return true;
}
