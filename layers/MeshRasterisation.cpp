// The processor's own rendering of a textured mesh into a camera view, its
// depth map, and the painting of photos onto the texture: the members of
// LayerSimpleGeometry declared under "Rendering the textured mesh".
//
// Projection: M = makeCameraViewProjectionMatrix with the camera's image size,
// the intrinsics' focal lengths, near 1 and far 100. projectPointWithDepth
// gives (x, y, w) with w = -c.z for the camera-frame point c; the depth used
// throughout (buffers, the d > 0 test, the 0.01 occlusion margin) is c.z = -w,
// positive in front of the camera.
//
// Triangles are drawn in index order, so ties in the depth and weight tests
// keep the earlier one. The work is shared out over the parallel-for pool by
// bands of rows of the target (the image or the texture): each band walks
// all triangles but draws only its own rows, so every pixel sees the same
// triangles in the same order as in one sequential pass, and the result is
// the same for any number of threads.

#include "layers/MeshRasterisation.h"

#include "camera/Intrinsics.h"
#include "camera/PlaneGeometry.h"
#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "core/Log.h"
#include "core/ParallelFor.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/TexturePainting.h"
#include "layers/TriangleScanline.h"

#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

Eigen::Vector3d transformOrigin(const double* rowMajor) {
  return Eigen::Vector3d(rowMajor[2], rowMajor[5], rowMajor[8]);
}

namespace {

// The clip planes of the projection matrix: they scale its screen depth,
// which is not used, and clip nothing.
constexpr double kNearPlane = 1.0;
constexpr double kFarPlane = 100.0;

// The arrays the three operations need, all present and consistent.
struct TexturedMesh {
  const osg::Vec3Array* vertices = nullptr;
  const osg::DrawElementsUInt* triangles = nullptr;
  const osg::Vec2Array* texCoords = nullptr;
  osg::Image* texture = nullptr;

  size_t triangleCount() const { return triangles->size() / 3; }
  const GLuint* corners(size_t triangle) const { return &(*triangles)[3 * triangle]; }
  Eigen::Vector3d worldVertex(GLuint i, const Eigen::Vector3d& offset) const {
    const osg::Vec3& v = (*vertices)[i];
    return Eigen::Vector3d(v.x(), v.y(), v.z()) + offset;
  }
};

// False, silently, when a part is missing: the callers check the texture
// coordinates themselves and log there. An index beyond the vertex array is
// bad data rather than a missing part, and says so.
bool getTexturedMesh(LayerSimpleGeometry& layer, const char* operation, TexturedMesh& mesh) {
  mesh.vertices = layer.getVertices();
  mesh.triangles = layer.getPrimitiveSet(GL_TRIANGLES);
  mesh.texCoords = layer.getTexCoords();
  mesh.texture = layer.getTextureImage();
  if (!mesh.vertices || !mesh.triangles || !mesh.texCoords || !mesh.texture) return false;
  if (mesh.texCoords->size() != mesh.vertices->size()) return false;
  if (!mesh.texture->data() || mesh.texture->s() <= 0 || mesh.texture->t() <= 0) return false;
  const size_t vertexCount = mesh.vertices->size();
  for (size_t i = 0; i < 3 * mesh.triangleCount(); ++i) {
    if ((*mesh.triangles)[i] >= vertexCount) {
      LOG_ERROR(operation << ": a triangle refers to vertex " << (*mesh.triangles)[i] << " of " << vertexCount);
      return false;
    }
  }
  return true;
}

Eigen::Matrix4d cameraViewProjection(const SceneCamera& camera, const Intrinsics& intrinsics) {
  return makeCameraViewProjectionMatrix(camera, camera.imageWidth, camera.imageHeight, intrinsics.focalX,
                                        intrinsics.focalY, kNearPlane, kFarPlane);
}

// The corners of one triangle as (x, y, depth): pixel position and
// camera-frame z. False when a corner lies in the camera's plane (w = 0) and
// so has no finite position.
bool projectCorners(const TexturedMesh& mesh, const GLuint* corners, const Eigen::Matrix4d& projection,
                    const Eigen::Vector3d& offset, std::array<Eigen::Vector3d, 3>& projected) {
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d p = projectPointWithDepth(projection, mesh.worldVertex(corners[i], offset));
    projected[i] = Eigen::Vector3d(p.x(), p.y(), -p.z());
  }
  return projected[0].allFinite() && projected[1].allFinite() && projected[2].allFinite();
}

