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
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A texel hidden behind the depth map by no more than this (world units)
// still counts as seen: the painted surface and the depth map are
// interpolated differently.
constexpr double kOcclusionMargin = 0.01;
// Texture rows per band: small enough that the threads share the bands out
// evenly, large enough that few triangles reach into two bands.
constexpr int kBandRows = 32;

// Runs job(i) for every i in [0, count) on the parallel-for pool, each
// thread taking the next item as it comes free (items differ in cost).
template <class Job>
void forEachItem(int count, const Job& job) {
  std::atomic<int> next{0};
  const int workers = std::min(static_cast<int>(parallelForPool().size()), count);
  parallelForRange(0, workers, [&](int, int) {
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) job(i);
  });
}

Eigen::Vector3d texelCorner(const PaintedMesh& mesh, std::uint32_t vertex, int s, int t) {
  const float* uv = mesh.texCoordUv + 2 * static_cast<std::size_t>(vertex);
  return Eigen::Vector3d(s * static_cast<double>(uv[0]), t * static_cast<double>(uv[1]), 0.0);
}

Eigen::Vector3d worldVertex(const PaintedMesh& mesh, std::uint32_t vertex, const Eigen::Vector3d& offset) {
  const float* xyz = mesh.vertexXyz + 3 * static_cast<std::size_t>(vertex);
  return Eigen::Vector3d(xyz[0], xyz[1], xyz[2]) + offset;
}

// The triangles that reach each band of texture rows, every band's in index
// order: the rows of a triangle are those TriangleScanline::setup gives it.
class BandedTriangles {
 public:
  BandedTriangles(const PaintedMesh& mesh, int s, int t) : bandCount_((t + kBandRows - 1) / kBandRows) {
    // Two passes over chunks of triangles: count the entries of every
    // (chunk, band), then fill them in at offsets ordered by band, then
    // chunk, so that a band lists its triangles in index order.
    const int chunkCount =
        static_cast<int>(std::min<std::size_t>(mesh.triangleCount, 4 * parallelForPool().size()));
    auto chunkBegin = [&](int chunk) { return mesh.triangleCount * static_cast<std::size_t>(chunk) / chunkCount; };
    auto forEachBandOf = [&](int chunk, const auto& use) {
      for (std::size_t triangle = chunkBegin(chunk); triangle < chunkBegin(chunk + 1); ++triangle) {
        int first = 0, last = 0;
        if (bandsOf(mesh, triangle, s, t, first, last))
          for (int band = first; band <= last; ++band) use(band, triangle);
      }
    };
    std::vector<std::size_t> cursor(static_cast<std::size_t>(chunkCount) * bandCount_, 0);
    forEachItem(chunkCount, [&](int chunk) {
      std::size_t* counts = &cursor[static_cast<std::size_t>(chunk) * bandCount_];
      forEachBandOf(chunk, [&](int band, std::size_t) { ++counts[band]; });
    });
    bandStart_.assign(static_cast<std::size_t>(bandCount_) + 1, 0);
    std::size_t total = 0;
    for (int band = 0; band < bandCount_; ++band) {
      bandStart_[band] = total;
      for (int chunk = 0; chunk < chunkCount; ++chunk) {
        std::size_t& entry = cursor[static_cast<std::size_t>(chunk) * bandCount_ + band];
        const std::size_t count = entry;
        entry = total;
        total += count;
      }
    }
    bandStart_[bandCount_] = total;
    // Not zero-filled: the threads touch the list first where they fill it.
    triangles_.reset(new std::uint32_t[std::max<std::size_t>(total, 1)]);
    forEachItem(chunkCount, [&](int chunk) {
      std::size_t* next = &cursor[static_cast<std::size_t>(chunk) * bandCount_];
      forEachBandOf(chunk, [&](int band, std::size_t triangle) {
        triangles_[next[band]++] = static_cast<std::uint32_t>(triangle);
      });
    });
  }

  int bandCount() const { return bandCount_; }
  const std::uint32_t* begin(int band) const { return triangles_.get() + bandStart_[band]; }
  const std::uint32_t* end(int band) const { return triangles_.get() + bandStart_[band + 1]; }

 private:
  // The bands [first, last] holding the rows setup gives the triangle
  // (ceil of its top to floor of its bottom, clamped to the texture); false
  // when it covers no row.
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
    const int rowEnd = clampToLimit(std::floor(bottom) + 1.0, t);
    if (rowBegin >= rowEnd) return false;
    first = rowBegin / kBandRows;
    last = (rowEnd - 1) / kBandRows;
    return true;
  }

  int bandCount_;
  std::vector<std::size_t> bandStart_;  // bandCount_ + 1 offsets into triangles_
  std::unique_ptr<std::uint32_t[]> triangles_;
};

