/*
 * Builds the camera mask for structure from motion, choosing the adjacency mask, then the
 * selection mask, then null.
 */
#include "batch/SfmCandidateMask.h"

std::shared_ptr<CameraMask> sfmCandidateMask(const Scene& scene, bool selectedOnly, bool adjacentOnly) {
  if (adjacentOnly) {
    const std::vector<SceneCamera>& cameras = scene.cameras();
    auto mask = std::make_shared<CameraMask>(cameras.size(), false);
    for (size_t i = 0; i < cameras.size(); ++i) {
      if (cameras[i].estimated) continue;
      const bool previous = i > 0 && cameras[i - 1].estimated;
      const bool next = i + 1 < cameras.size() && cameras[i + 1].estimated;
      (*mask)[i] = previous || next;
    }
    return mask;
  }
  if (selectedOnly) return scene.getSelectedCameraMask();
  return nullptr;
}
