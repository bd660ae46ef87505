// The scene's bundle adjustment: the set-up of the adjuster's arrays from
// the camera sets, tie points and priors, the run, and the write-back.

#include "bundle/Gps3DBundleOptimizer.h"
#include "camera/V3DCameraConversion.h"
#include "core/CalibrationOptions.h"
#include "core/Configuration.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "georef/GroundControl.h"
#include "scene/BundleProblem.h"
#include "scene/Scene.h"
#include "scene/SceneHost.h"

#include <cmath>

namespace {

// Deviation of a GPS prior without a usable stated accuracy, in units of
// the GPS factors.
constexpr double defaultGpsAccuracy = 20;
// Deviation of the prior of a camera without a location estimate: no pull.
constexpr double noPriorDeviation = 99999;

// An index past the end of the mask reads as unset instead of indexing outside it.
bool isBitSet(const CameraMask& mask, size_t i) { return i < mask.size() && mask[i]; }

// A deviation the adjuster may divide by: zero or not finite counts as 1.
float usableDeviation(double deviation) {
  // For example 0, NaN or infinity all become 1, while 0.5 stays 0.5.
  return std::isfinite(deviation) && deviation != 0 ? float(deviation) : 1.0f;
}

double measurementDeviation(const TiePointView& view, bool useMeasurementError) {
  // The deviation grows with the feature's scale and shrinks with its contrast: scale 2 and
  // contrast 4 give 0.2 * 2 / 4 = 0.1. With the option off, every view weighs 1.
  return useMeasurementError ? 0.2 * double(view.scale) / double(view.contrast) : 1.0;
}

// The notice goes out only when a host is set; without one this does nothing.
void signalReprojectionErrorsChanged() {
  if (SceneHost* host = sceneHost()) host->reprojectionErrorsChanged();
}

}  // namespace

