// Per-photo ortho bits against cv::remap, with the same threads on both sides.
//
//   ortho_bits_vs_remap [groundM [meshCellM [photos [megapixels [bitCellM]]]]]
//                       default 1000 1 50 20 0.1
//
// A terrain mesh of groundM x groundM metres (a grid of meshCellM cells, two
// triangles each, gently rolling ground), centred on the origin as a
// scene's local coordinates are (so the bits' origins, multiples of the
// bit cell, fall between its grid lines with the rounding of real scenes),
// is seen by `photos` nadir photos of
// about `megapixels` Mpixel (3:2) spread over it, 150 m above the ground.
// Once per run the mesh's triangles are sorted into buckets (TriangleBuckets,
// timed and counted in our total). Per photo: the visible-bounds search
// (FindRenderBoundsData through the buckets), the height map of the visible
// ground (setBounds and renderTriangles of the triangles that reach it) and
// the colouring pass (RenderLineData) at bitCellM, each timed (no files are
// written); beside it cv::remap (bilinear) of the same photo into the same
// bit through a map precomputed from that height map. Ours runs on the
// parallel-for pool, OpenCV with cv::setNumThreads of the pool's size.
// Printed per photo: the three times, remap's time, the ratio of our total
// to remap, the mean absolute difference of the two bits over the cells both
// hold, the cells of the bit whose centre lies on the mesh but that the
// height map left empty (black in both bits), and the time of a search of
// every triangle without the buckets (not in our total) and whether it
// found the same bounds. Target: at most 5x cv::remap, no empty cell.

#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "core/ParallelFor.h"
#include "georef/HeightMap.h"
#include "products/FindRenderBoundsData.h"
#include "products/RenderLineData.h"
#include "products/TriangleBuckets.h"
#include "products/TrianglesReaching.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kCameraHeightM = 150;

