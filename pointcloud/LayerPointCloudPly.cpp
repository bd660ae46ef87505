// Point-cloud layers made from PLY files.
#include "pointcloud/LayerPointCloud.h"

#include "pointcloud/PlyFiles.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geode>

// Returns null when the PLY cannot be read or the layer rejects the loaded geode. On success the
// layer records the path and starts marked as not modified.
std::shared_ptr<LayerPointCloud> LayerPointCloud::loadPlyFile(BPath path, bool calcGlobalOffset,
                                                              const osg::Vec4ub* backupColor, bool applyGlobalOffset,
                                                              const Eigen::Vector3d* extraOffset) {
  auto layer = std::make_shared<LayerPointCloud>(true, false, pointCloudHost().enableVertexBuffers(), true);
  osg::ref_ptr<osg::Geode> geode = readPlyGeode(path, calcGlobalOffset, backupColor, applyGlobalOffset, extraOffset);
  if (!geode || !layer->setFromLoadedGeode(geode.get())) return nullptr;
  layer->filename = path;
  layer->modified = false;
  return layer;
}
