/*
 * Reads an ASCII DXF file as pairs of lines, a group code and then its value, and turns its
 * POLYLINE, VERTEX and POINT entities into layers. DxfScan collects positions per DXF layer name
 * as the file streams through, finishing each entity when the next code 0 arrives. readDxf
 * finishes the last entity after the final pair and optionally sets the global offset from all
 * kept positions. Only after that does createLayers build a lines layer and/or a double-precision
 * point layer per name. readDxfFile turns memory exhaustion into a logged false.
 */
#include "pointcloud/DxfReader.h"

#include "core/BufferedFileReader.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerPointCloudDouble.h"
#include "pointcloud/MeanXyOffset.h"
#include "pointcloud/NonFinitePoints.h"
#include "pointcloud/PointCloudHost.h"

#include <Eigen/Core>

#include <climits>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 1 MiB read buffer.
constexpr size_t kDxfBufferSize = size_t(1) << 20;

struct DxfLayerContent {
  std::vector<std::vector<Eigen::Vector3d>> polylines;
  // Optional, so that a layer gets a point layer only when at least one POINT was kept.
  std::optional<std::vector<Eigen::Vector3d>> points;
};

enum class Entity { Other, Polyline, Vertex, Point };

Entity entityNamed(const std::string& name) {
  if (name == "POLYLINE") return Entity::Polyline;
  if (name == "VERTEX") return Entity::Vertex;
  if (name == "POINT") return Entity::Point;
  return Entity::Other;
}

