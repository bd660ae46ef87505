/*
 * Tests LayerSimpleGeometry's rasterisation of textured triangle meshes. projectMeshOntoCameraView
 * fills a BGR image and a float depth buffer, renderDepthMap fills only the depth, and
 * projectImageOntoTexture paints a photo back into an RGBA texture, keeping a weight per texel so
 * that the view that sees a texel best wins. MeshBuilder collects vertices, texture coordinates
 * and triangle indices and builds a TestGeometryLayer; cameras are SceneCamera plus Intrinsics.
 * Buffers start at kFarDepth, so untouched pixels can be counted. Results are checked against
 * hand-traced pixels, an OpenCV homography warp, a one-thread texel-by-texel reference painter and
 * runs on one thread.
 */
#include "layers/MeshRasterisation.h"

#include "camera/Intrinsics.h"
#include "camera/PlaneGeometry.h"
#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "core/ParallelFor.h"
#include "core/testing/LogCapture.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/TriangleScanline.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/StateSet>
#include <osg/Texture2D>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Depth buffers start at the largest float, so every drawn depth is smaller, and countDrawn treats
// any other value as drawn.
constexpr float kFarDepth = std::numeric_limits<float>::max();

using Rgb = std::array<unsigned char, 3>;

// --- Meshes ----------------------------------------------------------------

// A triangle layer with texture coordinates, built quad by quad.
class MeshBuilder {
 public:
  // Two triangles over [x0, x1] x [y0, y1] at height z, counter-clockwise
  // seen from +z (their normal points up), texture coordinates (u0, v0) at
  // (x0, y0) to (u1, v1) at (x1, y1).
  MeshBuilder& quad(float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1, float v1) {
    // Indices continue after the vertices already held, so several quads share one builder; the
    // quad's triangles are corners (0,1,2) and (0,2,3).
    const unsigned first = static_cast<unsigned>(vertices.size());
    vertices.insert(vertices.end(), {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}});
    texCoords.insert(texCoords.end(), {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}});
    triangles.insert(triangles.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    return *this;
  }
  // All three corners get the same texture coordinate, so the whole triangle shows one texel.
  MeshBuilder& triangle(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c, const osg::Vec2& uv = {0, 0}) {
    const unsigned first = static_cast<unsigned>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    texCoords.insert(texCoords.end(), {uv, uv, uv});
    triangles.insert(triangles.end(), {first, first + 1, first + 2});
    return *this;
  }
  // An n x n grid of quads over [0, size]^2 at height 0, texture (0, 0) to (1, 1).
  MeshBuilder& grid(int n, float size) {
    // Vertices are laid out row by row, (n + 1)^2 of them; the 32 x 32 grid has 33 * 33 = 1089,
    // the count the painting logs.
    const unsigned first = static_cast<unsigned>(vertices.size());
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        const float u = static_cast<float>(i) / n, v = static_cast<float>(j) / n;
        vertices.emplace_back(u * size, v * size, 0.0f);
        texCoords.emplace_back(u, v);
      }
    }
    // Vertex (i, j) sits at first + j (n + 1) + i.
    auto index = [&](int i, int j) { return first + static_cast<unsigned>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        triangles.insert(triangles.end(), {index(i, j), index(i + 1, j), index(i + 1, j + 1), index(i, j),
                                           index(i + 1, j + 1), index(i, j + 1)});
    return *this;
  }

  // Each vertex is added with its texture coordinate, black colour and zero normal. Trailing
  // indices that do not fill a triangle are skipped. The modified flag is cleared last, so tests
  // can see whether painting sets it.
  std::unique_ptr<TestGeometryLayer> build(osg::Image* texture) const {
    auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
    layer->getOrCreateTexCoords();
    for (size_t i = 0; i < vertices.size(); ++i)
      layer->addVertex(vertices[i], osg::Vec4ub(0, 0, 0, 255), osg::Vec3(0, 0, 0), texCoords[i]);
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) layer->addTriangle(triangles[i], triangles[i + 1], triangles[i + 2]);
    if (texture) {
      osg::ref_ptr<osg::Texture2D> t = new osg::Texture2D(texture);
      layer->getGeometry()->getOrCreateStateSet()->setTextureAttributeAndModes(0, t);
    }
    layer->setModified(false);
    return layer;
  }

  std::vector<osg::Vec3> vertices;
  std::vector<osg::Vec2> texCoords;
  std::vector<unsigned> triangles;
};

// Only GL_RGBA images get the alpha byte written; any other format is filled as three channels.
osg::ref_ptr<osg::Image> uniformTexture(int s, int t, GLenum format, const Rgb& rgb, unsigned char alpha = 255) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(s, t, 1, format, GL_UNSIGNED_BYTE);
  const int channels = format == GL_RGBA ? 4 : 3;
  for (int row = 0; row < t; ++row) {
    for (int column = 0; column < s; ++column) {
      unsigned char* texel = image->data(column, row);
      std::copy(rgb.begin(), rgb.end(), texel);
      if (channels == 4) texel[3] = alpha;
    }
  }
  return image;
}

// Texels (s, t) of a texture as RGB.
Rgb texelAt(const osg::Image& image, int s, int t) {
  const unsigned char* texel = image.data(s, t);
  return {texel[0], texel[1], texel[2]};
}
// OpenCV images hold BGR, the textures RGB.
Rgb bgrToRgb(const cv::Vec3b& bgr) { return {bgr[2], bgr[1], bgr[0]}; }

// --- Cameras ---------------------------------------------------------------

// Looking down the world's -z axis (x right, y towards -y), tilted by
// `tiltDeg` about the x axis so that it looks forward towards +y.
Eigen::Matrix3d lookingDown(double tiltDeg) {
  // The rows are the camera axes in world coordinates. The third row (0, sin a, -cos a) is the
  // viewing direction: straight down at 0 degrees, and tipped towards +y as the tilt grows.
  const double a = tiltDeg * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  Eigen::Matrix3d r;
  r << 1, 0, 0,  //
      0, -c, -s,  //
      0, s, -c;
  return r;
}

// The rotation is set before the centre, as setCentre works with it.
SceneCamera makeCamera(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& centre, int width, int height) {
  SceneCamera camera;
  camera.rotation = rotation;
  camera.setCentre(centre);
  camera.imageWidth = width;
  camera.imageHeight = height;
  return camera;
}

Intrinsics focalLength(double f) {
  Intrinsics intrinsics;
  intrinsics.focalX = intrinsics.focalY = f;
  return intrinsics;
}

// A camera at the origin looking along +z, 64 x 48 pixels, focal length 50.
const SceneCamera& forwardCamera() {
  // Camera axes equal world axes, so a point (x, y, z) in front lands at pixel (32 + 50 x / z, 24
  // + 50 y / z).
  static const SceneCamera camera = makeCamera(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 64, 48);
  return camera;
}
const Intrinsics kForwardFocal = focalLength(50);

struct Render {
  cv::Mat image;
  cv::Mat depth;
};

// OpenCV takes rows first, hence height before width.
Render blankRender(int width, int height) {
  return {cv::Mat::zeros(height, width, CV_8UC3), cv::Mat(height, width, CV_32FC1, cv::Scalar(kFarDepth))};
}

// The offset is passed through to the layer; each call is expected to succeed.
Render render(LayerSimpleGeometry& layer, const SceneCamera& camera, const Intrinsics& intrinsics,
              const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
  Render result = blankRender(camera.imageWidth, camera.imageHeight);
  EXPECT_TRUE(layer.projectMeshOntoCameraView(result.image, result.depth, camera, intrinsics, offset));
  return result;
}

