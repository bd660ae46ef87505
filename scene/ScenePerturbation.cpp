// Uniform random perturbation of tie points and camera centres, to test how
// well an adjustment recovers from disturbed starting values.

#include "scene/Scene.h"

#include "core/RandomSequence.h"

namespace {

// Uniform in [-r, r], drawn from the program's sequence.
double randomOffset(double r) { return (2.0 * nextRandomInSequence() / kRandomSequenceMax - 1.0) * r; }

// x, y and z in this order: the sequence is shared, so the order of draws is
// part of the result.
Eigen::Vector3d randomDisplacement(double r) {
  const double x = randomOffset(r);
  const double y = randomOffset(r);
  const double z = randomOffset(r);
  return {x, y, z};
}

}  // namespace

void Scene::jiggleFeaturePoints(double r) {
  for (TiePoint& point : tiePoints_) point.position += randomDisplacement(r);
  modified_ = true;
}

void Scene::jiggleCameraPositions(double r) {
  for (SceneCamera& camera : cameras_) camera.setCentre(camera.getCentre() + randomDisplacement(r));
  modified_ = true;
}
