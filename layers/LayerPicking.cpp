// Screen picking of simple-geometry layers.

#include "layers/LayerModelHost.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/ScreenSearch.h"

#include <osg/Node>

// Copies the node's world matrices, one per parent path up to the scene root, so an instanced node
// is picked in each of its placements; empty without a node, which makes every picker return
// false.
std::vector<osg::Matrixd> LayerSimpleGeometry::getWorldMatrices() const {
  std::vector<osg::Matrixd> matrices;
  if (!node) return matrices;
  for (const osg::Matrixd& m : node->getWorldMatrices()) matrices.push_back(m);
  return matrices;
}

bool LayerSimpleGeometry::findScenePointAtScreenPos(osg::Vec2 point2d, osg::Vec3& outputPoint, float closenessSquared,
                                                    float& depth, bool /*ignoreSelected*/) {
  // Forwards with no skip flags; ignoreSelected is not used here.
  return pickScenePoint(point2d, outputPoint, closenessSquared, depth, nullptr);
}

// A layer with a triangle set is picked by the triangle under the point; otherwise by the vertex
// closest on screen within closenessSquared, skipping vertices flagged in skipFlags when given.
bool LayerSimpleGeometry::pickScenePoint(const osg::Vec2& point2d, osg::Vec3& outputPoint, float closenessSquared,
                                         float& depth, const std::vector<bool>* skipFlags) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return false;
  const osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  // Fetched once for all placements; without a view the host returns identity.
  const osg::Matrixd worldToOverlay = layerModelHost().worldToOverlayMatrix();
  bool found = false;
  for (const osg::Matrixd& world : getWorldMatrices()) {
    // Layer-to-overlay mapping for this placement: the world matrix first, then the host's
    // world-to-overlay matrix.
    const osg::Matrixd M = world * worldToOverlay;
    if (triangles)
      found |= pickTriangleAtScreenPos(point2d, M, *vertices, *triangles, outputPoint, depth);
    else
      found |= findClosestVertexPosition(point2d, M, *vertices, outputPoint, closenessSquared, depth, skipFlags);
  }
  return found;
}

// The same per-placement loop as pickScenePoint, but always over vertices, and it reports the
// vertex index instead of a position.
bool LayerSimpleGeometry::findVertexAtScreenPos(osg::Vec2 point2d, size_t& index, float closenessSquared,
                                                float& depth) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return false;
  const osg::Matrixd worldToOverlay = layerModelHost().worldToOverlayMatrix();
  bool found = false;
  for (const osg::Matrixd& world : getWorldMatrices())
    found |= findClosestVertexOnScreen(point2d, world * worldToOverlay, *vertices, nullptr, index, closenessSquared,
                                       depth, nullptr);
  return found;
}
