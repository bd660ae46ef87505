#pragma once
// A scene node that draws a list of coloured polylines as line segments:
// the camera layer's position and connectivity lines, the lines from tie
// points to their cameras, the viewer tools' lines. The owner edits `lines`
// (or replaces it with setLines) and calls update, which rebuilds the one
// geometry; edits without update are not shown. Lighting is off.
//
// Colours: vertex l of a polyline takes its colour l when the polyline has
// one; else its only colour when it has exactly one; else `defaultColor`
// (opaque black). No segment joins two polylines, and a polyline of fewer
// than two vertices draws no segment. GUI thread only.

#include "layers/LineArrays.h"

#include <osg/Geode>
#include <osg/Vec4ub>

#include <cstddef>
#include <vector>

namespace osg {
class Geometry;
}

class LineModifier : public osg::Geode {
 public:
  LineModifier();

  // Rebuilds the geometry from `lines`: the vertex and colour arrays are
  // resized in place and a new GL_LINES index set replaces the old one.
  void update();
  // Copies the list (the records, which share their arrays with the
  // caller's), then update.
  void setLines(const std::vector<LineArrays>& newLines);

  osg::Geometry* getGeometry() { return geometry.get(); }

  // Appends to `list` a polyline with new arrays holding copies of source's
  // vertices and colours; returns the new element (valid until `list`
  // grows).
  static LineArrays* copyLines(std::vector<LineArrays>& list, const LineArrays& source);
  // The sum of the vertex counts of all polylines.
  static size_t countLineVertices(const std::vector<LineArrays>& list);

  // The polylines, in drawing order; edited directly by the owner.
  std::vector<LineArrays> lines;

 protected:
  ~LineModifier() override;

 private:
  osg::ref_ptr<osg::Geometry> geometry;
  osg::ref_ptr<osg::Vec3Array> vertices;
  osg::ref_ptr<osg::Vec4ubArray> colors;
  osg::Vec4ub defaultColor{0, 0, 0, 255};
};