// Fills `problem` in the order the adjuster relies on: groups, constant then variable cameras, GPS
// prior points, control points, ground-reference points, tie points, and finally the GPS
// observations. Returns false with nothing built when a mask has the wrong size, there are no
// groups, or a chosen camera names a missing group.
bool Scene::buildBundleProblem(const Configuration& config, double inlierThresholdPx, CameraMask variableCameras,
                               const CameraMask& constantCameras, int calibrationModel,
                               const std::shared_ptr<GroundControl>& groundControl, bool useGps, bool use3DGps,
                               size_t minViews, const std::vector<floatIntPair>* groundReference,
                               BundleProblem& problem) const {
  const size_t cameraCount = cameras_.size();
  // Everything is checked before anything is read.
  if (variableCameras.size() != cameraCount || constantCameras.size() != cameraCount) {
    LOG_ERROR("refineInternal: the camera masks must have one bit per camera (" << cameraCount << " cameras, masks of "
                                                                                << variableCameras.size() << " and "
                                                                                << constantCameras.size() << " bits)");
    return false;
  }
  if (intrinsics_.empty()) {
    LOG_ERROR("refineInternal: the scene has no intrinsics groups");
    return false;
  }
  for (size_t i = 0; i < cameraCount; ++i) {
    if (!variableCameras[i] && !constantCameras[i]) continue;
    const int group = cameras_[i].intrinsicsGroup;
    if (group < 0 || size_t(group) >= intrinsics_.size()) {
      LOG_ERROR("Invalid intrinics index (" << group << ") for camera " << i);
      return false;
    }
  }

  // `variableCameras` is a copy, so clearing a bit here never reaches the caller; a camera in both
  // masks stays constant only, and is never added twice below. A chosen camera that is not
  // estimated is logged but still used.
  for (size_t i = 0; i < cameraCount; ++i) {
    if (variableCameras[i] && constantCameras[i]) {
      LOG_WARN("Camera is both variable and constant!");
      variableCameras[i] = false;
    }
    if ((variableCameras[i] || constantCameras[i]) && !cameras_[i].estimated)
      LOG_ERROR("Camera is varible or const, but not estimated!");
  }
  LOG_INFO("refineInternal started at " << currentTimeString());

  // Resetting first makes every push_back below start from empty arrays, even if `problem` was
  // used before.
  problem = BundleProblem();
  problem.mode = calibrationModelToBundleMode(calibrationModel);
  for (const CameraIntrinsics& group : intrinsics_) {
    const Intrinsics& in = group.intrinsics;
    problem.groupFocalPx.push_back(in.focalX);
    V3D::LensDistortion distortion;
    distortion.k1 = in.k1;
    distortion.k2 = in.k2;
    distortion.p1 = in.p1;
    distortion.p2 = in.p2;
    problem.distortions.push_back(distortion);
    problem.normalisedKs.push_back(in.getNormalisedV3DK());
    problem.keepAspect.push_back(group.keepPixelAspectOfOne);
  }
  const double firstFx = problem.groupFocalPx.front();
  // Every normalised quantity uses the first group's fx as its scale: an inlier threshold of 2 px
  // with fx 1000 becomes 0.002.
  problem.imageInlierThreshold = inlierThresholdPx / firstFx;

  const SfmOptions& sfm = config.sfm;
  // GPS deviations are accuracies scaled by the multiplier and the first fx; with multiplier 0.5
  // and fx 1000, h is 500, so a 1 m horizontal accuracy becomes 500 and the default becomes 20 *
  // 500 = 10000.
  const double h = sfm.gpsErrorMultiplierHorizontal * firstFx;
  const double v = sfm.gpsErrorMultiplierVertical * firstFx;
  const Eigen::Vector3d defaultDeviation(defaultGpsAccuracy * h, defaultGpsAccuracy * h, defaultGpsAccuracy * v);
  // 3D GPS terms need the configuration switch and both caller flags.
  problem.use3DGps = sfm.useGpsInBundleAdjustment && useGps && use3DGps;

  // cameraCount marks a scene camera that has no bundle position; inBundle tests for that value.
  problem.bundleIndex.assign(cameraCount, cameraCount);
  const auto addBundleCamera = [&](size_t i) {
    const SceneCamera& camera = cameras_[i];
    Eigen::Vector3d prior = camera.getCentre();
    Eigen::Vector3d deviation = Eigen::Vector3d::Constant(noPriorDeviation);
    // Without a location estimate the prior is the camera's present centre with a deviation of
    // 99999, so it hardly pulls. With one, a refined location wins over the initial estimate, both
    // made relative to offset_.
    if (camera.hasInitLocationEstimate) {
      prior = (camera.hasRefinedLocation ? camera.refinedLocation : camera.initLocationEstimate) - offset_;
      const Eigen::Vector3d& accuracy = camera.navigation.accuracy;
      // The stated accuracy is used only when it is flagged, finite and non-zero on all three
      // axes; otherwise the default deviation applies.
      const bool usable = camera.navigation.hasAccuracy && accuracy.allFinite() && (accuracy.array() != 0).all();
      deviation = usable ? Eigen::Vector3d(h * accuracy.x(), h * accuracy.y(), v * accuracy.z()) : defaultDeviation;
    }
    problem.gpsPositions.push_back(prior);
    problem.gpsDeviations.push_back(deviation);
    V3D::CameraMatrix matrix;
    toV3DCameraMatrix(camera, problem.normalisedKs[size_t(camera.intrinsicsGroup)], matrix);
    problem.cameras.push_back(matrix);
    // The index is taken before the push, so it equals this camera's position in `cameras`,
    // `cameraList` and the GPS arrays.
    problem.bundleIndex[i] = problem.cameraList.size();
    problem.cameraList.push_back(i);
    problem.cameraGroups.push_back(camera.intrinsicsGroup);
  };
  // Constant cameras go first so that constantCameraCount is also the bundle index of the first
  // variable camera.
  for (size_t i = 0; i < cameraCount; ++i)
    if (constantCameras[i]) addBundleCamera(i);
  problem.constantCameraCount = int(problem.cameras.size());
  for (size_t i = 0; i < cameraCount; ++i)
    if (variableCameras[i]) addBundleCamera(i);

  const auto addObservation = [&](const Eigen::Vector2d& pixel, size_t sceneCamera, double deviation, size_t point) {
    // Each observation is divided by the fx of its own camera's group, not by the first group's
    // fx.
    const double fx = problem.groupFocalPx[size_t(cameras_[sceneCamera].intrinsicsGroup)];
    problem.observations.push_back(pixel / fx);
    problem.deviations.push_back(usableDeviation(deviation));
    problem.cameraOfObservation.push_back(int(problem.bundleIndex[sceneCamera]));
    problem.pointOfObservation.push_back(int(point));
  };
  const auto inBundle = [&](size_t camera) { return camera < cameraCount && problem.bundleIndex[camera] < cameraCount; };

  // With 3D GPS, fixed point k is the prior of bundle camera k; these must come before every other
  // point so that the final observations can name them by k.
  if (problem.use3DGps)
    for (const V3D::Vec3& prior : problem.gpsPositions) problem.points.push_back(prior);

  if (groundControl) {
    size_t active = 0;
    for (const GroundControlPoint& gcp : groundControl->points) {
      if (!gcp.active) continue;
      ++active;
      // The point's index is taken before any mark is added, so its observations refer to the
      // position the control point takes below.
      const size_t point = problem.points.size();
      for (const TiePointView& mark : gcp.views) {
        // A mark in an out-of-range photo is skipped with a warning; a mark in a photo outside the
        // bundle is skipped silently.
        if (mark.camera >= cameraCount) {
          LOG_WARN("Control point " << gcp.name << " has a mark in photo " << mark.camera << " of " << cameraCount
                                    << "; the mark is skipped");
          continue;
        }
        if (inBundle(mark.camera)) addObservation(mark.imagePoint, mark.camera, mark.scale, point);
      }
      // The control point is made relative to offset_ and added even when none of its marks lies
      // in the bundle.
      problem.points.push_back(gcp.position - offset_);
    }
    LOG_INFO("Using " << active << " of " << groundControl->points.size() << " ground control points");
  } else {
    LOG_INFO("No ground control points");
  }

  if (groundReference) {
    for (const floatIntPair& pair : *groundReference) {
      // Pairs naming a negative or out-of-range tie point are skipped.
      if (pair.second < 0 || size_t(pair.second) >= tiePoints_.size()) {
        LOG_WARN("Ground reference names tie point " << pair.second << " of " << tiePoints_.size()
                                                     << "; the pair is skipped");
        continue;
      }
      const TiePoint& tiePoint = tiePoints_[size_t(pair.second)];
      Eigen::Vector3d candidate = tiePoint.position;
      // The candidate is the tie point raised by the pair's height: z 120.0 with a value of -2.5
      // gives 117.5.
      candidate.z() += double(pair.first);
      const size_t point = problem.points.size();
      bool observed = false;
      for (const TiePointView& view : tiePoint.views) {
        // Only views in variable cameras observe a ground-reference point, and their deviation is
        // scaled by srtmPullStrength.
        if (!isBitSet(variableCameras, view.camera)) continue;
        addObservation(view.imagePoint, view.camera,
                       measurementDeviation(view, sfm.useMeasurementError) * sfm.srtmPullStrength, point);
        observed = true;
      }
      // A candidate with no variable-camera view adds no point, so the next point reuses its
      // index; no observation names it.
      if (observed) problem.points.push_back(candidate);
    }
  }
  // Every point added so far (priors, control points, ground-reference points) counts as fixed.
  problem.fixedPointCount = int(problem.points.size());

  problem.pointOfTiePoint.assign(tiePoints_.size(), -1);
  for (size_t t = 0; t < tiePoints_.size(); ++t) {
    const TiePoint& tiePoint = tiePoints_[t];
    // The view count covers all views, including those in cameras outside the bundle.
    if (tiePoint.views.size() < minViews) continue;
    const size_t point = problem.points.size();
    bool observed = false;
    for (const TiePointView& view : tiePoint.views) {
      if (!inBundle(view.camera)) continue;
      addObservation(view.imagePoint, view.camera, measurementDeviation(view, sfm.useMeasurementError), point);
      observed = true;
    }
    // A tie point with no view in the bundle gets no point; its entry stays -1 and its position is
    // left alone at write-back.
    if (!observed) continue;
    problem.points.push_back(tiePoint.position);
    problem.pointOfTiePoint[t] = int(point);
  }

  // The adjuster takes the last observations, one per bundle camera, as the
  // GPS terms of the cameras' fixed prior points.
  if (problem.use3DGps) {
    // Observation k joins bundle camera k to fixed point k, its GPS prior, at zero with deviation
    // 1.
    for (int k = 0; k < problem.bundleCameraCount(); ++k) {
      problem.observations.push_back(V3D::Vec2::Zero());
      problem.deviations.push_back(1.0f);
      problem.cameraOfObservation.push_back(k);
      problem.pointOfObservation.push_back(k);
    }
  }
  return true;
}