cv::Mat depthMap(LayerSimpleGeometry& layer, const SceneCamera& camera, const Intrinsics& intrinsics) {
  cv::Mat depth(camera.imageHeight, camera.imageWidth, CV_32FC1, cv::Scalar(kFarDepth));
  EXPECT_TRUE(layer.renderDepthMap(depth, camera, intrinsics, Eigen::Vector3d::Zero()));
  return depth;
}

// Compares row by row, so matrices with padded rows are compared on their pixels only. Bytes also
// tell apart float values that == would treat as equal or unequal, such as NaN.
bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int row = 0; row < a.rows; ++row)
    if (std::memcmp(a.ptr(row), b.ptr(row), a.cols * a.elemSize()) != 0) return false;
  return true;
}

// Counts pixels whose depth differs from the fill value.
int countDrawn(const cv::Mat& depth) { return cv::countNonZero(depth != kFarDepth); }

}  // namespace

// The result is elements 2, 5 and 8, which is the third column when read row by row.
TEST(MeshRasterisation, TransformOriginGivesTheThirdColumnOfARowMajorMatrix) {
  const double rowMajor[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(transformOrigin(rowMajor), Eigen::Vector3d(3, 6, 9));
  // A camera's rotation (kept column by column) gives its third row: the
  // viewing direction in world coordinates.
  const Eigen::Matrix3d r = lookingDown(30);
  // Eigen stores column by column, so the same elements give the third row of r, the viewing
  // direction R^T (0, 0, 1).
  EXPECT_TRUE(transformOrigin(r.data()).isApprox(r.row(2).transpose()));
  EXPECT_TRUE(transformOrigin(r.data()).isApprox(r.transpose() * Eigen::Vector3d::UnitZ()));
}

TEST(MeshRasterisation, TextureSize) {
  auto withoutTexture = MeshBuilder().quad(0, 0, 1, 1, 0, 0, 0, 1, 1).build(nullptr);
  // Without a texture, or with a texture that has no image, the size is (0, 0).
  EXPECT_EQ(withoutTexture->getTextureSize(), std::make_pair(0, 0));
  auto textured = MeshBuilder().quad(0, 0, 1, 1, 0, 0, 0, 1, 1).build(uniformTexture(5, 3, GL_RGBA, {1, 2, 3}));
  EXPECT_EQ(textured->getTextureSize(), std::make_pair(5, 3));
  textured->getTexture()->setImage(nullptr);
  EXPECT_EQ(textured->getTextureSize(), std::make_pair(0, 0));
}

// With the square at depth 5, its corners map to 32 +- 50 / 5 = 32 +- 10 and 24 +- 10, as traced
// through forwardCamera's projection.
TEST(MeshRasterisation, MeshInFrontRendersAndMeshBehindLeavesTheBuffersUntouched) {
  const Rgb colour = {10, 20, 30};
  auto inFront = MeshBuilder().quad(-1, -1, 1, 1, 5, 0, 0, 1, 1).build(uniformTexture(4, 4, GL_RGBA, colour));
  const Render front = render(*inFront, forwardCamera(), kForwardFocal);
  // The square of half-width 1 at depth 5 covers x of 32 +- 10 and y of 24 +- 10.
  EXPECT_EQ(bgrToRgb(front.image.at<cv::Vec3b>(24, 32)), colour);
  EXPECT_EQ(front.depth.at<float>(24, 32), 5.0f);
  EXPECT_EQ(front.depth.at<float>(15, 23), 5.0f);
  EXPECT_EQ(front.depth.at<float>(33, 40), 5.0f);
  EXPECT_EQ(front.depth.at<float>(24, 20), kFarDepth);
  EXPECT_EQ(front.depth.at<float>(36, 32), kFarDepth);
  // The edges fall on x = 22, 42 and y = 14, 34, so between 20 and 22 pixels per side are filled,
  // depending on which boundary samples count as inside.
  EXPECT_GE(countDrawn(front.depth), 20 * 20);
  EXPECT_LE(countDrawn(front.depth), 22 * 22);
  // Each drawn pixel has three non-zero channels and each undrawn one has none.
  EXPECT_EQ(cv::countNonZero(front.image.reshape(1)), 3 * countDrawn(front.depth));

  // The same mesh 1000 m away with the offset bringing it back renders alike.
  auto far = MeshBuilder().quad(999, 1999, 1001, 2001, 3005, 0, 0, 1, 1).build(uniformTexture(4, 4, GL_RGBA, colour));
  // The offset is added to the vertices, giving the same square as above; identical bytes show
  // that the large coordinates change nothing.
  const Render shifted = render(*far, forwardCamera(), kForwardFocal, Eigen::Vector3d(-1000, -2000, -3000));
  EXPECT_TRUE(sameBytes(shifted.image, front.image));
  EXPECT_TRUE(sameBytes(shifted.depth, front.depth));

  // A square at z = -5 lies behind the camera and must leave both buffers at their start values.
  auto behind = MeshBuilder().quad(-1, -1, 1, 1, -5, 0, 0, 1, 1).build(uniformTexture(4, 4, GL_RGBA, colour));
  const Render back = render(*behind, forwardCamera(), kForwardFocal);
  EXPECT_EQ(countDrawn(back.depth), 0);
  EXPECT_EQ(cv::countNonZero(back.image.reshape(1)), 0);
}

TEST(MeshRasterisation, NearerTriangleWinsInEitherOrder) {
  // Texel 0 red, texel 1 blue: the near triangle takes u = 0, the far one u = 1.
  osg::ref_ptr<osg::Image> texture = uniformTexture(2, 1, GL_RGBA, {255, 0, 0});
  // Texel 1 becomes (0, 0, 255).
  texture->data(1, 0)[0] = 0, texture->data(1, 0)[2] = 255;
  // The near corners project to (19.5, 11.5), (44.5, 11.5) and (32, 36.5). The far triangle points
  // the other way, with corners at (19.5, 36.5), (44.5, 36.5) and (32, 11.5).
  const osg::Vec3 nearA(-1, -1, 4), nearB(1, -1, 4), nearC(0, 1, 4);
  const osg::Vec3 farA(-1.5f, 1.5f, 6), farB(1.5f, 1.5f, 6), farC(0, -1.5f, 6);
  auto nearFirst = MeshBuilder().triangle(nearA, nearB, nearC, {0, 0}).triangle(farA, farB, farC, {1, 0}).build(texture);
  auto farFirst = MeshBuilder().triangle(farA, farB, farC, {1, 0}).triangle(nearA, nearB, nearC, {0, 0}).build(texture);
  const Render a = render(*nearFirst, forwardCamera(), kForwardFocal);
  const Render b = render(*farFirst, forwardCamera(), kForwardFocal);
  // Equal bytes in both orders show that the depth test decides, not the draw order.
  EXPECT_TRUE(sameBytes(a.image, b.image));
  EXPECT_TRUE(sameBytes(a.depth, b.depth));
  // (32, 24) lies in both: the near one is seen.
  EXPECT_EQ(bgrToRgb(a.image.at<cv::Vec3b>(24, 32)), (Rgb{255, 0, 0}));
  EXPECT_EQ(a.depth.at<float>(24, 32), 4.0f);
  // (22, 35) only in the far one.
  EXPECT_EQ(bgrToRgb(a.image.at<cv::Vec3b>(35, 22)), (Rgb{0, 0, 255}));
  EXPECT_EQ(a.depth.at<float>(35, 22), 6.0f);
  // The depth map alone is the depth buffer of the rendering.
  EXPECT_TRUE(sameBytes(depthMap(*nearFirst, forwardCamera(), kForwardFocal), a.depth));
  EXPECT_TRUE(sameBytes(depthMap(*farFirst, forwardCamera(), kForwardFocal), a.depth));
}

TEST(MeshRasterisation, CornersBehindTheCameraTakePartButTheirPixelsAreDropped) {
  const osg::Vec3 corners[3] = {{-2, 0.5f, 4}, {2, 1, 5}, {0.5f, -1, -3}};
  auto mesh = MeshBuilder().triangle(corners[0], corners[1], corners[2]).build(uniformTexture(1, 1, GL_RGBA, {9, 9, 9}));
  const Render result = render(*mesh, forwardCamera(), kForwardFocal);
  // One corner at z = -3 lies behind the camera. The triangle still takes part, and renderDepthMap
  // must agree with the full rendering.
  EXPECT_TRUE(sameBytes(depthMap(*mesh, forwardCamera(), kForwardFocal), result.depth));

  // The scanline of the projected corners, depth = -w: every pixel with a
  // positive depth is drawn with it, every other pixel is left alone.
  const Eigen::Matrix4d m = makeCameraViewProjectionMatrix(forwardCamera(), 64, 48, 50, 50, 1, 100);
  TriangleScanline scan;
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d p = projectPointWithDepth(m, Eigen::Vector3d(corners[i].x(), corners[i].y(), corners[i].z()));
    // Third component negated as the depth, so that scan.valueAt interpolates it linearly across
    // the projected triangle.
    scan.vertices[i] = Eigen::Vector3d(p.x(), p.y(), -p.z());
  }
  scan.width = 64;
  scan.height = 48;
  // setup needs the vertices and the size set first; it starts the row and span walk.
  scan.setup();
  cv::Mat expected(48, 64, CV_32FC1, cv::Scalar(kFarDepth));
  int dropped = 0;
  for (; scan.row < scan.rowEnd; scan.nextRow()) {
    for (int column = scan.spanBegin; column < scan.spanEnd; ++column) {
      const double d = scan.valueAt(column);
      if (d > 0) expected.at<float>(scan.row, column) = static_cast<float>(d);
      else ++dropped;
    }
  }
  // Both counts must be positive, which proves that the triangle really straddles the camera
  // plane.
  EXPECT_GT(dropped, 0);
  EXPECT_GT(countDrawn(expected), 0);
  EXPECT_TRUE(sameBytes(result.depth, expected));
  // The texel (9, 9, 9) is non-zero in every channel, so the image is non-zero exactly where depth
  // was written.
  EXPECT_EQ(cv::countNonZero(result.image.reshape(1)), 3 * countDrawn(expected));
}

