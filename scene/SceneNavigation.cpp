// Scene: location estimates from the navigation readings, and fitting the
// reconstruction onto them.

#include "scene/Scene.h"

#include "camera/Transform.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "georef/CoordinateFrameQuestion.h"
#include "georef/NavigationLogGps.h"
#include "scene/NavigationAlignment.h"

#include <cmath>

namespace {

// The camera's refined location when it has one, else its initial estimate;
// nothing without an initial estimate. A location that is not finite (a NaN
// from a damaged GPS record) is none either, after a WARN naming the photo:
// one such value would otherwise carry the offset, the alignment and with
// them every camera of the scene off.
const Eigen::Vector3d* knownLocation(const SceneCamera& camera) {
  if (!camera.hasInitLocationEstimate) return nullptr;
  const Eigen::Vector3d& location = camera.hasRefinedLocation ? camera.refinedLocation : camera.initLocationEstimate;
  if (location.allFinite()) return &location;
  LOG_WARN("Location estimate of " << quotedPathForLog(camera.imagePath)
                                   << " is not a finite number; the photo is skipped");
  return nullptr;
}

}  // namespace

// Builds a coordinate frame from the cameras when there is none and marks the scene modified; if
// that still yields none, every estimate is left untouched. Otherwise each camera's rotation prior
// and initial location are derived from its navigation reading and its intrinsics group's offsets.
void Scene::recalcAllLocationEst() {
  if (!frame_) {
    frame_ = createCoordinateFrameFromCameras();
    modified_ = true;
  }
  if (!frame_) {
    LOG_INFO("recalcAllLocationEst: Scene has no coordinate frame");
    return;
  }
  for (SceneCamera& camera : cameras_) {
    // A group index that is negative or past the intrinsics list means no attitude or GPS offset
    // is applied.
    const CameraIntrinsics* group = camera.intrinsicsGroup >= 0 && size_t(camera.intrinsicsGroup) < intrinsics_.size()
                                        ? &intrinsics_[size_t(camera.intrinsicsGroup)]
                                        : nullptr;
    NavigationReading& reading = camera.navigation;
    // Stays identity without finite angles, so the GPS lever arm is then added unrotated.
    Eigen::Matrix3d bodyRotation = Eigen::Matrix3d::Identity();
    // Angles that are not finite count as no angles.
    const bool hasAngles = reading.hasOrientationReading && reading.orientationReading.allFinite();
    if (reading.hasOrientationReading && !hasAngles)
      LOG_WARN("Roll, pitch and yaw of " << quotedPathForLog(camera.imagePath)
                                         << " are not finite numbers; its rotation prior is left as it was");
    if (hasAngles) {
      // The lever-arm rotation comes from the raw reading, before the group's attitude offset is
      // added.
      bodyRotation = rotationFromYaw(reading.orientationReading);
      // The group's attitude offset turns the rotation prior only; the lever
      // arm below stays on the unit's own heading.
      Eigen::Vector3d angles = reading.orientationReading;
      if (group && group->hasRollPitchYawOffset) angles += group->rollPitchYawOffset;
      reading.initRotation = rotationFromYaw(angles);
      reading.hasInitRotation = true;
    }
    if (reading.hasGpsReading) {
      // The lever arm is added before the finite check, so a non-finite offset also leaves the
      // camera's old estimate in place.
      Eigen::Vector3d position = frame_->toFrame(reading.gpsReading);
      if (group && group->hasGpsOffset) position += bodyRotation * group->gpsOffset;
      if (!reading.gpsReading.allFinite() || !position.allFinite()) {
        LOG_WARN("GPS position of " << quotedPathForLog(camera.imagePath)
                                    << " is not a finite number; its location estimate is left as it was");
        continue;
      }
      camera.initLocationEstimate = position;
      camera.hasInitLocationEstimate = true;
      // A new GPS estimate drops any refined location, so knownLocation returns the new initial
      // estimate.
      camera.refinedLocation = Eigen::Vector3d::Zero();
      camera.hasRefinedLocation = false;
    }
  }
}

// Calls createCoordinateFrameFromDialog with the first camera's GPS reading that exists. If no
// camera has one, or that call returns nothing, it calls it once more with nullptr.
GeographicCoordinateFramePtr Scene::createCoordinateFrameFromCameras() const {
  GeographicCoordinateFramePtr frame;
  for (const SceneCamera& camera : cameras_) {
    if (!camera.navigation.hasGpsReading) continue;
    frame = createCoordinateFrameFromDialog(&camera.navigation.gpsReading);
    break;
  }
  if (!frame) frame = createCoordinateFrameFromDialog(nullptr);
  return frame;
}

// A null frame is rejected and nothing changes. Otherwise all initial and refined locations are
// cleared before recalcAllLocationEst, so every estimate is re-derived in the new frame. Cameras
// without a GPS reading end with no estimate, and because frame_ is now set, recalcAllLocationEst
// builds no other frame.
bool Scene::setCoordinateFrame(GeographicCoordinateFramePtr frame) {
  if (!frame) return false;
  frame_ = std::move(frame);
  modified_ = true;
  for (SceneCamera& camera : cameras_) {
    camera.initLocationEstimate = Eigen::Vector3d::Zero();
    camera.hasInitLocationEstimate = false;
    camera.refinedLocation = Eigen::Vector3d::Zero();
    camera.hasRefinedLocation = false;
  }
  recalcAllLocationEst();
  return true;
}

// One entry per camera in camera order, so entry i belongs to camera i. A camera without a usable
// location gets invalidPosition, and one without an accuracy gets unsetPositionError.
std::shared_ptr<NavigationLogGps> Scene::createNavigationLogFromCameras() const {
  auto log = std::make_shared<NavigationLogGps>();
  for (const SceneCamera& camera : cameras_) {
    const Eigen::Vector3d* location = knownLocation(camera);
    log->addEntry(location ? *location : invalidPosition, camera.imagePath,
                  camera.navigation.hasAccuracy ? camera.navigation.accuracy : unsetPositionError);
  }
  return log;
}

