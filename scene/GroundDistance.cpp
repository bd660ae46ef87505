/*
 * Estimates how far the cameras are from the ground they see. Each estimated camera's distance is
 * the median camera-frame depth of the tie points it views, found through the camera-to-view
 * lookup. The range and median are taken over those distances. From the first group's focal length
 * and the first camera's width it then derives the ground width of one image and the ground size
 * of a pixel at the median distance.
 */
#include "core/Log.h"
#include "core/Median.h"
#include "scene/CameraToGroundDistance.h"
#include "scene/Scene.h"

#include <algorithm>

void Scene::calcCameraToGroundDistance(CameraToGroundDistance& out) const {
  std::vector<std::vector<std::pair<size_t, size_t>>> lookup;
  buildCameraToFeatureViewLookup(lookup);
  out.minimumDistanceM = out.maximumDistanceM = 0;
  std::vector<double> cameraDistances;
  for (size_t i = 0; i < cameras_.size(); ++i) {
    const SceneCamera& camera = cameras_[i];
    // A camera that sees no tie point has no distance to the ground: it
    // would count as 0 and pull the range and median down.
    if (!camera.estimated || lookup[i].empty()) continue;
    std::vector<double> depths;
    depths.reserve(lookup[i].size());
    for (const auto& [tiePoint, view] : lookup[i])
      depths.push_back((camera.rotation * tiePoints_[tiePoint].position + camera.translation).z());
    const double distance = median(depths);
    if (cameraDistances.empty()) {
      out.minimumDistanceM = out.maximumDistanceM = distance;
    } else {
      out.minimumDistanceM = std::min(out.minimumDistanceM, distance);
      out.maximumDistanceM = std::max(out.maximumDistanceM, distance);
    }
    cameraDistances.push_back(distance);
  }
  out.placedCameras = cameraDistances.size();
  if (cameras_.empty()) return;

  out.medianDistanceM = median(cameraDistances);
  LOG_INFO("Camera to ground distance range " << out.minimumDistanceM << " - " << out.maximumDistanceM
                                              << ", median = " << out.medianDistanceM);
  if (intrinsics_.size() > 1) LOG_WARN("Only showing results for first intrinsics group");
  // Without a group, an image width or a focal length there is no ratio.
  if (intrinsics_.empty()) return;
  // Example: width 4000 px, focal 3000 px and median distance 90 m give ratio 1.333, ground width
  // 120 m and 0.03 m per pixel.
  const double width = cameras_[0].imageWidth;
  const double focal = intrinsics_[0].intrinsics.focalX;
  if (width == 0 || focal == 0) return;
  out.widthToFocalRatio = width / focal;
  out.medianGroundWidthM = out.widthToFocalRatio * out.medianDistanceM;
  out.medianGroundResolutionM = out.medianGroundWidthM / width;
  LOG_INFO("Median ground width = " << out.medianGroundWidthM << ". Median ground res = "
                                    << out.medianGroundResolutionM);
}