TEST(MeshRasterisation, DegenerateTrianglesCoverNothing) {
  struct Case {
    const char* name;
    osg::Vec3 a, b, c;
  };
  // A corner at depth 0 cannot be divided by its depth, and the other two cases project to zero
  // area. None may write a pixel in any of the three operations.
  const Case cases[] = {
      {"corner in the camera's plane", {-1, -1, 5}, {1, -1, 5}, {0, 1, 0}},
      {"two equal corners", {-1, -1, 5}, {1, 1, 6}, {1, 1, 6}},
      {"corners on a line", {-1, -1, 5}, {0, 0, 5}, {1, 1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = MeshBuilder().triangle(c.a, c.b, c.c).build(uniformTexture(1, 1, GL_RGBA, {9, 9, 9}));
    const Render result = render(*mesh, forwardCamera(), kForwardFocal);
    EXPECT_EQ(countDrawn(result.depth), 0);
    EXPECT_EQ(cv::countNonZero(result.image.reshape(1)), 0);
    EXPECT_EQ(countDrawn(depthMap(*mesh, forwardCamera(), kForwardFocal)), 0);
  }
}

namespace {

// A 4 m square plane of 32 x 32 quads with a checkerboard texture (128 x 128
// texels in squares of 16), seen by a 320 x 240 camera tilted by 30 degrees.
struct CheckerScene {
  static constexpr int kTexels = 128;
  static constexpr int kCheck = 16;
  static constexpr float kSize = 4.0f;
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr double kFocal = 300;
  // Both colours have every channel non-zero and differ in each channel.
  const Rgb light = {230, 200, 40};
  const Rgb dark = {20, 60, 180};

  CheckerScene() {
    texture = new osg::Image;
    texture->allocateImage(kTexels, kTexels, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // A BGR copy of the same texels, for OpenCV's warp; the texture takes (column, row), and
    // cv::Mat::at takes (row, column).
    textureBgr.create(kTexels, kTexels, CV_8UC3);
    for (int t = 0; t < kTexels; ++t) {
      for (int s = 0; s < kTexels; ++s) {
        const Rgb& rgb = checkerColour(s, t);
        unsigned char* texel = texture->data(s, t);
        std::copy(rgb.begin(), rgb.end(), texel);
        texel[3] = 255;
        textureBgr.at<cv::Vec3b>(t, s) = cv::Vec3b(rgb[2], rgb[1], rgb[0]);
      }
    }
    // 32 quads a side gives 33 x 33 vertices with texture coordinates from 0 to 1.
    mesh = MeshBuilder().grid(32, kSize).build(texture);
    const Eigen::Matrix3d r = lookingDown(30);
    // The centre lies 6 m back along the viewing direction from the plane's middle, so the camera
    // looks at (2, 2, 0) from 6 m.
    camera = makeCamera(r, Eigen::Vector3d(kSize / 2, kSize / 2, 0) - 6.0 * r.row(2).transpose(), kWidth, kHeight);
  }

  // The parity of the square indices: texel (17, 0) gives 1 + 0, odd, so dark.
  const Rgb& checkerColour(int s, int t) const { return (s / kCheck + t / kCheck) % 2 ? dark : light; }

  // Image pixel of the world point (x, y, 0).
  Eigen::Vector2d project(double x, double y) const {
    // A pinhole with the principal point at the image centre and kFocal pixels, the focal length
    // the intrinsics carry.
    const Eigen::Vector3d c = camera.rotation * Eigen::Vector3d(x, y, 0) + camera.translation;
    return Eigen::Vector2d(kFocal * c.x() / c.z() + kWidth / 2.0, kFocal * c.y() / c.z() + kHeight / 2.0);
  }

  // The plane's homography from texture positions to image pixels. Texel
  // index i covers u (s - 1) in [i, i + 1) in the colour lookup, while the
  // nearest-neighbour warp rounds: the source position is u (s - 1) - 0.5.
  Eigen::Matrix3d imageFromTexture() const {
    Eigen::Matrix3d k;
    // Focal length and principal point of the camera matrix.
    k << kFocal, 0, kWidth / 2.0, 0, kFocal, kHeight / 2.0, 0, 0, 1;
    Eigen::Matrix3d planeToCamera;
    // On the plane z = 0 a point is (x, y, 1) times the rotation's first two columns and the
    // translation.
    planeToCamera << camera.rotation.col(0), camera.rotation.col(1), camera.translation;
    // The 128 texels span 4 m over 127 steps, about 0.0315 m each. Position -0.5 maps to x = 0 and
    // position 126.5 to 4 m.
    const double metresPerTexel = kSize / (kTexels - 1.0);
    Eigen::Matrix3d worldFromTexture;
    worldFromTexture << metresPerTexel, 0, 0.5 * metresPerTexel, 0, metresPerTexel, 0.5 * metresPerTexel, 0, 0, 1;
    return k * planeToCamera * worldFromTexture;
  }

  osg::ref_ptr<osg::Image> texture;
  cv::Mat textureBgr;
  std::unique_ptr<TestGeometryLayer> mesh;
  SceneCamera camera;
  Intrinsics intrinsics = focalLength(kFocal);
};

// Distance of a texture position from the nearest checker edge, in texels.
double distanceToCheckerEdge(double position) {
  // For example, 30 gives 14 within its square, at distance min(14, 2) = 2 from the edge.
  const double within = std::fmod(position, CheckerScene::kCheck);
  return std::min(within, CheckerScene::kCheck - within);
}

}  // namespace

TEST(MeshRasterisation, TessellatedPlaneRendersLikeItsHomography) {
  const CheckerScene scene;
  const Render ours = render(*scene.mesh, scene.camera, scene.intrinsics);

  const Eigen::Matrix3d h = scene.imageFromTexture();
  cv::Mat homography(3, 3, CV_64F);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) homography.at<double>(i, j) = h(i, j);
  cv::Mat warped;
  // Nearest-neighbour warp into the rendering's size; pixels that map outside the texture are left
  // black and are excluded below.
  cv::warpPerspective(scene.textureBgr, warped, homography, ours.image.size(), cv::INTER_NEAREST);

  const Eigen::Matrix3d textureFromImage = h.inverse();
  int compared = 0, equal = 0;
  for (int y = 0; y < ours.image.rows; ++y) {
    for (int x = 0; x < ours.image.cols; ++x) {
      const Eigen::Vector2d source = (textureFromImage * Eigen::Vector3d(x, y, 1)).hnormalized();
      // These are the texture positions in the layer's colour lookup, as explained in
      // imageFromTexture.
      const double s = source.x() + 0.5, t = source.y() + 0.5;  // u (s - 1), v (t - 1)
      // Only pixels whose source lies more than one texel inside the texture and more than one
      // texel from a checker edge are compared. There, a half-texel rounding difference cannot
      // change the colour.
      if (!(s > 1 && s < CheckerScene::kTexels - 2 && t > 1 && t < CheckerScene::kTexels - 2)) continue;
      if (distanceToCheckerEdge(s) <= 1 || distanceToCheckerEdge(t) <= 1) continue;
      ++compared;
      if (ours.image.at<cv::Vec3b>(y, x) == warped.at<cv::Vec3b>(y, x)) ++equal;
    }
  }
  EXPECT_GT(compared, 15000);  // most of the plane is in view
  EXPECT_GE(equal, 0.99 * compared) << equal << " of " << compared;

}

TEST(MeshRasterisation, PaintingTheRenderingBackRestoresTheChecker) {
  CheckerScene scene;
  const Render photo = render(*scene.mesh, scene.camera, scene.intrinsics);
  const cv::Mat depth = depthMap(*scene.mesh, scene.camera, scene.intrinsics);

  osg::Image& texture = *scene.texture;
  // Clears every texel, alpha included, so only painted texels read as alpha 255.
  std::memset(texture.data(), 0, texture.getTotalSizeInBytes());
  const unsigned modifiedBefore = texture.getModifiedCount();
  cv::Mat weights = cv::Mat::zeros(CheckerScene::kTexels, CheckerScene::kTexels, CV_32FC1);
  LogCapture log;
  ASSERT_TRUE(scene.mesh->projectImageOntoTexture(photo.image, depth, weights, scene.camera, scene.intrinsics,
                                                  Eigen::Vector3d::Zero()));
  // The image's modified count must rise, while the layer's own modified flag stays cleared.
  EXPECT_GT(texture.getModifiedCount(), modifiedBefore);
  EXPECT_FALSE(scene.mesh->isModified());
  EXPECT_TRUE(log.contains("INFO - texture size: 128, 128"));
  EXPECT_TRUE(log.contains("INFO - texCoords: 1089"));

  // Texel (c, r) stands for the plane point (c / s, r / t) of the texture.
  int seen = 0, right = 0;
  for (int r = 0; r < CheckerScene::kTexels; ++r) {
    for (int c = 0; c < CheckerScene::kTexels; ++c) {
      const Eigen::Vector2d pixel =
          scene.project(CheckerScene::kSize * c / CheckerScene::kTexels, CheckerScene::kSize * r / CheckerScene::kTexels);
      // Only texels that project at least one pixel inside the image are checked.
      if (!(pixel.x() >= 1 && pixel.x() < CheckerScene::kWidth - 1 && pixel.y() >= 1 && pixel.y() < CheckerScene::kHeight - 1))
        continue;
      // Texels within 2 of a checker edge may take a neighbouring colour through sampling, so they
      // are not checked.
      if (distanceToCheckerEdge(c) <= 2 || distanceToCheckerEdge(r) <= 2) continue;
      ++seen;
      if (texture.data(c, r)[3] == 255 && texelAt(texture, c, r) == scene.checkerColour(c, r)) ++right;
      // Each checked texel must also have a positive weight from this one photo.
      EXPECT_GT(weights.at<float>(r, c), 0.0f);
    }
  }
  EXPECT_GT(seen, 5000);
  EXPECT_GE(right, 0.99 * seen) << right << " of " << seen;

}

TEST(MeshRasterisation, ResultsDoNotDependOnTheThreadCount) {
  // Run from inside a parallel-for chunk, the operations take the whole
  // range on one thread: the same bytes as on the pool.
  auto onOneThread = [](const std::function<void()>& work) {
    // The loop covers one item per pool thread, and only the chunk that starts at 0 runs the work.
    parallelForRange(0, static_cast<int>(parallelForPool().size()), [&](int begin, int) {
      if (begin == 0) work();
    });
  };
  CheckerScene scene;
  const Render pooled = render(*scene.mesh, scene.camera, scene.intrinsics);
  Render single;
  onOneThread([&] { single = render(*scene.mesh, scene.camera, scene.intrinsics); });
  EXPECT_TRUE(sameBytes(single.image, pooled.image));
  EXPECT_TRUE(sameBytes(single.depth, pooled.depth));

  osg::Image& texture = *scene.texture;
  // The texture and weights are reset before each run, so the pooled and the single-thread
  // painting start from the same state.
  auto paint = [&](cv::Mat& weights) {
    std::memset(texture.data(), 0, texture.getTotalSizeInBytes());
    weights = cv::Mat::zeros(CheckerScene::kTexels, CheckerScene::kTexels, CV_32FC1);
    EXPECT_TRUE(scene.mesh->projectImageOntoTexture(pooled.image, pooled.depth, weights, scene.camera,
                                                    scene.intrinsics, Eigen::Vector3d::Zero()));
    return std::vector<unsigned char>(texture.data(), texture.data() + texture.getTotalSizeInBytes());
  };
  cv::Mat pooledWeights, singleWeights;
  const std::vector<unsigned char> pooledTexture = paint(pooledWeights);
  std::vector<unsigned char> singleTexture;
  onOneThread([&] { singleTexture = paint(singleWeights); });
  EXPECT_EQ(singleTexture, pooledTexture);
  EXPECT_TRUE(sameBytes(singleWeights, pooledWeights));
}

namespace {

// A 1 m square facing up under cameras looking straight down, and an 8 x 8
// cleared texture.
struct PaintScene {
  // Alpha 0 throughout, so allPainted can tell painted texels apart.
  PaintScene() : texture(uniformTexture(8, 8, GL_RGBA, {0, 0, 0}, 0)) {
    mesh = MeshBuilder().quad(0, 0, 1, 1, 0, 0, 0, 1, 1).build(texture);
    weights = cv::Mat::zeros(8, 8, CV_32FC1);
  }
  // A camera above the square's centre at `height`, 64 x 64 pixels.
  static SceneCamera above(double height) {
    // With focal 64 and 64 pixels, the 1 m square covers about 64 / 3 = 21 pixels from 3 m and 11
    // from 6 m.
    return makeCamera(lookingDown(0), Eigen::Vector3d(0.5, 0.5, height), 64, 64);
  }
  void paint(const SceneCamera& camera, const Rgb& colour) {
    // cv::Scalar is BGR, so the colour's components go in reverse.
    const cv::Mat photo(64, 64, CV_8UC3, cv::Scalar(colour[2], colour[1], colour[0]));
    // The depth map comes from the same camera, so no texel of the square is hidden.
    const cv::Mat depth = depthMap(*mesh, camera, focalLength(64));
    EXPECT_TRUE(mesh->projectImageOntoTexture(photo, depth, weights, camera, focalLength(64), Eigen::Vector3d::Zero()));
  }
  // The colours of the painted texels; false when some texel is not painted.
  bool allPainted(const Rgb& colour) const {
    for (int t = 0; t < 8; ++t)
      for (int s = 0; s < 8; ++s)
        if (texture->data(s, t)[3] != 255 || texelAt(*texture, s, t) != colour) return false;
    return true;
  }

  osg::ref_ptr<osg::Image> texture;
  std::unique_ptr<TestGeometryLayer> mesh;
  cv::Mat weights;
};

const Rgb kRedRgb = {255, 0, 0};
const Rgb kBlueRgb = {0, 0, 255};

}  // namespace

TEST(MeshRasterisation, TexelTakesThePhotoThatSeesItBest) {
  // Both cameras face the square head on, so the quality, taken as the facing over the distance,
  // is higher from 3 m than from 6 m.
  const SceneCamera nearCamera = PaintScene::above(3), farCamera = PaintScene::above(6);
  {
    SCOPED_TRACE("near, then far");
    PaintScene scene;
    scene.paint(nearCamera, kRedRgb);
    scene.paint(farCamera, kBlueRgb);
    // The far photo's lower quality does not replace the near one's.
    EXPECT_TRUE(scene.allPainted(kRedRgb));
  }
  {
    SCOPED_TRACE("far, then near");
    PaintScene scene;
    scene.paint(farCamera, kBlueRgb);
    EXPECT_TRUE(scene.allPainted(kBlueRgb));
    scene.paint(nearCamera, kRedRgb);
    EXPECT_TRUE(scene.allPainted(kRedRgb));
  }
  {
    SCOPED_TRACE("equal quality keeps the first");
    PaintScene scene;
    scene.paint(nearCamera, kRedRgb);
    const cv::Mat weights = scene.weights.clone();
    // A photo whose quality only equals the stored weight changes neither colour nor weight.
    scene.paint(nearCamera, kBlueRgb);
    EXPECT_TRUE(scene.allPainted(kRedRgb));
    EXPECT_TRUE(sameBytes(weights, scene.weights));
  }
}

TEST(MeshRasterisation, TexelHiddenByMoreThanTheMarginIsNotPainted) {
  // A 2 m square (left half of the texture) under a 1 m square (right half)
  // raised by `gap`, both under a camera looking straight down from 5 m.
  for (const float gap : {0.02f, 0.005f}) {
    SCOPED_TRACE(gap);
    // 32 x 16 texels, so the lower square's u from 0 to 0.5 covers columns 0 to 15 and the upper
    // square's 0.5 to 1 covers columns 16 to 31.
    osg::ref_ptr<osg::Image> texture = uniformTexture(32, 16, GL_RGBA, {0, 0, 0}, 0);
    auto mesh = MeshBuilder().quad(0, 0, 2, 2, 0, 0, 0, 0.5f, 1).quad(0.5f, 0.5f, 1.5f, 1.5f, gap, 0.5f, 0, 1, 1).build(texture);
    const SceneCamera camera = makeCamera(lookingDown(0), Eigen::Vector3d(1, 1, 5), 100, 100);
    // Scalar(0, 0, 255) is red in BGR.
    const cv::Mat photo(100, 100, CV_8UC3, cv::Scalar(0, 0, 255));
    const cv::Mat depth = depthMap(*mesh, camera, focalLength(100));
    cv::Mat weights = cv::Mat::zeros(16, 32, CV_32FC1);
    ASSERT_TRUE(mesh->projectImageOntoTexture(photo, depth, weights, camera, focalLength(100), Eigen::Vector3d::Zero()));
    // The lower square's texel under the centre (1, 1): (8, 8); one in its
    // uncovered corner near (0.25, 0.25): (2, 2); the upper square's centre: (24, 8).
    EXPECT_EQ(texture->data(8, 8)[3], gap > 0.01f ? 0 : 255);
    EXPECT_EQ(texture->data(2, 2)[3], 255);
    EXPECT_EQ(texture->data(24, 8)[3], 255);
    EXPECT_EQ(texelAt(*texture, 24, 8), kRedRgb);
  }
}

TEST(MeshRasterisation, RgbTextureIsRenderedButNotPainted) {
  const Rgb colour = {70, 80, 90};
  osg::ref_ptr<osg::Image> texture = uniformTexture(4, 4, GL_RGB, colour);
  auto mesh = MeshBuilder().quad(-1, -1, 1, 1, 5, 0, 0, 1, 1).build(texture);
  const Render view = render(*mesh, forwardCamera(), kForwardFocal);
  EXPECT_EQ(bgrToRgb(view.image.at<cv::Vec3b>(24, 32)), colour);

  const std::vector<unsigned char> before(texture->data(), texture->data() + texture->getTotalSizeInBytes());
  const unsigned modifiedBefore = texture->getModifiedCount();
  cv::Mat weights = cv::Mat::zeros(4, 4, CV_32FC1);
  LogCapture log;
  // Painting needs an RGBA texture: an RGB one gives false and a warning, and changes neither the
  // texel bytes, the modified count nor the weights.
  EXPECT_FALSE(mesh->projectImageOntoTexture(view.image, view.depth, weights, forwardCamera(), kForwardFocal,
                                             Eigen::Vector3d::Zero()));
  EXPECT_TRUE(log.contains("WARN - Texture pixel format not supported"));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), texture->data()));
  EXPECT_EQ(texture->getModifiedCount(), modifiedBefore);
  EXPECT_EQ(cv::countNonZero(weights), 0);
}

