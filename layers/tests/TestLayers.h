#pragma once
// Test layers: a geometry layer built with the node a subclass would build,
// and access to the modified flag.

#include "layers/LayerSimpleGeometry.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

class TestGeometryLayer : public LayerSimpleGeometry {
 public:
  struct Options {
    bool dynamic = false;
    bool colors = true;
    bool normals = false;
    GLenum mode = GL_POINTS;
  };

  TestGeometryLayer() : TestGeometryLayer(Options{}) {}
  explicit TestGeometryLayer(const Options& options) : LayerSimpleGeometry(options.dynamic) {
    node = createNode(options.colors, options.normals, options.mode);
  }
  // A point layer holding the vertices (white), flag cleared.
  static std::unique_ptr<TestGeometryLayer> points(std::initializer_list<osg::Vec3> vertices, bool dynamic = false) {
    auto layer = std::make_unique<TestGeometryLayer>(Options{dynamic, true, false, GL_POINTS});
    for (const osg::Vec3& v : vertices) layer->addVertex(v, osg::Vec4ub(255, 255, 255, 255));
    layer->setModified(false);
    return layer;
  }

  void setModified(bool value) { modified = value; }
  void dropNode() { node = nullptr; }
};

// A layer without node, as a subclass constructor leaves it before
// createNode.
class NodelessGeometryLayer : public LayerSimpleGeometry {
 public:
  NodelessGeometryLayer() : LayerSimpleGeometry(false) {}
  void setModified(bool value) { modified = value; }
};

// A geometry layer whose deleteIndices removes vertices as an editable
// selectable layer does: the vertices with their colours, normals, texture
// coordinates and named attributes, the point set renumbered, triangles
// that lose a corner dropped and the others renumbered. Records every list
// it is handed (in the order given).
class EditableTestLayer : public TestGeometryLayer {
 public:
  using TestGeometryLayer::TestGeometryLayer;

  void deleteIndices(std::vector<size_t> indices) override {
    deletions.push_back(indices);
    if (!compacts) {
      LayerSimpleGeometry::deleteIndices(std::move(indices));
      return;
    }
    const size_t count = getVertices()->size();
    constexpr unsigned kRemoved = std::numeric_limits<unsigned>::max();
    std::vector<unsigned> renumbered(count, 0);
    for (size_t i : indices)
      if (i < count) renumbered[i] = kRemoved;
    unsigned next = 0;
    for (unsigned& n : renumbered) n = n == kRemoved ? kRemoved : next++;
    const auto compact = [&](auto* array) {
      if (!array) return;
      size_t write = 0;
      for (size_t i = 0; i < array->size(); ++i)
        if (i >= count || renumbered[i] != kRemoved) (*array)[write++] = (*array)[i];
      array->resize(write);
    };
    compact(getVertices());
    compact(getColorArray());
    compact(getNormals());
    compact(getTexCoords());
    if (osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS)) {
      size_t write = 0;
      for (unsigned i : *points)
        if (i < count && renumbered[i] != kRemoved) (*points)[write++] = renumbered[i];
      points->resize(write);
    }
    if (osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES)) {
      size_t write = 0;
      for (size_t t = 0; t + 2 < triangles->size(); t += 3) {
        const unsigned corners[3] = {(*triangles)[t], (*triangles)[t + 1], (*triangles)[t + 2]};
        if (std::all_of(corners, corners + 3, [&](unsigned c) { return c < count && renumbered[c] != kRemoved; }))
          for (unsigned c : corners) (*triangles)[write++] = renumbered[c];
      }
      triangles->resize(write);
    }
    LayerSimpleGeometry::deleteIndices(std::move(indices));
    dirtyVertices();
  }

  bool compacts = true;  // false: only the named attributes lose entries
  std::vector<std::vector<size_t>> deletions;
};