bool Scene::alignToNavigationLog(const NavigationLog* log, bool apply) {
  // Without a log there is no fit: the scene is normalised only when apply is set, and the result
  // is false otherwise.
  if (!log) return apply && normaliseScene();
  NavigationAlignmentPairs pairs = makeNavigationAlignmentPairs(*this, *log);
  removeDistantNavigationPairs(pairs);
  // At least two surviving pairs are needed for a fit; fewer falls back to the same normalisation.
  if (pairs.size() < 2) return apply && normaliseScene();

  Transform transform;
  double ratio = 0;
  if (pairs.weighted) {
    LOG_INFO("Using weighted alignment");
    ratio = transform.compute(pairs.source, pairs.target, pairs.weights);
  } else {
    ratio = transform.compute(pairs.source, pairs.target);
  }
  LOG_INFO("Alignment ratio = " << ratio);
  bool wellConditioned = true;
  // Written as a negated >= test so that a NaN ratio also counts as poorly conditioned.
  if (!(ratio >= minAlignmentRatio)) {
    LOG_INFO("Data is close to a line, the rotation around this axis is not well defined");
    wellConditioned = false;
  }
  // The transform is applied even when poorly conditioned; the return value only reports the
  // conditioning.
  if (apply) applyTransform(transform);
  return wellConditioned;
}

bool Scene::alignSceneToNavigationLog(bool apply) {
  const std::shared_ptr<NavigationLogGps> log = createNavigationLogFromCameras();
  return alignToNavigationLog(log.get(), apply);
}

bool Scene::autoAlignToNavigationLog() {
  // Below 16 cameras the fit is too weak to trust; from 60 on the solution is
  // aligned whatever a single fit says.
  constexpr size_t minCameras = 16;
  constexpr size_t alwaysCameras = 60;
  const size_t estimated = getNumEstimatedCameras();
  if (estimated < minCameras) return false;
  if (estimated >= alwaysCameras) return true;
  // With apply false, only the conditioning of the fit decides and the scene is not moved.
  return alignSceneToNavigationLog(false);
}

void Scene::applyTransform(const Transform& transform) {
  // Only estimated cameras are moved, but every tie point is.
  for (SceneCamera& camera : cameras_)
    if (camera.estimated) camera = transform.applyToCamera(camera);
  for (TiePoint& point : tiePoints_) point.position = transform.apply(point.position);
  modified_ = true;
}

bool Scene::normaliseScene() {
  constexpr double targetMeanDistance = 80;
  // Only tie points set the normalisation. With none, or when makeNormalising fails, nothing moves
  // and the result is false.
  if (tiePoints_.empty()) return false;
  std::vector<Eigen::Vector3d> positions;
  positions.reserve(tiePoints_.size());
  for (const TiePoint& point : tiePoints_) positions.push_back(point.position);
  Transform transform;
  if (!transform.makeNormalising(positions, targetMeanDistance)) return false;
  applyTransform(transform);
  return true;
}

// Poses a camera only when it has both a known location and a rotation prior; others are left as
// they were. The translation -R(c - offset) places the camera centre at its location relative to
// the scene offset. Always returns true.
bool Scene::initialiseFromEstimatedCameraPoses() {
  for (SceneCamera& camera : cameras_) {
    const Eigen::Vector3d* location = knownLocation(camera);
    if (!location || !camera.navigation.hasInitRotation) continue;
    camera.rotation = camera.navigation.initRotation;
    camera.translation = -camera.rotation * (*location - offset_);
    camera.estimated = true;
  }
  return true;
}

void Scene::pushPullCameraHeight(double dz) {
  // Every camera centre moves, estimated or not.
  for (SceneCamera& camera : cameras_) camera.setCentre(camera.getCentre() + Eigen::Vector3d(0, 0, dz));
  modified_ = true;
}

// Cameras without a known location are skipped. Since knownLocation prefers the refined location,
// repeated calls add up: two calls with dz 1 raise it by 2.
void Scene::pushPullGpsHeight(double dz) {
  for (SceneCamera& camera : cameras_) {
    const Eigen::Vector3d* location = knownLocation(camera);
    if (!location) continue;
    camera.refinedLocation = *location + Eigen::Vector3d(0, 0, dz);
    camera.hasRefinedLocation = true;
  }
  modified_ = true;
}

// The offset is the mean of all known locations, with x and y rounded half up to whole units and z
// always 0. A mean x of 1234.5 gives 1235, and -2.5 gives -2. With no known location the offset is
// zero.
void Scene::setOffsetFromLocationEstimates() {
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  size_t count = 0;
  for (const SceneCamera& camera : cameras_) {
    if (const Eigen::Vector3d* location = knownLocation(camera)) {
      sum += *location;
      ++count;
    }
  }
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();
  if (count > 0) {
    const Eigen::Vector3d mean = sum / double(count);
    offset = {std::floor(mean.x() + 0.5), std::floor(mean.y() + 0.5), 0.0};
  }
  LOG_INFO("Offset = " << formatFullCoordinates(offset));
  // Poses and tie points are stored relative to the offset: they follow it,
  // so that the reconstruction stays where it is in the world.
  const Eigen::Vector3d shift = offset_ - offset;
  if (shift != Eigen::Vector3d::Zero()) {
    for (SceneCamera& camera : cameras_) camera.setCentre(camera.getCentre() + shift);
    for (TiePoint& point : tiePoints_) point.position += shift;
  }
  offset_ = offset;
}
