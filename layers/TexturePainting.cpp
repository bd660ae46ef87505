#include "layers/TexturePainting.h"

#include "camera/PlaneGeometry.h"
#include "camera/ProjectionMatrix.h"
#include "core/ParallelFor.h"
#include "layers/TriangleScanline.h"

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// A texel hidden behind the depth map by no more than this (world units)
// still counts as seen: the painted surface and the depth map are
// interpolated differently.
constexpr double kOcclusionMargin = 0.01;
// Texture rows per band: small enough that the threads share the bands out
// evenly, large enough that few triangles reach into two bands.
constexpr int kBandRows = 64;

// Runs job(state, i) for every i in [0, count) on the parallel-for pool,
// each thread taking the next item as it comes free (items differ in cost)
// and keeping one State of its own for all the items it takes.
template <class State, class Job>
void forEachItem(int count, const Job& job) {
  std::atomic<int> next{0};
  const int workers = std::min(static_cast<int>(parallelForPool().size()), count);
  parallelForRange(0, workers, [&](int, int) {
    State state;
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) job(state, i);
  });
}

struct NoState {};

Eigen::Vector3d texelCorner(const PaintedMesh& mesh, std::uint32_t vertex, int s, int t) {
  const float* uv = mesh.texCoordUv + 2 * static_cast<std::size_t>(vertex);
  return Eigen::Vector3d(s * static_cast<double>(uv[0]), t * static_cast<double>(uv[1]), 0.0);
}

Eigen::Vector3d worldVertex(const PaintedMesh& mesh, std::uint32_t vertex, const Eigen::Vector3d& offset) {
  const float* xyz = mesh.vertexXyz + 3 * static_cast<std::size_t>(vertex);
  return Eigen::Vector3d(xyz[0], xyz[1], xyz[2]) + offset;
}

// The triangles that reach each band of texture rows, every band's in index
// order, as runs of consecutive indices: the rows of a triangle are those
// TriangleScanline::setup gives it. A mesh whose triangles follow its
// texture row by row (a grid, a height map) needs a few runs per band; a
// mesh in no order at most one per triangle and band (eight bytes each).
class BandedTriangles {
 public:
  BandedTriangles(const PaintedMesh& mesh, int s, int t)
      : bandCount_((t + kBandRows - 1) / kBandRows),
        chunkCount_(static_cast<int>(std::min<std::size_t>(mesh.triangleCount, 4 * parallelForPool().size()))),
        runs_(static_cast<std::size_t>(chunkCount_) * bandCount_) {
    // One pass over chunks of triangles, each chunk gathering its own runs
    // per band; a band's runs are those of the chunks in order.
    forEachItem<NoState>(chunkCount_, [&](NoState&, int chunk) {
      std::vector<Run>* runs = &runs_[static_cast<std::size_t>(chunk) * bandCount_];
      const std::size_t begin = mesh.triangleCount * static_cast<std::size_t>(chunk) / chunkCount_;
      const std::size_t end = mesh.triangleCount * static_cast<std::size_t>(chunk + 1) / chunkCount_;
      for (std::size_t triangle = begin; triangle < end; ++triangle) {
        int first = 0, last = 0;
        if (!bandsOf(mesh, triangle, s, t, first, last)) continue;
        const auto index = static_cast<std::uint32_t>(triangle);
        for (int band = first; band <= last; ++band) {
          std::vector<Run>& bandRuns = runs[band];
          if (!bandRuns.empty() && bandRuns.back().end == index)
            bandRuns.back().end = index + 1;
          else
            bandRuns.push_back(Run{index, index + 1});
        }
      }
    });
  }

  int bandCount() const { return bandCount_; }

  // use(triangle) for the band's triangles in index order.
  template <class Use>
  void forEachTriangle(int band, const Use& use) const {
    for (int chunk = 0; chunk < chunkCount_; ++chunk)
      for (const Run& run : runs_[static_cast<std::size_t>(chunk) * bandCount_ + band])
        for (std::uint32_t triangle = run.begin; triangle < run.end; ++triangle) use(triangle);
  }

