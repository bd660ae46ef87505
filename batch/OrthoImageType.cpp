/*
 * Checks an image-type index against a scene: whether it lies within the scene's type names and
 * whether at least one estimated camera has that type. isImageTypeOfScene combines the two quiet
 * tests. On refusal it builds one of two messages, logs it as an error and copies it into the
 * optional refusal string. The message for a type without placed photos lists the types that have
 * them, found by one pass over the cameras.
 */
#include "batch/OrthoImageType.h"

#include "camera/SceneCamera.h"
#include "core/Log.h"
#include "scene/Scene.h"

#include <sstream>
#include <vector>

namespace {

// The image types, in the scene's order, that have a placed photo.
std::vector<int> typesWithPlacedPhotos(const Scene& scene) {
  std::vector<bool> placed(scene.imageTypes().size(), false);
  // Cameras whose type lies outside the list are skipped, so placed[] is only indexed in range.
  // With 3 types, a camera of type 5 is ignored.
  for (const SceneCamera& camera : scene.cameras())
    if (camera.estimated && sceneHasImageType(scene, camera.imageType)) placed[size_t(camera.imageType)] = true;
  std::vector<int> types;
  for (size_t type = 0; type < placed.size(); ++type)
    if (placed[type]) types.push_back(int(type));
  return types;
}

std::string outOfRangeText(const Scene& scene, int imageType) {
  const std::vector<std::string>& names = scene.imageTypes();
  std::ostringstream message;
  message << "The image type " << imageType << " (output.currentRenderType) is not one of the project's "
          << names.size() << " image types (";
  for (size_t i = 0; i < names.size(); ++i) message << (i ? ", " : "") << names[i];
  message << "): choose one of them";
  return message.str();
}

// Called only for an index that sceneHasImageType accepted, since names[] is indexed without a
// check.
std::string withoutPlacedPhotoText(const Scene& scene, int imageType) {
  const std::vector<std::string>& names = scene.imageTypes();
  std::ostringstream message;
  message << "The image type " << imageType << " \"" << names[size_t(imageType)]
          << "\" (output.currentRenderType) has no placed photo in the project";
  const std::vector<int> others = typesWithPlacedPhotos(scene);
  // An empty list would give "choose one that has ()", so the advice changes to placing photos.
  if (others.empty()) {
    message << ", nor has any other image type: place the photos with the structure from motion first";
    return message.str();
  }
  message << ": choose one that has (";
  for (size_t i = 0; i < others.size(); ++i)
    message << (i ? ", " : "") << others[i] << " \"" << names[size_t(others[i])] << "\"";
  message << ")";
  return message.str();
}

}  // namespace

bool sceneHasImageType(const Scene& scene, int imageType) {
  // The sign test comes first, so -1 is refused before its cast to size_t would make it huge.
  return imageType >= 0 && size_t(imageType) < scene.imageTypes().size();
}

bool sceneHasPlacedPhotoOfType(const Scene& scene, int imageType) {
  if (!sceneHasImageType(scene, imageType)) return false;
  for (const SceneCamera& camera : scene.cameras())
    if (camera.estimated && camera.imageType == imageType) return true;
  return false;
}

bool isImageTypeOfScene(const Scene& scene, int imageType, std::string* refusal) {
  if (sceneHasPlacedPhotoOfType(scene, imageType)) return true;
  // An index in range but unused gets the list of placed types; any other index gets the full list
  // of names.
  const std::string message = sceneHasImageType(scene, imageType) ? withoutPlacedPhotoText(scene, imageType)
                                                                  : outOfRangeText(scene, imageType);
  LOG_ERROR(message);
  if (refusal) *refusal = message;
  return false;
}