TEST(MeshRasterisation, FloatTextureIsReadThroughTheImagesColourLookup) {
  osg::ref_ptr<osg::Image> texture = new osg::Image;
  // Three floats per texel, outside the byte layout that uniformTexture writes.
  texture->allocateImage(2, 2, 1, GL_RGB, GL_FLOAT);
  float* values = reinterpret_cast<float*>(texture->data());
  for (int i = 0; i < 4; ++i) values[3 * i] = 0.5f, values[3 * i + 1] = 2.0f, values[3 * i + 2] = -1.0f;
  auto mesh = MeshBuilder().quad(-1, -1, 1, 1, 5, 0, 0, 1, 1).build(texture);
  const Render view = render(*mesh, forwardCamera(), kForwardFocal);
  // 0.5 * 255 truncated; components beyond [0, 1] kept within a byte.
  EXPECT_EQ(bgrToRgb(view.image.at<cv::Vec3b>(24, 32)), (Rgb{127, 255, 0}));
}

namespace {

// A textured square in front of forwardCamera() with one part taken away.
struct Breakage {
  const char* name;
  // Removes or spoils one part of a built mesh.
  std::function<void(TestGeometryLayer&)> apply;
  // Only the out-of-range vertex index is expected to log; every other breakage fails silently.
  bool logsError;
};

const Breakage kBreakages[] = {
    {"no texture coordinates", [](TestGeometryLayer& l) { l.getGeometry()->setTexCoordArray(0, nullptr); }, false},
    {"a texture coordinate too many", [](TestGeometryLayer& l) { l.getTexCoords()->push_back({0, 0}); }, false},
    {"no triangles", [](TestGeometryLayer& l) { l.removePrimitiveSet(GL_TRIANGLES); }, false},
    {"no texture",
     [](TestGeometryLayer& l) {
       l.getGeometry()->getStateSet()->removeTextureAttribute(0, osg::StateAttribute::TEXTURE);
     },
     false},
    {"texture without image", [](TestGeometryLayer& l) { l.getTexture()->setImage(nullptr); }, false},
    {"image without pixels", [](TestGeometryLayer& l) { l.getTexture()->setImage(new osg::Image); }, false},
    {"vertex index beyond the vertices", [](TestGeometryLayer& l) { l.addTriangle(0, 1, 4); }, true},
};

}  // namespace