 private:
  struct Run {
    std::uint32_t begin, end;  // triangles [begin, end): indices of GLuint triangle corners fit
  };

  // The bands [first, last] holding the rows setup gives the triangle
  // (ceil of its top to ceil of its bottom, exclusive, clamped to the
  // texture); false when it covers no row.
  static bool bandsOf(const PaintedMesh& mesh, std::size_t triangle, int s, int t, int& first, int& last) {
    using triangle_scanline_detail::clampToLimit;
    const std::uint32_t* corners = mesh.triangleCorners + 3 * triangle;
    const double y0 = texelCorner(mesh, corners[0], s, t).y();
    const double y1 = texelCorner(mesh, corners[1], s, t).y();
    const double y2 = texelCorner(mesh, corners[2], s, t).y();
    if (!std::isfinite(y0) || !std::isfinite(y1) || !std::isfinite(y2)) return false;
    const double top = std::min({y0, y1, y2});
    const double bottom = std::max({y0, y1, y2});
    if (top == bottom) return false;
    const int rowBegin = clampToLimit(std::ceil(top), t);
    const int rowEnd = clampToLimit(std::ceil(bottom), t);
    if (rowBegin >= rowEnd) return false;
    first = rowBegin / kBandRows;
    last = (rowEnd - 1) / kBandRows;
    return true;
  }

  int bandCount_;
  int chunkCount_;
  std::vector<std::vector<Run>> runs_;  // of chunk c and band b at c * bandCount_ + b
};

// One triangle's values at its texels as affine functions of the texel's
// column and row: the barycentric coordinates (b0, v, w) of (c, r, 0) in
// texel space, and from them the photo depth, position and quality. The
// arithmetic is that of TriangleBarycentrics (whose z terms are zero here:
// the texel-space corners lie at z = 0) and of summing b . corners in corner
// order, so every value is the one a texel-by-texel evaluation gives.
struct TriangleTexels {
  double originX, originY;  // texel-space corner 0
  double gradientBX, gradientBY, gradientCX, gradientCY;
  double depth[3], photoX[3], photoY[3];  // of the corners
  double worldX[3], worldY[3], worldZ[3];
  double centreX, centreY, centreZ;
  double facing;
};

// Texels of one triangle, gathered across its rows so that their values are
// evaluated together, then tested and painted one by one.
struct TexelBatch {
  static constexpr int kSize = 16;
  int count = 0;
  alignas(32) double row[kSize];
  alignas(32) double column[kSize];
  alignas(32) double depth[kSize];
  alignas(32) double photoX[kSize];
  alignas(32) double photoY[kSize];
  alignas(32) float quality[kSize];
};

// The values of batch texels [0, count rounded up to the lane count).
using EvaluateBatch = void (*)(const TriangleTexels&, TexelBatch&);

void evaluateScalar(const TriangleTexels& tri, TexelBatch& batch) {
  auto sum = [](double a0, double a1, double a2, const double* p) { return a0 * p[0] + a1 * p[1] + a2 * p[2]; };
  for (int i = 0; i < batch.count; ++i) {
    const double fromOriginX = batch.column[i] - tri.originX;
    const double fromOriginY = batch.row[i] - tri.originY;
    const double v = tri.gradientBX * fromOriginX + tri.gradientBY * fromOriginY;
    const double w = tri.gradientCX * fromOriginX + tri.gradientCY * fromOriginY;
    const double b0 = 1.0 - v - w;
    batch.depth[i] = sum(b0, v, w, tri.depth);
    batch.photoX[i] = sum(b0, v, w, tri.photoX);
    batch.photoY[i] = sum(b0, v, w, tri.photoY);
    const double dx = sum(b0, v, w, tri.worldX) - tri.centreX;
    const double dy = sum(b0, v, w, tri.worldY) - tri.centreY;
    const double dz = sum(b0, v, w, tri.worldZ) - tri.centreZ;
    batch.quality[i] = static_cast<float>(tri.facing / std::sqrt(dx * dx + dy * dy + dz * dz));
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define PELIMBRA_PAINTING_AVX 1

// The same, four texels at a time, on processors with AVX (no fused
// multiply-add: the products are rounded as above).
__attribute__((target("avx"))) inline __m256d weightedSum4(__m256d a0, __m256d a1, __m256d a2, const double* p) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a0, _mm256_set1_pd(p[0])), _mm256_mul_pd(a1, _mm256_set1_pd(p[1]))),
                       _mm256_mul_pd(a2, _mm256_set1_pd(p[2])));
}

