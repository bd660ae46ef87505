// The ortho blocks of a flight that covers a small part of them, made as
// before (every raster set whole and every finishing pass over the whole
// block: products/tests/WholeCanvasBlock.h) and as the combine step makes
// them now (processBlock: the passes limited to the cells the bits reach),
// from the same bits with the same threads.
//
//   ortho_block_coverage [blockPixels [coveredPercent [runs]]] [--sharpen]
//                        default 8192 1 1
//
// Two blocks of blockPixels x blockPixels at 0.1 m side by side, written as
// TIFFs with world files; nadir ortho bits of 600 x 500 pixels laid on a
// grid over a square across the border of the two, which covers
// coveredPercent of their area (a nadir flight at the corner of a tile
// grid). The bits and their files are written to a temporary folder first.
// Each side runs in a child process of its own (its page faults and peak
// memory are its own), the two alternating for `runs` rounds.
//
// Printed: each side's median time for the two blocks, its minor page faults
// (pages touched for the first time) and peak memory, the ratio of the
// times, and the quality: every file the two sides wrote (tiles, world
// files) compared byte for byte, with the largest pixel difference of the
// tiles.

#include "bench/ChildRun.h"
#include "bench/OrthoBenchScene.h"
#include "camera/ImageFile.h"
#include "core/ParallelFor.h"
#include "products/CombineOrthos.h"
#include "products/CombineOrthosData.h"
#include "products/OrthoBitFiles.h"
#include "products/tests/WholeCanvasBlock.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBitWidth = 600, kBitHeight = 500;

struct Layout {
  int blockPixels = 8192;
  double coveredPercent = 1;
  int runs = 1;
  bool sharpen = false;
  fs::path folder;
  std::vector<Eigen::Vector2d> corners;  // south-west corner of each bit, m
};

fs::path bitPath(const Layout& layout, size_t k) { return layout.folder / "bits" / ("bit" + std::to_string(k) + ".tif"); }

// A square of coveredPercent of the two blocks' area across their border,
// filled by bits on a grid that overlap by a third.
void placeBits(Layout& layout) {
  const double blockM = layout.blockPixels * kPixelM;
  const double side = std::sqrt(layout.coveredPercent / 100 * 2 * blockM * blockM);
  const double bitW = kBitWidth * kPixelM, bitH = kBitHeight * kPixelM;
  const int columns = std::max(1, int(std::ceil((side - bitW) / (bitW * 2 / 3))) + 1);
  const int rows = std::max(1, int(std::ceil((side - bitH) / (bitH * 2 / 3))) + 1);
  const double x0 = blockM - side / 2, y0 = blockM / 2 - side / 2;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double x = columns > 1 ? x0 + c * (side - bitW) / (columns - 1) : x0;
      const double y = rows > 1 ? y0 + r * (side - bitH) / (rows - 1) : y0;
      layout.corners.emplace_back(std::round(x / kPixelM) * kPixelM, std::round(y / kPixelM) * kPixelM);
    }
}

double writeBits(const Layout& layout) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < layout.corners.size(); ++k)
    writeOrthoBit(bitPath(layout, k), k, layout.corners[k], kBitWidth, kBitHeight);
  return secondsSince(start);
}

// The two block records over the bits, their files in `output`.
std::vector<ProcessOrthoTileData> blocksOf(const Layout& layout, const fs::path& output) {
  CombineOrthosData data;
  Bounds total;
  for (size_t k = 0; k < layout.corners.size(); ++k) {
    const OrthoBlockCanvas canvas = orthoBitCanvas(bitPath(layout, k), layout.corners[k], kBitWidth, kBitHeight);
    total.extend(canvas.bounds.minX, canvas.bounds.minY);
    total.extend(canvas.bounds.maxX, canvas.bounds.maxY);
    data.images.push_back(canvas);
  }
  data.normaliseBrightness(total, *data.brightnessImage);
  std::vector<ProcessOrthoTileData> blocks;
  const double blockM = layout.blockPixels * kPixelM;
  for (int b = 0; b < 2; ++b) {
    ProcessOrthoTileData block;
    block.bounds = Bounds();
    block.bounds.extend(b * blockM, 0);
    block.bounds.extend((b + 1) * blockM, blockM);
    block.pixelSize = kPixelM;
    block.images = data.images;
    block.brightnessImage = data.brightnessImage;
    block.name = b == 0 ? "west" : "east";
    block.folder = output;
    block.sharpen = layout.sharpen;
    block.blendRadius = kMarginM;
    block.fileType = "Tif";
    blocks.push_back(block);
  }
  return blocks;
}

double runWhole(const Layout& layout) {
  std::vector<ProcessOrthoTileData> blocks = blocksOf(layout, layout.folder / "whole");
  fs::remove_all(layout.folder / "whole");
  const auto start = std::chrono::steady_clock::now();
  for (ProcessOrthoTileData& block : blocks)
    if (!renderWholeCanvasBlock(block)) return -1;
  return secondsSince(start);
}

