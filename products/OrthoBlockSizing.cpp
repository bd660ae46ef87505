// Sizing an output block: its georeference, its pixel count and its
// accumulators; and the small path and image helpers of the block writer.

#include "products/OrthoBlockCanvas.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/SystemInfo.h"
#include "products/ZeroImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <iostream>
#include <locale>
#include <new>
#include <sstream>
#include <string>

namespace {

// Bytes per block pixel while it is built: three float colour sums, a float
// weight sum and an int closest-camera cell.
constexpr double kBytesPerBlockPixel = 3 * sizeof(float) + sizeof(float) + sizeof(int);

void printBounds(std::ostream& out, const Bounds& bounds) {
  out << bounds.minX << ", " << bounds.minY << " - " << bounds.maxX << ", " << bounds.maxY << std::endl;
}

}  // namespace

bool theBounds(OrthoBlockCanvas& block, const Bounds& blockBounds, double pixelSize, double margin) {
  if (!(std::isfinite(pixelSize) && pixelSize > 0)) {
    LOG_ERROR("Can not size an ortho block with the pixel size " << pixelSize);
    return false;
  }
  block.worldFile = WorldFile();
  block.worldFile.pixelSizeX = pixelSize;
  block.worldFile.pixelSizeY = pixelSize;
  block.worldFile.firstPixelX = blockBounds.minX + pixelSize / 2;
  block.worldFile.firstPixelY = blockBounds.minY + pixelSize / 2;
  block.margin = Eigen::Vector2d(margin, margin);

  const double width = blockBounds.valid ? blockBounds.maxX - blockBounds.minX : 0;
  const double height = blockBounds.valid ? blockBounds.maxY - blockBounds.minY : 0;
  LOG_INFO("World bounding size = " << formatFullNumber(width) << " " << formatFullNumber(height) << " meters");
  const double columns = std::floor(width / pixelSize + 0.5), rows = std::floor(height / pixelSize + 0.5);
  if (!(columns >= 0 && rows >= 0 && columns < INT_MAX && rows < INT_MAX) ||
      !fitsInHalfPhysicalMemory((columns + 1) * (rows + 1) * kBytesPerBlockPixel)) {
    LOG_ERROR("An ortho block of " << columns << " x " << rows << " pixels does not fit in memory");
    return false;
  }
  block.nCols = int(columns);
  block.nRows = int(rows);
  LOG_INFO("Output image size = " << block.nCols << ", " << block.nRows << " pixels");

  block.updateBounds();
  // Formatted apart at 18 significant digits: the standard output keeps the
  // number format every later line of the run is printed with.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(18);
  text << "theBounds: " << std::endl;
  printBounds(text, blockBounds);
  text << "bounds: " << std::endl;
  printBounds(text, block.bounds);
  std::cout << text.str() << std::flush;

  block.pixelSize = pixelSize;
  return newBounds(block);
}

bool newBounds(OrthoBlockCanvas& block) {
  // The three rasters start as untouched zero pages: a block that its bits
  // cover in part takes the memory of that part only, and no pass clears
  // them. The map's cells become -1 as the passes reach them.
  block.reached = cv::Rect();
  const bool summed = createZeroImage(block.image, block.nRows, block.nCols, CV_32FC3) &&
                      createZeroImage(block.weightSum, block.nRows, block.nCols, CV_32FC1);
  block.closestCamera.image.release();
  block.closestCamera.image.allocator = zeroImageAllocator();
  const bool mapped = summed && block.closestCamera.create(block.bounds, block.pixelSize, block.pixelSize, CV_32SC1);
  if (!mapped) {
    block.image.release();
    block.weightSum.release();
    block.closestCamera.image.release();
    LOG_ERROR("Not enough memory for an ortho block of " << block.nCols << " x " << block.nRows << " pixels");
    return false;
  }
  std::ostringstream boundsText;
  boundsText << block.bounds;
  LOG_INFO("newBounds: " << boundsText.str());
  LOG_INFO("closestCamIndex: " << block.closestCamera.nCols << ", " << block.closestCamera.nRows);
  return true;
}

BPath indexedPathInFolder(const BPath& path, const BPath& folder, int index) {
  if (index < 0) return folder / path.filename();
  return folder / (std::to_string(index) + "_" + path.filename().string());
}

cv::Mat toFloat3Image(const cv::Mat& image) {
  if (image.type() == CV_32FC3) return image;
  if (image.depth() == CV_32F && image.isContinuous() && image.total() * image.channels() % 3 == 0 &&
      !image.empty())
    return image.reshape(3);
  cv::Mat floats;
  image.convertTo(floats, CV_32F);
  if (floats.empty()) return cv::Mat(0, 0, CV_32FC3);
  if (floats.channels() == 3) return floats;
  cv::Mat result;
  if (floats.channels() == 4) {
    cv::cvtColor(floats, result, cv::COLOR_BGRA2BGR);
  } else {
    cv::Mat first;
    cv::extractChannel(floats, first, 0);
    cv::cvtColor(first, result, cv::COLOR_GRAY2BGR);
  }
  return result;
}
