/*
 * Writes point layers to LAS files, as one file or as square tiles, and reads a LAS file back into
 * a new point layer; the byte work is done by writeLasPoints and readLasPoints. Each writer first
 * builds a flat array of world x, y, z doubles. writeWorld then pads colours and classes to one
 * entry per point and hands everything to writeLasPoints. A bad_alloc is caught on each path and
 * turns into an ERROR and false or null. Reading goes through readLasData, which opens only
 * regular files and logs the header; readLasFile then builds world vertices, colours and a "Class"
 * attribute from its result.
 */
#include "pointcloud/LasFile.h"

#include "core/DynamicTypes.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "layers/LayerFileWriters.h"
#include "pointcloud/LasFormat.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>

namespace {

// Colours as 4 bytes per point, in point order; empty without colours. A
// missing entry (a short array) is black.
std::vector<uint8_t> colorBytes(const osg::Vec4ubArray* colors, size_t count) {
  std::vector<uint8_t> bytes;
  if (!colors) return bytes;
  bytes.assign(4 * count, 0);
  // Copies the shorter of the two lengths, so colours past `count` are ignored. For example, 3
  // points with 2 colours give 12 bytes whose last 4 stay zero.
  const size_t n = std::min(count, colors->size());
  for (size_t i = 0; i < n; ++i) std::copy((*colors)[i].ptr(), (*colors)[i].ptr() + 4, &bytes[4 * i]);
  return bytes;
}

// Classes, one per point; a missing entry is class 0.
std::vector<uint8_t> classBytes(const std::vector<unsigned char>* classes, size_t count) {
  std::vector<uint8_t> bytes;
  if (!classes) return bytes;
  bytes.assign(count, 0);
  // As with colours, classes past `count` are dropped and a short vector leaves zeros at its end.
  std::copy_n(classes->begin(), std::min(count, classes->size()), bytes.begin());
  return bytes;
}

// Null colours or classes reach writeLasPoints as null pointers, so the file gets no colours or
// classes rather than padded zeros.
bool writeWorld(const BPath& filename, const std::vector<double>& xyz, const osg::Vec4ubArray* colors,
                const std::vector<unsigned char>* classes, const std::string& spatialReferenceWkt) try {
  // Whole triples only: 7 doubles give 2 points and the last value is ignored.
  const size_t count = xyz.size() / 3;
  const std::vector<uint8_t> rgba = colorBytes(colors, count);
  const std::vector<uint8_t> codes = classBytes(classes, count);
  LasWriteInput input;
  input.xyz = xyz.data();
  input.count = count;
  input.rgba = colors ? rgba.data() : nullptr;
  input.classes = classes ? codes.data() : nullptr;
  input.spatialReferenceWkt = spatialReferenceWkt;
  return writeLasPoints(filename, input);
} catch (const std::bad_alloc&) {
  LOG_ERROR("Could not write " << quotedPathForLog(filename) << ": not enough memory");
  return false;
}

// The points as x, y, z doubles one after the other; empty when memory runs
// out (logged).
bool flatten(const BPath& filename, const std::vector<Eigen::Vector3d>& points, std::vector<double>& xyz) try {
  xyz.resize(3 * points.size());
  for (size_t i = 0; i < points.size(); ++i) std::copy_n(points[i].data(), 3, &xyz[3 * i]);
  return true;
} catch (const std::bad_alloc&) {
  LOG_ERROR("Could not write " << quotedPathForLog(filename) << ": not enough memory");
  return false;
}

}  // namespace

void computePointBounds(const std::vector<Eigen::Vector3d>& points, Eigen::Vector3d& minimum,
                        Eigen::Vector3d& maximum) {
  if (points.empty()) {
    minimum.setZero();
    maximum.setZero();
    return;
  }
  minimum = maximum = points.front();
  for (const Eigen::Vector3d& p : points) {
    minimum = minimum.cwiseMin(p);
    maximum = maximum.cwiseMax(p);
  }
}

bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points, const osg::Vec4ubArray* colors,
                  const std::vector<unsigned char>* classes, const std::string& spatialReferenceWkt) {
  std::vector<double> xyz;
  // writeWorld runs only when flatten managed to allocate the array.
  return flatten(filename, points, xyz) && writeWorld(filename, xyz, colors, classes, spatialReferenceWkt);
}

