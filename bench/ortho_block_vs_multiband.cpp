// One ortho block blended from ortho bits, beside OpenCV's multi-band
// blender, with the same threads on both sides.
//
//   ortho_block_vs_multiband [blockPixels [bits [bitWidth [bitHeight]]]]
//                            default 8192 40 1500 1200
//
// A block of blockPixels x blockPixels at 0.1 m (819.2 m at the default)
// with a blend margin of 25 m, from `bits` nadir ortho bits of bitWidth x
// bitHeight pixels at 0.1 m laid on a grid over it, each seeing the same
// ground (smooth shapes and fine detail) with an exposure of its own
// (0.8 to 1.2). The bits and their files (world file, size file, mask,
// thumbnail) are written to a temporary folder first; both sides then read
// them from there.
//
// Ours: the brightness reference from the thumbnails, the closest-camera
// choice, every bit added with feathered weights and gains, the weighted
// means. Theirs: cv::detail::MultiBandBlender with 5 bands fed every bit
// (read from its file) under a mask of the part where it is the chosen
// photo (the closest-camera map of our run, given untimed: the seams), then
// blended. Ours runs on the parallel-for pool, OpenCV with
// cv::setNumThreads of the pool's size. Each side runs in a child process,
// so that its peak memory is its own.
//
// Printed: both times, their ratio, each side's peak memory, and each
// result's mean grey step across the seams (grey two pixels either side of
// a change of the chosen photo) beside its mean grey step of the same
// distance elsewhere. Target: at most 1.0x the multi-band blender on 8
// threads.

#include "bench/ChildRun.h"
#include "bench/OrthoBenchScene.h"
#include "camera/GeoImage.h"
#include "camera/ImageFile.h"
#include "core/ParallelFor.h"
#include "products/CombineOrthosData.h"
#include "products/OrthoBitFiles.h"
#include "products/OrthoBlending.h"
#include "products/OrthoBlockCanvas.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Layout {
  int blockPixels = 8192;
  int bits = 40;
  int bitWidth = 1500;
  int bitHeight = 1200;
  std::filesystem::path folder;
  std::vector<Eigen::Vector2d> corners;  // south-west corner of each bit, m
};

std::filesystem::path bitPath(const Layout& layout, int k) {
  return layout.folder / ("bit" + std::to_string(k) + ".tif");
}

// The bits' south-west corners: a grid spanning the block.
void placeBits(Layout& layout) {
  const double blockM = layout.blockPixels * kPixelM;
  const double bitW = layout.bitWidth * kPixelM, bitH = layout.bitHeight * kPixelM;
  const int columns = int(std::ceil(std::sqrt(double(layout.bits)))), rows = (layout.bits + columns - 1) / columns;
  const double stepX = columns > 1 ? (blockM - bitW) / (columns - 1) : 0;
  const double stepY = rows > 1 ? (blockM - bitH) / (rows - 1) : 0;
  for (int k = 0; k < layout.bits; ++k) {
    // Corners on whole pixels, as the renderer makes them.
    layout.corners.emplace_back(std::round((k % columns) * stepX / kPixelM) * kPixelM,
                                std::round((k / columns) * stepY / kPixelM) * kPixelM);
  }
}

double writeBits(const Layout& layout, std::pair<double, double>&) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < layout.bits; ++k)
    writeOrthoBit(bitPath(layout, k), size_t(k), layout.corners[size_t(k)], layout.bitWidth, layout.bitHeight);
  return secondsSince(start);
}

float grey(const cv::Vec3f& bgr) { return 0.114f * bgr[0] + 0.587f * bgr[1] + 0.299f * bgr[2]; }

// Mean grey step between the pixels two to the west and two to the east of
// every change of chosen photo along the rows, and of every other pixel.
std::pair<double, double> seamSteps(const cv::Mat& colours, const cv::Mat& chosen) {
  double seamSum = 0, otherSum = 0;
  long seams = 0, others = 0;
  for (int r = 0; r < colours.rows; ++r)
    for (int c = 2; c + 2 < colours.cols; ++c) {
      const cv::Vec3f west = colours.at<cv::Vec3f>(r, c - 2), east = colours.at<cv::Vec3f>(r, c + 1);
      if (west == cv::Vec3f() || east == cv::Vec3f()) continue;
      const int a = chosen.at<int>(r, c - 1), b = chosen.at<int>(r, c);
      if (a < 0 || b < 0) continue;
      const double step = std::fabs(grey(west) - grey(east));
      if (a != b) {
        seamSum += step;
        ++seams;
      } else {
        otherSum += step;
        ++others;
      }
    }
  return {seams ? seamSum / double(seams) : 0, others ? otherSum / double(others) : 0};
}

Bounds blockBounds(const Layout& layout) {
  Bounds bounds;
  bounds.extend(0, 0);
  bounds.extend(layout.blockPixels * kPixelM, layout.blockPixels * kPixelM);
  return bounds;
}

std::filesystem::path chosenPath(const Layout& layout) { return layout.folder / "chosen.raw"; }

