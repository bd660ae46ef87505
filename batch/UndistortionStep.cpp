// Step 1 of the dense steps: undistorted copies of the photos.

#include "batch/Batch.h"
#include "batch/ProcessingStep.h"
#include "batch/SceneFingerprints.h"
#include "camera/Undistorter.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/FingerprintMemo.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "core/widgets/BackgroundProcess.h"
#include "scene/Scene.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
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

// A lens group's mask in the undistorted folder: "mask<group>.png".
std::string undistortionMaskName(size_t group) { return "mask" + std::to_string(group) + ".png"; }

// The groups with photos whose mask ("mask<g>.png") is missing.
size_t countMissingMasks(const Scene& scene, const BPath& undistortedFolder) {
  std::vector<std::vector<BPath>> photosOfGroup;
  scene.getImagePathsByIntrinsicsGroup(photosOfGroup);
  size_t missing = 0;
  std::error_code error;
  for (size_t group = 0; group < photosOfGroup.size(); ++group)
    if (!photosOfGroup[group].empty() &&
        !std::filesystem::exists(undistortedFolder / undistortionMaskName(group), error))
      ++missing;
  return missing;
}

std::string undistortionGroupInput(size_t group) { return "group " + std::to_string(group) + " intrinsics"; }

// The source photo as the undistortion reads it: its size and the bytes of
// its head (a photo replaced or edited since gives others), not its whole
// content, which would mean reading every photo at every look, nor its
// modification time, which a copy of the project does not keep. Nothing
// when it cannot be read (its folder out of reach, a drive not mounted).
// Read once per identity of the file (core/FingerprintMemo.h).
std::optional<std::string> sourcePhotoFingerprint(const BPath& photo) {
  return fingerprintOnce(photo, "photo head", [](const BPath& file) -> std::optional<std::string> {
    constexpr std::streamsize kHeadBytes = 1 << 16;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    if (error || !in) return std::nullopt;
    std::string head(size_t(kHeadBytes), '\0');
    in.read(head.data(), kHeadBytes);
    if (in.bad()) return std::nullopt;
    head.resize(size_t(in.gcount()));
    return combineFingerprints({std::to_string(size), fingerprintOfText(head)});
  });
}

// The record in the form core/MadeFrom.h reads, through a temporary file;
// nothing logged when it cannot be written (the step writes it again).
void writeMadeFromQuietly(const BPath& file, const MadeFrom& record) {
  const std::string text = madeFromText(record);
  writeFileBytes(file.string(), ByteBuffer(text.begin(), text.end()));
}

}  // namespace

MadeFrom Batch::undistortionInputs() const {
  MadeFrom inputs;
  if (!scene) return inputs;
  std::vector<std::vector<BPath>> photosOfGroup;
  scene->getImagePathsByIntrinsicsGroup(photosOfGroup);
  const BPath images = getImagesFolder();
  // A photo that cannot be read today is not known to have changed: what
  // the record says it was made from stands, as long as its group's
  // intrinsics are the recorded ones. Read only when such a photo is met.
  std::optional<std::optional<MadeFrom>> record;
  for (size_t group = 0; group < photosOfGroup.size(); ++group) {
    if (photosOfGroup[group].empty()) continue;
    const std::string intrinsics = intrinsicsFingerprint(scene->intrinsicsGroups()[group]);
    inputs.add(undistortionGroupInput(group), intrinsics);
    inputs.add(undistortionMaskName(group), intrinsics);
    for (const BPath& photo : photosOfGroup[group]) {
      const std::string name = pathToUtf8String(undistortedImageName(photo));
      const std::optional<std::string> source = sourcePhotoFingerprint(resolvePath(images, photo));
      std::string fingerprint;
      if (source) {
        fingerprint = combineFingerprints({intrinsics, *source});
      } else {
        if (!record) record = readMadeFrom(getUndistortionRecordFile());
        if (*record && (*record)->fingerprintOf(undistortionGroupInput(group)) == intrinsics)
          fingerprint = (*record)->fingerprintOf(name);
        if (fingerprint.empty()) fingerprint = combineFingerprints({intrinsics, "missing"});
      }
      inputs.add(name, fingerprint);
    }
  }
  return inputs;
}

