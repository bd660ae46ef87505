#pragma once
// The editing tools of the 3D view (see ToolBase.h for how a tool receives
// events): polygon selection and cutting, vertex labels, digitised lines,
// distance measuring and dragging a layer. Each runs inside the viewer's
// frame on the GUI thread and calls the controller's commands there.
//
// Mouse positions become overlay coordinates through the overlay camera
// (Camera2d::windowToCamera); points found in the scene are in layer
// coordinates (world minus the world offset).

#include "app/ToolBase.h"
#include "core/SignaledValues.h"
#include "layers/LineModifier.h"

#include <QPointer>

#include <osg/Vec2d>
#include <osg/Vec3d>
#include <osg/Vec4ub>
#include <osg/ref_ptr>

#include <cstddef>
#include <memory>
#include <vector>

class LayerLines;
class QAction;
class QDockWidget;
class QLabel;
class QToolBar;
class SelectableGeometry;
class TextLabel;

// --- Rubber band ------------------------------------------------------------------------
// One polyline in the overlay camera, drawn with the scene's line width:
// the polygon of the selection and cut tools and the measure tool's band.
// Vertices are overlay coordinates with z = 0; consecutive ones are joined,
// the chain is not closed.

// A new band (replacing any in `band`) with one empty polyline, under the
// overlay camera.
void createOverlayLineModifier(osg::ref_ptr<LineModifier>& band);
// Takes the band out of the overlay camera and releases it.
void removeOverlayNode(osg::ref_ptr<LineModifier>& band);
void addLineModifierPoint(osg::ref_ptr<LineModifier>& band, const osg::Vec2d& point);
// Overwrites the last vertex (appends when there is none).
void setLastLineModifierPoint(osg::ref_ptr<LineModifier>& band, const osg::Vec2d& point);
// Empties the polyline's vertices and colours.
void clearLineModifier(osg::ref_ptr<LineModifier>& band);
size_t getLineModifierPointCount(const osg::ref_ptr<LineModifier>& band);
// The polyline is drawn in `color`.
void setLineModifierColor(osg::ref_ptr<LineModifier>& band, const osg::Vec4ub& color);
// Globals::selectRegion with the polygon and the current world-to-overlay
// matrix.
void selectRegionWithCurrentView(const osg::Vec3Array& polygon, int mode);
// The band's polygon handed over as drawn, then emptied.
void finishRegionSelection(osg::ref_ptr<LineModifier>& band, int mode);

// --- Selection and cut -------------------------------------------------------------------
// The polygon of both tools: each push adds a vertex, moves and drags move
// the last one, releases are used up. Escape drops the polygon, "n", "f"
// and "g" move, flatten and grow the selection; none of these keys is
// consumed. The band lives as long as the tool.
class PolygonTool : public ToolBase {
 public:
  bool move(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool release(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool keyDown(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  void reset() override;

  osg::ref_ptr<LineModifier> rubberBand;

 protected:
  PolygonTool();
  PolygonTool(const PolygonTool& other, const osg::CopyOp& copyOp);
  ~PolygonTool() override;
  // Adds the event's position as a vertex.
  void addPoint(const osgGA::GUIEventAdapter& event);
};

// A double click hands the polygon to the current layer's selection (Shift
// alone subtracts, Ctrl alone intersects, otherwise adds).
class ToolSelect : public PolygonTool {
 public:
  ToolSelect() = default;
  META_Object(osgGA, ToolSelect);
  ToolSelect(const ToolSelect& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

  bool push(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool drag(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool doubleClick(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;

 protected:
  ~ToolSelect() override = default;
};

// The left button draws and (double click) cuts along the polygon; the
// right button alone re-centres the orbit camera on the scene point under
// the mouse.
class ToolCut : public PolygonTool {
 public:
  ToolCut() = default;
  META_Object(osgGA, ToolCut);
  ToolCut(const ToolCut& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

  bool push(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool drag(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool doubleClick(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;

 protected:
  ~ToolCut() override = default;
};

// --- Labels and lines -------------------------------------------------------------------
// A click on a vertex of the current selectable layer labels it with the
// next number (an existing label stays); Ctrl asks for the text ("Add
// Label" / "Rename Label"); Shift removes the vertex's label. Every mouse
// event is consumed.
class ToolLabel : public ToolBase {
 public:
  ToolLabel() = default;
  META_Object(osgGA, ToolLabel);
  ToolLabel(const ToolLabel& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

  bool push(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool move(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool drag(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool release(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool doubleClick(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }

 protected:
  ~ToolLabel() override = default;
};

// Each click adds the surface point under the mouse (within nine pick
// tolerances) to the line of the current line layer ("Line", made and made
// current when the current layer is of another kind; a line layer without
// any line gets one); a press on a point of the lines grabs it and the
// release drops it on the surface under the mouse. Backspace removes the
// last point, "n" starts a new "Line" layer (neither key is consumed).
class ToolLines : public ToolBase {
 public:
  ToolLines() = default;
  META_Object(osgGA, ToolLines);
  ToolLines(const ToolLines& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

  bool push(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool release(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool move(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool drag(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool doubleClick(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool keyDown(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;

  // The current layer when it is a line layer, else a new one.
  std::shared_ptr<LayerLines> currentLinesLayer();
  // A new current layer "Line" with one empty red line.
  std::shared_ptr<LayerLines> newLinesLayer();

  bool grabbing = false;
  size_t grabbedIndex = 0;  // counted over all lines of the layer, in order

 protected:
  ~ToolLines() override = default;
};

// --- Measuring --------------------------------------------------------------------------
// Press on a scene point, drag, release on another: the segment in the
// ruler colour, its length as a text at its middle, and the 3D distance,
// horizontal distance and coordinate differences in the "Measurements"
// dock, which lives until the tool is switched away.
class ToolMeasure : public ToolBase {
 public:
  ToolMeasure();
  META_Object(osgGA, ToolMeasure);
  ToolMeasure(const ToolMeasure& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

  bool push(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool drag(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool release(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool move(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool doubleClick(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool keyDown(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  void reset() override;
  void deactivate() override;

  osg::ref_ptr<LineModifier> rubberBand;
  osg::ref_ptr<LineModifier> measureLine;
  std::unique_ptr<TextLabel> distanceLabel;
  QPointer<QDockWidget> measurementsDock;
  QPointer<QLabel> measurementsLabel;

 protected:
  ~ToolMeasure() override;
};

// --- Moving a layer ---------------------------------------------------------------------
// Press on a point of the current selectable layer and drag: the layer (or
// its selected vertices, "Selection Only") follows the grabbed point at the
// distance at which it was grabbed, during the drag ("Continuous") or once
// at the release. The "Transform" tool bar lives as long as the tool.
class ToolTransform : public ToolBase {
 public:
  ToolTransform();
  META_Object(osgGA, ToolTransform);
  ToolTransform(const ToolTransform& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

  bool push(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool drag(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool release(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;
  bool move(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }
  bool doubleClick(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) override { return true; }

  std::shared_ptr<SelectableGeometry> layer;
  double grabDistance = 0;
  bool moving = false;
  osg::Vec3d grabVector;
  QPointer<QToolBar> toolBar;
  std::unique_ptr<SignaledBool> continuous;
  QPointer<QAction> continuousAction;
  std::unique_ptr<SignaledBool> selectionOnly;
  QPointer<QAction> selectionOnlyAction;

 protected:
  ~ToolTransform() override;

 private:
  // The move since the last applied position of the grabbed point for the
  // mouse ray at the event's position; false when there is no ray.
  bool moveTo(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action, osg::Vec3d& grabbed);
};
