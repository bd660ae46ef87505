#include "georef/HeightMat.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <new>
#include <system_error>

bool HeightMat::load(const std::filesystem::path& path, double noData) try {
  LOG_INFO("Reading " << quotedPathForLog(path));
  if (refuseNonRegularFile(path)) return false;
  std::ifstream in(path);
  in.imbue(std::locale::classic());  // '.' as the decimal point in any locale
  if (!in) return false;

  long long nRows = 0;
  long long nCols = 0;
  double firstY = 0, firstX = 0, rowSpacing = 0, colSpacing = 0;
  if (!(in >> nRows >> nCols >> firstY >> firstX >> rowSpacing >> colSpacing)) {
    LOG_ERROR("Unreadable grid header in " << quotedPathForLog(path));
    return false;
  }
  // Every value takes at least one character and one separator, so the bytes
  // left bound the count; this refuses corrupt headers before allocating.
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(path, ec);
  const std::streamoff headerEnd = in.tellg();
  const long long bytesLeft = ec || headerEnd < 0 ? 0 : static_cast<long long>(fileSize) - headerEnd;
  if (nRows < 0 || nCols < 0 || (nRows > 0 && nCols > (bytesLeft / 2 + 1) / nRows) ||
      nRows > std::numeric_limits<int>::max() || nCols > std::numeric_limits<int>::max()) {
    LOG_ERROR("Grid size " << nRows << " x " << nCols << " does not fit "
                           << quotedPathForLog(path));
    return false;
  }

  cv::Mat grid(static_cast<int>(nRows), static_cast<int>(nCols), CV_64FC1, cv::Scalar(noData));
  double* values = grid.ptr<double>();
  const long long count = nRows * nCols;
  for (long long k = 0; k < count; ++k) {
    if (!(in >> values[k])) break;
  }
  heights = grid;
  noDataValue = noData;
  y0 = firstY;
  x0 = firstX;
  dy = -rowSpacing / 60.0;
  dx = colSpacing / 60.0;
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
} catch (const cv::Exception&) {
  // The grid's allocation is the one image-library call here.
  logNotEnoughMemoryToRead(path);
  return false;
}

bool HeightMat::getHeight(double x, double y, double& value) const {
  const double fx = (x - x0) / dx;
  const double fy = (y - y0) / dy;
  // Compare in floating point first: a NaN or huge position never reaches the
  // integer conversion.
  if (!(fx >= 0 && fy >= 0 && fx < heights.cols - 1 && fy < heights.rows - 1)) return false;
  const int i = static_cast<int>(std::floor(fx));
  const int j = static_cast<int>(std::floor(fy));
  if (i < 0 || j < 0 || i >= heights.cols - 1 || j >= heights.rows - 1) return false;
  const double tx = fx - i;
  const double ty = fy - j;
  const double* r0 = heights.ptr<double>(j);
  const double* r1 = heights.ptr<double>(j + 1);
  value = (1 - ty) * ((1 - tx) * r0[i] + tx * r0[i + 1]) + ty * ((1 - tx) * r1[i] + tx * r1[i + 1]);
  return true;
}