// The image row of every vertex, floor(y) clamped to [-1, height], so that a
// band of rows passes over the triangles of the other bands with three
// small loads: a triangle whose corner rows all lie above the band, or all
// below it, covers none of the band's rows (setup covers ceil(min y) to
// ceil(max y) - 1). kUnknownRow marks a vertex in or behind the camera's plane,
// or beyond the range kept: its triangles are always set up.
constexpr std::int16_t kUnknownRow = std::numeric_limits<std::int16_t>::min();

std::vector<std::int16_t> vertexRows(const TexturedMesh& mesh, const Eigen::Matrix4d& projection,
                                     const Eigen::Vector3d& offset, int height) {
  std::vector<std::int16_t> rows(mesh.vertices->size(), kUnknownRow);
  if (height >= std::numeric_limits<std::int16_t>::max() || rows.size() > size_t(std::numeric_limits<int>::max()))
    return rows;
  parallelForRange(0, static_cast<int>(rows.size()), [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const Eigen::Vector3d p = projectPointWithDepth(projection, mesh.worldVertex(static_cast<GLuint>(i), offset));
      if (!(p.z() < 0.0) || !std::isfinite(p.y())) continue;
      rows[static_cast<size_t>(i)] = static_cast<std::int16_t>(std::clamp(std::floor(p.y()), -1.0, double(height)));
    }
  });
  return rows;
}

bool missesBand(const std::vector<std::int16_t>& rows, const GLuint* corners, int bandBegin, int bandEnd) {
  const int a = rows[corners[0]], b = rows[corners[1]], c = rows[corners[2]];
  if (a == kUnknownRow || b == kUnknownRow || c == kUnknownRow) return false;
  return std::max({a, b, c}) < bandBegin || std::min({a, b, c}) >= bandEnd;
}

bool isFloatBuffer(const cv::Mat& mat) { return mat.type() == CV_32FC1; }
bool isColourImage(const cv::Mat& mat) { return mat.type() == CV_8UC3; }

// Draws the triangles into `depth` with the depth test: every pixel of a
// triangle's spans with an interpolated depth d > 0 and below the buffer's
// value goes to shade(corners, barycentrics, row, column, d), and the buffer
// takes d when shade returns true. A triangle with a corner in the camera
// plane, or whose corners (x, y, depth) are collinear, covers nothing: its
// barycentric coordinates are not finite anywhere. `shade` is called from
// several threads at once, for distinct rows.
template <class Shade>
void drawTriangles(const TexturedMesh& mesh, const Eigen::Matrix4d& projection, const Eigen::Vector3d& offset,
                   cv::Mat& depth, const Shade& shade) {
  const std::vector<std::int16_t> rows = vertexRows(mesh, projection, offset, depth.rows);
  parallelForRange(0, depth.rows, [&](int bandBegin, int bandEnd) {
    TriangleScanline scan;
    scan.width = depth.cols;
    scan.height = depth.rows;
    std::array<Eigen::Vector3d, 3> projected;
    for (size_t triangle = 0; triangle < mesh.triangleCount(); ++triangle) {
      const GLuint* corners = mesh.corners(triangle);
      if (missesBand(rows, corners, bandBegin, bandEnd)) continue;
      if (!projectCorners(mesh, corners, projection, offset, projected)) continue;
      scan.vertices = projected;
      scan.setup(bandBegin, bandEnd);
      if (scan.rowBegin >= scan.rowEnd) continue;
      const TriangleBarycentrics barycentrics(projected[0], projected[1], projected[2]);
      if (!barycentrics.isValid()) continue;
      do {
        float* depthRow = depth.ptr<float>(scan.row);
        for (int column = scan.spanBegin; column < scan.spanEnd; ++column) {
          const double d = scan.valueAt(column);
          if (d <= 0.0 || !(d < depthRow[column])) continue;
          if (shade(corners, barycentrics, scan.row, column, d)) depthRow[column] = static_cast<float>(d);
        }
      } while (scan.nextRow());
    }
  });
}

