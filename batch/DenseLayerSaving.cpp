// Writing the dense layer to the dense point cloud file, in the format its
// class calls for.

#include "batch/Batch.h"

#include "core/FileUtils.h"
#include "layers/LayerModelHost.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/LayerPointCloud.h"

bool Batch::saveDensePointCloudLayer() {
  if (!denseLayer) return false;
  const Eigen::Vector3d offset = globalOffsetOrZero();
  const auto patches = std::dynamic_pointer_cast<LayerMvsPoints>(denseLayer);
  options.mvs.DensePointCloudFile.replace_extension(patches ? ".patch" : ".ply");
  const BPath file = getDensePointCloudFile();
  if (file.has_parent_path()) ensureDirectoryExists(file.parent_path());
  return patches ? patches->savePatchFile(file, &offset) : denseLayer->savePly(file, &offset);
}
