// The rubber band and the selection and cut tools.
#include "app/MainWindow.h"
#include "app/Tools.h"

#include "controller/Camera2d.h"
#include "controller/Globals.h"

#include <osg/StateSet>
#include <osgViewer/View>

namespace {

using Event = osgGA::GUIEventAdapter;

// The event's position in overlay coordinates; false without an overlay.
bool overlayPosition(const Event& event, osg::Vec2d& point) {
  // With no overlay camera the point is left untouched and the caller skips it.
  Camera2d* overlay = getGlobals()->overlayCamera;
  if (!overlay) return false;
  point = overlay->windowToCamera(event.getX(), event.getY());
  return true;
}

LineArrays* bandLine(osg::ref_ptr<LineModifier>& band) {
  if (!band) return nullptr;
  // A band with no line gets an empty one, so the helpers below can always work on lines.front().
  if (band->lines.empty()) band->lines.emplace_back();
  return &band->lines.front();
}

}  // namespace

// --- Rubber band ------------------------------------------------------------------------

void createOverlayLineModifier(osg::ref_ptr<LineModifier>& band) {
  Globals* globals = getGlobals();
  band = new LineModifier;
  band->lines.emplace_back();
  band->update();
  // Without an overlay camera the band is attached to nothing and never drawn, though the helpers
  // still accept it.
  if (globals->overlayCamera) globals->overlayCamera->addChild(band.get());
  band->getOrCreateStateSet()->setAttribute(globals->lineWidthAttribute.get());
}

void removeOverlayNode(osg::ref_ptr<LineModifier>& band) {
  // The band pointer is cleared even when there is no overlay to detach it from.
  if (band && getGlobals()->overlayCamera) getGlobals()->overlayCamera->removeChild(band.get());
  band = nullptr;
}

void addLineModifierPoint(osg::ref_ptr<LineModifier>& band, const osg::Vec2d& point) {
  LineArrays* line = bandLine(band);
  if (!line) return;
  // Overlay points lie in the z = 0 plane; the double coordinates are narrowed to float.
  line->vertices->push_back(osg::Vec3(float(point.x()), float(point.y()), 0));
  band->update();
}

void setLastLineModifierPoint(osg::ref_ptr<LineModifier>& band, const osg::Vec2d& point) {
  LineArrays* line = bandLine(band);
  if (!line) return;
  const osg::Vec3 vertex(float(point.x()), float(point.y()), 0);
  // With no point yet, the position becomes the first point; otherwise it replaces the last one,
  // the point that follows the mouse.
  if (line->vertices->empty())
    line->vertices->push_back(vertex);
  else
    line->vertices->back() = vertex;
  band->update();
}

void clearLineModifier(osg::ref_ptr<LineModifier>& band) {
  LineArrays* line = bandLine(band);
  if (!line) return;
  line->vertices->clear();
  // Colours are cleared with the points; the measure tool sets its colour again at each press.
  line->colors->clear();
  band->update();
}

size_t getLineModifierPointCount(const osg::ref_ptr<LineModifier>& band) {
  // A null band or a band with no line counts as zero points, and no line is created for it.
  if (!band || band->lines.empty()) return 0;
  return band->lines.front().vertices->size();
}

void setLineModifierColor(osg::ref_ptr<LineModifier>& band, const osg::Vec4ub& color) {
  LineArrays* line = bandLine(band);
  if (!line) return;
  // One colour for the whole polyline draws it in that colour.
  line->setSingleColor(color);
  band->update();
}

void selectRegionWithCurrentView(const osg::Vec3Array& polygon, int mode) {
  Globals* globals = getGlobals();
  // The polygon is copied into a reference-counted array, which selectRegion takes with the
  // current world-to-overlay matrix.
  osg::ref_ptr<osg::Vec3Array> region = new osg::Vec3Array(polygon.begin(), polygon.end());
  // mode is one of the Selection values passed as an int and is cast back without a check.
  globals->selectRegion(region, globals->getWorldToOverlayMatrix(), static_cast<Selection::SelectionMode>(mode));
}

void finishRegionSelection(osg::ref_ptr<LineModifier>& band, int mode) {
  LineArrays* line = bandLine(band);
  if (!line) return;
  // All the band's overlay points, including the one that follows the mouse, form the selection
  // polygon; the band is then emptied for the next shape.
  selectRegionWithCurrentView(*line->vertices, mode);
  clearLineModifier(band);
}

// --- PolygonTool ------------------------------------------------------------------------

PolygonTool::PolygonTool() { createOverlayLineModifier(rubberBand); }