// Nearest-texel colour lookup with osg::Image::getColor's addressing:
// texel int(u * (s - 1)), int(v * (t - 1)) for u, v in [0, 1], components
// from 0 to 1 times 255, truncated. Unsigned-byte RGB and RGBA images are
// read directly (getColor gives their bytes back unchanged); other formats
// go through getColor.
class TextureLookup {
 public:
  explicit TextureLookup(const osg::Image& image)
      : image_(image), lastS_(static_cast<float>(image.s() - 1)), lastT_(static_cast<float>(image.t() - 1)) {
    const GLenum format = image.getPixelFormat();
    if (image.getDataType() == GL_UNSIGNED_BYTE && (format == GL_RGB || format == GL_RGBA)) {
      bytes_ = image.data();
      pixelBytes_ = format == GL_RGBA ? 4 : 3;
      rowBytes_ = image.getRowStepInBytes();
    }
  }

  // Blue, green, red of the texel at (u, v), each in [0, 1].
  void bgr(float u, float v, unsigned char* out) const {
    if (bytes_) {
      const unsigned char* texel = bytes_ + static_cast<size_t>(static_cast<int>(v * lastT_)) * rowBytes_ +
                                   static_cast<size_t>(static_cast<int>(u * lastS_)) * pixelBytes_;
      out[0] = texel[2], out[1] = texel[1], out[2] = texel[0];
      return;
    }
    const osg::Vec4 colour = image_.getColor(osg::Vec2(u, v));
    out[0] = toByte(colour.b()), out[1] = toByte(colour.g()), out[2] = toByte(colour.r());
  }

 private:
  // component * 255 truncated, kept within a byte (a float texture may hold
  // values outside [0, 1], or NaN, which gives 0).
  static unsigned char toByte(float component) {
    const float scaled = component * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= 255.0f ? 255 : static_cast<unsigned char>(scaled);
  }

  const osg::Image& image_;
  const float lastS_;
  const float lastT_;
  const unsigned char* bytes_ = nullptr;
  size_t pixelBytes_ = 0;
  size_t rowBytes_ = 0;
};

float clampUnit(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

}  // namespace

std::pair<int, int> LayerSimpleGeometry::getTextureSize() {
  const osg::Image* image = getTextureImage();
  if (!image) return {0, 0};
  return {image->s(), image->t()};
}

bool LayerSimpleGeometry::projectMeshOntoCameraView(cv::Mat& image, cv::Mat& depth, const SceneCamera& camera,
                                                    const Intrinsics& intrinsics, const Eigen::Vector3d& offset) {
  TexturedMesh mesh;
  if (!getTexturedMesh(*this, "projectMeshOntoCameraView", mesh)) return false;
  if (!isColourImage(image) || !isFloatBuffer(depth) || depth.size() != image.size()) {
    LOG_ERROR("projectMeshOntoCameraView: needs an 8-bit three-channel image and a float depth buffer of its size");
    return false;
  }
  const TextureLookup lookup(*mesh.texture);
  const osg::Vec2Array& texCoords = *mesh.texCoords;
  drawTriangles(mesh, cameraViewProjection(camera, intrinsics), offset, depth,
                [&](const GLuint* corners, const TriangleBarycentrics& barycentrics, int row, int column, double d) {
                  const Eigen::Vector3d b = barycentrics(Eigen::Vector3d(column, row, d));
                  if (!b.allFinite()) return false;
                  const osg::Vec2 uv = texCoords[corners[0]] * static_cast<float>(b[0]) +
                                       texCoords[corners[1]] * static_cast<float>(b[1]) +
                                       texCoords[corners[2]] * static_cast<float>(b[2]);
                  lookup.bgr(clampUnit(uv.x()), clampUnit(uv.y()), image.ptr<unsigned char>(row) + 3 * column);
                  return true;
                });
  return true;
}

