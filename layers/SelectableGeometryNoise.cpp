// Noise filters of the selection: they narrow the selection to the suspect
// vertices (or, against a second layer, add to it) and move nothing.
#include "layers/SelectableGeometry.h"

#include "core/Log.h"
#include "core/Median.h"
#include "features/PointKdTree.h"
#include "layers/FixedRadiusSearch2d.h"

#include <algorithm>
#include <cmath>

namespace {

// A value passes only if it is above zero and finite, so 0, negative values, infinity and NaN all
// warn; integer counts arrive converted to double.
bool isPositive(double value, const char* operation, const char* what) {
  if (value > 0 && std::isfinite(value)) return true;
  LOG_WARN(operation << ": " << what << " must be greater than 0, not " << value << "; nothing changed");
  return false;
}

}  // namespace

// Every selected vertex is first deselected. The ones whose height strays from the mean by more
// than minSteepness times the larger of mean−zMin and zMax−mean are then reselected. For example,
// heights 0,1,2,9 give mean 3 and spread 6; with minSteepness 0.5 the limit is 3, so only 9 stays.
void SelectableGeometry::reduceSelectionToNoise(float minSteepness) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  std::vector<float> heights;
  heights.reserve(selected.size());
  double sum = 0;
  float zMin = 0, zMax = 0;
  for (size_t index : selected) {
    const float z = (*vertices)[index].z();
    // The first height seeds both zMin and zMax.
    zMin = heights.empty() ? z : std::min(zMin, z);
    zMax = heights.empty() ? z : std::max(zMax, z);
    heights.push_back(z);
    sum += z;
    selection[index] = false;
  }
  // An empty selection gives mean 0, and both loops do nothing.
  const float mean = selected.empty() ? 0.0f : float(sum / double(selected.size()));
  const float spread = mean - zMin > zMax - mean ? mean - zMin : zMax - mean;
  const float limit = spread * minSteepness;
  for (size_t i = 0; i < selected.size(); ++i)
    if (std::fabs(heights[i] - mean) > limit) selection[selected[i]] = true;
  updateDisplayedColors();
}

// The selection keeps only the heights more than 1 above the median of the selected heights. With
// a median of 11 the limit is 12, so 12 and below are deselected.
void SelectableGeometry::reduceSelectionToBuildings() {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  std::vector<double> heights;
  heights.reserve(selected.size());
  for (size_t index : selected) {
    heights.push_back((*vertices)[index].z());
    selection[index] = false;
  }
  const float limit = float(median(heights)) + 1.0f;
  for (size_t i = 0; i < selected.size(); ++i)
    if (heights[i] > limit) selection[selected[i]] = true;
  updateDisplayedColors();
}

// Works on a copy of the selected vertices. The first pass builds a median-height surface at each
// of them from selected neighbours within the horizontal radius. The second pass deselects a
// vertex whose height lies within threshold of that surface at any neighbour. No position is
// moved.
void SelectableGeometry::medianNoiseRemoval(float radius, float threshold) {
  LOG_INFO("Median noise removal: radius=" << radius << ", threshold=" << threshold);
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || !isPositive(radius, "Median noise removal", "the radius")) return;
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  osg::ref_ptr<osg::Vec3Array> copy = new osg::Vec3Array;
  copy->reserve(selected.size());
  for (size_t index : selected) copy->push_back((*vertices)[index]);
  osg::ref_ptr<osg::Vec3Array> medianSurface = new osg::Vec3Array(*copy);
  FixedRadiusSearch2d grid;
  // The grid is built only for a non-empty selection; with none, both loops are skipped.
  if (!selected.empty()) grid.build(copy.get(), radius);
  std::vector<int> neighbours;
  std::vector<double> heights;
  for (size_t i = 0; i < selected.size(); ++i) {
    grid.findNeighbours((*copy)[i], radius, neighbours);
    heights.clear();
    for (int n : neighbours) heights.push_back((*copy)[size_t(n)].z());
    if (!heights.empty()) (*medianSurface)[i].z() = float(median(heights));
  }
  for (size_t i = 0; i < selected.size(); ++i) {
    const float z = (*copy)[i].z();
    grid.findNeighbours((*copy)[i], radius, neighbours);
    for (int n : neighbours) {
      const float surface = (*medianSurface)[size_t(n)].z();
      // The band is inclusive at both ends: from surface−threshold to surface+threshold.
      if (surface - threshold <= z && z <= surface + threshold) {
        selection[selected[i]] = false;
        break;
      }
    }
  }
  dirtyVertices();
  updateDisplayedColors();
}

// A selected vertex is deselected when the mean squared distance to its nearest other points is
// below threshold, so threshold is in squared units. A vertex with no other point found stays
// selected. Unselected vertices are never touched.
void SelectableGeometry::reduceSelectionToMeanPointsNoise3d(int numNeighbours, float threshold) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || !isPositive(numNeighbours, "Mean noise", "the number of neighbours")) return;
  PointKdTree tree;
  tree.build(vertices, 3);
  for (size_t i = 0; i < vertices->size(); ++i) {
    if (!selection[i]) continue;
    // The search answers only neighbours that exist: fewer than asked in a
    // small layer.
    tree.knnSearch((*vertices)[i].ptr(), numNeighbours + 1);
    size_t count = 0;
    double sum = 0;
    for (size_t n = 0; n < tree.indices.size(); ++n) {
      // Only the vertex's own index is skipped; a different vertex at the same position still
      // counts, at distance zero.
      if (size_t(tree.indices[n]) == i) continue;
      ++count;
      sum += tree.dists[n];  // squared distances
    }
    if (count > 0 && double(threshold) > sum / double(count)) selection[i] = false;
  }
  updateDisplayedColors();
}

