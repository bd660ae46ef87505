// Raster products of a mesh layer: the cell-aligned grid over its vertices,
// the height-map and break-line GeoTIFFs, and the volume between two
// surfaces.
#include "layers/LayerSimpleGeometry.h"

#include "camera/GeotiffWriter.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "georef/HeightGrid.h"
#include "georef/HeightMap.h"
#include "layers/LayerModelHost.h"

#include <QDir>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Grids beyond this many cells per axis are refused: no caller could hold
// them, and their counts would no longer be exact in double precision.
constexpr double kMaxCellsPerAxis = 4294967296.0;

bool isPositiveCellSize(double cellSize) { return std::isfinite(cellSize) && cellSize > 0; }

// The common start of the exports and the volume: the layer's bounds and z
// range into `map` at `cellSize` (cell edges on world multiples), its
// triangles rendered. False without vertices or triangles, or when the map
// refuses its geometry (logged).
bool renderLayerHeightMap(const LayerSimpleGeometry& layer, const LayerSimpleGeometry& boundsLayer, double cellSize,
                          const Eigen::Vector3d& offset, HeightMap& map) {
  float minX, maxX, minY, maxY, minZ, maxZ;
  if (!boundsLayer.getBounds(minX, maxX, minY, maxY, minZ, maxZ)) return false;
  Bounds bounds;
  bounds.extend(minX, minY);
  bounds.extend(maxX, maxY);
  if (&layer == &boundsLayer) LOG_INFO("bounds = " << bounds);
  if (!map.setBounds(bounds, minZ, maxZ, cellSize, &offset)) return false;
  const osg::Vec3Array* vertices = layer.getVertices();
  const osg::DrawElementsUInt* triangles = layer.getPrimitiveSet(GL_TRIANGLES);
  if (!vertices->empty() && !triangles->empty())
    map.renderTriangles(vertices->front().ptr(), vertices->size(), &triangles->front(), triangles->size());
  return true;
}

// The GeoTIFF file (from the last folder) and the cell size of an export;
// nothing when either question is cancelled.
std::optional<std::pair<BPath, double>> askRasterFileAndResolution(const QString& caption, double resolution) {
  SaveFileRequest request;
  request.caption = caption;
  request.startPath = pathToQString(layerModelHost().lastFolder());
  request.filters = QStringList{"GeoTiff file (*.tif)"};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  if (!answer || answer->path.isEmpty()) return std::nullopt;
  PromptForm form("Height map resolution", true);
  form.addDouble("Resolution", &resolution, NumberLimit::above(0));
  if (!promptService().askForm(form)) return std::nullopt;
  return std::pair(qStringToPath(answer->path), resolution);
}

bool hasMesh(const LayerSimpleGeometry* layer) {
  return layer && layer->getVertices() && layer->getPrimitiveSet(GL_TRIANGLES);
}

// Why `layer` gives no raster (a point cloud, an empty layer); empty when
// it has vertices and triangles to render.
QString missingMeshReason(const LayerSimpleGeometry& layer) {
  const osg::Vec3Array* vertices = layer.getVertices();
  const osg::DrawElementsUInt* triangles = layer.getPrimitiveSet(GL_TRIANGLES);
  if (!vertices || vertices->empty()) return QStringLiteral("it has no vertices");
  if (!triangles || triangles->size() < 3) return QStringLiteral("it has no triangles (it is not a mesh)");
  return QString();
}

// The ERROR line of an export refused for want of a mesh; false when the
// layer has one. `product` is what the export makes ("a height map").
bool logMissingMesh(const LayerSimpleGeometry& layer, const char* product) {
  const QString reason = missingMeshReason(layer);
  if (reason.isEmpty()) return false;
  LOG_ERROR("Layer \"" << layer.getName().toStdString() << "\" can not be exported as " << product << ": "
                        << reason.toStdString());
  return true;
}

