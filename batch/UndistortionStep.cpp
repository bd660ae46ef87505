// Step 1 of the dense steps: undistorted copies of the photos.

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "camera/Undistorter.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"
#include "core/widgets/BackgroundProcess.h"
#include "scene/Scene.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The photos of the scene whose undistorted PNG is missing.
size_t countMissingUndistortedPhotos(const Scene& scene, const BPath& undistortedFolder) {
  size_t missing = 0;
  std::error_code error;
  for (const SceneCamera& camera : scene.cameras())
    if (!std::filesystem::exists(undistortedFolder / undistortedImageName(camera.imagePath), error)) ++missing;
  return missing;
}

// The groups with photos whose mask ("mask<g>.png") is missing.
size_t countMissingMasks(const Scene& scene, const BPath& undistortedFolder) {
  std::vector<std::vector<BPath>> photosOfGroup;
  scene.getImagePathsByIntrinsicsGroup(photosOfGroup);
  size_t missing = 0;
  std::error_code error;
  for (size_t group = 0; group < photosOfGroup.size(); ++group)
    if (!photosOfGroup[group].empty() &&
        !std::filesystem::exists(undistortedFolder / ("mask" + std::to_string(group) + ".png"), error))
      ++missing;
  return missing;
}

}  // namespace

void Batch::runUndistortImages(TaskProgress* progress) {
  if (!scene) {
    LOG_ERROR("Can not undistort images. No Scene");
    return;
  }
  scene->undistortImages(progress, getImagesFolder(), getUndistortedFolder());
}

bool Batch::undistortImages() {
  bool cancelled = false;
  return undistortImagesTellingCancel(cancelled);
}

bool Batch::undistortImagesTellingCancel(bool& cancelled) {
  LOG_INFO("undistortImages: Here1");
  bool complete = true;
  cancelled = false;

  ProcessingStep step;
  step.title = "Undistort Images (Step 1/2)";
  step.isDone = [this] { return isUndistortionDone(); };
  step.prepare = [this] { removeStaleTemporaryFiles(getUndistortedFolder()); };
  step.start = [this, &cancelled](BackgroundProcess& process) {
    // Also a cancel that comes before the body starts (which then skips it).
    QObject::connect(&process, &BackgroundProcess::finished, [&cancelled](bool canceled) { cancelled = canceled; });
    return process.startMember(this, &Batch::runUndistortImages, "Undistort Images (Step 1/2)",
                               int(scene ? scene->cameras().size() : 0));
  };
  step.followUp = [&] {
    // A photo that could not be read or written leaves no PNG; the marker
    // would make the dense step run without it.
    const size_t missing = scene ? countMissingUndistortedPhotos(*scene, getUndistortedFolder()) : 0;
    if (missing > 0) {
      LOG_ERROR("Undistortion failed for " << missing << " of " << scene->cameras().size()
                                           << " photos; see the messages above");
      complete = false;
      return;
    }
    const size_t missingMasks = scene ? countMissingMasks(*scene, getUndistortedFolder()) : 0;
    if (missingMasks > 0) {
      LOG_ERROR("Undistortion failed for " << missingMasks << " lens masks; see the messages above");
      complete = false;
      return;
    }
    const BPath marker = getUndistortedFolder() / "UndistortionDone.txt";
    std::string why;
    const FileWriteFailureWatch watch;
    if (!ensureDirectoryExists(getUndistortedFolder(), why) || !createEmptyFile(marker)) {
      LOG_ERROR("Can not write the marker file " << quotedPathForLog(marker)
                                                 << (why.empty() ? writeFailureReason(watch, marker) : ": " + why));
      complete = false;
    }
  };
  const bool succeeded = runProcessingStep(step);
  if (!succeeded && cancelled) {
    // Every path that undistorts (the dense run's first stage, the dense and
    // ortho steps' undistorting again, the menu) tells it here, once.
    const size_t photos = scene ? scene->cameras().size() : 0;
    const size_t missing = scene ? countMissingUndistortedPhotos(*scene, getUndistortedFolder()) : 0;
    const std::string others =
        missing == 0 ? std::string() : ", which undistorts the other " + std::to_string(missing);
    LOG_WARN("The undistortion was cancelled; the photos it finished (" << photos - missing << " of " << photos
                                                                        << ") are kept in "
                                                                        << quotedPathForLog(getUndistortedFolder())
                                                                        << " for the next run" << others);
  }
  cancelled = cancelled && !succeeded;
  return succeeded && complete;
}

namespace {

// The name of `file` inside the undistorted folder, the links of both
// folders resolved (a link under the file's own name is the project's name:
// removing it removes the link); empty when it lies elsewhere.
BPath nameInFolder(const BPath& folder, const BPath& file) {
  std::error_code error;
  const BPath resolvedFolder = std::filesystem::weakly_canonical(folder, error);
  if (error || file.filename().empty()) return BPath();
  const BPath parent = file.parent_path().empty() ? BPath(".") : file.parent_path();
  const BPath resolvedFile = std::filesystem::weakly_canonical(parent, error) / file.filename();
  if (error) return BPath();
  const BPath relative = resolvedFile.lexically_relative(resolvedFolder);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return BPath();
  return relative;
}

// Whether `name` (inside the undistorted folder) is one the undistortion
// writes: a camera's undistorted photo or a lens group's mask.
bool isOwnUndistortedName(const Scene* scene, const BPath& name) {
  if (!scene) return false;
  for (const SceneCamera& camera : scene->cameras())
    if (undistortedImageName(camera.imagePath) == name) return true;
  for (size_t group = 0; group < scene->intrinsicsGroups().size(); ++group)
    if (name == BPath("mask" + std::to_string(group) + ".png")) return true;
  return false;
}

}  // namespace

bool Batch::undistortAgain(const std::vector<BPath>& unreadable, const BPath& namedBy, bool* cancelled) {
  if (cancelled) *cancelled = false;
  // Only what the undistortion makes is removed: a list may name any file.
  const BPath folder = getUndistortedFolder();
  std::vector<BPath> own;
  for (const BPath& photo : unreadable) {
    const BPath name = nameInFolder(folder, photo);
    if (name.empty() || !isOwnUndistortedName(scene.get(), name)) {
      LOG_ERROR("The file " << quotedPathForLog(photo)
                            << (namedBy.empty() ? std::string() : ", named by " + quotedPathForLog(namedBy) + ",")
                            << " can not be read whole and is not one of the project's undistorted photos in "
                            << quotedPathForLog(folder) << ": it is neither removed nor made again");
      return false;
    }
    own.push_back(folder / name);
  }
  for (const BPath& photo : own) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(photo, error)) continue;  // gone already
    if (!std::filesystem::remove(photo, error) && error) {
      LOG_ERROR("Can not remove the damaged undistorted photo " << quotedPathForLog(photo) << ": "
                                                                << error.message());
      return false;
    }
  }
  const BPath marker = folder / "UndistortionDone.txt";
  std::error_code error;
  std::filesystem::remove(marker, error);
  if (error) {
    LOG_ERROR("Can not remove " << quotedPathForLog(marker) << ": " << error.message());
    return false;
  }
  LOG_WARN("Undistorting again: " << unreadable.size() << " undistorted files can not be read");
  bool undistortionCancelled = false;
  const bool made = undistortImagesTellingCancel(undistortionCancelled);
  if (cancelled) *cancelled = undistortionCancelled;
  return made;
}
