// One block of the ortho combination with its piece of the mesh, and the
// whole combination run in the calling thread.

#include "products/CombineOrthos.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Array>
#include <osg/Geometry>

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Writes the part of the block's mesh inside its bounds as an OBJ textured
// with the block image, unless that OBJ exists.
void writeTileMesh(const ProcessOrthoTileData& block) {
  const BPath objPath = block.folder / (block.name + ".obj");
  const BPath textureName = block.name + ".tif";
  std::error_code error;
  if (fs::exists(objPath, error)) {
    LOG_INFO(quotedPathForLog(objPath) << " already exists. Skipping.");
    return;
  }
  const std::shared_ptr<LayerPointCloud> piece =
      pointCloudHost().createPointCloudLayer(QString::fromStdString(block.name), false, false);
  if (osg::Geometry* geometry = piece->getGeometry())
    geometry->setTexCoordArray(0, new osg::Vec2Array, osg::Array::BIND_PER_VERTEX);
  piece->assignFromCrop(block.meshLayer, block.bounds, &block.offset);
  const osg::Vec3Array* vertices = piece->getVertices();
  if (!vertices || vertices->empty()) {
    LOG_INFO("Empty: Skipping " << quotedPathForLog(objPath));
    return;
  }
  LOG_INFO("saving obj: " << quotedPathForLog(objPath));
  const LayerModelHost& host = layerModelHost();
  const Eigen::Vector3d offset = host.hasGlobalOffset() ? host.globalOffset() : Eigen::Vector3d::Zero();
  if (!piece->saveObj(objPath, textureName, &offset)) LOG_ERROR("Can not write " << quotedPathForLog(objPath));
}

}  // namespace

void processOrthoTile(TaskProgress* /*progress*/, ProcessOrthoTileData& block) {
  const bool ok = processBlock(block);
  if (block.tileMesh && ok && block.meshLayer) writeTileMesh(block);
}

bool doCombineOrthos(const CombineOrthosInputs& inputs, std::vector<BPath>* damagedBits) {
  LOG_INFO("getCombineOrthos");
  CombineOrthosData data;
  getCombineOrthos(inputs, data);
  LOG_INFO("doCombineOrthos");
  // A bit left out for its world file or size may cover any block: none is
  // finished without it.
  const size_t blocks = data.unreadableBits.empty() ? data.tiles.size() : 0;
  bool allDone = true;
  for (size_t i = 0; i < blocks; ++i) {
    LOG_INFO("processBlock " << i);
    processOrthoTile(nullptr, data.tiles[i]);
    std::error_code error;
    if (!fs::exists(orthoBlockDoneMarker(data.tiles[i]), error)) allDone = false;
  }
  const std::vector<BPath> damaged = data.damagedBits();
  if (damagedBits) *damagedBits = damaged;
  return allDone && damaged.empty() && !data.tilesRefused;
}