// The window's refusal before any question: the log line and a warning box
// titled as the menu entry.
bool refuseWithoutMesh(const LayerSimpleGeometry& layer, const QString& title, const char* product) {
  if (!logMissingMesh(layer, product)) return false;
  showWarningBox(title, QStringLiteral("Layer \"%1\" can not be exported as %2: %3. Only a mesh layer can.")
                            .arg(layer.getName(), QString::fromLatin1(product), missingMeshReason(layer)));
  return true;
}

// The window's report of an export that wrote nothing: the write failure
// with its reason, else the refusal the log gave.
void tellExportFailure(const QString& title, const BPath& file, const FileWriteFailureWatch& watch) {
  if (watch.failure()) {
    tellFileWriteFailure(title, watch);
    return;
  }
  showWarningBox(title, QStringLiteral("Nothing was written to %1: the log tells why.").arg(pathToQString(file)));
}

// The break-line filter over a north-up height image (-2000: empty).
cv::Mat breakLineRaster(cv::Mat heights) {
  constexpr float kEmpty = kHeightMapNoData;
  const int rows = heights.rows, cols = heights.cols;
  // 3 x 3 Gaussian with sigma from the size: weights 1/4, 1/2, 1/4; the
  // border reflects without repeating the edge cell.
  cv::GaussianBlur(heights, heights, cv::Size(3, 3), 0);

  cv::Mat gradient(rows, cols, CV_32FC1);
  for (int r = 0; r < rows; ++r) {
    const int rp = std::max(r - 1, 0);
    for (int c = 0; c < cols; ++c) {
      const int cp = std::max(c - 1, 0);
      const float h = heights.at<float>(r, c);
      const float left = heights.at<float>(r, cp);
      const float up = heights.at<float>(rp, c);
      const float dx = h != kEmpty && left != kEmpty ? h - left : 0.0f;
      const float dy = h != kEmpty && up != kEmpty ? h - up : 0.0f;
      gradient.at<float>(r, c) = static_cast<float>(std::hypot(double(dx), double(dy)));
    }
  }
  cv::Mat change(rows, cols, CV_32FC1);
  for (int r = 0; r < rows; ++r) {
    const int rn = std::min(r + 1, rows - 1);
    for (int c = 0; c < cols; ++c) {
      const int cn = std::min(c + 1, cols - 1);
      const float g = gradient.at<float>(r, c);
      const float alongRow = gradient.at<float>(r, cn) - g;
      const float alongColumn = gradient.at<float>(rn, c) - g;
      change.at<float>(r, c) = static_cast<float>(std::hypot(double(alongRow), double(alongColumn)));
    }
  }
  cv::Mat breaks(rows, cols, CV_32FC1);
  for (int r = 0; r < rows; ++r) {
    const int rp = std::max(r - 1, 0), rn = std::min(r + 1, rows - 1);
    for (int c = 0; c < cols; ++c) {
      const int cp = std::max(c - 1, 0), cn = std::min(c + 1, cols - 1);
      const float d = change.at<float>(r, c);
      // A strict local maximum along the row or along the column.
      const bool rowPeak = d > change.at<float>(r, cn) && d > change.at<float>(r, cp);
      const bool columnPeak = d > change.at<float>(rn, c) && d > change.at<float>(rp, c);
      breaks.at<float>(r, c) = d > 0.03f && (rowPeak || columnPeak) ? 1.0f : 0.0f;
    }
  }
  return breaks;
}

}  // namespace

HeightGrid& LayerSimpleGeometry::computeGrid(HeightGrid& grid, double cellSize, const Eigen::Vector3d* offset) const {
  std::string why;
  if (!fitGrid(grid, cellSize, offset, why)) LOG_WARN(why << ": the grid is left as it was");
  return grid;
}