__attribute__((target("avx"))) void evaluateAvx(const TriangleTexels& tri, TexelBatch& batch) {
  for (int i = 0; i < batch.count; i += 4) {
    const __m256d fromOriginX = _mm256_sub_pd(_mm256_load_pd(batch.column + i), _mm256_set1_pd(tri.originX));
    const __m256d fromOriginY = _mm256_sub_pd(_mm256_load_pd(batch.row + i), _mm256_set1_pd(tri.originY));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(tri.gradientBX), fromOriginX),
                                    _mm256_mul_pd(_mm256_set1_pd(tri.gradientBY), fromOriginY));
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(tri.gradientCX), fromOriginX),
                                    _mm256_mul_pd(_mm256_set1_pd(tri.gradientCY), fromOriginY));
    const __m256d b0 = _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), v), w);
    _mm256_store_pd(batch.depth + i, weightedSum4(b0, v, w, tri.depth));
    _mm256_store_pd(batch.photoX + i, weightedSum4(b0, v, w, tri.photoX));
    _mm256_store_pd(batch.photoY + i, weightedSum4(b0, v, w, tri.photoY));
    const __m256d dx = _mm256_sub_pd(weightedSum4(b0, v, w, tri.worldX), _mm256_set1_pd(tri.centreX));
    const __m256d dy = _mm256_sub_pd(weightedSum4(b0, v, w, tri.worldY), _mm256_set1_pd(tri.centreY));
    const __m256d dz = _mm256_sub_pd(weightedSum4(b0, v, w, tri.worldZ), _mm256_set1_pd(tri.centreZ));
    const __m256d squared =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
    const __m256d quality = _mm256_div_pd(_mm256_set1_pd(tri.facing), _mm256_sqrt_pd(squared));
    _mm_store_ps(batch.quality + i, _mm256_cvtpd_ps(quality));
  }
}

#endif

EvaluateBatch batchEvaluation() {
#if defined(PELIMBRA_PAINTING_AVX)
  if (__builtin_cpu_supports("avx")) return evaluateAvx;
#endif
  return evaluateScalar;
}

// The photo positions and depths of recently met vertices, by vertex index
// modulo the size: neighbouring triangles share corners, and a band meets
// its triangles row by row of the mesh. One per thread.
class ProjectionCache {
 public:
  struct Entry {
    std::uint64_t vertexPlusOne = 0;  // 0: empty
    double x, y, depth;
  };
  ProjectionCache() : entries_(kSize) {}
  // The entry that holds `vertex` when its vertexPlusOne is vertex + 1.
  Entry& slot(std::uint32_t vertex) { return entries_[vertex % kSize]; }

 private:
  static constexpr std::uint32_t kSize = 16384;
  std::vector<Entry> entries_;
};

class Painter {
 public:
  Painter(const PaintedMesh& mesh, const PaintingCamera& camera, const cv::Mat& photo, const cv::Mat& depth,
          cv::Mat& weights, const PaintedTexture& texture)
      : mesh_(mesh), camera_(camera), texture_(texture), buffers_(buffersOf(photo, depth, weights, texture)),
        evaluate_(batchEvaluation()) {}

