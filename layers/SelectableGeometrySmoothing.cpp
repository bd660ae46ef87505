// Height smoothing of the selection (median and Gaussian over the selected
// vertices nearby, mean over the mesh neighbourhood), and flattening and
// growing a selected patch of a mesh from the ring of vertices around it.
#include "layers/SelectableGeometry.h"

#include "core/Log.h"
#include "core/Median.h"
#include "layers/FixedRadiusSearch2d.h"

#include <cmath>
#include <deque>

namespace {

// The positions of the listed vertices, in list order.
osg::ref_ptr<osg::Vec3Array> copyOfVertices(const osg::Vec3Array& vertices, const std::vector<size_t>& indices) {
  // Element i of the copy is the vertex selected[i]; neighbour indices from a grid built on it
  // refer to positions in this list.
  osg::ref_ptr<osg::Vec3Array> copy = new osg::Vec3Array;
  copy->reserve(indices.size());
  for (size_t index : indices) copy->push_back(vertices[index]);
  return copy;
}

// Same test as for the noise filters: the radius must be above zero and finite, or a warning is
// logged.
bool isPositiveRadius(float radius, const char* operation) {
  if (radius > 0 && std::isfinite(radius)) return true;
  LOG_WARN(operation << ": the radius must be greater than 0, not " << radius << "; nothing changed");
  return false;
}

}  // namespace

// Each selected vertex's height becomes the weighted mean of the selected heights within the
// horizontal radius, with weight exp(−d²/(0.6·radius)). For example, with radius 1 a neighbour at
// d² 0.3 weighs exp(−0.5), about 0.61. Heights are read from the copy, so new values never feed
// each other.
void SelectableGeometry::gaussianSmoothSelection(float radius) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices || !isPositiveRadius(radius, "Gaussian smoothing")) return;
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  const osg::ref_ptr<osg::Vec3Array> copy = copyOfVertices(*vertices, selected);
  FixedRadiusSearch2d grid;
  if (!selected.empty()) grid.build(copy.get(), radius);
  // The divisor is 0.6 times the radius, not a squared length: the weights
  // of this filter have always been these.
  const double divisor = double(radius) * 2.0 * 0.3;
  std::vector<int> neighbours;
  std::vector<float> squaredDistances;
  for (size_t i = 0; i < selected.size(); ++i) {
    // A vertex with no neighbour found keeps its height.
    if (grid.findNeighbours((*copy)[i], radius, neighbours, squaredDistances) == 0) continue;
    double weightedSum = 0, weightSum = 0;
    for (size_t n = 0; n < neighbours.size(); ++n) {
      const double weight = std::exp(-double(squaredDistances[n]) / divisor);
      weightedSum += weight * (*copy)[size_t(neighbours[n])].z();
      weightSum += weight;
    }
    (*vertices)[selected[i]].z() = float(weightedSum / weightSum);
  }
  dirtyVertices();
  updateDisplayedColors();
}

// Same scheme as the Gaussian filter, but the new height is the median of the heights within the
// radius, again read from the unchanged copy.
void SelectableGeometry::medianSmoothSelection(float radius) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices || !isPositiveRadius(radius, "Median smoothing")) return;
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  const osg::ref_ptr<osg::Vec3Array> copy = copyOfVertices(*vertices, selected);
  FixedRadiusSearch2d grid;
  if (!selected.empty()) grid.build(copy.get(), radius);
  std::vector<int> neighbours;
  std::vector<double> heights;
  for (size_t i = 0; i < selected.size(); ++i) {
    if (grid.findNeighbours((*copy)[i], radius, neighbours) == 0) continue;
    heights.clear();
    for (int n : neighbours) heights.push_back((*copy)[size_t(n)].z());
    (*vertices)[selected[i]].z() = float(median(heights));
  }
  dirtyVertices();
  updateDisplayedColors();
}