// Builds the problem, logs its size and signals a change; without `adjust` it returns false with
// the scene untouched. Otherwise it runs the adjuster and writes back every group's intrinsics,
// the variable cameras' poses and the positions of the tie points that took part.
bool Scene::refineInternal(const Configuration& config, double inlierThresholdPx, CameraMask variableCameras,
                           const CameraMask& constantCameras, int iterationLimit, int calibrationModel,
                           const std::shared_ptr<GroundControl>& groundControl, bool useGps, bool adjust,
                           bool use3DGps, size_t minViews, const std::vector<floatIntPair>* groundReference) {
  Timer timer;
  BundleProblem problem;
  if (!buildBundleProblem(config, inlierThresholdPx, std::move(variableCameras), constantCameras, calibrationModel,
                          groundControl, useGps, use3DGps, minViews, groundReference, problem))
    return false;
  LOG_INFO("Bundle adjust " << problem.variableCameraCount() << "/" << problem.bundleCameraCount() << " of "
                            << getNumEstimatedCameras() << " estimated");
  signalReprojectionErrorsChanged();
  // With `adjust` false the built problem serves only the log line above.
  if (!adjust) return false;

  LOG_INFO((problem.use3DGps ? "use3DBundle2 = true" : "use3DBundle2 = false"));
  LOG_INFO("Setup bundle adjustment: " << intrinsics_.size() << " intrinsic groups");
  // The log level is set on a global of the adjuster library, so it also holds for later runs.
  V3D::optimizerLogLevel = config.logging.bundleAdjustmentLogLevel;

  SceneHost* host = sceneHost();
  {
    // The block ends the optimizer's lifetime before the arrays in `problem` are read back below.
    V3D::CommonInternalsGps3DBundleNOptimizer2 optimizer(
        problem.mode, problem.imageInlierThreshold, config.sfm.gpsInlierThreshold, problem.normalisedKs,
        problem.keepAspect, problem.distortions, problem.cameras, problem.points, problem.observations,
        problem.deviations, problem.cameraOfObservation, problem.pointOfObservation, problem.cameraGroups,
        problem.constantCameraCount, problem.fixedPointCount, true, problem.use3DGps, problem.gpsPositions,
        problem.gpsDeviations, config.sfm.gcp_pull_weight);
    optimizer.iterationLimit = iterationLimit;
    optimizer.gradientStopThreshold = 1e-14;
    optimizer.stepStopThreshold = 1e-14;
    if (host)
      optimizer.progressCallback = [host](int iteration, int limit) { host->showStatusBarProgress(iteration, limit); };
    LOG_INFO("Begin bundle adjustment");
    optimizer.minimize();
    if (host) host->clearStatusBarMessage();
    LOG_INFO("Finished bundle adjustment: opt status = " << V3D::levenbergStatusName(optimizer.resultStatus));
  }
  LOG_INFO("Bundle adjustment done");

  for (size_t g = 0; g < intrinsics_.size(); ++g) {
    Intrinsics& in = intrinsics_[g].intrinsics;
    // Multiplying by the group's fx from before the run undoes the normalisation: a normalised
    // focal of 1.01 with fx 1000 gives 1010 px.
    in.setFromK(problem.normalisedKs[g] * problem.groupFocalPx[g]);
    const V3D::LensDistortion& d = problem.distortions[g];
    in.setDistortion(Eigen::Vector4d(d.k1, d.k2, d.p1, d.p2));
  }
  // Constant cameras occupy the first constantCameraCount positions and are not written back.
  for (int k = problem.constantCameraCount; k < problem.bundleCameraCount(); ++k) {
    SceneCamera& camera = cameras_[problem.cameraList[size_t(k)]];
    camera.rotation = problem.cameras[size_t(k)].rotation();
    camera.translation = problem.cameras[size_t(k)].translation();
  }
  // Fixed points (priors, control and ground-reference points) are not written back; only tie
  // points with a point index are.
  for (size_t t = 0; t < tiePoints_.size(); ++t)
    if (problem.pointOfTiePoint[t] >= 0) tiePoints_[t].position = problem.points[size_t(problem.pointOfTiePoint[t])];

  modified_ = true;
  signalReprojectionErrorsChanged();
  const double seconds = timer.stop();
  LOG_INFO("refineInternal completed at " << currentTimeString());
  LOG_INFO("Refinement took " << formatDuration(seconds));
  return true;
}