std::string trimmedDxfText(const std::string& text) {
  const char* blanks = " \t";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

class DxfScan {
 public:
  std::map<std::string, DxfLayerContent> layers;
  std::vector<Eigen::Vector3d> allPositions;
  size_t nonFinite = 0;  // points and vertices left out for a coordinate that is not finite

  // Code 0 begins an entity, after the previous one is finished. Codes 8, 10, 20 and 30 carry the
  // layer name, x, y and z; a repeated code overwrites the earlier value. A POLYLINE keeps only
  // its layer, and other entity types ignore every code.
  void group(int code, const std::string& value) {
    if (code == 0) {
      finishEntity();
      start(entityNamed(value));
      return;
    }
    switch (entity_) {
      case Entity::Polyline:
        if (code == 8) polylineLayer_ = value;
        break;
      case Entity::Vertex:
      case Entity::Point:
        if (code == 8) entityLayer_ = value;
        else if (code == 10) x_ = leadingDouble(value);
        else if (code == 20) y_ = leadingDouble(value);
        else if (code == 30) z_ = leadingDouble(value);
        break;
      case Entity::Other:
        break;
    }
  }

  void finishEntity() {
    // A POLYLINE adds an empty line to its layer. Later VERTEX entities append to the last line of
    // the layer named in their own code 8, which need not be the polyline's layer.
    if (entity_ == Entity::Polyline) {
      layers[polylineLayer_].polylines.emplace_back();
    } else if ((entity_ == Entity::Vertex || entity_ == Entity::Point) && x_ && y_) {
      const Eigen::Vector3d p(*x_, *y_, z_ ? *z_ : 0.0);
      if (!p.allFinite()) {
        ++nonFinite;
        // The early return must still close the entity, so that the next codes are not read into
        // it.
        entity_ = Entity::Other;
        return;
      }
      allPositions.push_back(p);
      DxfLayerContent& content = layers[entityLayer_];
      if (entity_ == Entity::Point) {
        if (!content.points) content.points.emplace();
        content.points->push_back(p);
      } else {
        // A VERTEX in a layer with no polyline yet starts one.
        if (content.polylines.empty()) content.polylines.emplace_back();
        content.polylines.back().push_back(p);
      }
    }
    entity_ = Entity::Other;
  }

 private:
  void start(Entity entity) {
    entity_ = entity;
    entityLayer_.clear();
    x_.reset();
    y_.reset();
    z_.reset();
  }

  Entity entity_ = Entity::Other;
  // start() does not clear this, so a POLYLINE without code 8 lands in the previous polyline's
  // layer, or in the layer named "" before any.
  std::string polylineLayer_;  // kept from one POLYLINE to the next
  std::string entityLayer_;
  std::optional<double> x_, y_, z_;
};

void createLayers(const std::map<std::string, DxfLayerContent>& layers) {
  // Read after readDxf may have set the offset, so line vertices are narrowed relative to the new
  // mean.
  const Eigen::Vector3d o = globalOffsetOrZero();
  const auto narrowed = [&o](const Eigen::Vector3d& p) {
    return osg::Vec3(float(p.x() - o.x()), float(p.y() - o.y()), float(p.z() - o.z()));
  };
  // std::map order: layers are created sorted by name.
  for (const auto& [name, content] : layers) {
    const QString layerName = QString::fromStdString(name);
    if (!content.polylines.empty()) {
      LOG_INFO("Layer " << name << " has " << content.polylines.size() << " lines");
      std::vector<LineArrays> lines(content.polylines.size());
      for (size_t i = 0; i < content.polylines.size(); ++i) {
        lines[i].vertices->reserve(content.polylines[i].size());
        for (const Eigen::Vector3d& p : content.polylines[i]) lines[i].vertices->push_back(narrowed(p));
        // One opaque red colour per line.
        lines[i].colors->push_back(osg::Vec4ub(255, 0, 0, 255));
      }
      layerModelHost().createLinesLayer(layerName, lines);
    }
    if (content.points) {
      LOG_INFO("Layer " << name << " has " << content.points->size() << " points");
      auto layer = std::make_shared<LayerPointCloudDouble>(true, false, pointCloudHost().enableVertexBuffers(), true);
      layer->setName(layerName);
      pointCloudHost().addLayer(layer, true);
      osg::ref_ptr<osg::Vec3dArray> points = new osg::Vec3dArray;
      points->reserve(content.points->size());
      // Points stay in double precision, with no offset subtracted here; only lines are narrowed
      // to float above.
      for (const Eigen::Vector3d& p : *content.points) points->push_back(osg::Vec3d(p.x(), p.y(), p.z()));
      layer->setDoubleVertices(points.get(), osg::Vec4ub(0, 0, 0, 255));
    }
  }
}

bool readDxf(const BPath& path, bool calcGlobalOffset) {
  BufferedFileReader in(path, kDxfBufferSize);
  if (!in.isOpen()) return false;
  DxfScan scan;
  std::string code;
  std::string value;
  while (in.readLine(code)) {
    if (!in.readLine(value)) break;  // a code without its value: the file was cut
    // Codes may carry spaces or tabs around them, which are trimmed. Values are passed untrimmed,
    // so layer names keep theirs. A code outside the int range becomes -1, which no case handles.
    const long long number = leadingInteger(trimmedDxfText(code));
    scan.group(number >= INT_MIN && number <= INT_MAX ? int(number) : -1, value);
  }
  // The last entity has no following code 0, so it is finished here.
  scan.finishEntity();
  in.close();
  warnSkippedNonFinitePoints(path, scan.nonFinite);

  // With no kept position the offset stays unchanged.
  if (calcGlobalOffset && !scan.allPositions.empty()) {
    pointCloudHost().setGlobalOffset(meanXyOffset(scan.allPositions));
    LOG_INFO("offset = " << formatFullColumn(globalOffsetOrZero()));
    LOG_INFO("Calculated from " << scan.allPositions.size() << " points");
  }
  // This runs after the offset is set, because createLayers narrows line vertices relative to it.
  createLayers(scan.layers);
  return true;
}

}  // namespace

// Both caught exceptions mean a container could not grow; either way the path is logged and false
// returned. An input that cannot be opened also gives false, with nothing logged here.
bool readDxfFile(const BPath& path, bool calcGlobalOffset) {
  try {
    return readDxf(path, calcGlobalOffset);
  } catch (const std::bad_alloc&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  } catch (const std::length_error&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  }
  return false;
}
