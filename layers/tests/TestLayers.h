#pragma once
// Test layers: a geometry layer built with the node a subclass would build,
// and access to the modified flag.

#include "layers/LayerSimpleGeometry.h"

#include <initializer_list>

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
