// Peeling long, thin triangles off the outline of a triangulated layer.

#include "core/Log.h"
#include "layers/LayerSimpleGeometry.h"

#include <algorithm>
#include <deque>

namespace {

// An edge to test, in the order it was found, and the triangle across it.
struct Candidate {
  // The edge as it was found, not normalized; lookups in the map go through makeEdge.
  Edge edge;
  // A triangle number: its corners sit at positions 3 * triangle to 3 * triangle + 2.
  uint32_t triangle;
};

}  // namespace

void LayerSimpleGeometry::cleanBoundaryTriangles(double radius) {
  osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!triangles) {
    LOG_WARN("No trianges in layer");
    return;
  }
  LOG_INFO("Cleaning boundry triangles: Radius = " << radius);
  EdgeTriangleMap map;
  buildEdgeTriangleMap(*triangles, map);

  std::deque<Candidate> queue;
  for (const auto& [edge, users] : map)
    if (users.size() == 1) queue.push_back({edge, users.front()});
  LOG_INFO("finding tris");

  const osg::Vec3Array* vertices = getVertices();
  std::vector<bool> removed(triangles->size() / 3, false);
  std::vector<size_t> removals;
  for (; !queue.empty(); queue.pop_front()) {
    const Candidate candidate = queue.front();
    // A triangle can be queued once per side, so entries after its removal are skipped.
    if (removed[candidate.triangle]) continue;
    const std::array<unsigned, 3> t = getTriangleIndices(*triangles, candidate.triangle);
    const int corners[3] = {int(t[0]), int(t[1]), int(t[2])};
    // A failed test does not mark the triangle: it may still be tested again across another side.
    if (!vertices || !testEdgeTriangle(*vertices, candidate.edge, corners, radius)) continue;
    removals.push_back(candidate.triangle);
    removed[candidate.triangle] = true;
    // Removing a triangle exposes its sides, so each neighbour across them becomes a candidate
    // with the shared side as its edge.
    for (const Edge& side : {Edge(t[0], t[1]), Edge(t[0], t[2]), Edge(t[1], t[2])}) {
      const auto found = map.find(makeEdge(side.first, side.second));
      if (found == map.end()) continue;
      for (uint32_t neighbour : found->second)
        if (neighbour != candidate.triangle) queue.push_back({side, neighbour});
    }
  }

  std::sort(removals.begin(), removals.end());
  LOG_INFO("Removing " << removals.size() << " triangles");
  std::vector<size_t> positions;
  positions.reserve(3 * removals.size());
  for (size_t t : removals)
    for (size_t k = 0; k < 3; ++k) positions.push_back(3 * t + k);
  LOG_INFO("Triangle indices to remove: " << positions.size());
  LOG_INFO("Triangle indices before: " << triangles->size());
  removeSortedIndices(triangles, positions);
  dirtyPrimitives(GL_TRIANGLES);
  LOG_INFO("Triangle indices after: " << triangles->size());
}
