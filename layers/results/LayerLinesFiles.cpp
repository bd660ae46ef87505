// The line layer's readers and its lines-file writer.
#include "layers/results/LayerLines.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "georef/KmlLines.h"
#include "layers/LayerModelHost.h"
#include "layers/results/LinesFile.h"
#include "pointcloud/PointCloudHost.h"
#include "pointcloud/XyzTinFiles.h"

#include <osg/Geode>
#include <osg/Geometry>

namespace {

// Callers subtract the world offset first, so only the small remainder is narrowed to float.
osg::Vec3 narrowed(const Eigen::Vector3d& p) { return osg::Vec3(float(p.x()), float(p.y()), float(p.z())); }

}  // namespace

std::shared_ptr<LayerLines> LayerLines::createFromFile(BPath file, bool calcGlobalOffset, bool applyGlobalOffset,
                                                       GeographicCoordinateFramePtr& frame) {
  // The new layer takes the host's current vertex-buffer setting.
  auto layer = std::make_shared<LayerLines>(pointCloudHost().enableVertexBuffers());
  if (!layer->openKmlFile(file, calcGlobalOffset, applyGlobalOffset, frame)) return nullptr;
  layer->setFilename(file);
  layer->setReadCoordinateFrame(frame);
  layer->modified = false;
  return layer;
}

bool LayerLines::openLines(BPath file, bool calcGlobalOffset) {
  const osg::Vec4ub black(0, 0, 0, 255);
  const osg::ref_ptr<osg::Geode> geode = readXyzGeode(file, calcGlobalOffset, &black, true);
  // Only the first drawable's vertices are used; any colours the reader produced are discarded.
  if (!geode || geode->getNumDrawables() == 0) return false;
  const osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
  const auto* points = geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
  if (!points) return false;

  if (lines.empty()) lines.emplace_back();
  LineArrays& first = lines.front();
  // Replacing the colours with a single red means that, under updateGeometry's rule, every point
  // of the first line is drawn red, old and appended points alike.
  first.colors->clear();
  first.colors->push_back(osg::Vec4ub(255, 0, 0, 255));
  first.vertices->insert(first.vertices->end(), points->begin(), points->end());
  updateGeometry();
  // updateGeometry has just marked the layer modified, so the flag is cleared afterwards.
  modified = false;
  return true;
}

bool LayerLines::openKmlFile(BPath file, bool calcGlobalOffset, bool applyGlobalOffset,
                             GeographicCoordinateFramePtr& frame) {
  KmlLines kml;
  if (!kml.readKml(file, frame, false)) return false;
  std::vector<const KmlPlacemark*> shapes;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  size_t count = 0;
  // A position the reader could not convert is (0, 0, 0): no place, left out
  // of the offset and of the drawn lines.
  const auto converted = [](const Eigen::Vector3d& p) { return p != invalidPosition; };
  // The first pass gathers the shapes and the offset sum, so the world offset is settled before
  // any point is narrowed.
  for (const KmlPlacemark& placemark : kml.placemarks) {
    if (placemark.kind != KmlPlacemark::LineString && placemark.kind != KmlPlacemark::Polygon) continue;
    shapes.push_back(&placemark);
    for (const Eigen::Vector3d& p : placemark.positions) {
      if (!converted(p)) continue;
      sum += p;
      ++count;
    }
  }
  // With no converted point, the world offset is left as it was. For example, converted points
  // (10,0,0) and (20,0,0) set the offset to (15,0,0) and are stored as (-5,0,0) and (5,0,0).
  if (calcGlobalOffset && count > 0) pointCloudHost().setGlobalOffset(sum / double(count));
  const Eigen::Vector3d offset = applyGlobalOffset ? globalOffsetOrZero() : Eigen::Vector3d::Zero();
  LOG_INFO("offset = " << formatFullColumn(offset));
  for (const KmlPlacemark* shape : shapes) {
    LineArrays line;
    line.vertices->reserve(shape->positions.size());
    for (const Eigen::Vector3d& p : shape->positions)
      if (converted(p)) line.vertices->push_back(narrowed(p - offset));
    // A shape whose positions were all unconverted still adds an empty line, which gets an empty
    // strip.
    lines.push_back(line);
  }
  updateGeometry();
  modified = false;
  return true;
}

bool LayerLines::openKmlFile(BPath file, bool calcGlobalOffset, bool applyGlobalOffset) {
  GeographicCoordinateFramePtr frame;
  return openKmlFile(file, calcGlobalOffset, applyGlobalOffset, frame);
}

bool LayerLines::openMivuLines(BPath file, bool calcGlobalOffset) {
  std::vector<LinesFileRecord> records;
  // On any status other than Read, both the lines and the world offset stay untouched, because the
  // offset is set only afterwards.
  if (readLinesFile(file, records) != LinesFileStatus::Read) return false;
  // Only the first record with points sets the offset. For example, points (100,0,0) and (102,0,0)
  // give an offset of (101,0,0), and every later record is placed relative to it.
  if (calcGlobalOffset) {
    for (const LinesFileRecord& record : records) {
      if (record.worldPoints.empty()) continue;
      Eigen::Vector3d sum = Eigen::Vector3d::Zero();
      for (const Eigen::Vector3d& p : record.worldPoints) sum += p;
      pointCloudHost().setGlobalOffset(sum / double(record.worldPoints.size()));
      break;
    }
  }
  const Eigen::Vector3d offset = globalOffsetOrZero();
  std::vector<LineArrays> read(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // The colour alternates by each record's own recordIndex, not by its position i in the list.
    const bool even = records[i].recordIndex % 2 == 0;
    read[i].colors->push_back(even ? osg::Vec4ub(255, 0, 0, 255) : osg::Vec4ub(0, 255, 0, 255));
    read[i].vertices->reserve(records[i].worldPoints.size());
    for (const Eigen::Vector3d& p : records[i].worldPoints) read[i].vertices->push_back(narrowed(p - offset));
  }
  // Swapping replaces every line at once, and the old lines leave with `read`.
  lines.swap(read);
  updateGeometry();
  modified = false;
  return true;
}

bool LayerLines::saveMivuLines(BPath file, const Eigen::Vector3d* offset) {
  // A null offset writes the points unshifted. The modified flag is cleared only when the write
  // succeeds.
  if (!writeLinesFile(file, lines, offset ? *offset : Eigen::Vector3d::Zero())) return false;
  modified = false;
  return true;
}
