#pragma once
// What the scene needs of a textured mesh to render it through its cameras
// and to paint its photos back onto it (Scene::projectMeshOnToCameraViews,
// Scene::projectPhotosToMesh). The layer model implements it for its
// geometry layers (layers/LayerProjectableMesh.h); tests use fakes.
//
// Coordinates: a mesh vertex plus `offset` is a point in the frame of the
// camera poses (camera point = R (vertex + offset) + t). Buffers are OpenCV
// images: colour images 8-bit blue-green-red (CV_8UC3), depth and weight
// buffers 32-bit float (CV_32FC1). GUI thread only.

#include <Eigen/Core>

#include <utility>

namespace cv {
class Mat;
}
namespace osg {
class Image;
}
struct Intrinsics;
struct SceneCamera;

class ProjectableMesh {
 public:
  virtual ~ProjectableMesh() = default;

  // Whether the mesh has texture coordinates.
  virtual bool hasTexCoords() const = 0;
  // The texture's image, or null without a texture or image.
  virtual osg::Image* textureImage() = 0;
  // Width s and height t of the texture image; (0, 0) without one.
  virtual std::pair<int, int> textureSize() = 0;
  // Tells the renderer that the texture image's pixels changed.
  virtual void textureImageChanged() = 0;

  // Renders the textured mesh into `image` with the depth test on `depth`
  // (the image's size, filled with the largest float by the caller). False,
  // changing nothing, when the mesh lacks triangles, texture coordinates or
  // a texture image, or a buffer does not fit.
  virtual bool projectMeshOntoCameraView(cv::Mat& image, cv::Mat& depth, const SceneCamera& camera,
                                         const Intrinsics& intrinsics, const Eigen::Vector3d& offset) = 0;
  // The depth buffer alone, as projectMeshOntoCameraView leaves it.
  virtual bool renderDepthMap(cv::Mat& depth, const SceneCamera& camera, const Intrinsics& intrinsics,
                              const Eigen::Vector3d& offset) = 0;
  // Paints `photo` onto the texture image where the mesh faces the camera
  // and is not hidden in `depth` (renderDepthMap at the photo's size);
  // `weights` (texture rows by columns, zero before the first photo) keeps
  // each texel's best view, so a texel takes the colour of the photo that
  // sees it best. False, the texture unchanged, for a texture that is not
  // unsigned-byte RGBA.
  virtual bool projectImageOntoTexture(const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights,
                                       const SceneCamera& camera, const Intrinsics& intrinsics,
                                       const Eigen::Vector3d& offset) = 0;
};