// Varies the cameras getCamerasSharingPoints gives for `camera`, holds the set growCameraSet adds
// constant, and always adjusts, with at least two views per tie point and no ground reference.
bool Scene::refineCamera(const Configuration& config, double inlierThresholdPx, size_t camera, int iterationLimit,
                         int calibrationModel, const std::shared_ptr<GroundControl>& groundControl, bool useGps,
                         bool use3DGps) {
  CameraMask variable, constant;
  getCamerasSharingPoints(camera, variable, true);
  growCameraSet(variable, constant, false);
  return refineInternal(config, inlierThresholdPx, variable, constant, iterationLimit, calibrationModel, groundControl,
                        useGps, true, use3DGps, 2, nullptr);
}

bool Scene::refineCameras(const Configuration& config, double inlierThresholdPx, const CameraMask& variableCameras,
                          int iterationLimit, int calibrationModel,
                          const std::shared_ptr<GroundControl>& groundControl, bool useGps, bool adjust,
                          bool use3DGps, size_t minViews, const std::vector<floatIntPair>* groundReference) {
  // No camera is held constant; only the given cameras take part.
  const CameraMask constant(cameras_.size(), false);
  return refineInternal(config, inlierThresholdPx, variableCameras, constant, iterationLimit, calibrationModel,
                        groundControl, useGps, adjust, use3DGps, minViews, groundReference);
}

bool Scene::refineEstimatedCameras(const Configuration& config, double inlierThresholdPx, int iterationLimit,
                                   int calibrationModel, const std::shared_ptr<GroundControl>& groundControl,
                                   bool useGps, bool adjust, bool use3DGps, size_t minViews,
                                   const std::vector<floatIntPair>* groundReference) {
  // Refines every estimated camera, none held constant.
  return refineCameras(config, inlierThresholdPx, getEstimatedCameraMask(), iterationLimit, calibrationModel,
                       groundControl, useGps, adjust, use3DGps, minViews, groundReference);
}
