// The mesh rasteriser against OpenCV, on the same threads.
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
//
// Floors of the painting, on the same triangles and texture: the walk over
// the texels each triangle covers with nothing projected, tested or read,
// one write per texel. Three walks: cv::fillConvexPoly in texel space (one
// thread, and that time shared over the threads as if it scaled perfectly);
// the painting's own spans (TriangleScanline: double slopes, three
// divisions per triangle); and the same spans from float slopes (their ends
// may differ in the last bit, so neighbours may share or miss a texel: a
// floor no exact walk goes below). All three cover a texel when its sample
// lies in the triangle, left and top edges included. The
// last two take bands of 64 texel rows on the pool, the triangles sorted
// into their bands before the timing.

#include "bench/MedianTime.h"
#include "camera/Intrinsics.h"
#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "core/ParallelFor.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/TriangleScanline.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/StateSet>
#include <osg/Texture2D>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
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


// The texel-space corners of the mesh's triangles, for the walks.
struct TexelTriangles {
  const osg::Vec2Array& texCoords;
  const osg::DrawElementsUInt& triangles;
  size_t count;

  osg::Vec2 corner(size_t triangle, int k) const { return texCoords[triangles[3 * triangle + k]] * kTextureSize; }
};

constexpr int kBandRows = 64;