bool writeLasFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec4ubArray* colors,
                  const std::vector<unsigned char>* classes, const Eigen::Vector3d* offset,
                  const std::string& spatialReferenceWkt) {
  if (!vertices) return false;
  const Eigen::Vector3d add = offset ? *offset : Eigen::Vector3d::Zero();
  std::vector<double> xyz;
  try {
    xyz.resize(3 * vertices->size());
  } catch (const std::bad_alloc&) {
    LOG_ERROR("Could not write " << quotedPathForLog(filename) << ": not enough memory");
    return false;
  }
  for (size_t i = 0; i < vertices->size(); ++i)
    for (int axis = 0; axis < 3; ++axis) xyz[3 * i + axis] = double((*vertices)[i][axis]) + add[axis];
  return writeWorld(filename, xyz, colors, classes, spatialReferenceWkt);
}

bool writeLasTiles(const BPath& filename, double tileWidth, const std::vector<Eigen::Vector3d>& points,
                   const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                   const Eigen::Vector3d* offset, const std::string& spatialReferenceWkt) try {
  // NaN fails isfinite, so it is refused here together with infinities and widths of zero or
  // below.
  if (!std::isfinite(tileWidth) || tileWidth <= 0) {
    LOG_ERROR("Tile width " << tileWidth << " is not a positive number: " << quotedPathForLog(filename)
                            << " not written");
    return false;
  }
  // Without points nothing is written and the call succeeds.
  if (points.empty()) return true;
  for (const Eigen::Vector3d& p : points)
    if (!p.allFinite()) {
      LOG_ERROR("Could not write " << quotedPathForLog(filename) << ": a coordinate is not a number");
      return false;
    }
  Eigen::Vector3d minimum, maximum;
  computePointBounds(points, minimum, maximum);
  // Snaps the grid origin down to a multiple of the width: a minimum x of 1234 with width 1000
  // gives x0 = 1000.
  const double x0 = std::floor(minimum.x() / tileWidth) * tileWidth;
  const double y0 = std::floor(minimum.y() / tileWidth) * tileWidth;
  // At least one column and row; a point on the upper edge joins the last.
  const auto cells = [tileWidth](double origin, double largest) {
    // Rounds the maximum up to the grid and counts the cells from the origin: with origin 1000 and
    // maximum 2500, ceil(2.5)·1000 = 3000, which gives 2 columns. The cap of 4e18 keeps the
    // conversion to int64 in range.
    const double n = std::ceil((std::ceil(largest / tileWidth) * tileWidth - origin) / tileWidth);
    return std::max<int64_t>(1, static_cast<int64_t>(std::min(n, 4e18)));
  };
  const int64_t columns = cells(x0, maximum.x());
  const int64_t rows = cells(y0, maximum.y());
  const auto cellOf = [tileWidth](double v, double origin, int64_t count) {
    const double index = std::floor((v - origin) / tileWidth);
    // Clamping sends a point lying exactly on the upper edge (index 2 in the example above) to the
    // last cell, and anything at or below the origin to cell 0.
    return index <= 0 ? int64_t(0) : std::min<int64_t>(count - 1, static_cast<int64_t>(std::min(index, 4e18)));
  };

  // One pass gives every point its tile; a stable sort by tile keeps point
  // order inside each tile and visits tiles by row, then column.
  std::vector<std::pair<int64_t, int64_t>> tileOf(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    tileOf[i] = {cellOf(points[i].y(), y0, rows), cellOf(points[i].x(), x0, columns)};
  std::vector<size_t> order(points.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tileOf[a] < tileOf[b]; });

  const std::string stem = pathToString(filename.stem());
  const std::string extension = pathToString(filename.extension());
  const BPath folder = filename.parent_path();
  bool ok = true;
  // Each pass gathers one run of equal tiles from the sorted order into one file, then moves
  // `begin` to the run's end.
  for (size_t begin = 0; begin < order.size();) {
    const auto [row, column] = tileOf[order[begin]];
    size_t end = begin;
    std::vector<double> xyz;
    osg::ref_ptr<osg::Vec4ubArray> tileColors = colors ? new osg::Vec4ubArray : nullptr;
    std::vector<unsigned char> tileClasses;
    for (; end < order.size() && tileOf[order[end]] == tileOf[order[begin]]; ++end) {
      const size_t i = order[end];
      xyz.insert(xyz.end(), points[i].data(), points[i].data() + 3);
      // A point beyond the colour array is written black with alpha 255.
      if (colors) tileColors->push_back(i < colors->size() ? (*colors)[i] : osg::Vec4ub(0, 0, 0, 255));
      if (classes) tileClasses.push_back(i < classes->size() ? (*classes)[i] : 0);
    }
    // The corner comes from the grid, not from the tile's points, so names line up across calls
    // that share an origin.
    double cornerX = x0 + double(column) * tileWidth;
    double cornerY = y0 + double(row) * tileWidth;
    if (offset) {
      cornerX -= offset->x();
      cornerY -= offset->y();
    }
    const BPath tileName =
        folder / (stem + "_" + lasTileCornerText(cornerX) + "_" + lasTileCornerText(cornerY) + extension);
    // A failed tile only clears `ok`; the remaining tiles are still written.
    if (!writeWorld(tileName, xyz, tileColors.get(), classes ? &tileClasses : nullptr, spatialReferenceWkt))
      ok = false;
    begin = end;
  }
  return ok;
} catch (const std::bad_alloc&) {
  LOG_ERROR("Could not write the tiles of " << quotedPathForLog(filename) << ": not enough memory");
  return false;
}