double runLimited(const Layout& layout) {
  std::vector<ProcessOrthoTileData> blocks = blocksOf(layout, layout.folder / "limited");
  fs::remove_all(layout.folder / "limited");
  const auto start = std::chrono::steady_clock::now();
  for (ProcessOrthoTileData& block : blocks)
    if (!processBlock(block)) return -1;
  return secondsSince(start);
}

struct SideResult {
  double seconds = -1;
  long pageFaults = 0;
  double peakMb = 0;
};

// Runs one side in a child process (its standard output, the block log,
// dropped).
SideResult runChild(const Layout& layout, double (*side)(const Layout&)) {
  const ChildRun<1> run = runInChild<1>([&] { return std::array<double, 1>{side(layout)}; }, true);
  SideResult result;
  if (run.ok) result.seconds = run.values[0];
  result.pageFaults = run.pageFaults;
  result.peakMb = run.peakMb;
  return result;
}

SideResult median(std::vector<SideResult> results) {
  std::sort(results.begin(), results.end(), [](const SideResult& a, const SideResult& b) { return a.seconds < b.seconds; });
  return results[results.size() / 2];
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares the block files of the two output folders; prints what differs.
// True when both hold the same files with the same bytes.
bool sameFiles(const fs::path& whole, const fs::path& limited, double& largestPixelDifference) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(whole))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  size_t limitedCount = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(limited)) limitedCount += entry.is_regular_file();
  bool same = names.size() == limitedCount && !names.empty();
  largestPixelDifference = 0;
  for (const std::string& name : names) {
    const bool equal = fs::exists(limited / name) && fileBytes(whole / name) == fileBytes(limited / name);
    if (!equal) std::printf("  %s differs\n", name.c_str());
    same = same && equal;
    if (fs::path(name).extension() == ".tif") {
      const cv::Mat a = readImageFile(whole / name, 1), b = readImageFile(limited / name, 1);
      if (a.size() != b.size() || a.empty()) {
        largestPixelDifference = 255;
        continue;
      }
      cv::Mat difference;
      cv::absdiff(a, b, difference);
      double largest = 0;
      cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
      largestPixelDifference = std::max(largestPixelDifference, largest);
    }
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  Layout layout;
  std::vector<std::string> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sharpen") == 0)
      layout.sharpen = true;
    else
      numbers.push_back(argv[i]);
  }
  if (numbers.size() > 0) layout.blockPixels = std::atoi(numbers[0].c_str());
  if (numbers.size() > 1) layout.coveredPercent = std::atof(numbers[1].c_str());
  if (numbers.size() > 2) layout.runs = std::atoi(numbers[2].c_str());
  if (layout.blockPixels < 1024 || !(layout.coveredPercent > 0 && layout.coveredPercent <= 100) || layout.runs < 1) {
    std::fprintf(stderr, "usage: %s [blockPixels (>= 1024) [coveredPercent [runs]]] [--sharpen]\n", argv[0]);
    return 1;
  }
  layout.folder = fs::temp_directory_path() / ("ortho_block_coverage_" + std::to_string(getpid()));
  fs::create_directories(layout.folder);
  placeBits(layout);

  std::printf("two blocks of %d x %d at %.1f m (margin %.0f m)%s, %zu bits of %d x %d covering %.1f %%, %zu threads\n",
              layout.blockPixels, layout.blockPixels, kPixelM, kMarginM, layout.sharpen ? ", sharpened" : "",
              layout.corners.size(), kBitWidth, kBitHeight, layout.coveredPercent, workerThreadCount());
  const SideResult written = runChild(layout, writeBits);
  std::printf("bits written in %.1f s\n", written.seconds);

  std::vector<SideResult> whole, limited;
  for (int run = 0; run < layout.runs; ++run) {
    whole.push_back(runChild(layout, runWhole));
    limited.push_back(runChild(layout, runLimited));
  }
  const SideResult before = median(whole), after = median(limited);
  double largestDifference = 255;
  const bool same = before.seconds >= 0 && after.seconds >= 0 &&
                    sameFiles(layout.folder / "whole", layout.folder / "limited", largestDifference);
  fs::remove_all(layout.folder);
  if (before.seconds < 0 || after.seconds < 0) {
    std::printf("a side failed (whole %.2f, limited %.2f)\n", before.seconds, after.seconds);
    return 1;
  }
  std::printf("whole blocks:   %.2f s, %ld page faults, peak %.0f MB\n", before.seconds, before.pageFaults,
              before.peakMb);
  std::printf("limited passes: %.2f s, %ld page faults, peak %.0f MB\n", after.seconds, after.pageFaults,
              after.peakMb);
  std::printf("quality: files %s, largest tile pixel difference %.0f\n", same ? "byte-identical" : "DIFFER",
              largestDifference);
  std::printf("ratio limited / whole: %.3fx time, %.3fx page faults\n", after.seconds / before.seconds,
              double(after.pageFaults) / double(std::max(1L, before.pageFaults)));
  return same ? 0 : 1;
}