PolygonTool::PolygonTool(const PolygonTool& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), ToolBase(other, copyOp) {
  // A copy makes a band of its own instead of sharing the original's overlay node.
  createOverlayLineModifier(rubberBand);
}

// The band leaves the overlay together with the tool.
PolygonTool::~PolygonTool() { removeOverlayNode(rubberBand); }

void PolygonTool::addPoint(const Event& event) {
  osg::Vec2d point;
  if (overlayPosition(event, point)) addLineModifierPoint(rubberBand, point);
}

bool PolygonTool::move(const Event& event, osgGA::GUIActionAdapter&) {
  osg::Vec2d point;
  if (overlayPosition(event, point)) setLastLineModifierPoint(rubberBand, point);
  // Mouse moves are consumed, so the camera manipulator does not see them while a polygon tool is
  // active.
  return true;
}

bool PolygonTool::keyDown(const Event& event, osgGA::GUIActionAdapter& action) {
  Globals* globals = getGlobals();
  const int key = event.getKey();
  // Escape drops the polygon drawn so far; 'n', 'f' and 'g' act on the globals' selection; every
  // key still goes on to the base handler for Space and Delete.
  if (key == Event::KEY_Escape)
    clearLineModifier(rubberBand);
  else if (key == 'n')
    globals->moveSelectionToNextLayer();
  else if (key == 'f')
    globals->flattenSelection();
  else if (key == 'g')
    globals->growSelection();
  return ToolBase::keyDown(event, action);
}

void PolygonTool::reset() { clearLineModifier(rubberBand); }

// --- ToolSelect -------------------------------------------------------------------------

ToolSelect::ToolSelect(const ToolSelect& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), PolygonTool(other, copyOp) {}

bool ToolSelect::push(const Event& event, osgGA::GUIActionAdapter&) {
  // Each press appends a point at the mouse, and later moves carry only that newest point, so the
  // one before it stays where the mouse was at the press.
  addPoint(event);
  return true;
}

// Dragging extends the band as a move does, so press-and-drag draws the same shape as
// click-and-move.
bool ToolSelect::drag(const Event& event, osgGA::GUIActionAdapter& action) { return move(event, action); }

bool ToolSelect::doubleClick(const Event& event, osgGA::GUIActionAdapter&) {
  const unsigned modifiers = event.getModKeyMask();
  // The mask is compared exactly: Shift alone subtracts, Ctrl alone intersects, and no modifier or
  // any mix of modifiers adds.
  int mode = Selection::Add;
  if (modifiers == Event::MODKEY_SHIFT)
    mode = Selection::Subtract;
  else if (modifiers == Event::MODKEY_CTRL)
    mode = Selection::Intersect;
  finishRegionSelection(rubberBand, mode);
  return true;
}

// --- ToolCut ----------------------------------------------------------------------------

ToolCut::ToolCut(const ToolCut& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), PolygonTool(other, copyOp) {}

bool ToolCut::push(const Event& event, osgGA::GUIActionAdapter& action) {
  const unsigned buttons = event.getButtonMask();
  // The mask must be exactly the left or the right button; a press with both, or with the middle
  // button, is consumed and does nothing.
  if (buttons == Event::LEFT_MOUSE_BUTTON) {
    addPoint(event);
  } else if (buttons == Event::RIGHT_MOUSE_BUTTON) {
    Globals* globals = getGlobals();
    osg::Vec3 point;
    if (globals->findScenePointAtScreenPos(dynamic_cast<osgViewer::View*>(&action),
                                           osg::Vec2(event.getX(), event.getY()), point)) {
      MainWindowHost* host = globals->attachedMainWindow();
      // Centring happens only when the host is a MainWindow; any other host leaves the view as it
      // is.
      if (auto* window = host ? dynamic_cast<MainWindow*>(host) : nullptr) window->centerOnPoint(osg::Vec3d(point));
    }
  }
  return true;
}

bool ToolCut::drag(const Event& event, osgGA::GUIActionAdapter& action) {
  // Only a left drag moves the band's end; other drags are still consumed.
  if (event.getButtonMask() == Event::LEFT_MOUSE_BUTTON) move(event, action);
  return true;
}

bool ToolCut::doubleClick(const Event& event, osgGA::GUIActionAdapter&) {
  // A left double-click closes the cut polygon in Selection::Cut mode; with any other button the
  // event is only consumed.
  if (event.getButtonMask() == Event::LEFT_MOUSE_BUTTON) finishRegionSelection(rubberBand, Selection::Cut);
  return true;
}
