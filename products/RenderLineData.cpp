#include "products/RenderLineData.h"

#include "camera/ProjectionMatrix.h"
#include "georef/HeightMap.h"
#include "products/OrthoSampling.h"

#include <algorithm>

void RenderLineData::processRange(int firstColumn, int endColumn) {
  if (!projection || !heightMap || ortho.type() != CV_8UC3) return;
  const HeightMap& map = *heightMap;
  const cv::Mat* usedMask = mask.empty() ? nullptr : &mask;
  const size_t rowEnd = std::min(rowCount, map.heights.size());
  const int first = std::max(std::max(0, firstColumn), columnOffset);
  // Row by row over the range's columns: the same cells as column by column,
  // read and written along memory.
  for (size_t j = size_t(std::max(0, rowOffset)); j < rowEnd; ++j) {
    const int row = int(j) - rowOffset;
    if (row >= ortho.rows) break;
    const std::vector<float>& cells = map.heights[j];
    const int end = std::min({endColumn, int(cells.size()), ortho.cols + columnOffset});
    const double y = (double(j) + 0.5) * pixelSize + map.y0;
    cv::Vec3b* target = ortho.ptr<cv::Vec3b>(row) - columnOffset;
    for (int k = first; k < end; ++k) {
      const float h = cells[size_t(k)];
      if (h == kHeightMapEmpty) continue;
      const double x = (k + 0.5) * pixelSize + map.x0;
      const Eigen::Vector3d q = projectPointWithDepth(*projection, Eigen::Vector3d(x, y, h));
      // w = -depth: a point on or behind the camera plane would be mirrored
      // into the photo.
      if (!(q.z() < 0)) continue;
      cv::Vec3b& pixel = target[k];
      if (sampleColourBilinear(photo, q.x(), q.y(), pixel.val, usedMask) && pixel[0] == 0 && pixel[1] == 0 &&
          pixel[2] == 0)
        pixel[1] = 1;
    }
  }
}