TEST(MeshRasterisation, MissingMeshPartsChangeNothing) {
  for (const Breakage& breakage : kBreakages) {
    SCOPED_TRACE(breakage.name);
    osg::ref_ptr<osg::Image> texture = uniformTexture(4, 4, GL_RGBA, {1, 2, 3});
    auto mesh = MeshBuilder().quad(-1, -1, 1, 1, 5, 0, 0, 1, 1).build(texture);
    breakage.apply(*mesh);
    const std::vector<unsigned char> textureBefore(texture->data(), texture->data() + texture->getTotalSizeInBytes());
    // An untouched pair to compare against, next to a pair the calls may write into.
    const Render blank = blankRender(64, 48);
    Render buffers = blankRender(64, 48);
    cv::Mat weights = cv::Mat::zeros(4, 4, CV_32FC1);
    const cv::Mat photo(48, 64, CV_8UC3, cv::Scalar(5, 6, 7));
    LogCapture log;
    EXPECT_FALSE(mesh->projectMeshOntoCameraView(buffers.image, buffers.depth, forwardCamera(), kForwardFocal,
                                                 Eigen::Vector3d::Zero()));
    EXPECT_FALSE(mesh->renderDepthMap(buffers.depth, forwardCamera(), kForwardFocal, Eigen::Vector3d::Zero()));
    EXPECT_FALSE(mesh->projectImageOntoTexture(photo, blank.depth, weights, forwardCamera(), kForwardFocal,
                                               Eigen::Vector3d::Zero()));
    EXPECT_TRUE(sameBytes(buffers.image, blank.image));
    EXPECT_TRUE(sameBytes(buffers.depth, blank.depth));
    EXPECT_EQ(cv::countNonZero(weights), 0);
    EXPECT_TRUE(std::equal(textureBefore.begin(), textureBefore.end(), texture->data()));
    if (breakage.logsError) {
      // Exactly three log lines, one of which names renderDepthMap and the bad index.
      EXPECT_EQ(log.lines().size(), 3);
      EXPECT_TRUE(log.containsPart("renderDepthMap: a triangle refers to vertex 4 of 4"));
    } else {
      EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    }
  }
}