  void paintBand(const BandedTriangles& bands, int band, ProjectionCache& cache) const {
    const int bandBegin = band * kBandRows;
    const int bandEnd = std::min(texture_.t, bandBegin + kBandRows);
    TriangleScanline scan;
    scan.width = texture_.s;
    scan.height = texture_.t;
    scan.interpolatesValues = false;  // the texel-space corners carry none
    TriangleTexels tri;
    bands.forEachTriangle(band, [&](std::uint32_t triangle) {
      paintTriangle(mesh_.triangleCorners + 3 * static_cast<std::size_t>(triangle), bandBegin, bandEnd, scan, tri,
                    cache);
    });
  }

 private:
  void paintTriangle(const std::uint32_t* corners, int bandBegin, int bandEnd, TriangleScanline& scan,
                     TriangleTexels& tri, ProjectionCache& cache) const {
    for (int i = 0; i < 3; ++i) scan.vertices[i] = texelCorner(mesh_, corners[i], texture_.s, texture_.t);
    const std::array<Eigen::Vector3d, 3> texel = scan.vertices;  // setup sorts them
    scan.setup(bandBegin, bandEnd);
    if (scan.rowBegin >= scan.rowEnd) return;
    if (!setUpTriangle(corners, TriangleBarycentrics(texel[0], texel[1], texel[2]), tri, cache)) return;
    TexelBatch batch;
    do {
      for (int column = scan.spanBegin; column < scan.spanEnd; ++column) {
        batch.row[batch.count] = scan.row;
        batch.column[batch.count] = column;
        if (++batch.count == TexelBatch::kSize) paintBatch(tri, batch);
      }
    } while (scan.nextRow());
    if (batch.count > 0) paintBatch(tri, batch);
  }

  // False when the triangle faces away from the camera or is of zero area,
  // has a corner in the camera's plane, or has no texture area.
  bool setUpTriangle(const std::uint32_t* corners, const TriangleBarycentrics& barycentrics, TriangleTexels& tri,
                     ProjectionCache& cache) const {
    const Eigen::Vector3d world[3] = {worldVertex(mesh_, corners[0], camera_.offset),
                                      worldVertex(mesh_, corners[1], camera_.offset),
                                      worldVertex(mesh_, corners[2], camera_.offset)};
    const double facing = -camera_.viewDirection.dot((world[1] - world[0]).cross(world[2] - world[0]).normalized());
    if (!(facing > 0.0)) return false;
    for (int i = 0; i < 3; ++i) {
      ProjectionCache::Entry& projected = cache.slot(corners[i]);
      const std::uint64_t vertexPlusOne = std::uint64_t(corners[i]) + 1;
      if (projected.vertexPlusOne != vertexPlusOne) {
        const Eigen::Vector3d p = projectPointWithDepth(camera_.viewProjection, world[i]);
        projected = ProjectionCache::Entry{vertexPlusOne, p.x(), p.y(), -p.z()};
      }
      tri.photoX[i] = projected.x;
      tri.photoY[i] = projected.y;
      tri.depth[i] = projected.depth;
      if (!std::isfinite(tri.photoX[i]) || !std::isfinite(tri.photoY[i]) || !std::isfinite(tri.depth[i])) return false;
      tri.worldX[i] = world[i].x();
      tri.worldY[i] = world[i].y();
      tri.worldZ[i] = world[i].z();
    }
    if (!barycentrics.isValid()) return false;
    // The texel-space corners lie at z = 0, so the z terms of the
    // barycentric dot products are zero and drop out.
    tri.originX = barycentrics.origin().x();
    tri.originY = barycentrics.origin().y();
    tri.gradientBX = barycentrics.gradientB().x();
    tri.gradientBY = barycentrics.gradientB().y();
    tri.gradientCX = barycentrics.gradientC().x();
    tri.gradientCY = barycentrics.gradientC().y();
    tri.centreX = camera_.centre.x();
    tri.centreY = camera_.centre.y();
    tri.centreZ = camera_.centre.z();
    tri.facing = facing;
    return true;
  }

