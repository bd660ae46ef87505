// How far the tie points lie above or below a reference surface (a ground
// model such as the SRTM layer), per reference vertex.

#include "scene/Scene.h"

#include "core/Log.h"
#include "features/PointKdTree.h"

#include <limits>

bool Scene::updateGroundReferenceMatch(const float* xyzVertices, size_t count, std::vector<floatIntPair>& output,
                                       double maxRadius, const Eigen::Vector3d* offset) const {
  if (!xyzVertices || count == 0) return false;
  LOG_INFO("refVertexArray->size() == " << count);

  // One horizontal nearest-neighbour query per tie point.
  PointKdTree tree;
  tree.build(xyzVertices, count, 2);
  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();

  // Per reference vertex: the sum of its tie points' heights, their number,
  // and the nearest of them.
  struct Group {
    double heightSum = 0;
    size_t size = 0;
    float nearestSquaredDistance = std::numeric_limits<float>::infinity();
    int nearest = -1;
  };
  std::vector<Group> groups(count);
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const Eigen::Vector3d p = tiePoints_[i].position - shift;
    const float query[3] = {float(p.x()), float(p.y()), float(p.z())};
    tree.knnSearch(query, 1);
    if (tree.indices.empty()) continue;
    const float squaredDistance = tree.dists[0];
    if (!(squaredDistance < maxRadius)) continue;
    Group& group = groups[size_t(tree.indices[0])];
    group.heightSum += p.z();
    ++group.size;
    // Strictly smaller: the first of equally near tie points carries the difference.
    if (squaredDistance < group.nearestSquaredDistance || group.nearest < 0) {
      group.nearestSquaredDistance = squaredDistance;
      group.nearest = int(i);
    }
  }
  LOG_INFO("count = " << tiePoints_.size());

  double differenceSum = 0;
  size_t appended = 0;
  for (size_t v = 0; v < count; ++v) {
    const Group& group = groups[v];
    if (group.size == 0) continue;
    const double referenceHeight = xyzVertices[3 * v + 2];
    const float difference = float(referenceHeight - group.heightSum / double(group.size));
    output.emplace_back(difference, group.nearest);
    differenceSum += difference;
    ++appended;
  }
  LOG_INFO("Avg height diff = " << (appended ? differenceSum / double(appended) : 0.0));
  return true;
}
