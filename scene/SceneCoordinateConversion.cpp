// Scene: converting every coordinate of the scene into another spatial
// reference system or a local east-north-up frame.

#include "scene/Scene.h"

#include "core/Log.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/SpatialReferenceUtils.h"

#include <array>
#include <functional>

namespace {

// One stage: its points as parallel arrays, converted in one call.
struct CoordinateStage {
  const char* success;
  const char* failure;
  std::vector<double> x, y, z;

  void add(const Eigen::Vector3d& p) {
    x.push_back(p.x());
    y.push_back(p.y());
    z.push_back(p.z());
  }
  Eigen::Vector3d at(size_t i) const { return {x[i], y[i], z[i]}; }
};

// Tie points, camera centres, initial location estimates, refined
// locations; absolute frame coordinates.
std::array<CoordinateStage, 4> collectStages(const Scene& scene) {
  std::array<CoordinateStage, 4> stages{{
      {"Transformed tie-point locations", "Can not transform tie-point locations", {}, {}, {}},
      {"Transformed Camera positions", "Can not transform Camera positions", {}, {}, {}},
      {"Transformed GPS locations1", "Can not transform GPS locations1", {}, {}, {}},
      {"Transformed GPS locations2", "Can not transform GPS locations2", {}, {}, {}},
  }};
  for (const TiePoint& point : scene.tiePoints()) stages[0].add(point.position + scene.offset());
  for (const SceneCamera& camera : scene.cameras()) {
    stages[1].add(camera.getCentre() + scene.offset());
    if (camera.hasInitLocationEstimate) stages[2].add(camera.initLocationEstimate);
    if (camera.hasRefinedLocation) stages[3].add(camera.refinedLocation);
  }
  return stages;
}

// Converts every stage (logging each stage's line) and writes the results
// back only when all succeeded: a scene half in one system and half in
// another would be useless.
bool convertStages(Scene& scene, const std::function<bool(CoordinateStage&)>& convert) {
  std::array<CoordinateStage, 4> stages = collectStages(scene);
  bool allConverted = true;
  for (CoordinateStage& stage : stages) {
    if (convert(stage)) {
      LOG_INFO(stage.success);
    } else {
      LOG_WARN(stage.failure);
      allConverted = false;
    }
  }
  if (!allConverted) return false;

  const Eigen::Vector3d& offset = scene.offset();
  std::vector<TiePoint>& tiePoints = scene.tiePoints();
  for (size_t i = 0; i < tiePoints.size(); ++i) tiePoints[i].position = stages[0].at(i) - offset;
  size_t init = 0, refined = 0;
  std::vector<SceneCamera>& cameras = scene.cameras();
  for (size_t i = 0; i < cameras.size(); ++i) {
    SceneCamera& camera = cameras[i];
    camera.setCentre(stages[1].at(i) - offset);
    if (camera.hasInitLocationEstimate) camera.initLocationEstimate = stages[2].at(init++);
    if (camera.hasRefinedLocation) camera.refinedLocation = stages[3].at(refined++);
  }
  return true;
}

}  // namespace

bool Scene::transformCoordinates(OGRSpatialReference source, OGRSpatialReference target) {
  const CoordinateArrayTransformation transformation(source, target);
  return convertStages(*this,
                       [&](CoordinateStage& stage) { return transformation.transform(stage.x, stage.y, stage.z); });
}

bool Scene::transformCoordinatesToLocalCartesian(OGRSpatialReference source, const Eigen::Vector3d& originGeodetic,
                                                 const Eigen::Vector3d& offset) {
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  const CoordinateArrayTransformation transformation(source, wgs84);
  return convertStages(*this, [&](CoordinateStage& stage) {
    if (!transformation.transform(stage.x, stage.y, stage.z)) return false;
    geodeticToLocalCartesianArrays(int(stage.x.size()), stage.x.data(), stage.y.data(), stage.z.data(),
                                   originGeodetic, offset);
    return true;
  });
}
