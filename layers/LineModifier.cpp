/*
 * Flattens the polylines of `lines` into one vertex array and one colour array, which are drawn
 * through a GL_LINES index list rebuilt on each update. The constructor attaches both arrays to
 * the node's only geometry once. Update then resizes those same arrays in place, so the geometry
 * never needs them set again. setLines replaces the list and calls update, while copyLines and
 * countLineVertices work on any list.
 */
#include "layers/LineModifier.h"

#include "layers/ViewFrameRequest.h"

#include <osg/Geometry>
#include <osg/PrimitiveSet>
#include <osg/StateSet>

LineModifier::LineModifier()
    : geometry(new osg::Geometry), vertices(new osg::Vec3Array), colors(new osg::Vec4ubArray) {
  addDrawable(geometry);
  geometry->setVertexArray(vertices);
  geometry->setColorArray(colors, osg::Array::BIND_PER_VERTEX);
  geometry->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
  geometry->dirtyGLObjects();
}

LineModifier::~LineModifier() = default;

void LineModifier::update() {
  const size_t count = countLineVertices(lines);
  vertices->resize(count);
  colors->resize(count);

  osg::ref_ptr<osg::DrawElementsUInt> segments = new osg::DrawElementsUInt(GL_LINES);
  // A polyline of m vertices yields 2(m - 1) indices, so twice the vertex total is always enough.
  segments->reserve(2 * count);
  GLuint k = 0;
  for (const LineArrays& line : lines) {
    // A null array counts as empty, as in countLineVertices, so k ends at the size the arrays were
    // given.
    const size_t m = line.vertices ? line.vertices->size() : 0;
    const size_t colorCount = line.colors ? line.colors->size() : 0;
    for (size_t l = 0; l < m; ++l, ++k) {
      (*vertices)[k] = (*line.vertices)[l];
      if (colorCount > l) {
        (*colors)[k] = (*line.colors)[l];
      } else if (colorCount == 1) {
        (*colors)[k] = (*line.colors)[0];
      } else {
        (*colors)[k] = defaultColor;
      }
      // A lone vertex gets no index: with one index the next segment would
      // pair with the wrong neighbour and join two polylines.
      if (m < 2) continue;
      segments->push_back(k);
      // For m = 3 at k = 0..2 the indices are 0, 1, 1, 2, giving segments (0, 1) and (1, 2).
      if (l > 0 && l + 1 < m) segments->push_back(k);  // ends one segment, starts the next
    }
  }

  segments->dirty();
  vertices->dirty();
  colors->dirty();
  // Removes every earlier index set, so only the new one is drawn.
  geometry->removePrimitiveSet(0, geometry->getNumPrimitiveSets());
  geometry->addPrimitiveSet(segments);
  geometry->dirtyGLObjects();
  geometry->dirtyBound();
  requestViewFrame();
}

void LineModifier::setLines(const std::vector<LineArrays>& newLines) {
  lines = newLines;
  update();
}

LineArrays* LineModifier::copyLines(std::vector<LineArrays>& list, const LineArrays& source) {
  list.emplace_back();
  LineArrays& copy = list.back();
  // The copy's arrays are its own, newly allocated, and a null source array leaves the copy's
  // array empty.
  if (source.vertices) copy.vertices->assign(source.vertices->begin(), source.vertices->end());
  if (source.colors) copy.colors->assign(source.colors->begin(), source.colors->end());
  return &copy;
}

size_t LineModifier::countLineVertices(const std::vector<LineArrays>& list) {
  size_t count = 0;
  for (const LineArrays& line : list)
    if (line.vertices) count += line.vertices->size();
  return count;
}