BPath Batch::getUndistortionRecordFile() const { return getUndistortedFolder() / "UndistortionMadeFrom.txt"; }

std::vector<std::string> Batch::missingUndistortedFiles() const {
  std::vector<std::string> missing;
  if (!scene) return missing;
  const BPath folder = getUndistortedFolder();
  // Looked for as the undistortion does before it skips a file.
  std::error_code error;
  for (const SceneCamera& camera : scene->cameras()) {
    const BPath name = undistortedImageName(camera.imagePath);
    if (!std::filesystem::exists(folder / name, error)) missing.push_back(pathToUtf8String(name));
  }
  std::vector<std::vector<BPath>> photosOfGroup;
  scene->getImagePathsByIntrinsicsGroup(photosOfGroup);
  for (size_t group = 0; group < photosOfGroup.size(); ++group)
    if (!photosOfGroup[group].empty() && !std::filesystem::exists(folder / undistortionMaskName(group), error))
      missing.push_back(undistortionMaskName(group));
  return missing;
}

bool Batch::undistortWhatChanged() {
  if (!scene) return true;
  const BPath folder = getUndistortedFolder();
  const BPath marker = folder / "UndistortionDone.txt";
  const BPath recordFile = getUndistortionRecordFile();
  const MadeFrom now = undistortionInputs();
  const std::optional<MadeFrom> before = readMadeFrom(recordFile);
  // Files of a folder marked done that are gone since (deleted by hand): the
  // undistortion makes them, which is told once, since the step said done;
  // the marker goes until they are there. False after an ERROR.
  const auto tellMissingFiles = [&] {
    if (!entryExists(marker)) return true;
    const std::vector<std::string> missing = missingUndistortedFiles();
    if (missing.empty()) return true;
    LOG_WARN("The undistorted photos in " << quotedPathForLog(folder) << " were marked done with files missing ("
                                          << missing.size() << ": " << firstNamesQuoted(missing)
                                          << "): making them again");
    std::error_code error;
    std::filesystem::remove(marker, error);
    if (error) {
      LOG_ERROR("Can not remove " << quotedPathForLog(marker) << ": " << error.message());
      return false;
    }
    return true;
  };
  if (!before) {
    // Photos undistorted before records were kept are taken as they are.
    if (entryExists(marker)) return tellMissingFiles();
  } else {
    std::vector<std::vector<BPath>> photosOfGroup;
    scene->getImagePathsByIntrinsicsGroup(photosOfGroup);
    std::set<std::string> photoNames;
    for (const std::vector<BPath>& photos : photosOfGroup)
      for (const BPath& photo : photos) photoNames.insert(pathToUtf8String(undistortedImageName(photo)));
    // An undistorted photo that is not there was made from nothing: the
    // undistortion makes it, and there is nothing to tell (a photo that
    // could not be read when the record was written, back now).
    const std::vector<std::string> differing = changedInputs(*before, now);
    std::vector<std::string> changed;
    for (const std::string& name : differing)
      if (!photoNames.count(name) || entryExists(folder / BPath(name))) changed.push_back(name);
    if (changed.empty()) {
      // The files there are of today's inputs: a run cancelled before it
      // makes the others leaves a record that says so.
      if (!differing.empty()) writeMadeFromQuietly(recordFile, now);
      return tellMissingFiles();
    }
    const std::set<std::string> changedSet(changed.begin(), changed.end());
    std::vector<std::string> groups;  // the groups of other intrinsics, by name
    std::set<size_t> changedGroups;
    for (size_t group = 0; group < photosOfGroup.size(); ++group) {
      if (photosOfGroup[group].empty() || !changedSet.count(undistortionGroupInput(group))) continue;
      changedGroups.insert(group);
      groups.push_back(scene->intrinsicsGroups()[group].name.toStdString());
    }
    // Today's photos and masks made from other inputs: only these are the
    // project's own files to remove.
    std::vector<BPath> remade;
    std::vector<std::string> otherPhotos;  // of groups whose intrinsics are the same
    size_t photos = 0;
    size_t remadePhotos = 0;
    for (size_t group = 0; group < photosOfGroup.size(); ++group) {
      if (photosOfGroup[group].empty()) continue;
      if (changedSet.count(undistortionMaskName(group))) remade.push_back(BPath(undistortionMaskName(group)));
      for (const BPath& photo : photosOfGroup[group]) {
        ++photos;
        const BPath name = undistortedImageName(photo);
        if (!changedSet.count(pathToUtf8String(name))) continue;
        remade.push_back(name);
        ++remadePhotos;
        if (!changedGroups.count(group)) otherPhotos.push_back(pathToUtf8String(name));
      }
    }
    std::string what;
    if (!groups.empty()) {
      std::string named;
      for (const std::string& group : groups) named += (named.empty() ? "group \"" : ", group \"") + group + "\"";
      what = "with other intrinsics (" + named + ")";
    }
    if (!otherPhotos.empty())
      what += (what.empty() ? "" : " and ") + std::string("from other photo files (") +
              std::to_string(otherPhotos.size()) + ": " + firstNamesQuoted(otherPhotos) + ")";
    if (what.empty()) what = "from other inputs (" + describeInputs(changed) + ")";
    if (before->unreadable)
      LOG_WARN("The undistorted photos in " << quotedPathForLog(folder) << ": their record "
                                            << quotedPathForLog(recordFile) << " can not be read: undistorting "
                                            << remadePhotos << " of " << photos << " photos again");
    else
      LOG_WARN("The undistorted photos in " << quotedPathForLog(folder) << " were made " << what << ": undistorting "
                                            << remadePhotos << " of " << photos << " photos again");
    for (const BPath& name : remade) {
      const BPath file = folder / name;
      std::error_code error;
      if (!std::filesystem::remove(file, error) && error) {
        LOG_ERROR("Can not remove the undistorted photo " << quotedPathForLog(file) << ": " << error.message());
        return false;
      }
    }
    std::error_code error;
    std::filesystem::remove(marker, error);
    if (error) {
      LOG_ERROR("Can not remove " << quotedPathForLog(marker) << ": " << error.message());
      return false;
    }
  }
  // Every file the folder holds now was made from today's inputs, and the
  // undistortion makes the others from them: the record says so already,
  // so that a run cancelled meanwhile leaves no file taken as of another
  // scene. A record that cannot be written now is written (or its failure
  // told) once the photos are made.
  if (ensureDirectoryExists(folder)) writeMadeFromQuietly(recordFile, now);
  return true;
}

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
  // Photos made with other intrinsics or from other photo files are made
  // again; while another step runs the frame below refuses (nothing is
  // removed under it).
  if (!isBackgroundProcessRunning() && !undistortWhatChanged()) return false;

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
    // What the photos were made from, then the marker.
    if (scene) {
      const std::optional<MadeFrom> record = readMadeFrom(getUndistortionRecordFile());
      const MadeFrom now = undistortionInputs();
      if ((!record || !(*record == now)) && !writeMadeFrom(getUndistortionRecordFile(), now)) {
        complete = false;
        return;
      }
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
    if (name == BPath(undistortionMaskName(group))) return true;
  return false;
}

}  // namespace

bool Batch::undistortAgain(const std::vector<BPath>& unreadable, const BPath& namedBy, bool* cancelled) {
  if (cancelled) *cancelled = false;
  // Only what the undistortion makes is removed: a list may name any file.
  const BPath folder = getUndistortedFolder();
  std::vector<BPath> own;
  std::vector<std::string> ownNames;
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
    ownNames.push_back(pathToUtf8String(name));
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
  LOG_WARN("Undistorting again: " << unreadable.size() << " undistorted files can not be read (" << ownNames.size()
                                   << ": " << firstNamesQuoted(ownNames) << ")");
  bool undistortionCancelled = false;
  const bool made = undistortImagesTellingCancel(undistortionCancelled);
  if (cancelled) *cancelled = undistortionCancelled;
  return made;
}
