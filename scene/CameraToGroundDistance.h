#pragma once
// How far the estimated cameras of a scene are from the ground they see, and
// the ground resolution that follows (Scene::calcCameraToGroundDistance).
// A camera's distance is the median depth of the tie points it sees; only
// placed cameras count (estimated, and seeing at least one tie point).

#include <cstddef>

struct CameraToGroundDistance {
  double minimumDistanceM = 0;     // smallest per-camera median depth
  double maximumDistanceM = 0;     // largest per-camera median depth
  double medianDistanceM = 0;      // median of the per-camera median depths
  double widthToFocalRatio = 0;    // image width / focal length x (first camera, first group)
  double medianGroundResolutionM = 0;  // metres per pixel at the median distance
  double medianGroundWidthM = 0;   // ground covered by one image width at the median distance
  size_t placedCameras = 0;        // the cameras the distances are taken over (0: all three are 0)
};