bool LayerSimpleGeometry::fitGrid(HeightGrid& grid, double cellSize, const Eigen::Vector3d* offset,
                                  std::string& why) const {
  float minX, maxX, minY, maxY, minZ, maxZ;
  if (!getBounds(minX, maxX, minY, maxY, minZ, maxZ)) {
    why = "No vertices";
    return false;
  }
  if (!isPositiveCellSize(cellSize)) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "Grid cell size " << cellSize << " is not a positive number";
    why = text.str();
    return false;
  }
  LOG_INFO("Data Bounds: (" << minX << ", " << minY << ", " << minZ << ") to (" << maxX << ", " << maxY << ","
                            << maxZ << ")");
  const Eigen::Vector3d worldOffset = offset ? *offset : globalOffsetOrZero();
  const double ox = worldOffset.x(), oy = worldOffset.y();
  const double x0 = std::floor((minX + ox) / cellSize) * cellSize - ox;
  const double y0 = std::floor((minY + oy) / cellSize) * cellSize - oy;
  const double x1 = std::ceil((maxX + ox) / cellSize) * cellSize - ox;
  const double y1 = std::ceil((maxY + oy) / cellSize) * cellSize - oy;
  const double rangeX = x1 - x0;
  const double rangeY = y1 - y0;
  double columns = std::ceil(rangeX / cellSize);
  double rows = std::ceil(rangeY / cellSize);
  if (!std::isfinite(columns) || !std::isfinite(rows) || columns < 0 || rows < 0 || columns > kMaxCellsPerAxis ||
      rows > kMaxCellsPerAxis) {
    // A cell so small that the world coordinates over it overflow leaves no
    // edge to snap to (inf - inf): the counts are then told from the extent.
    if (!std::isfinite(columns)) columns = std::ceil((double(maxX) - double(minX)) / cellSize);
    if (!std::isfinite(rows)) rows = std::ceil((double(maxY) - double(minY)) / cellSize);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "Grid of " << columns << " x " << rows << " cells of size " << cellSize << " refused";
    why = text.str();
    return false;
  }
  LOG_INFO("minX = " << x0);
  LOG_INFO("maxX = " << x1);
  LOG_INFO("minY = " << y0);
  LOG_INFO("maxY = " << y1);
  LOG_INFO("minZ = " << minZ);
  LOG_INFO("maxZ = " << maxZ);
  LOG_INFO("rangeX = " << rangeX);
  LOG_INFO("rangeY = " << rangeY);
  LOG_INFO("nCols = " << static_cast<uint64_t>(columns));
  LOG_INFO("nRows = " << static_cast<uint64_t>(rows));
  LOG_INFO("cellSize = " << cellSize);
  grid.setGeometry(x0, y0, static_cast<size_t>(columns), static_cast<size_t>(rows), cellSize, false);
  return true;
}

bool LayerSimpleGeometry::exportAsHeightMap() {
  if (refuseWithoutMesh(*this, "Export As Height map", "a height map")) return false;
  const std::optional<std::pair<BPath, double>> choice = askRasterFileAndResolution("Save height map as", 0.5);
  if (!choice) return false;
  const FileWriteFailureWatch watch;
  if (exportAsHeightMap(choice->first, choice->second)) return true;
  tellExportFailure("Error saving height map", choice->first, watch);
  return false;
}

bool LayerSimpleGeometry::exportBreakLines() {
  if (refuseWithoutMesh(*this, "Export Break lines", "break lines")) return false;
  const std::optional<std::pair<BPath, double>> choice = askRasterFileAndResolution("Save break lines as", 1.0);
  if (!choice) return false;
  const FileWriteFailureWatch watch;
  if (exportBreakLines(choice->first, choice->second)) return true;
  tellExportFailure("Error saving break lines", choice->first, watch);
  return false;
}

