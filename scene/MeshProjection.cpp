// A textured mesh seen through every camera of the scene: rendered views of
// it written as images, and its texture painted anew from the photos.

#include "scene/Scene.h"

#include "camera/ImageFile.h"
#include "camera/OsgImagePixels.h"
#include "camera/Undistorter.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "scene/ProjectableMesh.h"
#include "scene/SceneHost.h"

#include <opencv2/core.hpp>
#include <osg/Image>

#include <algorithm>
#include <limits>

namespace {

constexpr float kFarDepth = std::numeric_limits<float>::max();

// The image path as a path inside an output folder: backslashes read as
// separators, the root dropped, and a path with a ".." step reduced to its
// file name, so the result never leads out of the folder.
BPath nameInsideFolder(const BPath& imagePath) {
  std::string text = pathToString(imagePath);
  std::replace(text.begin(), text.end(), '\\', '/');
  const BPath path(text);
  for (const BPath& part : path)
    if (part == "..") return path.filename();
  return path.relative_path();
}

}  // namespace

bool Scene::projectMeshOnToCameraViews(ProjectableMesh* mesh, const BPath& projectFolder,
                                       const BPath& /*imagesFolder*/) const {
  if (!mesh || !mesh->hasTexCoords()) {
    LOG_INFO("projectMeshOnToCameraViews requires a mesh layer with texture coordinates");
    return false;
  }
  const BPath outFolder = projectFolder / "projectionBits";
  // Layer coordinates plus this offset are stored scene coordinates.
  const Eigen::Vector3d offset = -getOffsetFromWorld();
  bool allWritten = true;
  for (size_t i = 0; i < cameras_.size(); ++i) {
    const SceneCamera& camera = cameras_[i];
    cv::Mat image = cv::Mat::zeros(camera.imageHeight, camera.imageWidth, CV_8UC3);
    cv::Mat depth(camera.imageHeight, camera.imageWidth, CV_32FC1, cv::Scalar(kFarDepth));
    LOG_INFO("Generating projected texture for " << quotedPathForLog(camera.imagePath));
    if (!mesh->projectMeshOntoCameraView(image, depth, camera, getCameraIntrinsics(i, true), offset)) {
      // The black image is still written, so that every camera has its file.
      LOG_WARN("Can not render the mesh into camera " << i << " " << quotedPathForLog(camera.imagePath));
      allWritten = false;
    }
    BPath file = outFolder / nameInsideFolder(camera.imagePath);
    file.replace_extension(".tif");
    std::string why;
    if (!ensureDirectoryExists(file.parent_path(), why)) {
      LOG_WARN("Can not create folder " << quotedPathForLog(file.parent_path()) << ": " << why);
      allWritten = false;
      continue;
    }
    if (const FileWriteFailureWatch watch; !writeImageFile(file, image)) {
      LOG_WARN("Can not write " << quotedPathForLog(file) << writeFailureReason(watch, file));
      allWritten = false;
    }
  }
  return allWritten;
}

bool Scene::projectPhotosToMesh(ProjectableMesh* mesh, const BPath& /*projectFolder*/,
                                const BPath& photoFolder) const {
  if (!mesh || !mesh->hasTexCoords()) {
    LOG_INFO("projectPhotosToMesh requires a mesh layer with texture coordinates");
    return false;
  }
  osg::Image* texture = mesh->textureImage();
  const std::pair<int, int> textureSize = mesh->textureSize();
  if (!texture || textureSize == std::pair<int, int>(0, 0)) return false;

  clearImage(texture, 0, 0, 0, 0);
  // Each texel's best view so far, over all photos.
  cv::Mat weights = cv::Mat::zeros(textureSize.second, textureSize.first, CV_32FC1);
  const Eigen::Vector3d offset = -getOffsetFromWorld();
  for (size_t i = 0; i < cameras_.size(); ++i) {
    const SceneCamera& camera = cameras_[i];
    const BPath photoPath = photoFolder / undistortedImageName(camera.imagePath);
    LOG_INFO("Opening image: " << quotedPathForLog(photoPath));
    const cv::Mat photo = readImageFile(photoPath, 1);
    if (photo.empty()) {
      LOG_WARN("Can not load " << quotedPathForLog(photoPath) << ". Skipping");
      continue;
    }
    const Intrinsics intrinsics = getCameraIntrinsics(i, true);
    cv::Mat depth(photo.rows, photo.cols, CV_32FC1, cv::Scalar(kFarDepth));
    LOG_INFO("Generating depth map");
    mesh->renderDepthMap(depth, camera, intrinsics, offset);
    LOG_INFO("Projecting image to mesh");
    mesh->projectImageOntoTexture(photo, depth, weights, camera, intrinsics, offset);
  }
  LOG_INFO("Fill texture gaps mesh");
  fillImageHoles(*texture);
  mesh->textureImageChanged();
  return true;
}
