#pragma once
// One coloured polyline: a vertex array and a colour array, shared by
// reference (copying the record shares the arrays; LineModifier::copyLines
// copies them deeply).

#include <osg/Array>
#include <osg/ref_ptr>

struct LineArrays {
  // Both arrays allocated and empty.
  LineArrays() : vertices(new osg::Vec3Array), colors(new osg::Vec4ubArray) {}

  osg::ref_ptr<osg::Vec3Array> vertices;  // the points, in drawing order
  osg::ref_ptr<osg::Vec4ubArray> colors;  // per vertex, one for all, or none
};
