// The mosaic of full-resolution ortho tiles against GDAL, from the same files.
//
//   mosaic_vs_gdal [tilePixels [tilesPerSide [folder]]]      default 2048 8
//
// Writes tilesPerSide x tilesPerSide tiles of tilePixels x tilePixels (8-bit,
// three channels, a smooth pattern without black, 0.1 m pixels) as ".tif"
// with ".tfw" into `folder` (a new folder under the system's temporary
// folder, removed afterwards, when none is given). Then, each side in a
// child process of its own (so that each one's peak memory is its own), one
// thread each:
// - ours: stitchOrthoTiles and stitchMosaic with n = 2 (no trim, no overlay);
// - GDAL: GDALBuildVRT over the same tiles, then GDALTranslate of the VRT to
//   a GeoTIFF of a quarter of its width and height with average resampling.
// Printed: both times, their ratio, both peak resident sizes and the mean
// absolute difference of the two mosaics over the pixels both cover.
// Target: ours at most 1.5x GDAL.

#include "camera/GdalRaster.h"
#include "camera/ImageFile.h"
#include "camera/WorldFile.h"
#include "products/MosaicStitching.h"
#include "products/OrthoTileList.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPixelM = 0.1;

struct SideResult {
  double seconds = 0;
  double peakMB = 0;
  bool ok = false;
};

// Runs `work` in a child process: its wall time and peak resident size.
SideResult runInChild(const std::function<bool()>& work) {
  SideResult result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) std::_Exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakMB = double(usage.ru_maxrss) / 1024.0;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

bool writeTiles(const std::filesystem::path& folder, int tilePixels, int perSide, std::vector<std::string>& files) {
  const int total = tilePixels * perSide;
  std::vector<uchar> waveX(static_cast<size_t>(total)), waveY(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) {
    waveX[size_t(i)] = uchar(128 + 120 * std::sin(i / 97.0));
    waveY[size_t(i)] = uchar(128 + 120 * std::cos(i / 71.0));
  }
  cv::Mat tile(tilePixels, tilePixels, CV_8UC3);
  for (int ty = 0; ty < perSide; ++ty)
    for (int tx = 0; tx < perSide; ++tx) {
      for (int r = 0; r < tilePixels; ++r) {
        const size_t gy = size_t(ty * tilePixels + r);
        cv::Vec3b* row = tile.ptr<cv::Vec3b>(r);
        for (int c = 0; c < tilePixels; ++c) {
          const size_t gx = size_t(tx * tilePixels + c);
          row[c] = cv::Vec3b(waveX[gx], waveY[gy], uchar((waveX[gx] + waveY[gy]) / 2));
        }
      }
      const std::string name = "t" + std::to_string(tx) + "_" + std::to_string(ty);
      const std::filesystem::path file = folder / (name + ".tif");
      if (!writeImageFile(file, tile)) return false;
      // Tile (tx, ty) from the north-west: row ty lies ty tiles below the top.
      const double extent = tilePixels * kPixelM;
      const double minX = tx * extent, maxY = (perSide - ty) * extent;
      WorldFile world;
      world.setFromBounds(Bounds{minX, maxY - extent, minX + extent, maxY, true}, kPixelM, kPixelM, true);
      if (!world.write(std::filesystem::path(file).replace_extension(".tfw"))) return false;
      files.push_back(file.string());
    }
  return true;
}

