/*
 * Shows a batch's control points as a point layer. update fetches the batch's set and passes it to
 * LayerPointCloud::updateFrom, which rebuilds the vertices, state colours and name labels.
 * deleteIndices removes the points here and then asks the batch to delete the same control points.
 */
#include "pointcloud/LayerControlPoints.h"

#include "georef/GroundControl.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geometry>

namespace {

// The current point's colour overrides every state colour below.
const osg::Vec4ub kCurrentColor(255, 255, 0, 255);    // yellow
const osg::Vec4ub kMarkedColor(255, 0, 255, 255);     // magenta: active, marked in a photo
const osg::Vec4ub kUnmarkedColor(0, 0, 255, 255);     // blue: active, not marked yet
const osg::Vec4ub kInactiveColor(0, 255, 255, 255);   // cyan

}  // namespace

LayerControlPoints::LayerControlPoints(LayerBatch* batch)
    : LayerPointCloud(true, false, pointCloudHost().enableVertexBuffers(), true), mBatch(batch) {}

void LayerControlPoints::update() {
  if (!mBatch) return;
  if (const std::shared_ptr<GroundControl> groundControl = mBatch->getGroundControl()) updateFrom(*groundControl);
}

void LayerControlPoints::deleteIndices(std::vector<size_t> indicesToDelete) {
  // The set must exist, so the local deletion and the batch's deletion always apply to the same
  // points.
  if (!editable || pointCloudHost().backgroundProcessRunning() || !mBatch || !mBatch->getGroundControl()) return;
  LayerPointCloud::deleteIndices(indicesToDelete);
  mBatch->deleteGroundControlPoints(std::move(indicesToDelete));
}

void LayerPointCloud::updateFrom(const GroundControl& groundControl) {
  // Does nothing when the layer has no vertex array yet.
  if (!getVertices()) return;
  PointCloudHost& host = pointCloudHost();
  // Positions are shifted by the global offset only when the host moves points to the origin.
  const Eigen::Vector3d offset = host.offsetToOrigin() ? globalOffsetOrZero() : Eigen::Vector3d::Zero();
  const LayerBatch* owner = host.findBatchOwningLayer(this);
  // The current index comes from the owning batch; without an owner no point counts as current.
  const int current = owner ? owner->getCurrentGcpIndex() : -1;

  const size_t n = groundControl.points.size();
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(n);
  std::vector<osg::Vec4ub> colors(n);
  std::vector<VertexLabel> newLabels;
  for (size_t i = 0; i < n; ++i) {
    const GroundControlPoint& point = groundControl.points[i];
    const Eigen::Vector3d position = point.position - offset;
    (*vertices)[i].set(float(position.x()), float(position.y()), float(position.z()));
    // Order of precedence: current, then inactive, then marked or unmarked according to whether
    // the point has views.
    if (current >= 0 && size_t(current) == i)
      colors[i] = kCurrentColor;
    else if (!point.active)
      colors[i] = kInactiveColor;
    else
      colors[i] = point.views.empty() ? kUnmarkedColor : kMarkedColor;
    // Labels are given only to named points and keep the point's index.
    if (!point.name.empty()) newLabels.emplace_back(int(i), point.name);
  }

  // A layer without true colours gets them: the state colours are its data.
  if (!mBackupColors) mBackupColors = new osg::Vec4ubArray;
  getOrCreatePoints();
  // Old labels are cleared before the arrays are replaced; the new ones are set afterwards and
  // drawn by updateLabels.
  labels.clear();
  // Replaces every per-vertex array, drops the selection and recolours.
  setVertices(vertices.get(), std::move(colors));
  // The layer has no normals, so any normal array left on the geometry is removed.
  if (osg::Geometry* geometry = getGeometry(); geometry && geometry->getNormalArray())
    geometry->setNormalArray(nullptr, osg::Array::BIND_OFF);
  labels = std::move(newLabels);
  updateLabels();
}
