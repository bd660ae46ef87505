/*
 * Writes undistorted copies of the scene's photos one intrinsics group at a time. Photo paths are
 * first sorted into lists by their camera's intrinsics index, and the progress maximum is set to
 * the total over all lists. Each group then gets its own Undistorter, with a mask file named after
 * the group index, and works through its list.
 */
#include "camera/Undistorter.h"
#include "core/Log.h"
#include "core/TaskProgress.h"
#include "scene/Scene.h"

#include <string>

// Cameras whose group index is negative or past the intrinsics list go into no list, so they are
// neither undistorted nor counted for progress.
void Scene::getImagePathsByIntrinsicsGroup(std::vector<std::vector<BPath>>& out) const {
  out.assign(intrinsics_.size(), {});
  for (const SceneCamera& camera : cameras_)
    if (camera.intrinsicsGroup >= 0 && size_t(camera.intrinsicsGroup) < out.size())
      out[size_t(camera.intrinsicsGroup)].push_back(camera.imagePath);
}

bool Scene::undistortImages(TaskProgress* progress, const BPath& imagesFolder, const BPath& outputFolder) const {
  LOG_INFO("Undistort images");
  std::vector<std::vector<BPath>> photosOfGroup;
  getImagePathsByIntrinsicsGroup(photosOfGroup);
  if (progress) {
    size_t total = 0;
    for (const std::vector<BPath>& photos : photosOfGroup) total += photos.size();
    progress->setMaximum(int(total));
  }
  bool allDone = true;
  for (size_t group = 0; group < photosOfGroup.size(); ++group) {
    if (progress && progress->isCanceled()) return false;
    // The maps of a group are built once, at its first photo not yet done.
    Undistorter undistorter(intrinsics_[group].intrinsics, outputFolder / ("mask" + std::to_string(group) + ".png"));
    if (!undistorter.undistortImages(progress, imagesFolder, photosOfGroup[group], outputFolder)) allDone = false;
  }
  // Success needs every group to report success and no cancellation, including one raised during
  // the last group.
  return allDone && !(progress && progress->isCanceled());
}
