// The label and line tools.
#include "app/Tools.h"

#include "controller/Camera2d.h"
#include "controller/Globals.h"
#include "core/PromptService.h"
#include "layers/SelectableGeometry.h"
#include "layers/results/LayerLines.h"

#include <osgViewer/View>

#include <limits>

namespace {

using Event = osgGA::GUIEventAdapter;

// Opaque red, the single colour of the first line of each new lines layer and of a line added to a
// layer that has none.
const osg::Vec4ub kNewLineColor(255, 0, 0, 255);

// The label text asked for with Ctrl+click; nothing when cancelled.
std::optional<QString> askLabelText(const QString& title, const QString& preset) {
  // The text field is read back by the name it was added under; a cancelled form gives no text.
  PromptForm form(title, true);
  form.addText(QStringLiteral("Name"), preset);
  if (!promptService().askForm(form)) return std::nullopt;
  return form.getText(QStringLiteral("Name"));
}

// The line and the point within it of a point index counted over all lines
// in order; false past the last point.
bool locateLinePoint(const std::vector<LineArrays>& lines, size_t index, size_t& line, size_t& point) {
  for (line = 0; line < lines.size(); ++line) {
    // A line without a vertex array counts as zero points.
    const size_t count = lines[line].vertices ? lines[line].vertices->size() : 0;
    if (index < count) {
      point = index;
      return true;
    }
    index -= count;
  }
  return false;
}

}  // namespace

// --- ToolLabel --------------------------------------------------------------------------

ToolLabel::ToolLabel(const ToolLabel& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), ToolBase(other, copyOp) {}

bool ToolLabel::push(const Event& event, osgGA::GUIActionAdapter& action) {
  Globals* globals = getGlobals();
  auto* view = dynamic_cast<osgViewer::View*>(&action);
  // Without an overlay camera the click is still consumed, so it never reaches the camera
  // manipulator.
  if (!globals->overlayCamera) return true;
  const osg::Vec2d p = globals->overlayCamera->windowToCamera(event.getX(), event.getY());
  // Only a selectable-geometry layer takes labels; with any other current layer the click is
  // consumed and nothing changes.
  auto layer = std::dynamic_pointer_cast<SelectableGeometry>(globals->getCurrentLayer());
  if (!layer) return true;

  const float pointRadius = globals->getPointRadiusInViewUnits(view);
  const float tolerance = globals->getPickToleranceInViewUnits(view);
  float depth = std::numeric_limits<float>::max();
  size_t vertex = 0;
  const osg::Vec2 point(float(p.x()), float(p.y()));
  // The vertex is looked for first within the drawn point radius, then within the wider pick
  // tolerance; both searches take squared distances.
  if (!layer->findVertexAtScreenPos(point, vertex, pointRadius * pointRadius, depth) &&
      !layer->findVertexAtScreenPos(point, vertex, tolerance * tolerance, depth))
    return true;

  // Example: a layer with 4 labels proposes "5"; the name is computed even when it goes unused.
  const std::string defaultName = std::to_string(layer->getLabels().size() + 1);
  const unsigned modifiers = event.getModKeyMask();
  const int index = int(vertex);
  // The masks are compared for equality, so Shift and Ctrl together, or any other mix, fall
  // through to the plain click.
  if (modifiers == Event::MODKEY_SHIFT) {
    layer->removeLabel(index);
  } else if (modifiers == Event::MODKEY_CTRL) {
    const VertexLabel* existing = layer->findLabel(index);
    // An existing label offers its own text for renaming; otherwise the default number is offered.
    const std::optional<QString> text =
        existing ? askLabelText(QStringLiteral("Rename Label"), QString::fromStdString(existing->text))
                 : askLabelText(QStringLiteral("Add Label"), QString::fromStdString(defaultName));
    // Only a confirmed dialog changes the layer; cancelling leaves any existing label as it was.
    if (text) layer->addLabel(VertexLabel(index, text->toStdString()), true, true);
  } else {
    // A plain click labels the vertex with the default number at once, without a dialog.
    layer->addLabel(VertexLabel(index, defaultName), false, true);
  }
  return true;
}

// --- ToolLines --------------------------------------------------------------------------

ToolLines::ToolLines(const ToolLines& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), ToolBase(other, copyOp) {}

std::shared_ptr<LayerLines> ToolLines::currentLinesLayer() {
  // When the current layer is not a lines layer, a new one is created and returned.
  if (auto layer = std::dynamic_pointer_cast<LayerLines>(getGlobals()->getCurrentLayer())) return layer;
  return newLinesLayer();
}

