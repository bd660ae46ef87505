#pragma once
// The texel loop of LayerSimpleGeometry::projectImageOntoTexture: paints one
// photo into a mesh's RGBA texture wherever the mesh is visible in it,
// keeping for every texel the photo that sees it best. The caller has checked
// the mesh, the texture's format and the buffers' types and sizes.
//
// For every triangle turned towards the camera, and every texel (c, r) of its
// TriangleScanline spans in texel space (corners (s u, t v, 0)), with the
// barycentric coordinates b of (c, r, 0):
//   d = b . (camera depths of the corners), skipped unless d > 0;
//   (x, y) = b . (pixel positions of the corners), skipped outside the photo;
//   skipped when d > depth(int y, int x) + 0.01 (hidden by a nearer surface);
//   quality = facing / |b . (world corners) - camera centre|, as a float;
//   when weights(r, c) < quality the texel takes the photo's pixel at
//   (int y, int x), alpha 255, and weights(r, c) the quality.
// Triangles are met in index order at every texel, so of equal qualities the
// first one stays, and the result is the same for any number of threads.
//
// The work is shared out by bands of texture rows: one pass sorts the
// triangles into the bands their texel rows reach (as runs of consecutive
// indices, held for the call), and the pool's threads take bands as they
// come free. Every vertex's photo position is kept for its neighbours in a
// small cache per thread, and the values of a triangle's texels are
// evaluated four at a time with AVX where the processor has it, in the same
// arithmetic.

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>

namespace cv {
class Mat;
}

// The mesh as flat arrays (an osg::Vec3Array, DrawElementsUInt and
// Vec2Array give them): every index below vertexCount, one texture
// coordinate per vertex.
struct PaintedMesh {
  const float* vertexXyz = nullptr;  // three per vertex, world = vertex + offset
  const float* texCoordUv = nullptr;  // two per vertex
  std::size_t vertexCount = 0;
  const std::uint32_t* triangleCorners = nullptr;  // three per triangle
  std::size_t triangleCount = 0;  // below 2^32 - 1
};

// The camera the photo was taken with.
struct PaintingCamera {
  Eigen::Matrix4d viewProjection;  // makeCameraViewProjectionMatrix, pixels; w = -camera z
  Eigen::Vector3d centre;          // world, relative to the offset's frame like the camera
  Eigen::Vector3d viewDirection;   // unit, world
  Eigen::Vector3d offset;          // added to every vertex
};

// The RGBA texture, s x t texels of four bytes, rows `rowBytes` apart.
struct PaintedTexture {
  unsigned char* rgba = nullptr;
  int s = 0;
  int t = 0;
  std::size_t rowBytes = 0;
};

// Paints `photo` (8-bit BGR) through `depth` (its camera's depth map, float,
// the photo's size) into `texture`, with `weights` (float, t rows of s) the
// best quality each texel has had so far.
void paintPhotoOntoTexture(const PaintedMesh& mesh, const PaintingCamera& camera, const cv::Mat& photo,
                           const cv::Mat& depth, cv::Mat& weights, const PaintedTexture& texture);