// spread is the mean distance of the found points, self included, from their centroid. A selected
// vertex is deselected when the distance to its neighbourIndex-th nearest other point is below
// ratioThreshold times spread.
void SelectableGeometry::reduceSelectionToMeanPointsNoiseRatio3d(int numNeighbours, int neighbourIndex,
                                                                 float ratioThreshold) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || !isPositive(numNeighbours, "Mean noise ratio", "the number of neighbours")) return;
  PointKdTree tree;
  tree.build(vertices, 3);
  std::vector<double> distances;
  for (size_t i = 0; i < vertices->size(); ++i) {
    if (!selection[i]) continue;
    tree.knnSearch((*vertices)[i].ptr(), numNeighbours + 1);
    if (tree.indices.empty()) continue;
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (int n : tree.indices) {
      const osg::Vec3& p = (*vertices)[size_t(n)];
      centroid += Eigen::Vector3d(p.x(), p.y(), p.z());
    }
    centroid /= double(tree.indices.size());
    double spread = 0;
    for (int n : tree.indices) {
      const osg::Vec3& p = (*vertices)[size_t(n)];
      spread += (Eigen::Vector3d(p.x(), p.y(), p.z()) - centroid).norm();
    }
    spread /= double(tree.indices.size());
    const osg::Vec3& self = (*vertices)[i];
    distances.clear();
    for (int n : tree.indices) {
      if (size_t(n) == i) continue;
      const osg::Vec3& p = (*vertices)[size_t(n)];
      distances.push_back(
          (Eigen::Vector3d(p.x(), p.y(), p.z()) - Eigen::Vector3d(self.x(), self.y(), self.z())).norm());
    }
    if (distances.empty()) continue;
    std::sort(distances.begin(), distances.end());
    // neighbourIndex is clamped to between 1 and the number of others found; for example, asking
    // for 3 with only 2 found uses the 2nd.
    const size_t n = std::min(size_t(std::max(neighbourIndex, 1)), distances.size());
    if (distances[n - 1] < double(ratioThreshold) * spread) selection[i] = false;
  }
  updateDisplayedColors();
}

// Checks each vertex against the other layer's vertices nearby in the horizontal plane. A vertex
// whose neighbours all differ in height by at least heightThreshold becomes selected. The
// selection only grows here.
void SelectableGeometry::reduceNoiseByCombiningVisibleLayers(const LayerSimpleGeometry* other,
                                                             double horizontalRadius, double heightThreshold) {
  const osg::Vec3Array* otherVertices = other ? other->getVertices() : nullptr;
  const osg::Vec3Array* vertices = getVertices();
  if (!otherVertices || !vertices) return;
  if (!isPositive(horizontalRadius, "Reduce noise by combining layers", "the radius")) return;
  const float radius = float(horizontalRadius);
  FixedRadiusSearch2d grid;
  grid.build(otherVertices, radius);
  std::vector<int> neighbours;
  for (size_t i = 0; i < vertices->size(); ++i) {
    const osg::Vec3& vertex = (*vertices)[i];
    if (grid.findNeighbours(vertex, radius, neighbours) == 0) continue;  // over a hole: left as it was
    const bool similarHeight = std::any_of(neighbours.begin(), neighbours.end(), [&](int n) {
      return std::fabs(double((*otherVertices)[size_t(n)].z()) - vertex.z()) < heightThreshold;
    });
    if (!similarHeight) selection[i] = true;
  }
  updateDisplayedColors();
}

// A vertex becomes selected when some vertex of the other layer lies closer than radius in 3D. The
// grid narrows the candidates horizontally, and the length test then decides. Nothing is
// deselected.
void SelectableGeometry::selectPointsThatMatchOtherVisibleLayer3d(const LayerSimpleGeometry* other, double radius) {
  const osg::Vec3Array* otherVertices = other ? other->getVertices() : nullptr;
  const osg::Vec3Array* vertices = getVertices();
  if (!otherVertices || !vertices) return;
  if (!isPositive(radius, "Select points that match another layer", "the radius")) return;
  const float radiusF = float(radius);
  FixedRadiusSearch2d grid;
  grid.build(otherVertices, radiusF);
  std::vector<int> neighbours;
  for (size_t i = 0; i < vertices->size(); ++i) {
    const osg::Vec3& vertex = (*vertices)[i];
    grid.findNeighbours(vertex, radiusF, neighbours);
    for (int n : neighbours) {
      if (((*otherVertices)[size_t(n)] - vertex).length() < radiusF) {
        selection[i] = true;
        break;
      }
    }
  }
  updateDisplayedColors();
}