bool readLasData(const BPath& filename, LasHeaderInfo& header, LasPoints& points) {
  LOG_INFO("Using libLas to load " << quotedPathForLog(filename));
  // Opening a named pipe as a stream would wait for a writer for ever.
  if (refuseNonRegularFile(filename) || !std::ifstream(filename, std::ios::binary).is_open()) {
    LOG_ERROR("Cannot open " << pathToString(filename) << " for read.");
    return false;
  }
  std::string error;
  bool ok = false;
  try {
    ok = readLasPoints(filename, header, points, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the points";
    // Drops any partly filled arrays so their memory is released before returning false.
    points = LasPoints();
  }
  if (!ok) {
    LOG_ERROR(pathToString(filename) << ": " << error);
    LOG_ERROR("Opening " << pathToString(filename));
    return false;
  }
  LOG_INFO("SRS = " << header.wkt);
  LOG_INFO("Min = " << formatFullCoordinates(header.minimum));
  LOG_INFO("Max = " << formatFullCoordinates(header.maximum));
  LOG_INFO("Offset = " << formatFullCoordinates(header.offset));
  LOG_INFO("Scale = " << header.scale[0] << ", " << header.scale[1] << ", " << header.scale[2]);
  return true;
}

std::shared_ptr<LayerPointCloud> readLasFile(const BPath& filename, bool /*calcGlobalOffset*/,
                                             const osg::Vec4ub* /*backupColor*/, bool /*applyGlobalOffset*/) {
  LasHeaderInfo header;
  LasPoints points;
  if (!readLasData(filename, header, points)) return nullptr;
  try {
    const size_t n = points.size();
    osg::ref_ptr<osg::Vec3dArray> world = new osg::Vec3dArray(n);
    osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray(n);
    // Decided once for the whole file, so every colour byte is converted the same way.
    const bool eightBit = lasColorsFitInEightBits(points);
    for (size_t i = 0; i < n; ++i) {
      (*world)[i].set(points.xyz[3 * i], points.xyz[3 * i + 1], points.xyz[3 * i + 2]);
      (*colors)[i].set(lasColorByte(points.rgb[3 * i], eightBit), lasColorByte(points.rgb[3 * i + 1], eightBit),
                       lasColorByte(points.rgb[3 * i + 2], eightBit), 255);
    }
    auto classes = MyDynamicTypes::makeDynamicVector();
    classes->assign(points.classes.begin(), points.classes.end());
    // Frees the read arrays before the layer is built, since the world positions, colours and
    // classes now hold copies.
    points = LasPoints();

    auto layer = std::make_shared<LayerPointCloud>(true, false, pointCloudHost().enableVertexBuffers(), true);
    layer->setWorldVertices(world);
    layer->setColors(colors);
    layer->addVertexAttribute("Class", classes);
    layer->setReadSpatialReferenceWkt(header.wkt);
    // The freshly read layer does not count as an unsaved change.
    layer->clearModified();
    return layer;
  } catch (const std::bad_alloc&) {
    LOG_ERROR(pathToString(filename) << ": not enough memory for the points");
    LOG_ERROR("Opening " << pathToString(filename));
    return nullptr;
  }
}