  void paintBatch(const TriangleTexels& tri, TexelBatch& batch) const {
    // The lanes beyond count evaluate a copy of the last texel.
    for (int i = batch.count; i % 4 != 0; ++i) batch.row[i] = batch.row[i - 1], batch.column[i] = batch.column[i - 1];
    evaluate_(tri, batch);
    // A local copy: the byte writes below could otherwise change them, as
    // far as the compiler can tell, and they would be read again per texel.
    const Buffers buffers = buffers_;
    for (int i = 0; i < batch.count; ++i) paintTexel(buffers, batch, i);
    batch.count = 0;
  }

  // The buffers' first bytes and row steps.
  struct Buffers {
    const unsigned char* photo;
    std::size_t photoStep;
    const unsigned char* depth;
    std::size_t depthStep;
    unsigned char* weights;
    std::size_t weightsStep;
    unsigned char* texture;
    std::size_t textureStep;
    double photoColumns, photoRows;
  };

  static Buffers buffersOf(const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights,
                           const PaintedTexture& texture) {
    return Buffers{photo.data,    photo.step[0],    depth.data,  depth.step[0],
                   weights.data,  weights.step[0],  texture.rgba, texture.rowBytes,
                   static_cast<double>(photo.cols), static_cast<double>(photo.rows)};
  }

  // Without branches on the outcome, which follows no pattern where two
  // triangles' spans share texels: the photo and depth are read at pixel
  // (0, 0) for a texel outside the photo, and the texel and its weight are
  // written back unchanged unless the photo sees the texel better.
  static void paintTexel(const Buffers& buffers, const TexelBatch& batch, int i) {
    const double d = batch.depth[i];
    const double x = batch.photoX[i];
    const double y = batch.photoY[i];
    const bool inside = (d > 0.0) & (x >= 0.0) & (x < buffers.photoColumns) & (y >= 0.0) & (y < buffers.photoRows);
    const auto photoX = static_cast<std::size_t>(static_cast<int>(inside ? x : 0.0));
    const auto photoY = static_cast<std::size_t>(static_cast<int>(inside ? y : 0.0));
    float depthAtPhoto;
    std::memcpy(&depthAtPhoto, buffers.depth + photoY * buffers.depthStep + 4 * photoX, 4);
    const bool visible = inside & !(d > depthAtPhoto + kOcclusionMargin);

    const auto row = static_cast<std::size_t>(batch.row[i]);
    const auto column = static_cast<std::size_t>(batch.column[i]);
    unsigned char* weightBytes = buffers.weights + row * buffers.weightsStep + 4 * column;
    float weight;
    std::memcpy(&weight, weightBytes, 4);
    const float quality = batch.quality[i];
    const bool better = visible & (weight < quality);
    weight = better ? quality : weight;
    std::memcpy(weightBytes, &weight, 4);

    const unsigned char* bgr = buffers.photo + photoY * buffers.photoStep + 3 * photoX;
    const unsigned char painted[4] = {bgr[2], bgr[1], bgr[0], 255};
    unsigned char* rgba = buffers.texture + row * buffers.textureStep + 4 * column;
    std::uint32_t texel, paintedTexel;
    std::memcpy(&texel, rgba, 4);
    std::memcpy(&paintedTexel, painted, 4);
    texel = better ? paintedTexel : texel;
    std::memcpy(rgba, &texel, 4);
  }

  const PaintedMesh& mesh_;
  const PaintingCamera& camera_;
  const PaintedTexture& texture_;
  const Buffers buffers_;
  const EvaluateBatch evaluate_;
};

}  // namespace

void paintPhotoOntoTexture(const PaintedMesh& mesh, const PaintingCamera& camera, const cv::Mat& photo,
                           const cv::Mat& depth, cv::Mat& weights, const PaintedTexture& texture) {
  if (mesh.triangleCount == 0 || texture.s <= 0 || texture.t <= 0) return;
  const BandedTriangles bands(mesh, texture.s, texture.t);
  const Painter painter(mesh, camera, photo, depth, weights, texture);
  forEachItem<ProjectionCache>(bands.bandCount(),
                               [&](ProjectionCache& cache, int band) { painter.paintBand(bands, band, cache); });
}
