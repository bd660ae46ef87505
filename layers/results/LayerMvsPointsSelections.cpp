// The dense layer's quality selections: scores, view counts, points seen by
// two cameras among better-seen ones, narrow view angles and the worst
// points of a neighbourhood; and the report of a picked point.

#include "layers/results/LayerMvsPoints.h"

#include "core/Log.h"
#include "layers/FixedRadiusSearch2d.h"
#include "layers/LayerModelHost.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// computeMvsCosAngles checks only the first name to decide whether the angles exist already.
const char* const kMinCosAngle = "mvsMinCosAngle";
const char* const kMaxCosAngle = "mvsMaxCosAngle";

// The centres of the scene's estimated cameras in layer coordinates, in
// image-number order: the scene stores positions relative to its own
// offset, the layer relative to the world offset.
std::vector<Eigen::Vector3d> estimatedCentresInLayer(const Scene& scene) {
  std::vector<size_t> estimated;
  scene.getEstimatedCameraIndices(estimated);
  // For example, a scene offset of (1000,2000,0) and a world offset of (1000,1990,0) add (0,10,0)
  // to each centre.
  const Eigen::Vector3d sceneToLayer = scene.offset() - globalOffsetOrZero();
  std::vector<Eigen::Vector3d> centres;
  centres.reserve(estimated.size());
  // The loop follows the order of the estimated indices, so centres[k] is the camera with image
  // number k.
  for (const size_t camera : estimated) centres.push_back(scene.cameras()[camera].getCentre() + sceneToLayer);
  return centres;
}

// |cos| of the angle at `point` between the rays to the two centres.
double absCosAngle(const Eigen::Vector3d& point, const Eigen::Vector3d& centreA, const Eigen::Vector3d& centreB) {
  const Eigen::Vector3d a = (centreA - point).normalized();
  const Eigen::Vector3d b = (centreB - point).normalized();
  // Taking the absolute value makes θ and 180°−θ equal. Perpendicular rays give 0 and parallel
  // ones give 1.
  return std::abs(a.dot(b));
}

// Calls visit(c) for every pair a < b of `imageNumbers` naming two known
// cameras, in order of a and then b; counts the pairs naming an unknown one.
template <class Visit>
void forEachViewPair(const std::vector<unsigned int>& imageNumbers, const std::vector<Eigen::Vector3d>& centres,
                     const Eigen::Vector3d& point, size_t& skipped, Visit&& visit) {
  // With n image numbers there are n(n−1)/2 pairs; for example, 4 views give 6 pairs. Fewer than
  // two views give none, so visit is never called.
  for (size_t a = 0; a < imageNumbers.size(); ++a)
    for (size_t b = a + 1; b < imageNumbers.size(); ++b) {
      // A pair in which either number is out of range is counted and not visited. The pairs of
      // that point with known numbers are still visited.
      if (imageNumbers[a] >= centres.size() || imageNumbers[b] >= centres.size()) {
        ++skipped;
        continue;
      }
      visit(absCosAngle(point, centres[imageNumbers[a]], centres[imageNumbers[b]]));
    }
}

void warnSkippedPairs(const char* operation, size_t skipped, size_t cameras) {
  // Emits at most one warning per call, and only when some pair was skipped.
  if (skipped > 0)
    LOG_WARN(operation << ": " << skipped << " view pairs name image numbers beyond the " << cameras
                       << " estimated cameras and were skipped");
}

Eigen::Vector3d toDouble(const osg::Vec3& v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

}  // namespace

template <class T, class Test>
size_t LayerMvsPoints::selectWhere(const std::vector<T>& values, Test test) {
  // Points beyond the shortest of the three lengths are never tested.
  const size_t n = std::min({values.size(), selection.size(), vertexCount()});
  size_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if (test(values[i])) {
      // Sets the flag and never clears it, so points selected earlier stay selected.
      selection[i] = true;
      ++count;
    }
  // Recolours even when nothing was added.
  updateDisplayedColors();
  return count;
}

// --- Scores and view counts --------------------------------------------------------

void LayerMvsPoints::selectPointsWithLowCorrelation(double threshold) {
  selectWhere(correlation, [threshold](float score) { return double(score) < threshold; });
}

void LayerMvsPoints::selectPointsWithLowDScale(double threshold) {
  selectWhere(dScale, [threshold](float score) { return double(score) < threshold; });
}

void LayerMvsPoints::selectPointsWithLowAScale(double threshold) {
  selectWhere(aScale, [threshold](float score) { return double(score) < threshold; });
}

