#pragma once
// Test and benchmark reference: an output block made as it was before the
// passes were limited to the cells its bits reach. Every cell of the three
// rasters is set first (sums and weights 0, the closest-camera map -1), and
// each finishing pass (weighted means, the turn north-up, the sharpening,
// the scaling to 8 bits and the colour conversion) runs over the whole
// raster. The files are written as processBlock writes them (no markers).

#include "camera/GeotiffWriter.h"
#include "camera/ImageFile.h"
#include "camera/ImageHelpers.h"
#include "camera/ProjectionFile.h"
#include "core/FileUtils.h"
#include "core/ParallelFor.h"
#include "products/FillInBands.h"
#include "products/OrthoBlending.h"
#include "products/OrthoBlockCanvas.h"
#include "products/ProcessOrthoTileData.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace whole_canvas {

inline void normaliseWeights(cv::Mat& image, const cv::Mat& weightSum) {
  parallelForRange(0, image.rows, [&](int first, int end) {
    for (int r = first; r < end; ++r) {
      cv::Vec3f* sums = image.ptr<cv::Vec3f>(r);
      const float* weights = weightSum.ptr<float>(r);
      for (int c = 0; c < image.cols; ++c) {
        const float w = weights[c];
        if (w > 0) {
          for (int k = 0; k < 3; ++k) sums[c][k] = std::max(sums[c][k] / w, 1.0f);
        } else {
          sums[c] = cv::Vec3f(0, 0, 0);
        }
      }
    }
  });
}

inline void flipToNorthUp(OrthoBlockCanvas& canvas) {
  WorldFile& world = canvas.worldFile;
  world.pixelSizeX = canvas.pixelSize;
  world.rotationX = world.rotationY = 0;
  world.pixelSizeY = -canvas.pixelSize;
  world.firstPixelX = canvas.bounds.minX + canvas.pixelSize / 2;
  world.firstPixelY = canvas.bounds.maxY - canvas.pixelSize / 2;
  cv::Mat pixels = toFloat3Image(canvas.image);
  if (!pixels.empty()) cv::flip(pixels, pixels, 0);
  canvas.image = pixels;
}

inline void sharpen(cv::Mat& image, double amount) {
  if (image.rows == 0 || image.cols == 0) return;
  const auto unsharp = [amount](cv::Mat& values) {
    cv::Mat blurred;
    cv::GaussianBlur(values, blurred, cv::Size(0, 0), 3, 3, cv::BORDER_REFLECT_101);
    cv::addWeighted(values, 1 + amount, blurred, -amount, 0, values);
  };
  cv::Mat ycrcb;
  cv::cvtColor(image, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> channels;
  cv::split(ycrcb, channels);
  unsharp(channels[0]);
  cv::merge(channels, ycrcb);
  cv::cvtColor(ycrcb, image, cv::COLOR_YCrCb2BGR);
}

}  // namespace whole_canvas

// Renders `block` into its folder (F/N.tif with its world file and
// coordinate system, or a GeoTIFF) over whole rasters. True when some bit
// covered it and its files were written; false, nothing written, when no
// bit covers it.
inline bool renderWholeCanvasBlock(ProcessOrthoTileData& block) {
  const bool geoTiff = block.fileType == "GeoTif";
  const BPath imagePath = block.folder / (block.name + ".tif");
  const BPath worldFilePath = block.folder / (block.name + ".tfw");
  if (!ensureDirectoryExists(block.folder)) return false;
  OrthoBlockCanvas canvas(imagePath, worldFilePath, BPath());
  if (!theBounds(canvas, block.bounds, block.pixelSize, block.blendRadius)) return false;
  fillInBands(canvas.image, cv::Scalar::all(0));
  fillInBands(canvas.weightSum, cv::Scalar::all(0));
  fillInBands(canvas.closestCamera.image, cv::Scalar::all(-1));
  canvas.reached = cv::Rect(0, 0, canvas.closestCamera.image.cols, canvas.closestCamera.image.rows);
  for (OrthoBlockCanvas& bit : block.images) bit.loadFailed = false;

  const int bitCount = int(block.images.size());
  bool covered = false;
  for (int k = 0; k < bitCount; ++k)
    if (canvas.updateClosestCamera(block.images, k)) covered = true;
  if (!covered) return false;
  static const GeoImage kNoReference;
  const GeoImage& reference = block.brightnessImage ? *block.brightnessImage : kNoReference;
  for (int k = 0; k < bitCount; ++k)
    renderOrthoCamera(canvas, block.images, reference, k, block.blendRadius, nullptr);

  whole_canvas::normaliseWeights(canvas.image, canvas.weightSum);
  whole_canvas::flipToNorthUp(canvas);
  if (block.sharpen) whole_canvas::sharpen(canvas.image, block.sharpenAmount);

  if (!geoTiff && !canvas.writeWorldFile()) return false;
  if (!geoTiff && !writeProjectionFile(imagePath, block.spatialReferenceWkt)) return false;
  cv::Mat image8u;
  {
    cv::Mat floats = toFloat3Image(canvas.image);
    const cv::Mat withCoverage = scaleToImage8u(floats, 1.0f);
    floats.release();
    canvas.image.release();
    canvas.weightSum.release();
    cv::cvtColor(withCoverage, image8u, cv::COLOR_BGRA2BGR);
  }
  const bool written = geoTiff ? saveGeotiff(imagePath, image8u, canvas.geoTransform().data(),
                                             cvDepthToGdalType(CV_8U), block.spatialReferenceWkt)
                               : writeImageFile(imagePath, image8u);
  if (!written) return false;
  if (geoTiff) {
    std::error_code error;
    std::filesystem::remove(gdalAuxFilePath(imagePath), error);
  }
  return true;
}
