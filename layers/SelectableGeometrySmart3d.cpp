// Normal-aware smoothing of dense clouds: each point moves along the mean
// normal of its nearest neighbours by the median of their offsets along it.
#include "layers/SelectableGeometry.h"

#include "core/Log.h"
#include "core/Median.h"
#include "features/PointKdTree.h"

#include <cmath>

namespace {

Eigen::Vector3d toEigen(const osg::Vec3& v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

// The vertices and normals to work on, or false (with the message of the
// operation) when there is nothing to do.
bool haveVerticesAndNormals(const osg::Vec3Array* vertices, const osg::Vec3Array* normals, int numNeighbours) {
  if (!vertices || vertices->empty()) return false;
  if (!normals || normals->size() != vertices->size()) {
    LOG_INFO("Layer need normals to perform smart3dSmoothing");
    return false;
  }
  if (numNeighbours <= 0) {
    LOG_WARN("Smart 3D smoothing: the number of neighbours must be greater than 0, not " << numNeighbours
                                                                                          << "; nothing changed");
    return false;
  }
  return true;
}

bool isMaskedOut(const std::vector<bool>* mask, size_t i) { return mask && (i >= mask->size() || !(*mask)[i]); }

}  // namespace

void SelectableGeometry::smart3dSmoothing(int numNeighbours, double threshold, bool smoothNormals,
                                          const std::vector<bool>* mask) {
  LOG_INFO("Filtering points");
  osg::Vec3Array* vertices = getVertices();
  osg::Vec3Array* normals = getNormals();
  if (!haveVerticesAndNormals(vertices, normals, numNeighbours)) return;
  // Neighbours and offsets come from this copy, so every new position
  // derives from the positions before the call.
  const osg::ref_ptr<osg::Vec3Array> before = new osg::Vec3Array(*vertices);
  PointKdTree tree;
  tree.build(before.get(), 3);
  std::vector<size_t> noisy;
  std::vector<double> offsets;
  for (size_t i = 0; i < before->size(); ++i) {
    if (isMaskedOut(mask, i)) continue;
    const osg::Vec3& p = (*before)[i];
    tree.knnSearch(p.ptr(), numNeighbours + 1);
    if (tree.indices.empty()) continue;
    // The normals are read from the layer: with smoothNormals, those of
    // earlier vertices already hold their new value.
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (int j : tree.indices) {
      if (size_t(j) == i) continue;
      const Eigen::Vector3d normal = toEigen((*normals)[size_t(j)]);
      const double length = normal.norm();
      if (length > 0) sum += normal / length;
    }
    const double sumLength = sum.norm();
    if (!(sumLength > 0)) continue;  // no mean direction: the point stays as it is
    const Eigen::Vector3d n = sum / sumLength;
    offsets.clear();
    for (int j : tree.indices)
      if (size_t(j) != i) offsets.push_back((toEigen((*before)[size_t(j)]) - toEigen(p)).dot(n));
    const double m = median(offsets);
    if (std::fabs(m) > threshold) noisy.push_back(i);
    const Eigen::Vector3d moved = toEigen(p) + m * n;
    (*vertices)[i].set(float(moved.x()), float(moved.y()), float(moved.z()));
    if (smoothNormals) (*normals)[i].set(float(n.x()), float(n.y()), float(n.z()));
  }
  deleteIndices(noisy);
  LOG_INFO("Removed " << noisy.size() << " noisey points");
  dirtyVertices();
  if (smoothNormals) dirtyNormals();
}

void SelectableGeometry::smart3dSmoothing2(int numNeighbours, double angleThresholdDegrees, bool smoothNormals,
                                           const std::vector<bool>* mask) {
  osg::Vec3Array* vertices = getVertices();
  osg::Vec3Array* normals = getNormals();
  if (!haveVerticesAndNormals(vertices, normals, numNeighbours)) return;
  const double cosLimit = std::cos(angleThresholdDegrees * 3.141592653589793 / 180);
  const int k = std::max(numNeighbours, 1);
  const size_t minAgree = size_t(std::max(k / 3, 1));
  const osg::ref_ptr<osg::Vec3Array> before = new osg::Vec3Array(*vertices);
  const osg::ref_ptr<osg::Vec3Array> normalsBefore = new osg::Vec3Array(*normals);
  std::vector<bool> outliers(before->size(), false);
  PointKdTree tree;
  tree.build(before.get(), 3);
  std::vector<int> agreeing;
  std::vector<double> offsets;
  auto unit = [](const osg::Vec3& v) {
    const Eigen::Vector3d e = toEigen(v);
    const double length = e.norm();
    return length > 0 ? Eigen::Vector3d(e / length) : e;
  };
  for (size_t d = 0; d < before->size(); ++d) {
    if (isMaskedOut(mask, d)) continue;
    const osg::Vec3& p = (*before)[d];
    const Eigen::Vector3d u = unit((*normalsBefore)[d]);
    tree.knnSearch(p.ptr(), k + 1);
    if (tree.indices.empty()) continue;
    agreeing.clear();
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (int r : tree.indices) {
      const Eigen::Vector3d normal = unit((*normalsBefore)[size_t(r)]);
      if (normal.dot(u) >= cosLimit) {
        agreeing.push_back(r);
        sum += normal;
      }
    }
    if (agreeing.size() < minAgree) {
      outliers[d] = true;
      continue;
    }
    const double sumLength = sum.norm();
    if (!(sumLength > 0)) continue;  // no mean direction: the point stays as it is
    const Eigen::Vector3d n = sum / sumLength;
    offsets.clear();
    for (int r : agreeing) offsets.push_back((toEigen((*before)[size_t(r)]) - toEigen(p)).dot(n));
    const Eigen::Vector3d moved = toEigen(p) + median(offsets) * n;
    (*vertices)[d].set(float(moved.x()), float(moved.y()), float(moved.z()));
    if (smoothNormals) (*normals)[d].set(float(n.x()), float(n.y()), float(n.z()));
  }
  dirtyVertices();
  if (smoothNormals) dirtyNormals();
  selection = outliers;
  updateDisplayedColors();
}