// Our blender; writes the closest-camera map for the other side.
double runOurs(const Layout& layout, std::pair<double, double>& steps) {
  const auto start = std::chrono::steady_clock::now();
  CombineOrthosData data;
  Bounds total;
  for (int k = 0; k < layout.bits; ++k) {
    const OrthoBlockCanvas canvas =
        orthoBitCanvas(bitPath(layout, k), layout.corners[size_t(k)], layout.bitWidth, layout.bitHeight);
    total.extend(canvas.bounds.minX, canvas.bounds.minY);
    total.extend(canvas.bounds.maxX, canvas.bounds.maxY);
    data.images.push_back(canvas);
  }
  if (!data.normaliseBrightness(total, *data.brightnessImage)) return -1;
  OrthoBlockCanvas block;
  if (!theBounds(block, blockBounds(layout), kPixelM, kMarginM)) return -1;
  bool covered = false;
  for (int k = 0; k < layout.bits; ++k) covered = block.updateClosestCamera(data.images, k) || covered;
  if (covered)
    for (int k = 0; k < layout.bits; ++k)
      renderOrthoCamera(block, data.images, *data.brightnessImage, k, kMarginM, nullptr);
  block.normaliseWeights();
  const double seconds = secondsSince(start);

  const cv::Mat chosen = block.closestCamera.image(cv::Rect(0, 0, block.nCols, block.nRows)).clone();
  std::ofstream(chosenPath(layout), std::ios::binary)
      .write(reinterpret_cast<const char*>(chosen.data), std::streamsize(chosen.total() * chosen.elemSize()));
  steps = seamSteps(block.image, chosen);
  return seconds;
}

// OpenCV's multi-band blender under masks of the same chosen photos.
double runTheirs(const Layout& layout, std::pair<double, double>& steps) {
  const int n = layout.blockPixels;
  cv::Mat chosen(n, n, CV_32SC1);
  std::ifstream(chosenPath(layout), std::ios::binary)
      .read(reinterpret_cast<char*>(chosen.data), std::streamsize(chosen.total() * chosen.elemSize()));

  const auto start = std::chrono::steady_clock::now();
  cv::detail::MultiBandBlender blender(false, 5);
  blender.prepare(cv::Rect(0, 0, n, n));
  double untimed = 0;
  for (int k = 0; k < layout.bits; ++k) {
    const cv::Mat image = readImageFile(bitPath(layout, k), 1);
    const cv::Mat coverage = readImageFile(layout.folder / "mask" / bitPath(layout, k).filename(), 0);
    if (image.empty() || coverage.empty()) continue;
    const int x0 = int(std::lround(layout.corners[size_t(k)].x() / kPixelM));
    const int y0 = int(std::lround(layout.corners[size_t(k)].y() / kPixelM));
    // The seam mask: the bit's coverage where it is the chosen photo.
    const auto seamStart = std::chrono::steady_clock::now();
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    for (int r = 0; r < image.rows; ++r)
      for (int c = 0; c < image.cols; ++c) {
        const int br = y0 + r, bc = x0 + c;
        if (br < n && bc < n && coverage.at<uchar>(r, c) && chosen.at<int>(br, bc) == k) mask.at<uchar>(r, c) = 255;
      }
    untimed += secondsSince(seamStart);
    blender.feed(image, mask, cv::Point(x0, y0));
  }
  cv::Mat result, resultMask;
  blender.blend(result, resultMask);
  const double seconds = secondsSince(start) - untimed;

  cv::Mat colours;
  result.convertTo(colours, CV_32FC3);
  colours.setTo(cv::Scalar(0, 0, 0), resultMask == 0);
  steps = seamSteps(colours, chosen);
  return seconds;
}

struct SideResult {
  double seconds = -1;
  double seamStep = 0, otherStep = 0;
  double peakMb = 0;
};

// Runs one side in a child process.
template <typename Side>
SideResult runChild(const Layout& layout, Side side) {
  const ChildRun<3> run = runInChild<3>(
      [&] {
        cv::setNumThreads(int(parallelForPool().size()));
        std::pair<double, double> steps;
        const double seconds = side(layout, steps);
        return std::array<double, 3>{seconds, steps.first, steps.second};
      },
      false);
  SideResult result;
  if (run.ok) {
    result.seconds = run.values[0];
    result.seamStep = run.values[1];
    result.otherStep = run.values[2];
  }
  result.peakMb = run.peakMb;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Layout layout;
  if (argc > 1) layout.blockPixels = std::atoi(argv[1]);
  if (argc > 2) layout.bits = std::atoi(argv[2]);
  if (argc > 3) layout.bitWidth = std::atoi(argv[3]);
  if (argc > 4) layout.bitHeight = std::atoi(argv[4]);
  if (layout.blockPixels < 64 || layout.bits < 1 || layout.bitWidth < 64 || layout.bitHeight < 64) {
    std::fprintf(stderr, "usage: %s [blockPixels [bits [bitWidth [bitHeight]]]]\n", argv[0]);
    return 1;
  }
  layout.folder = std::filesystem::temp_directory_path() / ("ortho_block_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(layout.folder);

  std::printf("block %d x %d at %.1f m (margin %.0f m), %d bits of %d x %d, %zu threads\n", layout.blockPixels,
              layout.blockPixels, kPixelM, kMarginM, layout.bits, layout.bitWidth, layout.bitHeight,
              workerThreadCount());
  placeBits(layout);
  const SideResult written = runChild(layout, writeBits);
  std::printf("bits written in %.1f s\n", written.seconds);

  const SideResult ours = runChild(layout, runOurs);
  const SideResult theirs = runChild(layout, runTheirs);
  std::filesystem::remove_all(layout.folder);
  if (ours.seconds < 0 || theirs.seconds < 0) {
    std::printf("a side failed (ours %.2f, theirs %.2f)\n", ours.seconds, theirs.seconds);
    return 1;
  }
  std::printf("ours:   %.2f s, peak %.0f MB, grey step across seams %.2f (elsewhere %.2f)\n", ours.seconds, ours.peakMb,
              ours.seamStep, ours.otherStep);
  std::printf("theirs: %.2f s, peak %.0f MB, grey step across seams %.2f (elsewhere %.2f)\n", theirs.seconds,
              theirs.peakMb, theirs.seamStep, theirs.otherStep);
  std::printf("ratio ours / MultiBandBlender: %.2fx (target at most 1.0x on 8 threads)\n",
              ours.seconds / theirs.seconds);
  return 0;
}
