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
  for (int k = std::max(0, firstColumn); k < endColumn; ++k) {
    const int column = k - columnOffset;
    if (column < 0 || column >= ortho.cols) continue;
    const double x = (k + 0.5) * pixelSize + map.x0;
    for (size_t j = size_t(std::max(0, rowOffset)); j < rowEnd; ++j) {
      const std::vector<float>& cells = map.heights[j];
      if (size_t(k) >= cells.size()) continue;
      const float h = cells[size_t(k)];
      if (h == kHeightMapEmpty) continue;
      const int row = int(j) - rowOffset;
      if (row >= ortho.rows) break;
      const double y = (double(j) + 0.5) * pixelSize + map.y0;
      const Eigen::Vector3d q = projectPointWithDepth(*projection, Eigen::Vector3d(x, y, h));
      // w = -depth: a point on or behind the camera plane would be mirrored
      // into the photo.
      if (!(q.z() < 0)) continue;
      cv::Vec3b& target = ortho.at<cv::Vec3b>(row, column);
      if (sampleColourBilinear(photo, q.x(), q.y(), target.val, usedMask) && target[0] == 0 && target[1] == 0 &&
          target[2] == 0)
        target[1] = 1;
    }
  }
}
