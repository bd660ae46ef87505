// The mesh rasteriser against OpenCV on one thread each.
//
//   mesh_rasterisation [vertices [runs]]     default 10000000 3
//
// A textured grid mesh of about `vertices` vertices (a 3:2 grid over gently
// rolling ground, two triangles per cell, an 8192 x 8192 RGBA texture) fills
// the view of a 20-Mpixel (5472 x 3648) camera looking straight down.
//
// Rendering: projectMeshOntoCameraView (projection, depth test, texture
// lookup) beside cv::fillConvexPoly of the same projected triangles (8 bits
// of sub-pixel position, one colour each) into an image of the same size.
// Painting: projectImageOntoTexture of that rendering, as the photo, into
// the texture, beside cv::remap of the photo (nearest pixel) through a
// texel-to-photo map of the texture's size. Both sides get the same
// threads: ours the parallel-for pool (one per hardware thread), OpenCV
// cv::setNumThreads of that count (fillConvexPoly itself runs on one).
// Buffers are reset between runs outside the timing; times are medians.
//
// Result quality beside the times: the share of pixels each rendering
// covers, the share of texels painted, and the share of painted texels
// whose colour equals remap's. Targets: rendering at most 2x fillConvexPoly,
// painting at most 3x remap. Beside the painting's and remap's times, the
// processor time of the whole process (all threads) per run: on a machine
// busy with other work the wall times say little about the work done.

#include "bench/MedianTime.h"
#include "camera/Intrinsics.h"
#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "core/ParallelFor.h"
#include "layers/LayerSimpleGeometry.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/StateSet>
#include <osg/Texture2D>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace {

constexpr int kImageWidth = 5472;
constexpr int kImageHeight = 3648;
constexpr int kTextureSize = 8192;
constexpr double kFocalPx = 5000;
constexpr double kHeightM = 100;  // of the camera above the ground
constexpr float kFarDepth = std::numeric_limits<float>::max();

// The ground the view sees at height 0, with +-1 m of relief.
constexpr double kGroundWidthM = kImageWidth / kFocalPx * kHeightM;
constexpr double kGroundHeightM = kImageHeight / kFocalPx * kHeightM;
double groundHeight(double x, double y) { return std::sin(x / 7.0) * std::cos(y / 5.0); }

class GridMesh : public LayerSimpleGeometry {
 public:
  GridMesh(int columns, int rows) : LayerSimpleGeometry(false) {
    node = createNode(false, false, GL_TRIANGLES);
    osg::Vec3Array& vertices = *getVertices();
    osg::Vec2Array& texCoords = *getOrCreateTexCoords();
    vertices.reserve(size_t(columns) * rows);
    texCoords.reserve(size_t(columns) * rows);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        const double u = double(i) / (columns - 1), v = double(j) / (rows - 1);
        const double x = u * kGroundWidthM, y = v * kGroundHeightM;
        vertices.push_back(osg::Vec3(float(x), float(y), float(groundHeight(x, y))));
        texCoords.push_back(osg::Vec2(float(u), float(v)));
      }
    }
    osg::DrawElementsUInt& triangles = *getOrCreateTriangles();
    triangles.reserve(size_t(columns - 1) * (rows - 1) * 6);
    for (int j = 0; j + 1 < rows; ++j) {
      for (int i = 0; i + 1 < columns; ++i) {
        const GLuint a = GLuint(j * columns + i), b = a + 1, c = a + GLuint(columns) + 1, d = a + GLuint(columns);
        for (GLuint index : {a, b, c, a, c, d}) triangles.push_back(index);
      }
    }
    texture = new osg::Image;
    texture->allocateImage(kTextureSize, kTextureSize, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (int t = 0; t < kTextureSize; ++t) {
      unsigned char* texel = texture->data(0, t);
      for (int s = 0; s < kTextureSize; ++s, texel += 4) {
        texel[0] = static_cast<unsigned char>(s / 7);
        texel[1] = static_cast<unsigned char>(t / 5);
        texel[2] = static_cast<unsigned char>((s ^ t) >> 4);
        texel[3] = 255;
      }
    }
    getGeometry()->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(texture));
  }

  osg::ref_ptr<osg::Image> texture;
};

