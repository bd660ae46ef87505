#include "batch/OrthoImageType.h"

#include "core/Log.h"
#include "scene/Scene.h"

#include <sstream>
#include <vector>

bool sceneHasImageType(const Scene& scene, int imageType) {
  return imageType >= 0 && size_t(imageType) < scene.imageTypes().size();
}

bool isImageTypeOfScene(const Scene& scene, int imageType, std::string* refusal) {
  if (sceneHasImageType(scene, imageType)) return true;
  const std::vector<std::string>& names = scene.imageTypes();
  std::ostringstream message;
  message << "The image type " << imageType << " (output.currentRenderType) is not one of the project's "
          << names.size() << " image types (";
  for (size_t i = 0; i < names.size(); ++i) message << (i ? ", " : "") << names[i];
  message << "): choose one of them";
  LOG_ERROR(message.str());
  if (refusal) *refusal = message.str();
  return false;
}
