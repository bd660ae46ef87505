#pragma once
// One entry of a GPS track: the GPS reading with its flags, a label, the
// position in the track's coordinate frame and the trigger flag. A photo
// camera takes it over after a GPS import (SceneCamera::setImportedNavigationReading).

#include "camera/NavigationReading.h"

#include <Eigen/Core>

#include <string>

struct GpsFix {
  NavigationReading reading;
  std::string label;  // the photo's path, or a CSV label; empty otherwise
  Eigen::Vector3d framePosition = Eigen::Vector3d::Zero();  // easting, northing, height in the track's frame
  bool hasFramePosition = false;
  bool triggered = false;  // marks a camera trigger event

  bool hasPosition() const { return reading.hasGpsReading; }
  bool hasTime() const { return reading.hasGpsUtcTime; }
};