double groundHeight(double x, double y) { return 3 * std::sin(x / 37.0) * std::cos(y / 29.0); }

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double groundM = argc > 1 ? std::atof(argv[1]) : 1000;
  const double meshCellM = argc > 2 ? std::atof(argv[2]) : 1;
  const int photos = argc > 3 ? std::atoi(argv[3]) : 50;
  const double megapixels = argc > 4 ? std::atof(argv[4]) : 20;
  const double bitCellM = argc > 5 ? std::atof(argv[5]) : 0.1;
  if (!(groundM > 0) || !(meshCellM > 0) || photos < 1 || !(megapixels > 0) || !(bitCellM > 0)) {
    std::fprintf(stderr, "usage: %s [groundM [meshCellM [photos [megapixels [bitCellM]]]]]\n", argv[0]);
    return 1;
  }

  // The mesh.
  const int cells = int(std::ceil(groundM / meshCellM));
  const double westM = -0.5 * cells * meshCellM;  // and south
  std::vector<float> vertices;
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      const double x = westM + i * meshCellM, y = westM + j * meshCellM;
      vertices.insert(vertices.end(), {float(x), float(y), float(groundHeight(x, y))});
    }
  std::vector<unsigned> triangles;
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const unsigned a = unsigned(j * (cells + 1) + i), b = a + 1, c = a + unsigned(cells + 1), d = c + 1;
      triangles.insert(triangles.end(), {a, b, d, a, d, c});
    }
  const size_t vertexCount = vertices.size() / 3;
  float minZ = 0, maxZ = 0;
  const Bounds meshBounds = getVertexBounds(vertices.data(), vertexCount, minZ, maxZ);

  // The photos: one textured image shared by all, cameras on a grid.
  const int width = int(std::sqrt(megapixels * 1e6 * 1.5)), height = width * 2 / 3;
  const double focalPx = width * 0.9;
  cv::Mat photo(height, width, CV_8UC3);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      photo.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(128 + 100 * std::sin(c / 17.0)), uchar(128 + 100 * std::cos(r / 13.0)),
                                            uchar(128 + 100 * std::sin((r + c) / 23.0)));
  const int threads = int(parallelForPool().size());
  cv::setNumThreads(threads);
  const int perSide = int(std::ceil(std::sqrt(double(photos))));

  std::printf("mesh %d x %d cells (%zu triangles), %d photos of %d x %d, bits at %g m, %d threads\n", cells, cells,
              triangles.size() / 3, photos, width, height, bitCellM, threads);
  const int searchCols = int(std::ceil((meshBounds.maxX - meshBounds.minX) / bitCellM));
  const int searchRows = int(std::ceil((meshBounds.maxY - meshBounds.minY) / bitCellM));
  auto start = std::chrono::steady_clock::now();
  const TriangleBuckets buckets(vertices.data(), vertexCount, triangles.data(), triangles.size(), meshBounds.minX,
                                meshBounds.minY, bitCellM, searchCols, searchRows);
  const double bucketSeconds = secondsSince(start);
  std::printf("triangle buckets: %zu, built once in %.3f s (counted in our total)\n", buckets.buckets.size(),
              bucketSeconds);
  std::printf("%5s %10s %8s %8s %8s %8s %8s %7s %9s %6s %9s %5s\n", "photo", "bit cells", "search", "hmap", "colour",
              "ours", "remap", "ratio", "mean diff", "empty", "full scan", "same");
  double oursTotal = bucketSeconds, remapTotal = 0;
  size_t emptyTotal = 0;
  int differentSearches = 0;
  for (int p = 0; p < photos; ++p) {
    SceneCamera camera;
    camera.rotation = Eigen::Vector3d(1, -1, -1).asDiagonal();
    camera.setCentre({westM + groundM * (p % perSide + 0.5) / perSide, westM + groundM * (p / perSide + 0.5) / perSide,
                      kCameraHeightM});
    const Eigen::Matrix4d projection =
        makeCameraViewProjectionMatrix(camera, width, height, focalPx, focalPx, 1.0, 100.0);

    start = std::chrono::steady_clock::now();
    FindRenderBoundsData search(vertices.data(), vertexCount, triangles.data(), triangles.size(), meshBounds,
                                bitCellM, searchCols, searchRows, projection, width, height);
    search.run(buckets);
    const double searchSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    FindRenderBoundsData everyTriangle(vertices.data(), vertexCount, triangles.data(), triangles.size(), meshBounds,
                                       bitCellM, searchCols, searchRows, projection, width, height);
    everyTriangle.run();
    const double everyTriangleSeconds = secondsSince(start);
    const Bounds& a = search.renderBounds;
    const Bounds& b = everyTriangle.renderBounds;
    const bool sameSearch =
        a.valid == b.valid && a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
    if (!sameSearch) ++differentSearches;
    if (!search.renderBounds.valid) continue;

    start = std::chrono::steady_clock::now();
    HeightMap map;
    if (!map.setBounds(search.renderBounds, minZ, maxZ, bitCellM, nullptr)) continue;
    const std::vector<unsigned> reaching = trianglesReaching(map, buckets);
    map.renderTriangles(vertices.data(), vertexCount, reaching.data(), reaching.size());
    const double mapSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    RenderLineData job;
    job.projection = &projection;
    job.heightMap = &map;
    job.photo = photo;
    job.pixelSize = bitCellM;
    job.rowCount = map.nRows;
    job.ortho.create(int(map.nRows), int(map.nCols), CV_8UC3);  // cleared by run()
    job.run();
    const double colourSeconds = secondsSince(start);

    // The same bit through cv::remap, its map precomputed (untimed).
    cv::Mat mapX(int(map.nRows), int(map.nCols), CV_32F, cv::Scalar(-1)), mapY = mapX.clone();
    size_t empty = 0;
    for (size_t j = 0; j < map.nRows; ++j)
      for (size_t k = 0; k < map.nCols; ++k) {
        const float h = map.heights[j][k];
        const double x = map.x0 + (double(k) + 0.5) * bitCellM, y = map.y0 + (double(j) + 0.5) * bitCellM;
        if (h == kHeightMapEmpty) {
          if (x > meshBounds.minX && x < meshBounds.maxX && y > meshBounds.minY && y < meshBounds.maxY) ++empty;
          continue;
        }
        const Eigen::Vector2d uv = projectPoint(projection, {x, y, h});
        mapX.at<float>(int(j), int(k)) = float(uv.x() - 0.5);
        mapY.at<float>(int(j), int(k)) = float(uv.y() - 0.5);
      }
    cv::Mat remapped;
    start = std::chrono::steady_clock::now();
    cv::remap(photo, remapped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    const double remapSeconds = secondsSince(start);

    double differenceSum = 0;
    size_t both = 0;
    for (int r = 0; r < remapped.rows; ++r)
      for (int c = 0; c < remapped.cols; ++c) {
        const cv::Vec3b a = job.ortho.at<cv::Vec3b>(r, c), b = remapped.at<cv::Vec3b>(r, c);
        if (!(a[0] || a[1] || a[2]) || !(b[0] || b[1] || b[2])) continue;
        for (int ch = 0; ch < 3; ++ch) differenceSum += std::abs(int(a[ch]) - int(b[ch]));
        ++both;
      }
    const double ours = searchSeconds + mapSeconds + colourSeconds;
    oursTotal += ours;
    remapTotal += remapSeconds;
    emptyTotal += empty;
    std::printf("%5d %10zu %8.3f %8.3f %8.3f %8.3f %8.3f %7.2f %9.3f %6zu %9.3f %5s\n", p, map.nRows * map.nCols,
                searchSeconds, mapSeconds, colourSeconds, ours, remapSeconds, ours / remapSeconds,
                both ? differenceSum / (3.0 * double(both)) : 0.0, empty, everyTriangleSeconds,
                sameSearch ? "yes" : "NO");
  }
  std::printf("total (buckets included): ours %.3f s, remap %.3f s, ratio %.2f (target at most 5); empty cells on "
              "the mesh: %zu; searches differing from the search of every triangle: %d\n",
              oursTotal, remapTotal, remapTotal > 0 ? oursTotal / remapTotal : 0.0, emptyTotal, differentSearches);
  return 0;
}