std::shared_ptr<LayerLines> ToolLines::newLinesLayer() {
  std::shared_ptr<LayerLines> layer = getGlobals()->createLinesLayer(QStringLiteral("Line"));
  std::vector<LineArrays> lines;
  // The new layer starts with one empty line that carries one colour.
  appendLineArrays(lines).colors->push_back(kNewLineColor);
  layer->setLines(lines);
  return layer;
}

bool ToolLines::push(const Event& event, osgGA::GUIActionAdapter& action) {
  // The grab is cleared at each press, so a press that misses every line point leaves no old grab
  // for the release.
  grabbing = false;
  Globals* globals = getGlobals();
  auto* view = dynamic_cast<osgViewer::View*>(&action);
  if (!globals->overlayCamera) return true;
  const osg::Vec2d p = globals->overlayCamera->windowToCamera(event.getX(), event.getY());
  std::shared_ptr<LayerLines> layer = currentLinesLayer();

  float depth = std::numeric_limits<float>::max();
  size_t index = 0;
  // A hit on any existing line point starts a grab: no point is added, and the grabbed point moves
  // only on release.
  if (layer->findLineVertexAtScreenPos(osg::Vec2(float(p.x()), float(p.y())), globals->getWorldToOverlayMatrix(),
                                       index, depth)) {
    grabbing = true;
    grabbedIndex = index;
    return true;
  }

  // The nearest surface within one to nine pick tolerances.
  const osg::Vec2 windowPosition(event.getX(), event.getY());
  osg::Vec3 found;
  bool hit = false;
  // Example: with no surface within one tolerance but one within three, passes f = 1 and 2 miss
  // and f = 3 ends the loop; a miss at f = 9 consumes the click without adding a point.
  for (int f = 1; f <= 9 && !hit; ++f) {
    const float closeness = globals->getPickToleranceInViewUnits(view) * float(f);
    float bestDepth = std::numeric_limits<float>::max();
    hit = globals->findScenePointAtScreenPos(view, windowPosition, found, closeness * closeness, bestDepth);
  }
  if (!hit) return true;

  // The found point moved under the mouse at the depth of the surface found
  // nearby.
  const osg::Matrixd toWindow = globals->getModelViewProjectionMatrix(globals->getSceneNodePath());
  const osg::Vec3d window = osg::Vec3d(found) * toWindow;
  // The surface point's window depth, joined to the mouse's exact x and y, is projected back to
  // the world, so the new point sits under the cursor rather than at the surface point found
  // nearby.
  const osg::Vec3d point = osg::Vec3d(event.getX(), event.getY(), window.z()) * osg::Matrixd::inverse(toWindow);

  std::vector<LineArrays> lines = layer->getLines();
  // A layer with no line first gets one in the new-line colour.
  if (lines.empty()) appendLineArrays(lines).colors->push_back(kNewLineColor);
  // New points always go to the end of the first line.
  lines.front().vertices->push_back(osg::Vec3(point));
  layer->setLines(lines);
  return true;
}

bool ToolLines::release(const Event& event, osgGA::GUIActionAdapter& action) {
  // Without a grab the release is consumed and changes nothing.
  if (!grabbing) return true;
  Globals* globals = getGlobals();
  osg::Vec3 found;
  // If no scene point lies under the mouse, the grabbed point stays where it was and the grab
  // still ends.
  if (globals->findScenePointAtScreenPos(dynamic_cast<osgViewer::View*>(&action),
                                         osg::Vec2(event.getX(), event.getY()), found)) {
    std::shared_ptr<LayerLines> layer = currentLinesLayer();
    std::vector<LineArrays> lines = layer->getLines();
    // The grab counts the points of all lines: the point moved is the one
    // grabbed, in whichever line it lies.
    size_t line = 0, point = 0;
    if (locateLinePoint(lines, grabbedIndex, line, point)) {
      (*lines[line].vertices)[point] = found;
      layer->setLines(lines);
    }
  }
  grabbing = false;
  return true;
}

bool ToolLines::keyDown(const Event& event, osgGA::GUIActionAdapter& action) {
  if (event.getKey() == Event::KEY_BackSpace) {
    std::shared_ptr<LayerLines> layer = currentLinesLayer();
    std::vector<LineArrays> lines = layer->getLines();
    if (!lines.empty() && !lines.front().vertices->empty()) {
      lines.front().vertices->pop_back();
      // Per-vertex colours are trimmed to the remaining points; a single colour is kept as it is.
      if (lines.front().colors->size() > 1) lines.front().colors->resize(lines.front().vertices->size());
      layer->setLines(lines);
    }
  } else if (event.getKey() == 'n') {
    // The returned layer is not kept here; later points go to whatever currentLinesLayer() finds.
    newLinesLayer();
  }
  // Backspace and 'n' also reach the base handler, which returns false for them, so the camera
  // manipulator sees them too.
  return ToolBase::keyDown(event, action);
}