// The triangles reaching each band of kBandRows texel rows.
std::vector<std::vector<std::uint32_t>> sortIntoBands(const TexelTriangles& mesh) {
  std::vector<std::vector<std::uint32_t>> bands(kTextureSize / kBandRows);
  for (size_t t = 0; t < mesh.count; ++t) {
    double top = kTextureSize, bottom = 0;
    for (int k = 0; k < 3; ++k) {
      const double y = mesh.corner(t, k).y();
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
    const int first = std::clamp(int(std::ceil(top)), 0, kTextureSize - 1) / kBandRows;
    const int last = std::clamp(int(std::floor(bottom)), 0, kTextureSize - 1) / kBandRows;
    for (int band = first; band <= last; ++band) bands[band].push_back(std::uint32_t(t));
  }
  return bands;
}

// Writes every triangle's number into the texels of its TriangleScanline
// spans, band by band on the pool.
void walkOwnSpans(const TexelTriangles& mesh, const std::vector<std::vector<std::uint32_t>>& bands, cv::Mat& texels) {
  parallelForBlocks(0, int(bands.size()), 1, [&](int bandBegin, int bandEnd) {
    TriangleScanline scan;
    scan.width = scan.height = kTextureSize;
    scan.interpolatesValues = false;
    for (int band = bandBegin; band < bandEnd; ++band) {
      for (std::uint32_t t : bands[band]) {
        for (int k = 0; k < 3; ++k) scan.vertices[k] = Eigen::Vector3d(mesh.corner(t, k).x(), mesh.corner(t, k).y(), 0.0);
        scan.setup(band * kBandRows, (band + 1) * kBandRows);
        if (scan.rowBegin >= scan.rowEnd) continue;
        do {
          int* row = texels.ptr<int>(scan.row);
          for (int c = scan.spanBegin; c < scan.spanEnd; ++c) row[c] = int(t);
        } while (scan.nextRow());
      }
    }
  });
}

// The same spans from float slopes: three divisions per triangle, ends
// rounded up by truncation (texel coordinates are not negative); no value
// interpolated.
void walkFloatSpans(const TexelTriangles& mesh, const std::vector<std::vector<std::uint32_t>>& bands,
                    cv::Mat& texels) {
  parallelForBlocks(0, int(bands.size()), 1, [&](int bandBegin, int bandEnd) {
    for (int band = bandBegin; band < bandEnd; ++band) {
      for (std::uint32_t t : bands[band]) {
        osg::Vec2 p[3] = {mesh.corner(t, 0), mesh.corner(t, 1), mesh.corner(t, 2)};
        if (p[0].y() > p[1].y()) std::swap(p[0], p[1]);
        if (p[0].y() > p[2].y()) std::swap(p[0], p[2]);
        if (p[1].y() > p[2].y()) std::swap(p[1], p[2]);
        if (p[0].y() == p[2].y()) continue;
        auto slope = [](const osg::Vec2& a, const osg::Vec2& b) {
          return b.y() != a.y() ? (b.x() - a.x()) / (b.y() - a.y()) : 0.0f;
        };
        const float longSlope = slope(p[0], p[2]), topSlope = slope(p[0], p[1]), bottomSlope = slope(p[1], p[2]);
        const int rowBegin = std::max(band * kBandRows, int(std::ceil(p[0].y())));
        int bottomRow = int(p[2].y());
        bottomRow += float(bottomRow) < p[2].y();
        const int rowEnd = std::min((band + 1) * kBandRows, bottomRow);
        for (int r = rowBegin; r < rowEnd; ++r) {
          const float xLong = p[0].x() + longSlope * (r - p[0].y());
          const float xShort = r >= p[1].y() ? p[1].x() + bottomSlope * (r - p[1].y()) : p[0].x() + topSlope * (r - p[0].y());
          const float left = std::min(xLong, xShort), right = std::max(xLong, xShort);
          int begin = int(left), end = int(right);
          begin += float(begin) < left;
          end += float(end) < right;
          int* row = texels.ptr<int>(r);
          for (int c = std::max(begin, 0); c < std::min(end, kTextureSize); ++c) row[c] = int(t);
        }
      }
    }
  });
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

  // --- Floors of the painting.
  const TexelTriangles texelTriangles{*mesh.getTexCoords(), triangles, triangleCount};
  std::vector<cv::Point> texelCorners(mesh.getTexCoords()->size());
  for (size_t i = 0; i < texelCorners.size(); ++i) {
    const osg::Vec2 texel = (*mesh.getTexCoords())[i] * kTextureSize;
    texelCorners[i] = cv::Point(int(std::lround(texel.x() * (1 << kShift))), int(std::lround(texel.y() * (1 << kShift))));
  }
  cv::Mat texelFill(kTextureSize, kTextureSize, CV_8UC4);
  const double fillInTexels = medianSeconds(runs, [&] { texelFill.setTo(cv::Scalar::all(0)); }, [&] {
    cv::Point corners[3];
    for (size_t t = 0; t < triangleCount; ++t) {
      for (int k = 0; k < 3; ++k) corners[k] = texelCorners[triangles[3 * t + k]];
      cv::fillConvexPoly(texelFill, corners, 3, cv::Scalar(t & 255, 128, 255, 255), cv::LINE_8, kShift);
    }
  });
  const std::vector<std::vector<std::uint32_t>> bands = sortIntoBands(texelTriangles);
  cv::Mat texelNumbers(kTextureSize, kTextureSize, CV_32SC1);
  auto clearNumbers = [&] { texelNumbers.setTo(cv::Scalar::all(0)); };
  double ownSpansProcessor = 0, floatSpansProcessor = 0;
  const double ownSpans = medianSeconds(runs, clearNumbers, addingProcessorTime(ownSpansProcessor, [&] {
    walkOwnSpans(texelTriangles, bands, texelNumbers);
  }));
  const double floatSpans = medianSeconds(runs, clearNumbers, addingProcessorTime(floatSpansProcessor, [&] {
    walkFloatSpans(texelTriangles, bands, texelNumbers);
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
  std::printf("floors of the painting (the texel walk alone, one write per texel):\n");
  std::printf("           cv::fillConvexPoly in texel space %8.3f s on one thread, %.3f s shared over %d threads:"
              " %.2f x remap\n",
              fillInTexels, fillInTexels / threads, threads, fillInTexels / threads / remap);
  std::printf("           the painting's own spans %8.3f s: %.2f x remap, processor %.3f s per run, ratio %.2f\n",
              ownSpans, ownSpans / remap, ownSpansProcessor / runs, ownSpansProcessor / remapProcessor);
  std::printf("           spans from float slopes  %8.3f s: %.2f x remap, processor %.3f s per run, ratio %.2f\n",
              floatSpans, floatSpans / remap, floatSpansProcessor / runs, floatSpansProcessor / remapProcessor);
  return 0;
}
