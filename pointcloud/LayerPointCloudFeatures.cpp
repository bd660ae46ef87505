// A point layer filled with the tie points of a batch's scene.

#include "core/Log.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/TiePointColoring.h"
#include "scene/Scene.h"

#include <osg/Geometry>

// Fills the layer from every tie point of the batch's scene (no `shown` list), projecting with the
// scene's projectPoint. Nothing changes when the batch has no scene.
void LayerPointCloud::updateFeatures(LayerBatch& batch, const Eigen::Vector3d* offset, int displayMode,
                                     double inlierPixelThreshold) {
  LOG_INFO("LayerPointCloud::updateFeatures");
  const std::shared_ptr<Scene> scene = batch.getScene();
  if (!scene) return;
  const Scene& s = *scene;
  // Errors saturate at twice the inlier threshold. For example, 1.5 px gives 3 px.
  fillFromTiePoints(s, nullptr, offset, displayMode, 2.0 * inlierPixelThreshold,
                    [&s](size_t camera, const Eigen::Vector3d& position) {
                      return s.projectPoint(int(camera), position, true);
                    });
}

// Replaces all vertices with tie-point positions, either all of them or those listed in `shown`,
// moved into layer coordinates, with colours chosen by displayMode.
void LayerPointCloud::fillFromTiePoints(const Scene& scene, const std::vector<size_t>* shown,
                                        const Eigen::Vector3d* offset, int displayMode, double saturationPx,
                                        const TiePointProjector& project) {
  if (!getVertices()) return;
  const std::vector<TiePoint>& tiePoints = scene.tiePoints();
  const size_t n = shown ? shown->size() : tiePoints.size();
  // The requested offset minus the host's global offset. For example, an offset x of 100 with a
  // global offset x of 40 shifts points by 60.
  const Eigen::Vector3d shift =
      (offset ? *offset : Eigen::Vector3d::Zero()) -
      (layerModelHost().hasGlobalOffset() ? layerModelHost().globalOffset() : Eigen::Vector3d::Zero());

  // One flag per camera, passed to the error calculation.
  std::vector<char> estimated(scene.cameras().size());
  for (size_t c = 0; c < estimated.size(); ++c) estimated[c] = scene.cameras()[c].estimated;

  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(n);
  // Sized to n before the loop, which writes colours by index.
  if (mBackupColors) resizeBackupColors(n, osg::Vec4ub(0, 0, 0, 0));
  TiePointScaleRange scaleRange;
  for (size_t i = 0; i < n; ++i) {
    const TiePoint& point = tiePoints[shown ? (*shown)[i] : i];
    const Eigen::Vector3d position = point.position + shift;
    (*vertices)[i] = osg::Vec3(float(position.x()), float(position.y()), float(position.z()));
    unsigned char red = 0;
    // Reprojection error is computed only in error mode, and other modes keep red at 0.
    if (displayMode == kTiePointError) {
      const double error = meanReprojectionErrorPx(point, estimated.size(), estimated, [&](size_t camera) {
        return project(camera, point.position);
      });
      red = reprojectionErrorRed(error, saturationPx);
    }
    if (displayMode == kTiePointScale) scaleRange.add(point);
    if (mBackupColors) tiePointColor(point, displayMode, red, (*mBackupColors)[i]);
  }
  if (displayMode == kTiePointScale) scaleRange.log();

  // The old normal array is dropped, since the new vertices bring none.
  if (osg::Geometry* geometry = getGeometry(); geometry && geometry->getNormalArray())
    geometry->setNormalArray(nullptr);
  replaceAllVertices(vertices.get());
}