bool LayerSimpleGeometry::renderDepthMap(cv::Mat& depth, const SceneCamera& camera, const Intrinsics& intrinsics,
                                         const Eigen::Vector3d& offset) {
  TexturedMesh mesh;
  if (!getTexturedMesh(*this, "renderDepthMap", mesh)) return false;
  if (!isFloatBuffer(depth)) {
    LOG_ERROR("renderDepthMap: needs a float depth buffer");
    return false;
  }
  drawTriangles(mesh, cameraViewProjection(camera, intrinsics), offset, depth,
                [](const GLuint*, const TriangleBarycentrics&, int, int, double) { return true; });
  return true;
}

bool LayerSimpleGeometry::projectImageOntoTexture(const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights,
                                                  const SceneCamera& camera, const Intrinsics& intrinsics,
                                                  const Eigen::Vector3d& offset) {
  TexturedMesh mesh;
  if (!getTexturedMesh(*this, "projectImageOntoTexture", mesh)) return false;
  osg::Image& texture = *mesh.texture;
  const int s = texture.s();
  const int t = texture.t();
  LOG_INFO("texture size: " << s << ", " << t);
  LOG_INFO("texCoords: " << mesh.texCoords->size());
  if (texture.getPixelFormat() != GL_RGBA || texture.getDataType() != GL_UNSIGNED_BYTE) {
    LOG_WARN("Texture pixel format not supported");
    return false;
  }
  if (!isColourImage(photo) || photo.empty()) {
    LOG_ERROR("projectImageOntoTexture: needs a non-empty 8-bit three-channel photo");
    return false;
  }
  if (!isFloatBuffer(depth) || depth.size() != photo.size()) {
    LOG_ERROR("projectImageOntoTexture: needs a float depth map of the photo's size");
    return false;
  }
  if (!isFloatBuffer(weights) || weights.cols != s || weights.rows != t) {
    LOG_ERROR("projectImageOntoTexture: needs a float weight buffer of the texture's size");
    return false;
  }

  static_assert(sizeof(osg::Vec3) == 3 * sizeof(float) && sizeof(osg::Vec2) == 2 * sizeof(float),
                "vertex and texture-coordinate arrays are read as flat floats");
  PaintedMesh paintedMesh;
  paintedMesh.vertexXyz = static_cast<const float*>(mesh.vertices->getDataPointer());
  paintedMesh.texCoordUv = static_cast<const float*>(mesh.texCoords->getDataPointer());
  paintedMesh.vertexCount = mesh.vertices->size();
  paintedMesh.triangleCorners = static_cast<const std::uint32_t*>(mesh.triangles->getDataPointer());
  paintedMesh.triangleCount = mesh.triangleCount();
  PaintingCamera paintingCamera;
  paintingCamera.viewProjection = cameraViewProjection(camera, intrinsics);
  paintingCamera.centre = camera.getCentre();
  paintingCamera.viewDirection = transformOrigin(camera.rotation.data()).normalized();
  paintingCamera.offset = offset;
  // The texture is unsigned-byte RGBA (checked above): texels are written
  // in place, as setPixel would, without its per-call format lookup.
  const PaintedTexture paintedTexture{texture.data(), s, t, texture.getRowStepInBytes()};
  paintPhotoOntoTexture(paintedMesh, paintingCamera, photo, depth, weights, paintedTexture);
  texture.dirty();
  return true;
}
