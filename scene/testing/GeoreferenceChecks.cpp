/*
 * Measures for geo-referencing checks on a synthetic survey. compare pairs found and true centres
 * by position and reports their count, root mean square distance and largest distance.
 * centreErrorsInFrame measures estimated cameras directly; gpsAlignedTruthErrors measures how far
 * the best similarity onto the GPS positions carries the true centres.
 */
#include "scene/testing/GeoreferenceChecks.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

CentreErrors compare(const std::vector<Eigen::Vector3d>& found, const std::vector<Eigen::Vector3d>& truth) {
  CentreErrors errors;
  // truth must be at least as long as found; the two lists are paired by index.
  errors.cameras = found.size();
  double sumOfSquares = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    const double d = (found[i] - truth[i]).norm();
    sumOfSquares += d * d;
    errors.worstM = std::max(errors.worstM, d);
  }
  // An empty list gives zero for both measures.
  errors.rmsM = found.empty() ? 0.0 : std::sqrt(sumOfSquares / double(found.size()));
  return errors;
}

}  // namespace

Scene movedTrueScene(const SyntheticScene& survey) {
  Scene scene = survey.trueScene;
  Transform moved;
  moved.rotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  moved.translation = {-350, 120, 40};
  moved.scale = 0.37;
  scene.applyTransform(moved);
  return scene;
}

CentreErrors centreErrorsInFrame(const Scene& scene, const SyntheticScene& survey) {
  std::vector<Eigen::Vector3d> found, truth;
  // Cameras and true centres are paired by index up to the shorter list; unestimated cameras are
  // skipped.
  for (size_t i = 0; i < scene.cameras().size() && i < survey.trueCentres.size(); ++i) {
    if (!scene.cameras()[i].estimated) continue;
    found.push_back(scene.getCameraCentre(int(i)));
    truth.push_back(survey.trueCentres[i]);
  }
  return compare(found, truth);
}

CentreErrors gpsAlignedTruthErrors(const SyntheticScene& survey) {
  std::vector<Eigen::Vector3d> gps;
  for (const SceneCamera& camera : survey.startingScene.cameras()) gps.push_back(camera.initLocationEstimate);
  Transform transform;
  transform.compute(survey.trueCentres, gps);
  std::vector<Eigen::Vector3d> aligned;
  for (const Eigen::Vector3d& centre : survey.trueCentres) aligned.push_back(transform.apply(centre));
  return compare(aligned, survey.trueCentres);
}