// Straight down over the centre of the ground, image x along world x.
SceneCamera downwardCamera() {
  SceneCamera camera;
  camera.rotation << 1, 0, 0, 0, -1, 0, 0, 0, -1;
  camera.setCentre(Eigen::Vector3d(kGroundWidthM / 2, kGroundHeightM / 2, kHeightM));
  camera.imageWidth = kImageWidth;
  camera.imageHeight = kImageHeight;
  return camera;
}

double percent(double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// Processor time of the process so far (user and system, all threads).
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// `work`, adding the processor time it takes to `total`.
std::function<void()> addingProcessorTime(double& total, std::function<void()> work) {
  return [&total, work] {
    const double start = processorSeconds();
    work();
    total += processorSeconds() - start;
  };
}

}  // namespace

int main(int argc, char** argv) {
  const long requested = argc > 1 ? std::atol(argv[1]) : 10000000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int threads = static_cast<int>(parallelForPool().size());
  cv::setNumThreads(threads);

  const int columns = std::max(2, int(std::lround(std::sqrt(requested * 1.5))));
  const int rows = std::max(2, int(std::lround(double(requested) / columns)));
  auto start = std::chrono::steady_clock::now();
  GridMesh mesh(columns, rows);
  const size_t triangleCount = mesh.getPrimitiveSet(GL_TRIANGLES)->size() / 3;
  std::printf("mesh: %d x %d = %zu vertices, %zu triangles, texture %d x %d RGBA (built in %.1f s)\n", columns, rows,
              mesh.getVertices()->size(), triangleCount, kTextureSize, kTextureSize,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::printf("camera: %d x %d (%.1f Mpixel); threads: %d on both sides (our pool, cv::setNumThreads(%d)); "
              "median of %d runs\n\n",
              kImageWidth, kImageHeight, kImageWidth * kImageHeight / 1e6, threads, cv::getNumThreads(), runs);

  const SceneCamera camera = downwardCamera();
  Intrinsics intrinsics;
  intrinsics.focalX = intrinsics.focalY = kFocalPx;
  const Eigen::Vector3d offset = Eigen::Vector3d::Zero();

  // --- Rendering.
  cv::Mat image(kImageHeight, kImageWidth, CV_8UC3), depth(kImageHeight, kImageWidth, CV_32FC1);
  auto clearView = [&] {
    image.setTo(cv::Scalar::all(0));
    depth.setTo(cv::Scalar(kFarDepth));
  };
  const double ourRendering =
      medianSeconds(runs, clearView, [&] { mesh.projectMeshOntoCameraView(image, depth, camera, intrinsics, offset); });
  const double ourCoverage = percent(cv::countNonZero(depth != kFarDepth), image.total());
  const cv::Mat photo = image.clone();

  const double ourDepthMap =
      medianSeconds(runs, clearView, [&] { mesh.renderDepthMap(depth, camera, intrinsics, offset); });
  const cv::Mat depthMap = depth.clone();

  // The same projection, as OpenCV's fixed-point vertices (8 fractional bits).
  constexpr int kShift = 8;
  const Eigen::Matrix4d projection =
      makeCameraViewProjectionMatrix(camera, kImageWidth, kImageHeight, kFocalPx, kFocalPx, 1.0, 100.0);
  const osg::Vec3Array& vertices = *mesh.getVertices();
  std::vector<cv::Point> projected(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Eigen::Vector3d p = projectPointWithDepth(projection, Eigen::Vector3d(vertices[i].x(), vertices[i].y(), vertices[i].z()));
    projected[i] = cv::Point(int(std::lround(p.x() * (1 << kShift))), int(std::lround(p.y() * (1 << kShift))));
  }
  const osg::DrawElementsUInt& triangles = *mesh.getPrimitiveSet(GL_TRIANGLES);
  cv::Mat filled(kImageHeight, kImageWidth, CV_8UC3);
  const double fillConvexPoly = medianSeconds(runs, [&] { filled.setTo(cv::Scalar::all(0)); }, [&] {
    cv::Point corners[3];
    for (size_t t = 0; t < triangleCount; ++t) {
      for (int k = 0; k < 3; ++k) corners[k] = projected[triangles[3 * t + k]];
      cv::fillConvexPoly(filled, corners, 3, cv::Scalar(t & 255, 128, 255), cv::LINE_8, kShift);
    }
  });
  cv::Mat filledGrey;
  cv::cvtColor(filled, filledGrey, cv::COLOR_BGR2GRAY);
  const double fillCoverage = percent(cv::countNonZero(filledGrey), filled.total());

  // --- Painting.
  osg::Image& texture = *mesh.texture;
  cv::Mat weights(kTextureSize, kTextureSize, CV_32FC1);
  double ourPaintingProcessor = 0;
  const double ourPainting = medianSeconds(
      runs,
      [&] {
        std::memset(texture.data(), 0, texture.getTotalSizeInBytes());
        weights.setTo(cv::Scalar(0));
      },
      addingProcessorTime(ourPaintingProcessor, [&] {
        mesh.projectImageOntoTexture(photo, depthMap, weights, camera, intrinsics, offset);
      }));

  // Texel (c, r) stands for the ground point at (c / s, r / t) of the
  // texture. remap takes the nearest pixel by rounding, our painting by
  // truncating: the map holds the position less half a pixel.
  cv::Mat map(kTextureSize, kTextureSize, CV_32FC2);
  for (int r = 0; r < kTextureSize; ++r) {
    cv::Vec2f* entry = map.ptr<cv::Vec2f>(r);
    for (int c = 0; c < kTextureSize; ++c) {
      const double x = kGroundWidthM * c / kTextureSize, y = kGroundHeightM * r / kTextureSize;
      const Eigen::Vector3d p = projectPointWithDepth(projection, Eigen::Vector3d(x, y, groundHeight(x, y)));
      entry[c] = cv::Vec2f(float(p.x() - 0.5), float(p.y() - 0.5));
    }
  }
  cv::Mat remapped(map.size(), photo.type());  // allocated and touched before the timing, as ours
  remapped.setTo(cv::Scalar::all(0));
  double remapProcessor = 0;
  const double remap = medianSeconds(runs, addingProcessorTime(remapProcessor, [&] {
    cv::remap(photo, remapped, map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
  }));

  size_t painted = 0, agreeing = 0;
  for (int r = 0; r < kTextureSize; ++r) {
    const cv::Vec3b* reference = remapped.ptr<cv::Vec3b>(r);
    for (int c = 0; c < kTextureSize; ++c) {
      const unsigned char* texel = texture.data(c, r);
      if (texel[3] != 255) continue;
      ++painted;
      if (texel[0] == reference[c][2] && texel[1] == reference[c][1] && texel[2] == reference[c][0]) ++agreeing;
    }
  }

  std::printf("rendering  ours %8.3f s  (%.1f %% of the pixels covered)\n", ourRendering, ourCoverage);
  std::printf("           cv::fillConvexPoly %8.3f s  (%.1f %% covered)   ratio %.2f  (target <= 2)\n", fillConvexPoly,
              fillCoverage, ourRendering / fillConvexPoly);
  std::printf("           depth map alone %8.3f s  ratio %.2f\n", ourDepthMap, ourDepthMap / fillConvexPoly);
  std::printf("painting   ours %8.3f s  (%.1f %% of the texels painted, %.2f %% of them equal to remap's)"
              "  processor %.3f s per run\n",
              ourPainting, percent(painted, texture.s() * double(texture.t())), percent(agreeing, painted),
              ourPaintingProcessor / runs);
  std::printf("           cv::remap %8.3f s   ratio %.2f  (target <= 3)  processor %.3f s per run, ratio %.2f\n", remap,
              ourPainting / remap, remapProcessor / runs, ourPaintingProcessor / remapProcessor);
  return 0;
}