bool LayerSimpleGeometry::exportAsHeightMap(BPath filename, double resolution) {
  if (logMissingMesh(*this, "a height map")) return false;
  const Eigen::Vector3d offset = globalOffsetOrZero();
  HeightMap map;
  if (!renderLayerHeightMap(*this, *this, resolution, offset, map)) return false;
  return map.saveGeotiff(filename, &offset, spatialReferenceWkt());
}

bool LayerSimpleGeometry::exportBreakLines(BPath filename, double resolution) {
  if (logMissingMesh(*this, "break lines")) return false;
  const Eigen::Vector3d offset = globalOffsetOrZero();
  HeightMap map;
  if (!renderLayerHeightMap(*this, *this, resolution, offset, map)) return false;
  cv::Mat heights;
  map.toImage(heights, CV_32F, true);
  if (heights.empty()) {
    LOG_ERROR("Break lines: the height map of " << quotedPathForLog(filename) << " has no cells");
    return false;
  }
  const cv::Mat breaks = breakLineRaster(heights);
  const std::array<double, 6> transform = map.getGeoTransform(true, &offset);
  const double noData = kHeightMapNoData;
  return saveGeotiff(filename, breaks, transform.data(), &noData, nullptr, nullptr, spatialReferenceWkt());
}

bool LayerSimpleGeometry::calcVolumeBetweenSurfaces(const LayerSimpleGeometry* top, const LayerSimpleGeometry* bottom,
                                                    double cellSize, double& volume) {
  volume = 0;
  if (!hasMesh(top) || !hasMesh(bottom)) return false;
  LOG_INFO("Calculating volume between layer " << top->getName().toStdString() << " and layer "
                                               << bottom->getName().toStdString());
  if (top->getVertices()->empty()) return false;
  const Eigen::Vector3d offset = globalOffsetOrZero();
  HeightMap topMap, bottomMap;
  if (!renderLayerHeightMap(*top, *top, cellSize, offset, topMap)) return false;
  // The bottom surface is rendered over the top layer's extent only.
  if (!renderLayerHeightMap(*bottom, *top, cellSize, offset, bottomMap)) return false;
  const size_t rowLength = topMap.heights.empty() ? 0 : topMap.heights[0].size();
  LOG_INFO("hm1: " << topMap.heights.size() << ", " << rowLength << ", " << topMap.nRows << ", " << topMap.nCols);

  // The two rasters go to a folder of their own, never over the user's
  // files in the current folder.
  QTemporaryDir folder(QDir::tempPath() + "/pelimbra-volume-XXXXXX");
  if (folder.isValid()) {
    folder.setAutoRemove(false);
    const BPath path = qStringToPath(folder.path());
    LOG_INFO("Volume rasters in " << quotedPathForLog(path));
    topMap.saveGeotiff(path / "top.tif", &offset, top->spatialReferenceWkt());
    bottomMap.saveGeotiff(path / "bottom.tif", &offset, bottom->spatialReferenceWkt());
  } else {
    LOG_WARN("No temporary folder for the volume rasters: top.tif and bottom.tif not written");
  }

  const double cellArea = cellSize * cellSize;
  LOG_INFO("Area of 1 cell = " << cellArea);
  double overlapArea = 0, unusedArea = 0, sum = 0;
  for (size_t r = 0; r < topMap.heights.size() && r < bottomMap.heights.size(); ++r) {
    const std::vector<float>& topRow = topMap.heights[r];
    const std::vector<float>& bottomRow = bottomMap.heights[r];
    for (size_t c = 0; c < rowLength && c < bottomRow.size(); ++c) {
      const float t = topRow[c], b = bottomRow[c];
      if (t != kHeightMapEmpty && b != kHeightMapEmpty) {
        overlapArea += cellArea;
        const float difference = t - b;
        if (difference > 0) sum += difference;
      } else {
        unusedArea += cellArea;
      }
    }
  }
  LOG_INFO("Area of surface overlap = " << overlapArea);
  LOG_INFO("Unused Area = " << unusedArea);
  volume = cellArea * sum;
  return true;
}
