#pragma once
// One coloured polyline: a vertex array and a colour array, shared by
// reference (copying the record shares the arrays; LineModifier::copyLines
// copies them deeply).

#include <osg/Array>
#include <osg/ref_ptr>

#include <vector>

struct LineArrays {
  // Both arrays allocated and empty.
  LineArrays() : vertices(new osg::Vec3Array), colors(new osg::Vec4ubArray) {}

  // The colour array becomes exactly `color`, so the whole polyline is drawn
  // in it (an empty array grows to one, a longer one shrinks to one).
  void setSingleColor(const osg::Vec4ub& color) {
    colors->resize(1);
    (*colors)[0] = color;
  }

  osg::ref_ptr<osg::Vec3Array> vertices;  // the points, in drawing order
  osg::ref_ptr<osg::Vec4ubArray> colors;  // per vertex, one for all, or none
};

// Appends an empty polyline (both arrays allocated) to `lines` and returns
// it, to be filled in place.
inline LineArrays& appendLineArrays(std::vector<LineArrays>& lines) {
  lines.emplace_back();
  return lines.back();
}
