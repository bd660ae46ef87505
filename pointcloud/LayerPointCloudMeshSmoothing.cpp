// Spike removal and height smoothing of a mesh layer over its triangle
// neighbourhoods.

#include "core/Log.h"
#include "core/Median.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/SceneHost.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The triangle neighbours of every vertex; false, with the log line every
// one of these operations shares, for a layer without a mesh.
bool meshNeighbours(LayerPointCloud& layer, std::vector<std::vector<size_t>>& neighbours) {
  if (layer.getTriangleVertexNeighbours(neighbours) && layer.getVertices()) return true;
  LOG_INFO("No mesh to reducing mesh noise on");
  return false;
}

float horizontalDistance(const osg::Vec3& p, const osg::Vec3& q) {
  const float dx = p.x() - q.x();
  const float dy = p.y() - q.y();
  return std::sqrt(dx * dx + dy * dy);
}

// The median of the heights, or their mean (summed in double in list
// order); `keep` for none.
float combinedHeight(const std::vector<double>& heights, bool useMedian, float keep) {
  if (heights.empty()) return keep;
  if (useMedian) return static_cast<float>(median(heights));
  double sum = 0;
  for (double z : heights) sum += z;
  return static_cast<float>(sum / double(heights.size()));
}

// The heights computed from the old ones, written at once.
void writeHeights(osg::Vec3Array& vertices, const std::vector<float>& heights) {
  for (size_t i = 0; i < heights.size(); ++i) vertices[i].z() = heights[i];
}

}  // namespace

void LayerPointCloud::reduceMeshNoise(float maxSteepnessOfSpike) {
  std::vector<std::vector<size_t>> neighbours;
  if (!meshNeighbours(*this, neighbours)) return;
  LOG_INFO("Reducing mesh noise ");
  osg::Vec3Array& vertices = *getVertices();
  size_t spikes = 0;
  for (size_t i = 0; i < neighbours.size(); ++i) {
    const std::vector<size_t>& around = neighbours[i];
    if (around.empty()) continue;
    osg::Vec3& v = vertices[i];
    float smallestSlope = 0;
    double sum = 0;
    for (size_t k = 0; k < around.size(); ++k) {
      const osg::Vec3& q = vertices[around[k]];
      const float slope = std::fabs((v.z() - q.z()) / horizontalDistance(v, q));
      // A slope that is not a number never lowers the smallest; as the
      // first one it stays, and the vertex is no spike.
      if (k == 0 || slope < smallestSlope) smallestSlope = slope;
      sum += q.z();
    }
    if (smallestSlope > maxSteepnessOfSpike) {
      v.z() = static_cast<float>(sum / double(around.size()));
      ++spikes;
      if (i < selection.size()) selection[i] = true;
    }
  }
  LOG_INFO("Reduced " << spikes << " spike points");
  dirtyVertices();
  updateDisplayedColors();
}

void LayerPointCloud::quickMeshSmooth(float maxSmoothRadius, bool useMedian) {
  std::vector<std::vector<size_t>> neighbours;
  if (!meshNeighbours(*this, neighbours)) return;
  LOG_INFO("Quick mesh smooth");
  osg::Vec3Array& vertices = *getVertices();
  std::vector<float> heights(neighbours.size());
  std::vector<double> within;
  for (size_t i = 0; i < neighbours.size(); ++i) {
    const osg::Vec3& v = vertices[i];
    within.clear();
    // The mean counts the vertex itself, the median its neighbours alone.
    if (!useMedian) within.push_back(v.z());
    for (size_t q : neighbours[i])
      if (horizontalDistance(v, vertices[q]) < maxSmoothRadius) within.push_back(vertices[q].z());
    heights[i] = combinedHeight(within, useMedian, v.z());
  }
  writeHeights(vertices, heights);
  dirtyVertices();
}

void LayerPointCloud::meshSmooth(float maxSmoothRadius, bool useMedian) {
  std::vector<std::vector<size_t>> neighbours;
  if (!meshNeighbours(*this, neighbours)) return;
  LOG_INFO("Mesh smooth");
  osg::Vec3Array& vertices = *getVertices();
  const size_t n = neighbours.size();
  SceneHost* host = sceneHost();
  std::vector<float> heights(n);
  std::vector<bool> visited(n, false);
  std::vector<size_t> patch;
  std::vector<float> distances;
  std::vector<double> patchHeights;
  size_t maxNeighbourCount = 0;
  constexpr size_t kProgressStep = 10000;
  for (size_t i = 0; i < n; ++i) {
    if (i % kProgressStep == 0 && host) host->showStatusBarProgress(int(i), int(n));
    patch.clear();
    distances.clear();
    size_t touched = 0;
    getVerticesWithinHorizontalRadius(i, maxSmoothRadius, patch, distances, visited, neighbours, &touched);
    maxNeighbourCount = std::max(maxNeighbourCount, touched);
    patchHeights.clear();
    for (size_t q : patch) patchHeights.push_back(vertices[q].z());
    heights[i] = combinedHeight(patchHeights, useMedian, vertices[i].z());
  }
  LOG_INFO("maxNeighbourCount = " << maxNeighbourCount << std::string(25, ' '));
  writeHeights(vertices, heights);
  dirtyVertices();
  if (host) host->clearStatusBarMessage();
}
