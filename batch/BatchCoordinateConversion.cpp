// The batch's coordinate commands: converting every piece of geometry into
// another coordinate reference system or a local east-north-up frame,
// applying a similarity transform, and reporting the scene's centre on the
// globe.

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "batch/Wgs84Conversion.h"
#include "camera/Transform.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "georef/GroundControl.h"
#include "georef/SpatialReferenceUtils.h"
#include "pointcloud/LayerControlPoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

#include <ogr_spatialref.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

// The chooser's answer as a spatial reference; nothing when cancelled.
std::optional<OGRSpatialReference> askCrs(const char* title) {
  // The title is the only field set on the request. Cancelling the chooser gives no WKT, and the
  // function returns before srsFromWkt is called.
  ChooseCrsRequest request;
  request.title = title;
  const std::optional<std::string> wkt = promptService().askCoordinateSystem(request);
  if (!wkt) return std::nullopt;
  return srsFromWkt(*wkt);
}

// One result layer with the line logged before it is converted.
struct ResultLayer {
  LayerPointCloud* layer;
  const char* message;
};

// The layers come in the fixed order dense, height grid, final mesh, and absent layers are left
// out. The pointers are borrowed from the batch's shared pointers. convertAllPieces and
// applyTransform both use this list, so they log the same lines in the same order.
std::vector<ResultLayer> presentResultLayers(const Batch& batch) {
  std::vector<ResultLayer> layers;
  if (batch.denseLayer) layers.push_back({batch.denseLayer.get(), "Apply transform to Mvs layer"});
  if (batch.mHeightGridLayer) layers.push_back({batch.mHeightGridLayer.get(), "Apply transform to mHeightGridLayer layer"});
  if (batch.mFinalMeshLayer) layers.push_back({batch.mFinalMeshLayer.get(), "Apply transform to mFinalMeshLayer layer"});
  return layers;
}

// How each kind of piece converts, into a copy.
struct PieceConversion {
  // The ground-control and scene functions change the copy they are given and report success. The
  // layer function leaves the layer as it is and returns a new vertex array, or null when the
  // conversion failed.
  std::function<bool(GroundControl&)> groundControl;
  std::function<bool(Scene&)> scene;
  std::function<osg::ref_ptr<osg::Vec3Array>(const LayerSimpleGeometry&)> layer;
};

// The message can say nothing changed because convertAllPieces calls this only before its commit
// phase.
void warnNothingConverted(const std::string& piece) {
  LOG_WARN("Coordinates not converted: the " << piece << " could not be converted, nothing was changed");
}

}  // namespace

// Every piece is converted into a copy, in the order control points, scene,
// result layers; the copies are taken over only when all converted, so a
// failure never leaves the batch's geometry in two systems.
static bool convertAllPieces(Batch& batch, const PieceConversion& conversion) {
  // A batch without control points skips this piece; that does not count as a failure.
  std::optional<GroundControl> convertedGcp;
  if (batch.groundControl) {
    convertedGcp.emplace(*batch.groundControl);
    if (!conversion.groundControl(*convertedGcp)) {
      warnNothingConverted("control points");
      return false;
    }
  }
  std::optional<Scene> convertedScene;
  std::vector<std::pair<LayerPointCloud*, osg::ref_ptr<osg::Vec3Array>>> convertedLayers;
  // The result layers are converted only along with a scene. Without a scene, any result layers
  // are left in their old system.
  if (batch.scene) {
    convertedScene.emplace(*batch.scene);
    if (!conversion.scene(*convertedScene)) {
      warnNothingConverted("scene");
      return false;
    }
    for (const ResultLayer& result : presentResultLayers(batch)) {
      LOG_INFO(result.message);
      // A layer without vertices is skipped rather than failing the whole conversion, so it keeps
      // its read coordinate frame.
      if (!result.layer->getVertices()) continue;
      osg::ref_ptr<osg::Vec3Array> vertices = conversion.layer(*result.layer);
      const std::string name = result.layer->getName().toStdString();
      if (!vertices) {
        LOG_WARN("Can not transform layer (" << name << ") points");
        warnNothingConverted("layer " + name);
        return false;
      }
      // Converted arrays are only collected here. If a later layer fails, all of them are dropped
      // along with the copies. For example, with two layers where the second fails, the first
      // layer stays unchanged too.
      convertedLayers.emplace_back(result.layer, std::move(vertices));
    }
  }

  // Commit phase: nothing below can fail. Assigning into the existing object means every holder of
  // the shared pointer sees the new positions.
  if (convertedGcp) {
    *batch.groundControl = *convertedGcp;
    if (batch.gcpLayer) batch.gcpLayer->update();
  }
  if (convertedScene) {
    *batch.scene = std::move(*convertedScene);
    batch.updateSfmLayer();
  }
  // Converted with the batch, the layers hold the batch's coordinates, not
  // those of a system they were read in.
  for (auto& [layer, vertices] : convertedLayers)
    if (layer->takeConvertedVertices(*vertices)) layer->setReadCoordinateFrame(nullptr);
  // True also when the batch had none of the pieces to convert.
  return true;
}