bool gdalMosaic(const std::vector<std::string>& files, const std::filesystem::path& folder) {
  registerGdalDrivers();
  CPLSetConfigOption("GDAL_NUM_THREADS", "1");
  std::vector<const char*> names;
  for (const std::string& file : files) names.push_back(file.c_str());
  const std::string vrtPath = (folder / "gdal.vrt").string();
  int usageError = 0;
  GDALDatasetH vrt = GDALBuildVRT(vrtPath.c_str(), int(names.size()), nullptr, names.data(), nullptr, &usageError);
  if (!vrt) return false;
  char* arguments[] = {const_cast<char*>("-outsize"), const_cast<char*>("25%"), const_cast<char*>("25%"),
                       const_cast<char*>("-r"),       const_cast<char*>("average"), nullptr};
  GDALTranslateOptions* options = GDALTranslateOptionsNew(arguments, nullptr);
  GDALDatasetH out = GDALTranslate((folder / "gdal_mosaic.tif").string().c_str(), vrt, options, &usageError);
  GDALTranslateOptionsFree(options);
  const bool ok = out != nullptr;
  if (out) GDALClose(out);
  GDALClose(vrt);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int tilePixels = argc > 1 ? std::atoi(argv[1]) : 2048;
  const int perSide = argc > 2 ? std::atoi(argv[2]) : 8;
  if (tilePixels < 4 || perSide < 1) {
    std::fprintf(stderr, "usage: %s [tilePixels [tilesPerSide [folder]]]\n", argv[0]);
    return 1;
  }
  const bool ownFolder = argc <= 3;
  const std::filesystem::path folder =
      ownFolder ? std::filesystem::temp_directory_path() / ("mosaic_bench_" + std::to_string(getpid()))
                : std::filesystem::path(argv[3]);
  std::filesystem::create_directories(folder / "tiles");
  cv::setNumThreads(1);

  std::vector<std::string> files;
  std::printf("writing %d tiles of %d x %d pixels into %s\n", perSide * perSide, tilePixels, tilePixels,
              folder.string().c_str());
  if (!writeTiles(folder / "tiles", tilePixels, perSide, files)) {
    std::fprintf(stderr, "can not write the tiles\n");
    return 1;
  }

  const std::filesystem::path oursPath = folder / "ours_mosaic.tif";
  const SideResult ours = runInChild([&] {
    std::vector<WorldFile> worldFiles;
    std::vector<BPath> paths;
    stitchOrthoTiles(folder / "tiles", worldFiles, paths);
    return stitchMosaic(worldFiles, paths, oursPath, false, nullptr, 2, false);
  });
  const SideResult gdal = runInChild([&] { return gdalMosaic(files, folder); });

  const cv::Mat a = readImageFile(oursPath, cv::IMREAD_COLOR);
  const cv::Mat b = readImageFile(folder / "gdal_mosaic.tif", cv::IMREAD_COLOR);
  double differenceSum = 0;
  size_t both = 0;
  if (!a.empty() && a.size() == b.size())
    for (int r = 0; r < a.rows; ++r)
      for (int c = 0; c < a.cols; ++c) {
        const cv::Vec3b p = a.at<cv::Vec3b>(r, c), q = b.at<cv::Vec3b>(r, c);
        if (!(p[0] || p[1] || p[2]) || !(q[0] || q[1] || q[2])) continue;
        for (int ch = 0; ch < 3; ++ch) differenceSum += std::abs(int(p[ch]) - int(q[ch]));
        ++both;
      }

  std::printf("%-6s %4s %9s %9s\n", "side", "ok", "seconds", "peak MB");
  std::printf("%-6s %4s %9.3f %9.1f\n", "ours", ours.ok ? "yes" : "no", ours.seconds, ours.peakMB);
  std::printf("%-6s %4s %9.3f %9.1f\n", "gdal", gdal.ok ? "yes" : "no", gdal.seconds, gdal.peakMB);
  std::printf("mosaics %d x %d and %d x %d, mean absolute difference %.3f over %zu pixels both cover\n", a.cols,
              a.rows, b.cols, b.rows, both ? differenceSum / (3.0 * double(both)) : 0.0, both);
  std::printf("ratio ours / gdal %.2f (target at most 1.5)\n", gdal.seconds > 0 ? ours.seconds / gdal.seconds : 0.0);

  if (ownFolder) std::filesystem::remove_all(folder);
  return ours.ok && gdal.ok ? 0 : 1;
}
