#pragma once
// A geometry layer as the scene sees a textured mesh when it renders the
// mesh through its cameras and paints photos back onto it
// (Scene::projectMeshOnToCameraViews, Scene::projectPhotosToMesh): every call
// goes to the layer's own operations (the rasteriser of
// MeshRasterisation.cpp and the texture accessors).
//
//   LayerProjectableMesh mesh(*layer);
//   scene.projectPhotosToMesh(&mesh, projectFolder, undistortedFolder);
//
// Holds a reference: the layer outlives the adapter. GUI thread only.

#include "scene/ProjectableMesh.h"

class LayerSimpleGeometry;

class LayerProjectableMesh final : public ProjectableMesh {
 public:
  explicit LayerProjectableMesh(LayerSimpleGeometry& layer) : layer_(layer) {}

  // A texture-coordinate array exists.
  bool hasTexCoords() const override;
  osg::Image* textureImage() override;
  std::pair<int, int> textureSize() override;
  // Marks the texture image changed, so the renderer uploads it again; the
  // layer's modified flag stays.
  void textureImageChanged() override;

  bool projectMeshOntoCameraView(cv::Mat& image, cv::Mat& depth, const SceneCamera& camera,
                                 const Intrinsics& intrinsics, const Eigen::Vector3d& offset) override;
  bool renderDepthMap(cv::Mat& depth, const SceneCamera& camera, const Intrinsics& intrinsics,
                      const Eigen::Vector3d& offset) override;
  bool projectImageOntoTexture(const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights,
                               const SceneCamera& camera, const Intrinsics& intrinsics,
                               const Eigen::Vector3d& offset) override;

 private:
  LayerSimpleGeometry& layer_;
};