// One triangle's values at the texels of a row, as affine functions of the
// texel's column: the barycentric coordinates (b0, v, w) of (c, r, 0) in
// texel space, and from them the photo depth, position and quality. The
// arithmetic is that of TriangleBarycentrics and of summing b . corners in
// corner order, so every value is the one a texel-by-texel evaluation gives.
struct TriangleTexels {
  double originX, originY;  // texel-space corner 0
  double gradientBX, gradientBY, gradientCX, gradientCY;
  double depth[3], photoX[3], photoY[3];  // of the corners
  double worldX[3], worldY[3], worldZ[3];
  double centreX, centreY, centreZ;
  double facing;
};

// Values of up to two neighbouring texels of one row.
struct TexelPair {
  double depth[2], photoX[2], photoY[2];
  float quality[2];
};

#if defined(__SSE2__)

// (a0 p0 + a1 p1) + a2 p2 per lane.
inline __m128d weightedSum(__m128d a0, __m128d a1, __m128d a2, const double* p) {
  return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, _mm_set1_pd(p[0])), _mm_mul_pd(a1, _mm_set1_pd(p[1]))),
                    _mm_mul_pd(a2, _mm_set1_pd(p[2])));
}

// Columns `column` and column + 1 of a row, whose terms v and w in y are
// rowB and rowC.
inline void evaluatePair(const TriangleTexels& tri, double rowB, double rowC, int column, TexelPair& out) {
  const __m128d fromOriginX =
      _mm_sub_pd(_mm_set_pd(static_cast<double>(column + 1), static_cast<double>(column)), _mm_set1_pd(tri.originX));
  const __m128d v = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(tri.gradientBX), fromOriginX), _mm_set1_pd(rowB));
  const __m128d w = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(tri.gradientCX), fromOriginX), _mm_set1_pd(rowC));
  const __m128d b0 = _mm_sub_pd(_mm_sub_pd(_mm_set1_pd(1.0), v), w);
  _mm_storeu_pd(out.depth, weightedSum(b0, v, w, tri.depth));
  _mm_storeu_pd(out.photoX, weightedSum(b0, v, w, tri.photoX));
  _mm_storeu_pd(out.photoY, weightedSum(b0, v, w, tri.photoY));
  const __m128d dx = _mm_sub_pd(weightedSum(b0, v, w, tri.worldX), _mm_set1_pd(tri.centreX));
  const __m128d dy = _mm_sub_pd(weightedSum(b0, v, w, tri.worldY), _mm_set1_pd(tri.centreY));
  const __m128d dz = _mm_sub_pd(weightedSum(b0, v, w, tri.worldZ), _mm_set1_pd(tri.centreZ));
  const __m128d squared = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
  const __m128d quality = _mm_div_pd(_mm_set1_pd(tri.facing), _mm_sqrt_pd(squared));
  _mm_storel_pi(reinterpret_cast<__m64*>(out.quality), _mm_cvtpd_ps(quality));
}

#else

inline double weightedSum(double a0, double a1, double a2, const double* p) { return a0 * p[0] + a1 * p[1] + a2 * p[2]; }

inline void evaluatePair(const TriangleTexels& tri, double rowB, double rowC, int column, TexelPair& out) {
  for (int lane = 0; lane < 2; ++lane) {
    const double fromOriginX = static_cast<double>(column + lane) - tri.originX;
    const double v = tri.gradientBX * fromOriginX + rowB;
    const double w = tri.gradientCX * fromOriginX + rowC;
    const double b0 = 1.0 - v - w;
    out.depth[lane] = weightedSum(b0, v, w, tri.depth);
    out.photoX[lane] = weightedSum(b0, v, w, tri.photoX);
    out.photoY[lane] = weightedSum(b0, v, w, tri.photoY);
    const double dx = weightedSum(b0, v, w, tri.worldX) - tri.centreX;
    const double dy = weightedSum(b0, v, w, tri.worldY) - tri.centreY;
    const double dz = weightedSum(b0, v, w, tri.worldZ) - tri.centreZ;
    out.quality[lane] = static_cast<float>(tri.facing / std::sqrt(dx * dx + dy * dy + dz * dz));
  }
}

#endif

class Painter {
 public:
  Painter(const PaintedMesh& mesh, const PaintingCamera& camera, const cv::Mat& photo, const cv::Mat& depth,
          cv::Mat& weights, const PaintedTexture& texture)
      : mesh_(mesh), camera_(camera), photo_(photo), depth_(depth), weights_(weights), texture_(texture),
        photoColumns_(photo.cols), photoRows_(photo.rows) {}

