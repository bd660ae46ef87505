/*
 * Copies one entry of a GPS navigation log into a scene camera. The camera's navigation reading
 * and both location estimates are reset first. Then each field the log holds, and that is set at
 * entry i, is copied with its flag, so values from an earlier entry never survive a later call.
 */
#include "georef/SceneCameraNavigation.h"

#include "camera/SceneCamera.h"
#include "georef/NavigationLogGps.h"

void setCameraFromNavigationLog(SceneCamera& camera, const NavigationLogGps* log, std::size_t i) {
  if (log == nullptr) return;
  camera.navigation = NavigationReading();
  camera.initLocationEstimate = Eigen::Vector3d::Zero();
  camera.refinedLocation = Eigen::Vector3d::Zero();
  camera.hasInitLocationEstimate = false;
  camera.hasRefinedLocation = false;

  NavigationReading& reading = camera.navigation;
  // positions is indexed without a presence test on the log, so it must hold entry i whenever the
  // log is non-null.
  if (NavigationLog::isPositionPresent(log->positions[i])) {
    camera.initLocationEstimate = log->positions[i];
    camera.hasInitLocationEstimate = true;
  }
  if (log->hasLonLat() && log->longitudes[i] != unsetNavigationValue &&
      log->latitudes[i] != unsetNavigationValue) {
    reading.gpsReading = log->getLonLatHeight(i);
    reading.hasGpsReading = true;
  }
  if (log->hasPositionErrors() && NavigationLog::isPositionErrorSet(log->positionErrors[i])) {
    reading.accuracy = log->positionErrors[i];
    reading.hasAccuracy = true;
  }
  // An identity matrix counts as no rotation recorded, so an attitude that really is the identity
  // is dropped.
  if (log->hasRotations() && !(log->rotations[i] == Eigen::Matrix3d::Identity())) {
    reading.initRotation = log->rotations[i];
    reading.hasInitRotation = true;
  }
  if (!log->speeds.empty() && log->speeds[i] != unsetNavigationSpeed) {
    reading.speed = log->speeds[i];
    reading.hasSpeed = true;
  }
  if (!log->directions.empty() && log->directions[i] != unsetNavigationValue) {
    // Only the heading is known; it goes in as the third component, with the first two zero.
    reading.orientationReading = {0.0, 0.0, log->directions[i]};
    reading.hasOrientationReading = true;
  }
  if (!log->ellipsoidElevations.empty() && log->ellipsoidElevations[i] != unsetNavigationValue) {
    reading.ellipsoidElevation = log->ellipsoidElevations[i];
    reading.hasEllipsoidElevation = true;
  }
  if (!log->utcTimes.empty() && !log->utcTimes[i].is_not_a_date_time()) {
    reading.gpsUtcTime = log->utcTimes[i];
    reading.hasGpsUtcTime = true;
  }
}