TEST(MeshRasterisation, MismatchedBuffersChangeNothing) {
  osg::ref_ptr<osg::Image> texture = uniformTexture(4, 4, GL_RGBA, {1, 2, 3});
  auto mesh = MeshBuilder().quad(-1, -1, 1, 1, 5, 0, 0, 1, 1).build(texture);
  const Eigen::Vector3d offset = Eigen::Vector3d::Zero();
  const SceneCamera& camera = forwardCamera();
  const cv::Mat farDepth(48, 64, CV_32FC1, cv::Scalar(kFarDepth));

  struct ViewCase {
    const char* name;
    cv::Mat image, depth;
  };
  // Each view differs from a valid 64 x 48 CV_8UC3 image with a CV_32FC1 depth in one respect:
  // depth width, depth type or image channels.
  const ViewCase views[] = {
      {"depth of another size", cv::Mat::zeros(48, 64, CV_8UC3), cv::Mat(48, 63, CV_32FC1, cv::Scalar(kFarDepth))},
      {"double depth", cv::Mat::zeros(48, 64, CV_8UC3), cv::Mat(48, 64, CV_64FC1, cv::Scalar(kFarDepth))},
      {"grey image", cv::Mat::zeros(48, 64, CV_8UC1), farDepth.clone()},
      {"four-channel image", cv::Mat::zeros(48, 64, CV_8UC4), farDepth.clone()},
  };
  for (const ViewCase& c : views) {
    SCOPED_TRACE(c.name);
    // Clones keep the originals for the byte comparison.
    cv::Mat image = c.image.clone(), depth = c.depth.clone();
    EXPECT_FALSE(mesh->projectMeshOntoCameraView(image, depth, camera, kForwardFocal, offset));
    EXPECT_TRUE(sameBytes(image, c.image));
    EXPECT_TRUE(sameBytes(depth, c.depth));
  }
  {
    SCOPED_TRACE("depth map of doubles");
    cv::Mat depth(48, 64, CV_64FC1, cv::Scalar(1e30));
    const cv::Mat before = depth.clone();
    EXPECT_FALSE(mesh->renderDepthMap(depth, camera, kForwardFocal, offset));
    EXPECT_TRUE(sameBytes(depth, before));
  }

  const cv::Mat photo(48, 64, CV_8UC3, cv::Scalar(5, 6, 7));
  struct PaintCase {
    const char* name;
    cv::Mat photo, depth, weights;
  };
  // Each case breaks the photo, the depth or the weights in one respect. The weights must match
  // the 4 x 4 texture in size and be CV_32FC1.
  const PaintCase paints[] = {
      {"empty photo", cv::Mat(0, 0, CV_8UC3), cv::Mat(0, 0, CV_32FC1), cv::Mat::zeros(4, 4, CV_32FC1)},
      {"grey photo", cv::Mat(48, 64, CV_8UC1, cv::Scalar(5)), farDepth, cv::Mat::zeros(4, 4, CV_32FC1)},
      {"depth of another size", photo, cv::Mat(24, 32, CV_32FC1, cv::Scalar(kFarDepth)), cv::Mat::zeros(4, 4, CV_32FC1)},
      {"weights of another size", photo, farDepth, cv::Mat::zeros(4, 5, CV_32FC1)},
      {"weights of doubles", photo, farDepth, cv::Mat::zeros(4, 4, CV_64FC1)},
  };
  for (const PaintCase& c : paints) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> before(texture->data(), texture->data() + texture->getTotalSizeInBytes());
    const unsigned modifiedBefore = texture->getModifiedCount();
    cv::Mat weights = c.weights.clone();
    EXPECT_FALSE(mesh->projectImageOntoTexture(c.photo, c.depth, weights, camera, kForwardFocal, offset));
    EXPECT_TRUE(sameBytes(weights, c.weights));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), texture->data()));
    EXPECT_EQ(texture->getModifiedCount(), modifiedBefore);
  }
}