  void paintBand(const BandedTriangles& bands, int band) const {
    const int bandBegin = band * kBandRows;
    const int bandEnd = std::min(texture_.t, bandBegin + kBandRows);
    TriangleScanline scan;
    scan.width = texture_.s;
    scan.height = texture_.t;
    TriangleTexels tri;
    for (const std::uint32_t* triangle = bands.begin(band); triangle != bands.end(band); ++triangle) {
      const std::uint32_t* corners = mesh_.triangleCorners + 3 * static_cast<std::size_t>(*triangle);
      for (int i = 0; i < 3; ++i) scan.vertices[i] = texelCorner(mesh_, corners[i], texture_.s, texture_.t);
      const std::array<Eigen::Vector3d, 3> texel = scan.vertices;  // setup sorts them
      scan.setup(bandBegin, bandEnd);
      if (scan.rowBegin >= scan.rowEnd) continue;
      if (!setUpTriangle(corners, TriangleBarycentrics(texel[0], texel[1], texel[2]), tri)) continue;
      do {
        paintRow(tri, scan.row, scan.spanBegin, scan.spanEnd);
      } while (scan.nextRow());
    }
  }

 private:
  // False when the triangle faces away from the camera or is of zero area,
  // has a corner in the camera's plane, or has no texture area.
  bool setUpTriangle(const std::uint32_t* corners, const TriangleBarycentrics& barycentrics,
                     TriangleTexels& tri) const {
    const Eigen::Vector3d world[3] = {worldVertex(mesh_, corners[0], camera_.offset),
                                      worldVertex(mesh_, corners[1], camera_.offset),
                                      worldVertex(mesh_, corners[2], camera_.offset)};
    const double facing = -camera_.viewDirection.dot((world[1] - world[0]).cross(world[2] - world[0]).normalized());
    if (!(facing > 0.0)) return false;
    for (int i = 0; i < 3; ++i) {
      const Eigen::Vector3d p = projectPointWithDepth(camera_.viewProjection, world[i]);
      tri.photoX[i] = p.x();
      tri.photoY[i] = p.y();
      tri.depth[i] = -p.z();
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

  void paintRow(const TriangleTexels& tri, int row, int spanBegin, int spanEnd) const {
    float* weightRow = weights_.ptr<float>(row);
    unsigned char* textureRow = texture_.rgba + static_cast<std::size_t>(row) * texture_.rowBytes;
    const double fromOriginY = static_cast<double>(row) - tri.originY;
    const double rowB = tri.gradientBY * fromOriginY;
    const double rowC = tri.gradientCY * fromOriginY;
    TexelPair pair;
    for (int column = spanBegin; column < spanEnd; column += 2) {
      evaluatePair(tri, rowB, rowC, column, pair);
      const int lanes = std::min(2, spanEnd - column);
      for (int lane = 0; lane < lanes; ++lane) {
        const double d = pair.depth[lane];
        if (d <= 0.0) continue;
        const double x = pair.photoX[lane];
        const double y = pair.photoY[lane];
        if (!(x >= 0.0 && x < photoColumns_ && y >= 0.0 && y < photoRows_)) continue;
        const int photoX = static_cast<int>(x);
        const int photoY = static_cast<int>(y);
        if (d > depth_.ptr<float>(photoY)[photoX] + kOcclusionMargin) continue;
        float& weight = weightRow[column + lane];
        if (!(weight < pair.quality[lane])) continue;
        weight = pair.quality[lane];
        const unsigned char* bgr = photo_.ptr<unsigned char>(photoY) + 3 * photoX;
        unsigned char* rgba = textureRow + 4 * static_cast<std::size_t>(column + lane);
        rgba[0] = bgr[2], rgba[1] = bgr[1], rgba[2] = bgr[0], rgba[3] = 255;
      }
    }
  }

  const PaintedMesh& mesh_;
  const PaintingCamera& camera_;
  const cv::Mat& photo_;
  const cv::Mat& depth_;
  cv::Mat& weights_;
  const PaintedTexture& texture_;
  const double photoColumns_;
  const double photoRows_;
};

}  // namespace

void paintPhotoOntoTexture(const PaintedMesh& mesh, const PaintingCamera& camera, const cv::Mat& photo,
                           const cv::Mat& depth, cv::Mat& weights, const PaintedTexture& texture) {
  if (mesh.triangleCount == 0 || texture.s <= 0 || texture.t <= 0) return;
  const BandedTriangles bands(mesh, texture.s, texture.t);
  const Painter painter(mesh, camera, photo, depth, weights, texture);
  forEachItem(bands.bandCount(), [&](int band) { painter.paintBand(bands, band); });
}
