// The first pass over the bits of a block: per block cell the photo whose
// camera stands nearest in plan view. The incumbent's distance is scaled by
// the cosine of its camera's tilt, the candidate's is not.

#include "products/BlockSteps.h"
#include "products/OrthoBlockCanvas.h"

#include "core/ParallelFor.h"

#include <atomic>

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