// Each triangle adds its other two corners to each corner's list, so an edge shared by two
// triangles is listed twice. Without triangles or vertices the result is false and the list empty.
bool SelectableGeometry::getTriangleVertexNeighbours(std::vector<std::vector<size_t>>& pointNeighbours) {
  pointNeighbours.clear();
  const osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  const osg::Vec3Array* vertices = getVertices();
  if (!triangles || !vertices) return false;
  const size_t count = vertices->size();
  pointNeighbours.resize(count);
  for (size_t t = 0; t + 2 < triangles->size(); t += 3) {
    const size_t a = (*triangles)[t], b = (*triangles)[t + 1], c = (*triangles)[t + 2];
    if (a >= count || b >= count || c >= count) continue;  // a corner without vertex joins nothing
    pointNeighbours[a].push_back(b);
    pointNeighbours[a].push_back(c);
    pointNeighbours[b].push_back(a);
    pointNeighbours[b].push_back(c);
    pointNeighbours[c].push_back(a);
    pointNeighbours[c].push_back(b);
  }
  return true;
}

// Breadth-first walk along the mesh edges from index, listing the vertices closer than horzDist
// horizontally to the start, reached only through such vertices. Results are appended to the
// output vectors, not replacing them.
bool SelectableGeometry::getVerticesWithinHorizontalRadius(size_t index, float horzDist,
                                                           std::vector<size_t>& nearbyVertexIndices,
                                                           std::vector<float>& vertexHorzDist,
                                                           std::vector<bool>& hasBeenMarked,
                                                           const std::vector<std::vector<size_t>>& pointNeighbours,
                                                           size_t* touchedCount) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || index >= vertices->size()) return false;
  // hasBeenMarked is scratch space: it is grown if short, and every entry set here is cleared
  // before returning.
  if (hasBeenMarked.size() < vertices->size()) hasBeenMarked.resize(vertices->size(), false);
  const osg::Vec3& start = (*vertices)[index];
  std::deque<size_t> queue{index};
  std::vector<size_t> marked{index};
  // The start is marked first, so it is listed at distance 0 whenever horzDist is above 0.
  hasBeenMarked[index] = true;
  while (!queue.empty()) {
    const size_t v = queue.front();
    queue.pop_front();
    const float dx = start.x() - (*vertices)[v].x();
    const float dy = start.y() - (*vertices)[v].y();
    const float distance = std::sqrt(dx * dx + dy * dy);
    // A vertex at or beyond the radius is neither listed nor expanded, so
    // the walk does not cross it.
    if (!(distance < horzDist)) continue;
    nearbyVertexIndices.push_back(v);
    vertexHorzDist.push_back(distance);
    // A vertex without an adjacency list ends that branch of the walk.
    if (v >= pointNeighbours.size()) continue;
    for (size_t w : pointNeighbours[v]) {
      if (w >= vertices->size() || hasBeenMarked[w]) continue;
      hasBeenMarked[w] = true;
      marked.push_back(w);
      queue.push_back(w);
    }
  }
  for (size_t v : marked) hasBeenMarked[v] = false;
  // The count includes vertices that were reached but rejected as too far.
  if (touchedCount) *touchedCount = marked.size();
  return true;
}

// Each selected vertex gets the mean height of the mesh-connected vertices within the radius,
// itself included. Returns false without vertices or triangles, and true after warning on a bad
// radius, with nothing changed.
bool SelectableGeometry::smoothSelection(float smoothRadius) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return false;
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  std::vector<float> newZ(selected.size(), 0.0f);
  std::vector<bool> hasBeenMarked(vertices->size(), false);
  std::vector<std::vector<size_t>> pointNeighbours;
  if (!getTriangleVertexNeighbours(pointNeighbours)) return false;
  if (!isPositiveRadius(smoothRadius, "Mesh smoothing")) return true;
  for (size_t i = 0; i < selected.size(); ++i) {
    std::vector<size_t> nearby;
    std::vector<float> distances;
    getVerticesWithinHorizontalRadius(selected[i], smoothRadius, nearby, distances, hasBeenMarked, pointNeighbours);
    double sum = 0;
    for (size_t v : nearby) sum += (*vertices)[v].z();
    newZ[i] = nearby.empty() ? 0.0f : float(sum / double(nearby.size()));
  }
  // Heights are written only after every mean is computed, so each mean uses the original heights.
  for (size_t i = 0; i < selected.size(); ++i) (*vertices)[selected[i]].z() = newZ[i];
  dirtyVertices();
  return true;
}

