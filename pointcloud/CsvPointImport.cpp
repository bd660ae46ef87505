/*
 * Loads a CSV of points into a new LayerPointCloud once the prompt service has returned the column
 * layout. The whole table is read, and the coordinate, label and colour columns are pulled out.
 * Rows with a non-finite coordinate are dropped, and the global offset is optionally set from the
 * kept rows' mean. Each kept row is then added as a vertex, shifted by the offset and narrowed to
 * float. Labels are attached as their vertices are added, and updateLabels runs once at the end.
 */
#include "pointcloud/CsvPointImport.h"

#include "core/CsvFile.h"
#include "core/Log.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/ImportCsvRequest.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/NonFinitePoints.h"
#include "pointcloud/PointCloudHost.h"

#include <cmath>
#include <string>
#include <vector>

std::shared_ptr<LayerPointCloud> loadCsvPointLayer(BPath filename, bool calcGlobalOffset, bool applyGlobalOffset) {
  ImportCsvRequest request(filename, true);
  // A cancelled dialog returns null with nothing logged.
  if (!promptService().askDialog(request)) return nullptr;
  const ImportCsvValues& values = request.values;

  CsvFile csv;
  if (!csv.read(filename, values.hasHeader, values.separator, false, -1)) {
    LOG_ERROR("Can not read csvFile: " << filename.string());
    return nullptr;
  }
  std::vector<double> xs, ys, zs;
  bool ok = csv.getColumn(values.xColumn, xs, 0.0);
  // The call stands before `&& ok` so that every column is still fetched after one fails; the
  // single error below covers them all.
  ok = csv.getColumn(values.yColumn, ys, 0.0) && ok;
  ok = csv.getColumn(values.zColumn, zs, 0.0) && ok;

  const bool hasLabels = values.labelColumn >= 0;
  std::vector<std::string> labels;
  if (hasLabels) ok = csv.getColumn(values.labelColumn, labels, std::string()) && ok;
  LOG_INFO("hasLabels: " << (hasLabels ? 1 : 0));

  // A negative index means the column was not chosen. Colour needs all three indices, otherwise
  // every point is black.
  const bool hasColor = values.redColumn >= 0 && values.greenColumn >= 0 && values.blueColumn >= 0;
  std::vector<int> reds, greens, blues;
  if (hasColor) {
    ok = csv.getColumn(values.redColumn, reds, 0) && ok;
    ok = csv.getColumn(values.greenColumn, greens, 0) && ok;
    ok = csv.getColumn(values.blueColumn, blues, 0) && ok;
  }
  LOG_INFO("hasColor: " << (hasColor ? 1 : 0));
  if (!ok) {
    LOG_ERROR("Can not find the specified columns");
    return nullptr;
  }

  auto layer = std::make_shared<LayerPointCloud>(true, false, pointCloudHost().enableVertexBuffers(), true);
  const size_t n = xs.size();
  // Rows with a coordinate that is not finite are left out whole.
  std::vector<char> finite(n);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    finite[i] = std::isfinite(xs[i]) && std::isfinite(ys[i]) && std::isfinite(zs[i]);
    kept += finite[i] ? 1 : 0;
  }
  warnSkippedNonFinitePoints(filename, n - kept);
  // A table without rows has no mean position: the offset stays as it is.
  if (calcGlobalOffset && kept > 0) {
    double sumX = 0, sumY = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!finite[i]) continue;
      sumX += xs[i];
      sumY += ys[i];
    }
    // Example: kept rows at x 10 and 20, y 0 and 4, give the offset (15, 2, 0); z is never offset
    // here.
    pointCloudHost().setGlobalOffset(Eigen::Vector3d(sumX / double(kept), sumY / double(kept), 0));
  }
  // Read after the offset may just have been set, so the points are shifted by the new mean.
  const Eigen::Vector3d shift = applyGlobalOffset ? globalOffsetOrZero() : Eigen::Vector3d::Zero();
  for (size_t i = 0; i < n; ++i) {
    if (!finite[i]) continue;
    // The subtraction is done in double before the float cast, so large map coordinates keep their
    // precision near the offset.
    const osg::Vec3 vertex(float(xs[i] - shift.x()), float(ys[i] - shift.y()), float(zs[i] - shift.z()));
    // The cast keeps the low 8 bits: a red of 300 becomes 44.
    const osg::Vec4ub color = hasColor ? osg::Vec4ub(static_cast<unsigned char>(reds[i]),
                                                     static_cast<unsigned char>(greens[i]),
                                                     static_cast<unsigned char>(blues[i]), 255)
                                       : osg::Vec4ub(0, 0, 0, 255);
    layer->addVertex(vertex, false, color, osg::Vec3(0, 0, 0), osg::Vec2(0, 0));
    if (hasLabels && !labels[i].empty())
      layer->addLabel(VertexLabel(int(layer->getSelection().size()) - 1, labels[i]), true, false);
  }
  layer->setFilename(filename);
  // Called once, after every label has been added.
  if (hasLabels) layer->updateLabels();
  return layer;
}
