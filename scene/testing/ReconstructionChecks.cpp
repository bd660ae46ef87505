/*
 * Scores a reconstructed scene against a synthetic survey's truth. Each centre measure gathers the
 * estimated cameras' centres, paired by index with the true ones, and hands both lists to compare
 * for the RMS and worst distance. alignedCentreErrors first fits a similarity onto given targets.
 * reprojectionFigures sums each tie point view's residual against its projected position and takes
 * the wrong views from the tie point purity measure.
 */
#include "scene/testing/ReconstructionChecks.h"

#include "camera/Transform.h"
#include "scene/testing/TiePointChecks.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace {

// Pairs entries by index, so truth must be at least as long as found; empty input leaves every
// figure zero. Example: distances 3 and 4 give rms sqrt(25 / 2) ≈ 3.54 and worst 4.
CentreErrors compare(const std::vector<Eigen::Vector3d>& found, const std::vector<Eigen::Vector3d>& truth) {
  CentreErrors errors;
  errors.cameras = found.size();
  double sumOfSquares = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    const double d = (found[i] - truth[i]).norm();
    sumOfSquares += d * d;
    errors.worstM = std::max(errors.worstM, d);
  }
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
  // Stops at the shorter of the two lists and skips unestimated cameras, so found and truth stay
  // index-aligned.
  for (size_t i = 0; i < scene.cameras().size() && i < survey.trueCentres.size(); ++i) {
    if (!scene.cameras()[i].estimated) continue;
    found.push_back(scene.getCameraCentre(int(i)));
    truth.push_back(survey.trueCentres[i]);
  }
  return compare(found, truth);
}

CentreErrors alignedCentreErrors(const Scene& scene, const std::vector<Eigen::Vector3d>& targets,
                                 const std::vector<Eigen::Vector3d>& truth) {
  // Everything relative to the scene's offset, so that the similarity is
  // computed on small numbers.
  std::vector<Eigen::Vector3d> found, wanted, trueCentres;
  // Centres, targets and truth all live in the scene's offset frame here, so the fitted transform
  // and the errors share one frame.
  for (size_t i = 0; i < scene.cameras().size() && i < targets.size() && i < truth.size(); ++i) {
    if (!scene.cameras()[i].estimated) continue;
    found.push_back(scene.cameras()[i].getCentre());
    wanted.push_back(targets[i] - scene.offset());
    trueCentres.push_back(truth[i] - scene.offset());
  }
  // A similarity fit needs at least three centres; fewer return the all-zero result (cameras 0).
  if (found.size() < 3) return {};
  Transform transform;
  transform.compute(found, wanted);
  for (Eigen::Vector3d& centre : found) centre = transform.apply(centre);
  return compare(found, trueCentres);
}

CentreErrors gpsAlignedTruthErrors(const SyntheticScene& survey) {
  // The true scene's centres are fitted onto the starting scene's GPS estimates.
  return alignedCentreErrors(survey.trueScene, knownLocations(survey.startingScene), survey.trueCentres);
}

std::vector<Eigen::Vector3d> knownLocations(const Scene& scene) {
  std::vector<Eigen::Vector3d> out;
  for (const SceneCamera& camera : scene.cameras())
    out.push_back(camera.hasRefinedLocation ? camera.refinedLocation : camera.initLocationEstimate);
  return out;
}

double cameraBlockExtentM(const SyntheticScene& survey) {
  // front() requires at least one true centre.
  Eigen::Vector3d low = survey.trueCentres.front(), high = low;
  for (const Eigen::Vector3d& centre : survey.trueCentres) {
    low = low.cwiseMin(centre);
    high = high.cwiseMax(centre);
  }
  return (high - low).norm();
}

ReprojectionFigures reprojectionFigures(const Scene& scene, const SyntheticScene& survey, double inlierThresholdPx) {
  ReprojectionFigures figures;
  double sum = 0, inlierSquares = 0;
  for (const TiePoint& point : scene.tiePoints()) {
    for (const TiePointView& view : point.views) {
      const Eigen::Vector2d residual =
          scene.projectPoint(int(view.camera), point.position, true) - view.imagePoint;
      const double error = residual.norm();
      ++figures.views;
      sum += error;
      if (error <= inlierThresholdPx) {
        ++figures.inlierViews;
        inlierSquares += residual.squaredNorm();
      }
    }
  }
  figures.wrongViews = measureTiePointPurity(survey, scene).viewsOffMajority;
  if (figures.views > 0) figures.meanPx = sum / double(figures.views);
  // squaredNorm adds both coordinates, hence the factor 2. Example: one inlier residual (3, 4)
  // gives sqrt(25 / 2) ≈ 3.54 px.
  if (figures.inlierViews > 0) figures.inlierRmsPx = std::sqrt(inlierSquares / (2.0 * double(figures.inlierViews)));
  return figures;
}