void SelectableGeometry::findConnectedGroups(const std::vector<size_t>& indices,
                                             std::vector<std::vector<size_t>>& connectedIndicesGroups) {
  connectedIndicesGroups.push_back(indices);
}

// The ring holds each vertex that shares a triangle edge with the group but is not in it, listed
// once. Group entries past the vertex array are ignored.
bool SelectableGeometry::findGroupBoundryIndices(const std::vector<size_t>& groupIndices,
                                                 std::vector<size_t>& boundryIndices) {
  boundryIndices.clear();
  const osg::Vec3Array* vertices = getVertices();
  if (!getPrimitiveSet(GL_TRIANGLES) || !vertices) return false;
  std::vector<bool> marked(vertices->size(), false);
  for (size_t g : groupIndices)
    if (g < marked.size()) marked[g] = true;
  std::vector<std::vector<size_t>> pointNeighbours;
  getTriangleVertexNeighbours(pointNeighbours);
  for (size_t g : groupIndices) {
    if (g >= pointNeighbours.size()) continue;
    for (size_t w : pointNeighbours[g]) {
      // Marking keeps group members and already-listed ring vertices out.
      if (marked[w]) continue;
      boundryIndices.push_back(w);
      marked[w] = true;
    }
  }
  return true;
}

// Each group vertex takes the height of the ring weighted by 1/d³ in horizontal distance; x and y
// are unchanged. For example, ring vertices at d 1 with z 0 and at d 2 with z 8 give weights 1 and
// 0.125, so z = 1/1.125 ≈ 0.89. Only ring heights are read, so the order of the group does not
// matter.
void SelectableGeometry::flattenIndexGroup(std::vector<size_t>& indexGroup) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  std::vector<size_t> ring;
  // With no mesh or an empty ring, nothing changes.
  if (!findGroupBoundryIndices(indexGroup, ring) || ring.empty()) return;
  for (size_t g : indexGroup) {
    if (g >= vertices->size()) continue;
    osg::Vec3& vertex = (*vertices)[g];
    double weightedSum = 0, weightSum = 0;
    const osg::Vec3* coincident = nullptr;  // a ring vertex straight above or below
    for (size_t b : ring) {
      const osg::Vec3& ringVertex = (*vertices)[b];
      const float dx = vertex.x() - ringVertex.x();
      const float dy = vertex.y() - ringVertex.y();
      const float distance = std::sqrt(dx * dx + dy * dy);
      if (distance == 0.0f) {
        // Its weight would be infinite: the fill takes its height.
        coincident = &ringVertex;
        break;
      }
      const double weight = 1.0 / (double(distance) * distance * distance);
      weightedSum += weight * ringVertex.z();
      weightSum += weight;
    }
    vertex.z() = coincident ? coincident->z() : float(weightedSum / weightSum);
  }
  dirtyVertices();
}

// The whole selection is flattened as a single group.
void SelectableGeometry::flattenSelection() {
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  flattenIndexGroup(selected);
}

// Adds the ring of the selection to it; nothing is deselected, and without a mesh only the colours
// are refreshed.
void SelectableGeometry::growSelection() {
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  std::vector<size_t> ring;
  if (findGroupBoundryIndices(selected, ring))
    for (size_t b : ring)
      if (b < selection.size()) selection[b] = true;
  updateDisplayedColors();
}