void LayerMvsPoints::selectPointsWithLowAvgScale(double threshold) {
  selectWhere(avgScale, [threshold](float score) { return double(score) < threshold; });
}

void LayerMvsPoints::selectPointsWithLessThanNViews(int n) {
  // Widening both sides to long long keeps a negative n negative, so any n of 0 or below selects
  // nothing.
  selectWhere(views, [n](const std::vector<unsigned int>& list) { return static_cast<long long>(list.size()) < n; });
}

void LayerMvsPoints::selectPointsWithMoreThanNBadViews(int n) {
  // A negative n selects every point within the bound, since every size exceeds it.
  selectWhere(badViews, [n](const std::vector<unsigned int>& list) { return static_cast<long long>(list.size()) > n; });
}

void LayerMvsPoints::selectPointsWithGoodBadViewRatio(double r) {
  const size_t n = std::min({views.size(), badViews.size(), selection.size(), vertexCount()});
  for (size_t i = 0; i < n; ++i) {
    // No bad views: an infinite ratio, or none at all without views either.
    const double ratio = double(views[i].size()) / double(badViews[i].size());
    // Unlike selectWhere, nothing is counted here.
    if (r > ratio) selection[i] = true;
  }
  updateDisplayedColors();
}

// --- Neighbourhoods ---------------------------------------------------------------

void LayerMvsPoints::select2CameraPointsInNonGaps(float radius) {
  const osg::Vec3Array* vertices = getVertices();
  const size_t total = vertexCount();
  // Points beyond n neither go into the grid nor get tested.
  const size_t n = std::min({views.size(), selection.size(), total});
  osg::ref_ptr<osg::Vec3Array> wellSeen = new osg::Vec3Array;
  for (size_t i = 0; i < n; ++i)
    if (views[i].size() >= 3) wellSeen->push_back((*vertices)[i]);

  size_t count = 0;
  FixedRadiusSearch2d grid;
  // With no well-seen point, or a failing build, nothing is selected and the log reports 0.
  if (!wellSeen->empty() && grid.build(wellSeen.get(), radius)) {
    for (size_t i = 0; i < n; ++i)
      if (views[i].size() <= 2 && grid.hasNeighbour((*vertices)[i], radius)) {
        selection[i] = true;
        ++count;
      }
  }
  LOG_INFO("selected " << count << " of " << total << " points into gaps");
  updateDisplayedColors();
}

// --- View angles ------------------------------------------------------------------

std::vector<float>* LayerMvsPoints::findFloatAttribute(const std::string& name) {
  const auto& entries = vertexAttributes.entries();
  const auto it = entries.find(name);
  if (it == entries.end()) return nullptr;
  // The result converts to std::vector<float>*, so callers index the attribute like a vector. It
  // points into the map's entry.
  auto* values = dynamic_cast<MyDynamicTypes::DynamicVectorTemplate<float>*>(it->second.get());
  return values;
}

std::vector<float>* LayerMvsPoints::getOrCreateFloatAttribute(const std::string& name) {
  // An entry already present under the name is left as it is, even if its type differs. The lookup
  // then returns null.
  if (vertexAttributes.entries().count(name) == 0)
    addVertexAttribute(name, std::make_shared<MyDynamicTypes::DynamicVectorTemplate<float>>());
  return findFloatAttribute(name);
}

void LayerMvsPoints::computeMvsCosAngles() {
  const std::shared_ptr<Scene> sceneNow = getScene();
  if (!sceneNow) return;
  // Once the min attribute exists, nothing is recomputed.
  if (findFloatAttribute(kMinCosAngle)) return;
  const std::vector<Eigen::Vector3d> centres = estimatedCentresInLayer(*sceneNow);
  getOrCreateFloatAttribute(kMinCosAngle);
  getOrCreateFloatAttribute(kMaxCosAngle);
  std::vector<float>* minCos = findFloatAttribute(kMinCosAngle);
  std::vector<float>* maxCos = findFloatAttribute(kMaxCosAngle);
  if (!minCos || !maxCos) return;  // the names hold attributes of another type

  const osg::Vec3Array* vertices = getVertices();
  // All four lengths bound the loop, so each index below is valid for every array.
  const size_t n = std::min({views.size(), minCos->size(), maxCos->size(), vertexCount()});
  size_t skipped = 0;
  for (size_t i = 0; i < n; ++i) {
    // The start values 1 and 0 are what a point with no usable pair keeps. Pairs with |cos| 0.2
    // and 0.9 give 0.2 and 0.9.
    double smallest = 1.0, largest = 0.0;
    forEachViewPair(views[i], centres, toDouble((*vertices)[i]), skipped, [&](double c) {
      smallest = std::min(smallest, c);
      largest = std::max(largest, c);
    });
    (*minCos)[i] = float(smallest);
    (*maxCos)[i] = float(largest);
  }
  warnSkippedPairs("computeMvsCosAngles", skipped, centres.size());
}