namespace {

// The painting as the plain loop it stands for: one thread, triangle after
// triangle, every texel of its spans evaluated on its own. The layer's
// painting shares the work out by bands of rows and evaluates texels in
// pairs; it must give the same bytes and weights.
void paintTexelByTexel(LayerSimpleGeometry& layer, const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights,
                       const SceneCamera& camera, const Intrinsics& intrinsics, const Eigen::Vector3d& offset) {
  // The layer's own arrays, with the texture image swapped in by the caller.
  const osg::Vec3Array& vertices = *layer.getVertices();
  const osg::DrawElementsUInt& triangles = *layer.getPrimitiveSet(GL_TRIANGLES);
  const osg::Vec2Array& texCoords = *layer.getTexCoords();
  osg::Image& texture = *layer.getTextureImage();
  const int s = texture.s(), t = texture.t();
  const Eigen::Matrix4d projection = makeCameraViewProjectionMatrix(
      camera, camera.imageWidth, camera.imageHeight, intrinsics.focalX, intrinsics.focalY, 1.0, 100.0);
  const Eigen::Vector3d centre = camera.getCentre();
  // The third row of the rotation is the viewing direction, as the transformOrigin test shows.
  const Eigen::Vector3d viewDirection = transformOrigin(camera.rotation.data()).normalized();
  for (size_t k = 0; k + 2 < triangles.size(); k += 3) {
    Eigen::Vector3d world[3], projected[3];
    TriangleScanline scan;
    scan.width = s;
    scan.height = t;
    for (int i = 0; i < 3; ++i) {
      const GLuint corner = triangles[k + i];
      // The offset is added back, so the world points and qualities do not depend on how the
      // vertices were shifted.
      world[i] = Eigen::Vector3d(vertices[corner].x(), vertices[corner].y(), vertices[corner].z()) + offset;
      const Eigen::Vector3d p = projectPointWithDepth(projection, world[i]);
      projected[i] = Eigen::Vector3d(p.x(), p.y(), -p.z());
      // Texel coordinates scale u and v by s and t, not by s - 1, so the spans cover the texels
      // whose index lies under the triangle.
      scan.vertices[i] = Eigen::Vector3d(s * static_cast<double>(texCoords[corner].x()),
                                         t * static_cast<double>(texCoords[corner].y()), 0.0);
    }
    // Positive when the triangle's counter-clockwise normal points back towards the camera: 1 when
    // facing it head on, near 0 at grazing angles. Triangles seen from behind or edge on are
    // skipped.
    const double facing = -viewDirection.dot((world[1] - world[0]).cross(world[2] - world[0]).normalized());
    if (!(facing > 0.0)) continue;
    if (!projected[0].allFinite() || !projected[1].allFinite() || !projected[2].allFinite()) continue;
    // Barycentrics over the texture-space triangle; a triangle of zero texture area is skipped.
    const TriangleBarycentrics barycentrics(scan.vertices[0], scan.vertices[1], scan.vertices[2]);
    if (!barycentrics.isValid()) continue;
    for (scan.setup(); scan.row < scan.rowEnd; scan.nextRow()) {
      for (int c = scan.spanBegin; c < scan.spanEnd; ++c) {
        const Eigen::Vector3d b = barycentrics(Eigen::Vector3d(c, scan.row, 0.0));
        // Depth and pixel position are interpolated linearly in projected coordinates with
        // texture-space weights. A depth of zero or less means the point lies behind the camera.
        const double d = b[0] * projected[0].z() + b[1] * projected[1].z() + b[2] * projected[2].z();
        if (d <= 0.0) continue;
        const double x = b[0] * projected[0].x() + b[1] * projected[1].x() + b[2] * projected[2].x();
        const double y = b[0] * projected[0].y() + b[1] * projected[1].y() + b[2] * projected[2].y();
        if (!(x >= 0.0 && x < photo.cols && y >= 0.0 && y < photo.rows)) continue;
        // The depth map is read at the truncated pixel; a point more than 0.01 behind it counts as
        // hidden.
        if (d > depth.at<float>(static_cast<int>(y), static_cast<int>(x)) + 0.01) continue;
        const Eigen::Vector3d point = b[0] * world[0] + b[1] * world[1] + b[2] * world[2];
        // Quality is the facing over the distance to the camera centre, so nearer and more head-on
        // views score higher.
        const float quality = static_cast<float>(facing / (point - centre).norm());
        float& weight = weights.at<float>(scan.row, c);
        // Only a strictly better quality replaces a texel, so with equal qualities the first photo
        // keeps it.
        if (!(weight < quality)) continue;
        weight = quality;
        const cv::Vec3b bgr = photo.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
        unsigned char* rgba = texture.data(c, scan.row);
        // The photo's BGR is stored as RGB with full alpha.
        rgba[0] = bgr[2], rgba[1] = bgr[1], rgba[2] = bgr[0], rgba[3] = 255;
      }
    }
  }
}

// Rolling ground of columns x rows vertices over [0, 10] x [0, 7.5] m with
// texture coordinates on a regular grid, each moved by up to `jitter`
// cells (so that texture triangles overlap and fold) and stretched by
// `margin` beyond [0, 1] at the borders.
MeshBuilder rollingGround(int columns, int rows, double jitter, double margin, unsigned seed) {
  cv::RNG rng(seed);
  MeshBuilder builder;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      const double x = 10.0 * i / (columns - 1), y = 7.5 * j / (rows - 1);
      // A gentle wave of up to 0.4 m in height, so facing and depth vary across the ground.
      builder.vertices.emplace_back(x, y, 0.4 * std::sin(x / 1.3) * std::cos(y / 0.9));
      const double u = (i + rng.uniform(-jitter, jitter)) / (columns - 1);
      const double v = (j + rng.uniform(-jitter, jitter)) / (rows - 1);
      // Stretches [0, 1] to [-margin, 1 + margin]: with margin 0.05, 0 maps to -0.05 and 1 to
      // 1.05, which puts texture triangles partly outside the texture.
      builder.texCoords.emplace_back((1 + 2 * margin) * u - margin, (1 + 2 * margin) * v - margin);
    }
  }
  for (int j = 0; j + 1 < rows; ++j) {
    for (int i = 0; i + 1 < columns; ++i) {
      // Vertex (i, j) is j * columns + i; each cell gives triangles (a, b, c) and (a, c, d).
      const unsigned a = j * columns + i, b = a + 1, c = a + columns + 1, d = a + columns;
      builder.triangles.insert(builder.triangles.end(), {a, b, c, a, c, d});
    }
  }
  return builder;
}

// Triangles at random over the ground, facing either way, a few with a
// corner behind the camera (above z = 12), a few repeated (equal qualities
// at every texel they share), with random texture coordinates in
// [-0.1, 1.1].
MeshBuilder triangleSoup(int count, unsigned seed) {
  cv::RNG rng(seed);
  MeshBuilder builder;
  for (int k = 0; k < count; ++k) {
    const unsigned first = static_cast<unsigned>(builder.vertices.size());
    // k = 16, 33, 50, and so on, always after at least one triangle, so `previous` exists. The
    // repeat adds indices only, not vertices.
    if (k % 17 == 16) {  // a repeat of the previous triangle
      const size_t previous = builder.triangles.size() - 3;
      builder.triangles.insert(builder.triangles.end(), {builder.triangles[previous], builder.triangles[previous + 1],
                                                         builder.triangles[previous + 2]});
      continue;
    }
    const osg::Vec3 centre(rng.uniform(1.0f, 9.0f), rng.uniform(1.0f, 6.5f), rng.uniform(-1.0f, 2.0f));
    for (int i = 0; i < 3; ++i) {
      osg::Vec3 corner = centre + osg::Vec3(rng.uniform(-1.5f, 1.5f), rng.uniform(-1.5f, 1.5f), rng.uniform(-0.5f, 0.5f));
      // k = 5, 28, 51, and so on: the second corner is lifted to z = 20.
      if (k % 23 == 5 && i == 1) corner.z() = 20.0f;
      builder.vertices.push_back(corner);
      builder.texCoords.emplace_back(rng.uniform(-0.1f, 1.1f), rng.uniform(-0.1f, 1.1f));
    }
    builder.triangles.insert(builder.triangles.end(), {first, first + 1, first + 2});
  }
  return builder;
}

cv::Mat noisePhoto(const SceneCamera& camera, unsigned seed) {
  cv::Mat photo(camera.imageHeight, camera.imageWidth, CV_8UC3);
  // Each byte is uniform in [0, 256), so every channel value can occur.
  cv::RNG(seed).fill(photo, cv::RNG::UNIFORM, 0, 256);
  return photo;
}

}  // namespace

