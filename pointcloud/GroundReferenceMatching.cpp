// The tie points of a scene against a reference surface layer (an SRTM
// ground layer or another ground reference): the layer is rebuilt with one
// white point per matched group.
#include "pointcloud/LayerPointCloud.h"

#include "core/Log.h"
#include "features/PointKdTree.h"
#include "scene/Scene.h"

#include <osg/Array>

namespace {

// Colour given to every vertex of the rebuilt layer.
const osg::Vec4ub kWhite(255, 255, 255, 255);

// Narrows each coordinate to float for the layer's vertex array.
osg::Vec3 toVec3(const Eigen::Vector3d& p) { return osg::Vec3(float(p.x()), float(p.y()), float(p.z())); }

}  // namespace

// Sends each tie point, minus the offset, to its nearest reference vertex through the kd-tree,
// then makes one vertex per reference vertex that received any, at the mean position of those tie
// points. Example: tie points at z 10, 12 and 14 nearest the same vertex give one point at z 12.
// Without a scene or reference vertices the result is false.
bool LayerPointCloud::updateSRTMMatch(const Scene* scene, const LayerSimpleGeometry* srtmLayer,
                                      const Eigen::Vector3d* offset) {
  LOG_INFO("Updating SRTM matching layer");
  osg::ref_ptr<osg::Vec3Array> matched = new osg::Vec3Array;
  const osg::Vec3Array* reference = srtmLayer ? srtmLayer->getVertices() : nullptr;
  const bool ok = scene && reference;
  if (ok) {
    const size_t referenceCount = reference->size();
    LOG_INFO("srtmVertexArray->size() == " << referenceCount);
    PointKdTree tree;
    tree.build(reference, 3);
    const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
    const std::vector<TiePoint>& tiePoints = scene->tiePoints();
    std::vector<std::vector<size_t>> buckets(referenceCount);
    for (size_t i = 0; i < tiePoints.size(); ++i) {
      const Eigen::Vector3f p = (tiePoints[i].position - shift).cast<float>();
      tree.knnSearch(p.data(), 1);
      // An empty search result becomes -1 and, like an out-of-range index, is logged and skipped.
      const int nearest = tree.indices.empty() ? -1 : tree.indices[0];
      if (nearest < 0 || size_t(nearest) >= referenceCount) {
        LOG_WARN(nearest << " >= " << referenceCount);
        continue;
      }
      buckets[size_t(nearest)].push_back(i);
    }
    for (const std::vector<size_t>& bucket : buckets) {
      if (bucket.empty()) continue;
      Eigen::Vector3d sum = Eigen::Vector3d::Zero();
      for (size_t i : bucket) sum += tiePoints[i].position - shift;
      matched->push_back(toVec3(sum / double(bucket.size())));
    }
  }
  // The layer is rebuilt even on failure, then with no vertices.
  getOrCreatePoints();
  setVertices(matched.get(), kWhite);
  LOG_INFO("New vertices = " << matched->size());
  return ok;
}

bool LayerPointCloud::updateGroundReferenceMatch(const Scene* scene, const LayerSimpleGeometry* srtmLayer,
                                                 std::vector<floatIntPair>& output, double maxRadius,
                                                 const Eigen::Vector3d* offset) {
  LOG_INFO("Updating ground reference matching layer");
  osg::ref_ptr<osg::Vec3Array> matched = new osg::Vec3Array;
  bool ok = false;
  if (scene) {
    // Only the pairs this call appends become points; entries already in `output` are left alone.
    const size_t firstPair = output.size();
    ok = scene->updateGroundReferenceMatch(srtmLayer ? srtmLayer->getVertices() : nullptr, output, maxRadius, offset);
    if (ok) {
      // In the frame of the match: the tie points less the offset, as the
      // scene compared them with the reference.
      const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
      const std::vector<TiePoint>& tiePoints = scene->tiePoints();
      for (size_t k = firstPair; k < output.size(); ++k) {
        const auto [heightDiff, tiePoint] = output[k];
        if (tiePoint < 0 || size_t(tiePoint) >= tiePoints.size()) continue;
        Eigen::Vector3d p = tiePoints[size_t(tiePoint)].position - shift;
        // Raises or lowers the tie point by its height difference, placing the point at the
        // matched reference height.
        p.z() += heightDiff;
        matched->push_back(toVec3(p));
      }
    }
  }
  getOrCreatePoints();
  setVertices(matched.get(), kWhite);
  LOG_INFO("New vertices = " << matched->size());
  return ok;
}