void LayerMvsPoints::selectLowAngleMvsPoints(double largestAngleDeg, double smallestAngleDeg) {
  if (!getScene()) return;
  computeMvsCosAngles();
  constexpr double kPi = 3.141592653589793;
  // A larger cosine means a narrower angle. For example, largestAngleDeg 10 gives about 0.985, and
  // a point whose widest pair is 5° (about 0.996) is selected.
  const float cosLargest = float(std::cos(largestAngleDeg * kPi / 180.0));
  const float cosSmallest = float(std::cos(smallestAngleDeg * kPi / 180.0));
  const std::vector<float>* minCos = findFloatAttribute(kMinCosAngle);
  const std::vector<float>* maxCos = findFloatAttribute(kMaxCosAngle);
  if (minCos && maxCos) {
    // A point with fewer than two views has a min of 1, so it is selected whenever largestAngleDeg
    // gives a cosine below 1.
    const size_t n = std::min({minCos->size(), maxCos->size(), selection.size()});
    for (size_t i = 0; i < n; ++i)
      if ((*minCos)[i] > cosLargest || (*maxCos)[i] > cosSmallest) selection[i] = true;
  }
  updateDisplayedColors();
}

void LayerMvsPoints::selectWorstMvsPoints(float neighbourRadius, float cosDiffRatioThreshold) {
  // Without a scene, the computation does nothing and the creation below adds attributes filled
  // with 0. Every limit is then 0, no neighbour is below it, and nothing is selected.
  computeMvsCosAngles();
  getOrCreateFloatAttribute(kMinCosAngle);
  getOrCreateFloatAttribute(kMaxCosAngle);
  const std::vector<float>* minCos = findFloatAttribute(kMinCosAngle);
  const size_t total = vertexCount();
  size_t count = 0;
  if (minCos && total > 0) {
    const osg::Vec3Array* vertices = getVertices();
    FixedRadiusSearch2d grid;
    // The grid is built over all the layer's vertices, so neighbour indices are vertex indices.
    grid.build(vertices, neighbourRadius);
    const size_t n = std::min({minCos->size(), selection.size(), total});
    std::vector<int> neighbours;
    for (size_t i = 0; i < n; ++i) {
      // For example, a threshold of 0.5 and an own value of 0.8 give 0.4. Any neighbour whose
      // widest pair has a |cos| below 0.4 selects point i.
      const float limit = cosDiffRatioThreshold * (*minCos)[i];
      grid.findNeighbours((*vertices)[i], neighbourRadius, neighbours);
      for (const int j : neighbours)
        if (size_t(j) != i && size_t(j) < minCos->size() && (*minCos)[size_t(j)] < limit) {
          selection[i] = true;
          ++count;
          break;
        }
    }
  }
  LOG_INFO("selected " << count << " of " << total << " points into gaps");
  updateDisplayedColors();
}

// --- A picked point ---------------------------------------------------------------

void LayerMvsPoints::selectedOne(size_t index) {
  LayerPointCloud::selectedOne(index);
  const std::shared_ptr<Scene> sceneNow = getScene();
  if (!sceneNow) return;
  // An index beyond any of the four lengths gets only the base report.
  if (index >= std::min({views.size(), badViews.size(), correlation.size(), vertexCount()})) return;
  LOG_INFO("Num cams: " << views[index].size());
  LOG_INFO("Num bad cams: " << badViews[index].size());
  LOG_INFO("Correlation: " << correlation[index]);
  // The centres are recomputed for each pick from the scene as it is now.
  const std::vector<Eigen::Vector3d> centres = estimatedCentresInLayer(*sceneNow);
  size_t skipped = 0;
  forEachViewPair(views[index], centres, toDouble((*getVertices())[index]), skipped,
                  [](double c) { LOG_INFO("Cos Angle: " << c); });
  warnSkippedPairs("selectedOne", skipped, centres.size());
}