// Both systems are asked before anything is touched, and cancelling either one ends the command.
// The result is dropped because failures are already logged.
void Batch::convertCoordinates() {
  const std::optional<OGRSpatialReference> from = askCrs("From CRS");
  if (!from) return;
  const std::optional<OGRSpatialReference> to = askCrs("To CRS");
  if (!to) return;
  transformCoordinates(*from, *to);
}

// refuseWhileStepRuns() is checked first, so nothing is changed while it refuses. The lambdas
// capture from and to by reference, which holds because convertAllPieces runs within this call.
bool Batch::transformCoordinates(const OGRSpatialReference& from, const OGRSpatialReference& to) {
  if (refuseWhileStepRuns()) return false;
  PieceConversion conversion;
  conversion.groundControl = [&](GroundControl& gcp) { return gcp.transformToFrame(from, to); };
  conversion.scene = [&](Scene& scene) { return scene.transformCoordinates(from, to); };
  conversion.layer = [&](const LayerSimpleGeometry& layer) { return layer.convertedVertices(from, to); };
  return convertAllPieces(*this, conversion);
}

void Batch::convertToLocalCartesian() {
  const std::optional<OGRSpatialReference> from = askCrs("From CRS");
  if (from) convertToLocalCartesianFrom(*from);
}

// getSceneOffset() serves twice: converted to WGS84 it becomes the frame's origin, and unconverted
// it goes on as the offset to add to scene-relative coordinates.
bool Batch::convertToLocalCartesianFrom(const OGRSpatialReference& from) {
  const Eigen::Vector3d offset = getSceneOffset();
  // A centre that does not convert gives no origin: nothing is converted
  // around a wrong one.
  Eigen::Vector3d origin = offset;
  // tryTransformToWgs84 converts origin in place, which is why it starts as a copy of offset.
  if (!tryTransformToWgs84(from, origin)) {
    LOG_ERROR("Can not transform location: " << formatFullColumn(offset));
    return false;
  }
  return transformToLocalCartesian(from, origin, offset);
}

bool Batch::transformToLocalCartesian(const OGRSpatialReference& from, const Eigen::Vector3d& originGeodetic,
                                      const Eigen::Vector3d& offset) {
  if (refuseWhileStepRuns()) return false;
  PieceConversion conversion;
  conversion.groundControl = [&](GroundControl& gcp) {
    return gcp.transformToLocalCartesian(from, originGeodetic, offset);
  };
  conversion.scene = [&](Scene& scene) {
    return scene.transformCoordinatesToLocalCartesian(from, originGeodetic, offset);
  };
  conversion.layer = [&](const LayerSimpleGeometry& layer) {
    return layer.convertedVerticesToLocal(from, originGeodetic, offset);
  };
  return convertAllPieces(*this, conversion);
}

// Unlike the coordinate conversions, this changes each piece in place, one after the other, and
// control points are not transformed. Without a scene the result layers are not transformed
// either.
void Batch::applyTransform(const Transform& transform) {
  if (!scene || refuseWhileStepRuns()) return;
  LOG_INFO("Apply transform to Scene");
  scene->applyTransform(transform);
  updateSfmLayer();
  for (const ResultLayer& result : presentResultLayers(*this)) {
    LOG_INFO(result.message);
    result.layer->applyTransform(transform);
  }
}

// The refusal is checked here as well, so no file is read during a step. The result is true once
// the matrix loads, even if applyTransform then finds no scene.
bool Batch::applyTransformFile(const BPath& file) {
  if (refuseWhileStepRuns()) return false;
  Transform transform;
  if (!loadTransformMatrix(transform, file)) {
    LOG_ERROR("Could not transform using " << quotedPathForLog(file));
    return false;
  }
  applyTransform(transform);
  return true;
}

void Batch::showSceneWgs84Center() {
  const std::optional<OGRSpatialReference> from = askCrs("From CRS");
  if (from) logSceneWgs84Center(*from);
}

void Batch::logSceneWgs84Center(const OGRSpatialReference& from) {
  // Every number is printed through doubleToString with the argument 12.
  const auto fixed = [](double value) { return doubleToString(value, 12); };
  const Eigen::Vector3d centre = getSceneOffset();
  LOG_INFO("Scene Current center (East, North, Up): " << fixed(centre.x()) << ", " << fixed(centre.y()) << ", "
                                                       << fixed(centre.z()));
  // The conversion works in place. centre is kept unconverted because the projection line below
  // needs it as false easting and northing.
  Eigen::Vector3d geodetic = centre;
  if (!tryTransformToWgs84(from, geodetic)) {
    LOG_WARN("Can not convert vertices");
    return;
  }
  LOG_INFO("Scene WGS84 center (Longitude, Latitude, elev): " << fixed(geodetic.x()) << ", " << fixed(geodetic.y())
                                                               << ", " << fixed(geodetic.z()));
  // Logs a PROJ string for an orthographic projection on the WGS84 ellipsoid. Its centre is the
  // scene's longitude and latitude, and its false easting and northing are the scene centre's x
  // and y. The elevation is not part of it.
  LOG_INFO("+proj=ortho +ellps=WGS84 +lon_0=" << fixed(geodetic.x()) << " +lat_0=" << fixed(geodetic.y())
                                              << " +x_0=" << fixed(centre.x()) << " +y_0=" << fixed(centre.y())
                                              << " +no_defs");
}
