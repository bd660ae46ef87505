// The batch's ground reference: the SRTM tile under the scene as a point
// layer, the tie points matched to the SRTM layer or to any reference
// surface, and the choice of the reference layer.

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/ProcessingStep.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/HeightGrid.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"
#include "products/SrtmGroundModel.h"
#include "scene/Scene.h"

#include <vector>

namespace {

void warnNoCoordinateFrame() {
  showWarningBox("Can't perform action", "The project requires a coordinate frame to perfrom this action");
}

// Rich text: the path is escaped, so that a folder name with '<' or '&'
// shows as it is.
void warnMissingTile(const BPath& tileFile) {
  const QString path = pathToQString(tileFile).toHtmlEscaped();
  showWarningBox("Can't find SRTM tile",
              QString("<p>Can't find the required SRTM tile data file: </br>%1</p>").arg(path) +
                  "<p>SRTM GeoTIFF tiles (5 x 5 degrees) are supported; they can be downloaded from "
                  "<a href=\"https://srtm.csi.cgiar.org/srtmdata/\">https://srtm.csi.cgiar.org/srtmdata/</a></p>");
}

// The slot's layer, made (added to the layer list as the current layer) when
// still empty.
LayerPointCloud& ensureLayer(std::shared_ptr<LayerPointCloud>& slot, const char* name) {
  if (!slot) slot = pointCloudHost().createPointCloudLayer(name, true, true);
  return *slot;
}

}  // namespace

bool Batch::loadSRTMGroundModel(bool fitToScene) {
  if (refuseWhileStepRuns()) return false;
  const std::shared_ptr<GeographicCoordinateFrame> frame = getCoordinateFrame();
  if (!frame) {
    warnNoCoordinateFrame();
    return false;
  }
  const Eigen::Vector3d geodetic = frame->toGeodetic(getSceneOffset());
  return loadSRTMGroundModel(geodetic.x(), geodetic.y(), fitToScene);
}

bool Batch::loadSRTMGroundModel(double longitudeDeg, double latitudeDeg, bool fitToScene) {
  if (refuseWhileStepRuns()) return false;
  const std::shared_ptr<GeographicCoordinateFrame> frame = getCoordinateFrame();
  if (!frame) {
    warnNoCoordinateFrame();
    return false;
  }
  SrtmGroundModel* model = batchHost().srtmGroundModel();
  if (!model) {
    LOG_WARN("No SRTM ground model");
    return false;
  }
  // A tile that failed once fails again (the model remembers it), and a
  // position beyond the tiled latitudes has none: the box each time, and
  // the reference stays as it was.
  const SrtmTileIndex tile = SrtmGroundModel::getTileIndex(longitudeDeg, latitudeDeg);
  if (!model->loadTile(tile)) {
    warnMissingTile(model->getTileFilename(tile));
    return false;
  }
  const HeightGrid& grid = *model->tiles()[size_t(tile.column)][size_t(tile.row)];

  LayerPointCloud& layer = ensureLayer(srtmLayer, "SRTM layer");
  const Eigen::Vector3d offset = getSceneOffset();
  Bounds bounds;
  if (fitToScene && sfmLayer) {
    bounds = sfmLayer->getBounds2d();
    if (bounds.valid) {
      bounds.minX += offset.x();
      bounds.maxX += offset.x();
      bounds.minY += offset.y();
      bounds.maxY += offset.y();
    }
  }
  layer.updateFromHeightGrid(grid, &offset, frame.get(), bounds.valid ? &bounds : nullptr);
  groundReferenceLayer = srtmLayer;
  return true;
}

bool Batch::createMatchingSRTMLayer() {
  if (refuseWhileStepRuns()) return false;
  const std::shared_ptr<GeographicCoordinateFrame> frame = getCoordinateFrame();
  SrtmGroundModel* model = batchHost().srtmGroundModel();
  if (!srtmLayer || !scene || !frame || !model) return false;
  LayerPointCloud& match = ensureLayer(groundMatchLayer, "SRTM match layer");
  std::vector<floatIntPair> matches;
  if (!match.updateGroundReferenceMatch(scene.get(), srtmLayer.get(), matches, 5.0)) return false;

  // The matched points at the model's own heights; x and y stay relative to
  // the offset, the heights are the model's as they stand.
  const Eigen::Vector3d offset = getSceneOffset();
  std::vector<Eigen::Vector3d> points;
  if (const osg::Vec3Array* vertices = match.getVertices()) {
    points.reserve(vertices->size());
    for (const osg::Vec3& v : *vertices) {
      Eigen::Vector3d point(v.x(), v.y(), v.z());
      const Eigen::Vector3d geodetic = frame->toGeodetic(point + offset);
      point.z() = model->getHeight(geodetic.x(), geodetic.y());
      points.push_back(point);
    }
  }
  ensureLayer(srtmHeightLayer, "SRTM layer2").setVertices(points, osg::Vec4ub(255, 255, 0, 255));
  return true;
}

bool Batch::createMatchingGroundRefLayer() {
  if (refuseWhileStepRuns()) return false;
  if (!groundReferenceLayer || !scene) return false;
  LayerPointCloud& match = ensureLayer(groundMatchLayer, "Ground match layer");
  std::vector<floatIntPair> matches;
  return match.updateGroundReferenceMatch(scene.get(), groundReferenceLayer.get(), matches, 5.0);
}

bool Batch::setGroundReferenceLayer(std::shared_ptr<LayerSimpleGeometry> layer) {
  groundReferenceLayer = std::move(layer);
  return groundReferenceLayer != nullptr;
}
