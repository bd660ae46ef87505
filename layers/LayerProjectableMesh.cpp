/*
 * Implements the ProjectableMesh interface by forwarding each call unchanged to the wrapped
 * geometry layer. Only textureImageChanged does work of its own, dirtying the image and asking for
 * a new frame.
 */
#include "layers/LayerProjectableMesh.h"

#include "layers/LayerSimpleGeometry.h"
#include "layers/ViewFrameRequest.h"

#include <osg/Image>

// Only the existence of the array counts, not its length.
bool LayerProjectableMesh::hasTexCoords() const { return layer_.getTexCoords() != nullptr; }

osg::Image* LayerProjectableMesh::textureImage() { return layer_.getTextureImage(); }

std::pair<int, int> LayerProjectableMesh::textureSize() { return layer_.getTextureSize(); }

// Dirtying bumps the image's modified count so the renderer uploads it again; the frame is
// requested so the view redraws even when nothing else changed. Without an image only the frame is
// requested.
void LayerProjectableMesh::textureImageChanged() {
  if (osg::Image* image = layer_.getTextureImage()) image->dirty();
  requestViewFrame();
}

bool LayerProjectableMesh::projectMeshOntoCameraView(cv::Mat& image, cv::Mat& depth, const SceneCamera& camera,
                                                     const Intrinsics& intrinsics, const Eigen::Vector3d& offset) {
  // The offset is passed through untouched; each of the three render and projection calls returns
  // the layer's own result.
  return layer_.projectMeshOntoCameraView(image, depth, camera, intrinsics, offset);
}

bool LayerProjectableMesh::renderDepthMap(cv::Mat& depth, const SceneCamera& camera, const Intrinsics& intrinsics,
                                          const Eigen::Vector3d& offset) {
  return layer_.renderDepthMap(depth, camera, intrinsics, offset);
}

bool LayerProjectableMesh::projectImageOntoTexture(const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights,
                                                   const SceneCamera& camera, const Intrinsics& intrinsics,
                                                   const Eigen::Vector3d& offset) {
  return layer_.projectImageOntoTexture(photo, depth, weights, camera, intrinsics, offset);
}
