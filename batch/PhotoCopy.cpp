// Batch::copyPhotosToProject: the photos copied (or converted at a smaller
// size) into the project's images folder before processing starts.

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "camera/ImageFile.h"
#include "core/CommandRunner.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "scene/Scene.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// ImageMagick's converter writes `destination` scaled to `percent`; it keeps
// the EXIF block. It writes to a temporary name beside the destination (with
// the same extension, which picks the format), so a failed or interrupted
// run never leaves a photo that a rerun would take as copied.
bool convertPhoto(const BPath& source, const BPath& destination, const std::string& percent) {
  BPath temporary = destination.parent_path() / (".copying_" + destination.filename().string());
  std::error_code error;
  std::filesystem::remove(temporary, error);
  const int status = runCommandPiped({"convert", source.string(), "-resize", percent, temporary.string()});
  if (status != 0 || !std::filesystem::is_regular_file(temporary, error)) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  std::filesystem::rename(temporary, destination, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

// Where a stored photo path goes inside the images folder: an absolute path,
// or a relative one with a ".." step (which would lead out of the folder),
// keeps only its file name, as undistortion names its files; any other
// keeps its sub-folders.
bool keepsOnlyTheFileName(const BPath& stored) {
  if (stored.is_absolute()) return true;
  for (const BPath& part : stored)
    if (part == "..") return true;
  return false;
}

}  // namespace

bool Batch::copyPhotosToProject() {
  LOG_INFO("Copy images to project");
  bool result = true;
  const bool resizing = photoResizeFactor != 1.0;
  const QString label = QString(resizing ? "Copying/Resizing" : "Copying") + " files to project";
  const BPath destinationFolder = projectFolder / "images";
  const BPath sourceFolder = getImagesFolder();
  const std::string percent = formatGeneralNumber(photoResizeFactor * 100) + "%";

  std::unique_ptr<ModalProgress> progress =
      batchHost().showModalProgress(label, "Abort Copy", int(getNumPhotos()));
  // Stored paths that become bare file names, applied only once every photo
  // is in the project: until then the cameras must still find their photos.
  std::vector<std::pair<size_t, BPath>> newStoredPaths;
  std::map<BPath, BPath> sourceByDestination;
  bool converted = false;
  for (size_t i = 0; i < getNumPhotos(); ++i) {
    progress->setValue(int(i));
    if (progress->wasCanceled()) return false;

    const BPath& stored = scene->cameras()[i].imagePath;
    const BPath source = resolvePath(sourceFolder, stored);
    const bool flattened = keepsOnlyTheFileName(stored);
    const BPath destination = destinationFolder / (flattened ? stored.filename() : stored);
    const auto [earlier, isNew] = sourceByDestination.emplace(destination.lexically_normal(), source);
    if (!isNew) {
      LOG_ERROR("Copying " << quotedPathForLog(source) << " to " << quotedPathForLog(destination) << ": "
                           << quotedPathForLog(earlier->second) << " goes there too");
      result = false;
      continue;
    }
    if (flattened) newStoredPaths.emplace_back(i, stored.filename());
    std::error_code error;
    if (std::filesystem::exists(destination, error)) continue;
    ensureDirectoryExists(destination.parent_path());
    if (!resizing) {
      LOG_INFO("Copy " << quotedPathForLog(source) << " to " << quotedPathForLog(destination));
      if (!copyFile(source, destination)) {
        LOG_ERROR("Copying " << quotedPathForLog(source) << " to " << quotedPathForLog(destination));
        result = false;
      }
    } else {
      LOG_INFO("Resize " << quotedPathForLog(source) << " to " << quotedPathForLog(destination));
      // The converter only warns of a JPEG cut short and writes the rows it
      // made up as a whole photo: such a photo is not converted.
      const std::string damage = jpegFileDamage(source);
      if (!damage.empty()) {
        LOG_WARN("The image " << quotedPathForLog(source) << " is damaged or cut short (" << damage
                              << "); it is not used");
        LOG_ERROR("Resize " << quotedPathForLog(source) << " to " << quotedPathForLog(destination));
        result = false;
      } else if (convertPhoto(source, destination, percent)) {
        converted = true;
      } else {
        LOG_ERROR("Resize " << quotedPathForLog(source) << " to " << quotedPathForLog(destination));
        result = false;
      }
    }
  }
  progress->setValue(int(getNumPhotos()));

  // Only a complete copy switches the project over; after a failure the
  // cameras keep reading their photos where they were, and a rerun copies
  // what is missing.
  if (result) {
    for (const auto& [camera, path] : newStoredPaths) scene->cameras()[camera].imagePath = path;
    setImagesFolder(destinationFolder);
    copyPhotosPending = false;
    // The sizes are scaled for photos converted now; a rerun that found
    // every photo present scales nothing a second time.
    if (resizing && converted) scene->scaleImageSize(photoResizeFactor);
  }
  saveProjectFile();
  LOG_INFO("Copy images to project - Done");
  return result;
}
