// Writing the dense layer to the dense point cloud file, in the format its
// class calls for.

#include "batch/Batch.h"

#include "layers/LayerModelHost.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/LayerPointCloud.h"

bool Batch::saveDensePointCloudLayer() {
  if (!denseLayer) return false;
  const Eigen::Vector3d offset = globalOffsetOrZero();
  if (const auto patches = std::dynamic_pointer_cast<LayerMvsPoints>(denseLayer)) {
    options.mvs.DensePointCloudFile.replace_extension(".patch");
    return patches->savePatchFile(getDensePointCloudFile(), &offset);
  }
  options.mvs.DensePointCloudFile.replace_extension(".ply");
  return denseLayer->savePly(getDensePointCloudFile(), &offset);
}