TEST(MeshRasterisation, PaintingGivesTheTexelByTexelResult) {
  const SceneCamera overhead = makeCamera(lookingDown(0), Eigen::Vector3d(5, 3.75, 12), 160, 120);
  const SceneCamera tilted = makeCamera(lookingDown(35), Eigen::Vector3d(4, -3, 9), 200, 150);
  const SceneCamera grazing = makeCamera(lookingDown(70), Eigen::Vector3d(6, -6, 2.5), 240, 100);
  struct Case {
    const char* name;
    MeshBuilder builder;
    int s, t;                 // texture size
    Eigen::Vector3d offset;   // subtracted from the vertices, added back by the painting
    int minimumPainted;       // texels painted, to keep the case meaningful
  };
  const Case cases[] = {
      {"regular ground", rollingGround(41, 31, 0.0, 0.0, 1), 150, 100, {0, 0, 0}, 8000},
      {"fine ground, large texture", rollingGround(120, 90, 0.0, 0.0, 2), 333, 257, {0, 0, 0}, 50000},
      {"folded texture coordinates", rollingGround(41, 31, 0.45, 0.05, 3), 150, 100, {0, 0, 0}, 8000},
      {"coarse ground, texels much smaller than triangles", rollingGround(6, 5, 0.2, 0.0, 4), 401, 199, {0, 0, 0},
       30000},
      {"triangle soup", triangleSoup(400, 5), 97, 131, {0, 0, 0}, 3000},
      {"far from the origin", rollingGround(41, 31, 0.3, 0.0, 6), 150, 100, {5000, -3000, 120}, 8000},
  };
  const double focal = 110;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshBuilder builder = c.builder;
    // Shifting the vertices by the offset that the calls add back gives the same world positions
    // in every case.
    for (osg::Vec3& v : builder.vertices) v -= osg::Vec3(c.offset.x(), c.offset.y(), c.offset.z());
    osg::ref_ptr<osg::Image> texture = uniformTexture(c.s, c.t, GL_RGBA, {0, 0, 0}, 0);
    osg::ref_ptr<osg::Image> expected = uniformTexture(c.s, c.t, GL_RGBA, {0, 0, 0}, 0);
    auto layer = builder.build(texture);
    cv::Mat weights = cv::Mat::zeros(c.t, c.s, CV_32FC1), expectedWeights = weights.clone();
    // Photos one after the other on the same weights: later ones win only
    // where they see a texel better.
    unsigned seed = 10;
    // The overhead camera comes again last with a new photo. Its qualities equal its first ones,
    // so it must not change any texel.
    for (const SceneCamera* camera : {&overhead, &tilted, &grazing, &overhead}) {
      const cv::Mat photo = noisePhoto(*camera, seed++);
      cv::Mat depth(camera->imageHeight, camera->imageWidth, CV_32FC1, cv::Scalar(kFarDepth));
      ASSERT_TRUE(layer->renderDepthMap(depth, *camera, focalLength(focal), c.offset));
      ASSERT_TRUE(layer->projectImageOntoTexture(photo, depth, weights, *camera, focalLength(focal), c.offset));
      // The reference painter writes into whatever image the texture holds, so `expected` is
      // swapped in for it and `texture` restored afterwards.
      layer->getTexture()->setImage(expected);
      paintTexelByTexel(*layer, photo, depth, expectedWeights, *camera, focalLength(focal), c.offset);
      layer->getTexture()->setImage(texture);
      EXPECT_TRUE(sameBytes(weights, expectedWeights));
      // Texels must match byte for byte, alpha included, after every photo and not only at the
      // end.
      EXPECT_EQ(std::memcmp(texture->data(), expected->data(), texture->getTotalSizeInBytes()), 0);
    }
    EXPECT_GE(cv::countNonZero(weights), c.minimumPainted);
  }
}

TEST(MeshRasterisation, EachPixelShowsTheTriangleThatHoldsIt) {
  // A flat grid of squares, two triangles each, every triangle of its own
  // colour, 10 units in front of the forward camera (5 pixels per unit):
  // its edges through pixel samples, half way between them and anywhere.
  // Every pixel whose sample lies in a triangle shows that triangle's colour
  // (on an edge, one of the two), not one of a neighbour that reaches past
  // its edge; pixels outside the mesh stay untouched.
  constexpr double kDepth = 10;
  constexpr int kSquares = 8;
  constexpr int kTriangles = 2 * kSquares * kSquares;
  // 50 / 10 = 5 pixels per unit, so the 8-unit grid covers 40 x 40 pixels around the image centre;
  // hence more than 1500 shown pixels below.
  const double pixelsPerUnit = kForwardFocal.focalX / kDepth;
  osg::ref_ptr<osg::Image> texture = new osg::Image;
  texture->allocateImage(kTriangles, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  for (int t = 0; t < kTriangles; ++t) {
    unsigned char* texel = texture->data(t, 0);
    // Triangle t gets (t + 1, 255 - t, 9). With 128 triangles each colour is distinct, and no
    // channel wraps.
    texel[0] = static_cast<unsigned char>(t + 1), texel[1] = static_cast<unsigned char>(255 - t), texel[2] = 9, texel[3] = 255;
  }
  // At 5 pixels per unit, shifts of 0, 0.1, 0.5 and 1/3 move the edges by 0, 0.5, 2.5 and 5/3
  // pixels: onto samples, half way between them, and in between.
  for (const double shift : {0.0, 0.1, 0.5, 1.0 / 3}) {
    SCOPED_TRACE(shift);
    MeshBuilder builder;
    std::vector<std::array<Eigen::Vector2d, 3>> pixels;  // the triangles' corners in the image
    for (int j = 0; j < kSquares; ++j)
      for (int i = 0; i < kSquares; ++i) {
        const float x0 = static_cast<float>(i - kSquares / 2 + shift), y0 = static_cast<float>(j - kSquares / 2 + shift);
        const osg::Vec3 a(x0, y0, kDepth), b(x0 + 1, y0, kDepth), c(x0 + 1, y0 + 1, kDepth), d(x0, y0 + 1, kDepth);
        for (const std::array<osg::Vec3, 3>& corners : {std::array<osg::Vec3, 3>{a, b, c}, {a, c, d}}) {
          // u picks the triangle's own texel: int(u (s - 1)) = its number.
          const float u = (static_cast<float>(pixels.size()) + 0.5f) / (kTriangles - 1);
          builder.triangle(corners[0], corners[1], corners[2], osg::Vec2(u, 0));
          std::array<Eigen::Vector2d, 3> corner;
          for (int k = 0; k < 3; ++k)
            corner[size_t(k)] = Eigen::Vector2d(forwardCamera().imageWidth / 2 + pixelsPerUnit * corners[size_t(k)].x(),
                                                forwardCamera().imageHeight / 2 + pixelsPerUnit * corners[size_t(k)].y());
          pixels.push_back(corner);
        }
      }
    const auto mesh = builder.build(texture.get());
    const Render rendered = render(*mesh, forwardCamera(), kForwardFocal);
    // Whether the closed triangle t holds the sample (x, y).
    const auto holds = [&](size_t t, double x, double y) {
      double side[3];
      for (int k = 0; k < 3; ++k) {
        const Eigen::Vector2d& p = pixels[t][size_t(k)];
        const Eigen::Vector2d& q = pixels[t][size_t((k + 1) % 3)];
        // A cross product per edge, which is non-negative when the sample lies on its inner side;
        // the tolerance keeps samples exactly on an edge inside.
        side[k] = (q.x() - p.x()) * (y - p.y()) - (q.y() - p.y()) * (x - p.x());
      }
      return side[0] >= -1e-9 && side[1] >= -1e-9 && side[2] >= -1e-9;  // counter-clockwise in the image
    };
    int wrong = 0, outside = 0, shown = 0;
    for (int y = 0; y < rendered.image.rows; ++y)
      for (int x = 0; x < rendered.image.cols; ++x) {
        const bool drawn = rendered.depth.at<float>(y, x) != kFarDepth;
        bool held = false, right = false;
        const cv::Vec3b bgr = rendered.image.at<cv::Vec3b>(y, x);
        for (size_t t = 0; t < pixels.size(); ++t) {
          if (!holds(t, x, y)) continue;
          held = true;
          const unsigned char* texel = texture->data(static_cast<int>(t), 0);
          // A pixel on a shared edge is right if it shows any triangle that holds it.
          right = right || (bgr[2] == texel[0] && bgr[1] == texel[1] && bgr[0] == texel[2]);
        }
        if (drawn && !held) ++outside;
        if (drawn && held && !right) ++wrong;
        if (drawn) ++shown;
      }
    EXPECT_GT(shown, 1500);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside, 0);
  }
}
