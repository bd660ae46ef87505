// The first pass over the bits of a block: per block cell the photo whose
// camera stands nearest in plan view. The incumbent's distance is scaled by
// the cosine of its camera's tilt, the candidate's is not.

#include "products/BlockSteps.h"
#include "products/OrthoBlockCanvas.h"

#include "core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

void OrthoBlockCanvas::reach(const Bounds& region) {
  const cv::Mat& map = closestCamera.image;
  if (!region.valid || map.empty()) return;
  // The walks over a region start at the cell of its minimum corner and go
  // on to the cell of its maximum corner, or floor(extent / pixel size)
  // cells on where the weight marking counts them so; the block pixel
  // nearest to a walk's point may lie a cell beside the map's cell of it.
  // Two cells more on every side hold all of them.
  const double spanX = std::floor((region.maxX - region.minX) / closestCamera.pixelSizeX);
  const double spanY = std::floor((region.maxY - region.minY) / closestCamera.pixelSizeY);
  if (!(spanX >= 0 && spanY >= 0)) return;  // narrower than a pixel: no walk has a step
  const GeoCell first = closestCamera.cellOf(region.minX, region.minY);
  const GeoCell last = closestCamera.cellOf(region.maxX, region.maxY);
  const auto clamped = [](double value, int limit) { return int(std::clamp(value, 0.0, double(limit))); };
  const int left = clamped(double(first.col) - 2, map.cols), bottom = clamped(double(first.row) - 2, map.rows);
  const int right = clamped(std::max(double(last.col), first.col + spanX) + 3, map.cols);
  const int top = clamped(std::max(double(last.row), first.row + spanY) + 3, map.rows);
  if (right > left && top > bottom) growReached(cv::Rect(left, bottom, right - left, top - bottom));
}

void OrthoBlockCanvas::growReached(const cv::Rect& cells) {
  cv::Mat& map = closestCamera.image;
  const cv::Rect within = cells & cv::Rect(0, 0, map.cols, map.rows);
  if (within.empty()) return;
  const cv::Rect old = reached;
  const cv::Rect grown = old.empty() ? within : (old | within);
  if (grown == old) return;
  // Each job sets whole map rows of its own.
  parallelForRange(grown.y, grown.y + grown.height, [&](int firstRow, int endRow) {
    for (int r = firstRow; r < endRow; ++r) {
      int* row = map.ptr<int>(r);
      if (!old.empty() && r >= old.y && r < old.y + old.height) {
        std::fill(row + grown.x, row + old.x, -1);
        std::fill(row + old.x + old.width, row + grown.x + grown.width, -1);
      } else {
        std::fill(row + grown.x, row + grown.x + grown.width, -1);
      }
    }
  });
  reached = grown;
}

int OrthoBlockCanvas::chosenBitAt(int column, int row) const {
  const cv::Mat& map = closestCamera.image;
  if (!reached.contains(cv::Point(column, row)) || column >= map.cols || row >= map.rows) return -1;
  return map.at<int>(row, column);
}

bool OrthoBlockCanvas::updateClosestCamera(std::vector<OrthoBlockCanvas>& bits, int index) {
  if (index < 0 || index >= int(bits.size())) return false;
  OrthoBlockCanvas& bit = bits[size_t(index)];
  const double marginX = margin.x();
  if (bounds.valid && !grownBy(bit.bounds, marginX).intersects(bounds)) return false;
  const bool useMask = bit.loadMask();
  if (!useMask) bit.loadImage();

  // A bit whose bounds miss the block's has no cell of it to offer.
  const Bounds common = bit.bounds.intersection(bounds);
  std::atomic<bool> covered{false};
  if (common.valid) {
    const Bounds region = worldFile.snapBounds(grownBy(common, marginX));
    reach(region);
    const double step = pixelSize;
    const int rows = stepsBelow(region.minY, region.maxY, step);
    const int columns = stepsBelow(region.minX, region.maxX, step);
    const Eigen::Vector2d candidate = bit.centre.head<2>();
    // Rows of the walk lie in distinct map rows, so each job writes its own.
    parallelForRange(0, rows, [&](int first, int end) {
      bool found = false;
      for (int j = first; j < end; ++j) {
        const double y = region.minY + j * step;
        for (int i = 0; i < columns; ++i) {
          const double x = region.minX + i * step;
          const cv::Vec3b sample = useMask ? bit.sampleMask(x, y) : bit.sampleImage(x, y);
          if (!sample[0] || !sample[1] || !sample[2]) continue;
          found = true;
          int* cell = closestCamera.cellPointer<int>(x, y);
          if (!cell) continue;
          const int incumbent = *cell;
          if (incumbent < 0 || incumbent >= int(bits.size())) {
            *cell = index;
            continue;
          }
          const double dx = x - candidate.x(), dy = y - candidate.y();
          if (bits[size_t(incumbent)].weightedDistanceSquared(x, y) > dx * dx + dy * dy) *cell = index;
        }
      }
      if (found) covered = true;
    });
  }
  bit.releaseImage();
  bit.releaseMask();
  return covered;
}
