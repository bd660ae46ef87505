// Cutting a mesh layer to a rectangle: the piece of a combined orthophoto's
// tile, textured across the tile.

#include "core/Log.h"
#include "layers/EdgeTriangleMap.h"
#include "pointcloud/CropGeometry.h"
#include "pointcloud/LayerPointCloud.h"

#include <osg/Geometry>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

// Vertices kept this far outside the rectangle (world units) stay whole, so
// that a vertex on a tile's edge is not cut off by rounding.
constexpr double kKeepTolerance = 0.01;

// The piece being built: this layer's arrays, appended to together.
class CropBuilder {
 public:
  CropBuilder(const Bounds& bounds, const Eigen::Vector3d& offset, osg::Vec3Array& vertices,
              osg::Vec2Array& texCoords, osg::Vec4ubArray* colors, osg::Vec3Array* normals,
              std::vector<bool>& selection, osg::DrawElementsUInt& triangles)
      : bounds_(bounds),
        offset_(offset),
        vertices_(vertices),
        texCoords_(texCoords),
        colors_(colors),
        normals_(normals),
        selection_(selection),
        triangles_(triangles) {}

  // Appends a vertex given in layer coordinates, its texture coordinate
  // taken at the world position (worldX, worldY); returns its index.
  uint32_t addVertex(const osg::Vec3& vertex, double worldX, double worldY) {
    const auto index = static_cast<uint32_t>(vertices_.size());
    vertices_.push_back(vertex);
    const Eigen::Vector2d uv = cropTexCoord(bounds_, worldX, worldY);
    texCoords_.push_back(osg::Vec2(float(uv.x()), float(uv.y())));
    if (colors_) colors_->push_back(osg::Vec4ub(0, 0, 0, 255));
    if (normals_) normals_->push_back(osg::Vec3(0, 0, 0));
    selection_.push_back(false);
    return index;
  }
  // A kept source vertex (addCropVertex).
  uint32_t addKeptVertex(const osg::Vec3& vertex) {
    return addVertex(vertex, double(vertex.x()) + offset_.x(), double(vertex.y()) + offset_.y());
  }
  // A point given in world coordinates (addCropBorderVertex).
  uint32_t addWorldVertex(const Eigen::Vector3d& world) {
    const Eigen::Vector3d layer = world - offset_;
    return addVertex(osg::Vec3(float(layer.x()), float(layer.y()), float(layer.z())), world.x(), world.y());
  }

  // The vertex where source edge a-b (a kept, at world position `aWorld`)
  // leaves the rectangle, made once per edge; false when it does not leave.
  bool getBorderVertex(uint32_t a, uint32_t b, const Eigen::Vector3d& aWorld, const Eigen::Vector3d& bWorld,
                       uint32_t& index, int& side) {
    const Edge key = makeEdge(a, b);
    if (const auto found = borderVertices_.find(key); found != borderVertices_.end()) {
      index = found->second.first;
      side = found->second.second;
      return true;
    }
    Eigen::Vector3d crossing;
    if (!findBorderCrossing(bounds_, aWorld, bWorld, crossing, side)) {
      LOG_INFO("boundry not found");
      return false;
    }
    index = addWorldVertex(crossing);
    borderVertices_.emplace(key, std::make_pair(index, side));
    return true;
  }

  // Appends (a, b, c) counter-clockwise in x and y, judged on the new
  // vertices in single precision; a degenerate one as (a, c, b).
  void addTriangle(uint32_t a, uint32_t b, uint32_t c) {
    const osg::Vec3& pa = vertices_[a];
    const osg::Vec3& pb = vertices_[b];
    const osg::Vec3& pc = vertices_[c];
    const float d = (pb.x() - pa.x()) * (pc.y() - pa.y()) - (pb.y() - pa.y()) * (pc.x() - pa.x());
    triangles_.push_back(a);
    triangles_.push_back(d > 0 ? b : c);
    triangles_.push_back(d > 0 ? c : b);
  }

  void addKeptTriangle(uint32_t a, uint32_t b, uint32_t c) {
    triangles_.push_back(a);
    triangles_.push_back(b);
    triangles_.push_back(c);
  }

 private:
  const Bounds& bounds_;
  const Eigen::Vector3d offset_;
  osg::Vec3Array& vertices_;
  osg::Vec2Array& texCoords_;
  osg::Vec4ubArray* colors_;
  osg::Vec3Array* normals_;
  std::vector<bool>& selection_;
  osg::DrawElementsUInt& triangles_;
  // Cut edge (smaller, larger source index) -> (new vertex, side crossed).
  std::map<Edge, std::pair<uint32_t, int>> borderVertices_;
};

// The rectangle corner between sides s1 < s2 that meet; false for opposite
// sides.
bool cornerBetween(const Bounds& bounds, int s1, int s2, double& x, double& y) {
  if (s1 == 0 && s2 == 1) {
    x = bounds.minX, y = bounds.maxY;
  } else if (s1 == 0 && s2 == 3) {
    x = bounds.minX, y = bounds.minY;
  } else if (s1 == 1 && s2 == 2) {
    x = bounds.maxX, y = bounds.maxY;
  } else if (s1 == 2 && s2 == 3) {
    x = bounds.maxX, y = bounds.minY;
  } else {
    return false;
  }
  return true;
}

Eigen::Vector3d widened(const osg::Vec3& v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

}  // namespace

void LayerPointCloud::assignFromCrop(std::shared_ptr<LayerPointCloud> fromLayer, Bounds bounds,
                                     const Eigen::Vector3d* offset) {
  LOG_INFO("AssignFromCrop");
  if (!fromLayer || !fromLayer->getVertices() || !getVertices()) return;

  // Emptying this layer below must not empty the source when they are one.
  osg::ref_ptr<const osg::Vec3Array> source = fromLayer->getVertices();
  osg::ref_ptr<const osg::DrawElementsUInt> sourceTriangles = fromLayer->getPrimitiveSet(GL_TRIANGLES);
  if (fromLayer.get() == this) {
    source = new osg::Vec3Array(source->begin(), source->end());
    if (sourceTriangles) sourceTriangles = new osg::DrawElementsUInt(*sourceTriangles, osg::CopyOp::DEEP_COPY_ALL);
  }

  osg::Vec3Array* vertices = getVertices();
  osg::Vec3Array* normals = getNormals();
  osg::Vec2Array* texCoords = getOrCreateTexCoords();
  osg::DrawElementsUInt* triangles = getOrCreateTriangles();
  LOG_INFO("AssignFromCrop-2");
  vertices->clear();
  if (mBackupColors) mBackupColors->clear();
  if (normals) normals->clear();
  texCoords->clear();
  triangles->clear();
  selection.clear();

  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
  CropBuilder piece(bounds, shift, *vertices, *texCoords, mBackupColors.get(), normals, selection, *triangles);

  // Kept vertices, and each source vertex's index in the piece (-1: not kept).
  const size_t sourceCount = source->size();
  std::vector<int32_t> map(sourceCount, -1);
  const double minX = bounds.minX - kKeepTolerance, maxX = bounds.maxX + kKeepTolerance;
  const double minY = bounds.minY - kKeepTolerance, maxY = bounds.maxY + kKeepTolerance;
  for (size_t i = 0; i < sourceCount; ++i) {
    const osg::Vec3& v = (*source)[i];
    const double x = double(v.x()) + shift.x(), y = double(v.y()) + shift.y();
    if (!bounds.valid || (minX <= x && x <= maxX && minY <= y && y <= maxY))
      map[i] = static_cast<int32_t>(piece.addKeptVertex(v));
  }

  const auto world = [&](uint32_t i) -> Eigen::Vector3d { return widened((*source)[i]) + shift; };
  const size_t triangleCount = sourceTriangles ? sourceTriangles->size() / 3 : 0;
  for (size_t t = 0; t < triangleCount; ++t) {
    const GLuint* corners = &(*sourceTriangles)[3 * t];
    if (corners[0] >= sourceCount || corners[1] >= sourceCount || corners[2] >= sourceCount) continue;
    const int32_t m0 = map[corners[0]], m1 = map[corners[1]], m2 = map[corners[2]];
    const int kept = (m0 >= 0 ? 1 : 0) | (m1 >= 0 ? 2 : 0) | (m2 >= 0 ? 4 : 0);
    if (kept == 0) continue;
    if (kept == 7) {
      piece.addKeptTriangle(uint32_t(m0), uint32_t(m1), uint32_t(m2));
      continue;
    }

    // N is kept and O is not; P is kept in the two-in case.
    uint32_t n, p, o;
    bool oneIn = true;
    switch (kept) {
      case 1: n = corners[0], p = corners[1], o = corners[2]; break;
      case 2: n = corners[1], p = corners[0], o = corners[2]; break;
      case 4: n = corners[2], p = corners[0], o = corners[1]; break;
      case 3: n = corners[0], p = corners[1], o = corners[2], oneIn = false; break;
      case 5: n = corners[0], p = corners[2], o = corners[1], oneIn = false; break;
      default: n = corners[1], p = corners[2], o = corners[0], oneIn = false; break;
    }
    const Eigen::Vector3d nWorld = world(n), pWorld = world(p), oWorld = world(o);

    uint32_t a = 0, b = 0;
    int s1 = -1, s2 = -1;
    if (oneIn) {
      if (!piece.getBorderVertex(n, p, nWorld, pWorld, a, s1)) continue;
      if (!piece.getBorderVertex(n, o, nWorld, oWorld, b, s2)) continue;
      piece.addTriangle(uint32_t(map[n]), a, b);
    } else {
      if (!piece.getBorderVertex(n, o, nWorld, oWorld, a, s1)) continue;
      piece.addTriangle(uint32_t(map[n]), uint32_t(map[p]), a);
      if (!piece.getBorderVertex(p, o, pWorld, oWorld, b, s2)) continue;
      piece.addTriangle(uint32_t(map[p]), b, a);
    }

    // A triangle reaching past two sides covers the corner between them.
    if (s1 == s2) continue;
    const int low = std::min(s1, s2), high = std::max(s1, s2);
    double cornerX = 0, cornerY = 0;
    if (!cornerBetween(bounds, low, high, cornerX, cornerY)) {
      LOG_WARN("TODO: Double or triple corner tringle case: " << low << ", " << high);
      continue;
    }
    LOG_INFO((oneIn ? "HasOnePointIn" : "HasTwoPointIn"));
    const Eigen::Vector3d cornerLayer(cornerX - shift.x(), cornerY - shift.y(), 0);
    const Eigen::Vector3d nLayer = widened((*source)[n]), pLayer = widened((*source)[p]),
                          oLayer = widened((*source)[o]);
    Eigen::Vector3d corner;
    if (!oneIn || projectsIntoTriangle(nLayer, pLayer, oLayer, cornerLayer)) {
      LOG_INFO("Normal corner case");
      corner = findCropCorner(nLayer, pLayer, oLayer, cornerLayer.x(), cornerLayer.y());
    } else {
      LOG_INFO("Special opposite corner case");
      size_t q = 0;
      if (!findOppositeVertex(n, makeEdge(p, o), *sourceTriangles, q) || q >= sourceCount) {
        LOG_WARN("No corner triangle found");
        continue;
      }
      const Eigen::Vector3d qLayer = widened((*source)[q]);
      if (projectsIntoTriangle(qLayer, pLayer, oLayer, cornerLayer)) {
        LOG_INFO("Opposite triangle is good");
      } else {
        LOG_INFO("Opposite triangle is bad");
      }
      corner = findCropCorner(qLayer, pLayer, oLayer, cornerLayer.x(), cornerLayer.y());
    }
    // Texture coordinates from the exact corner: a corner of the unit square.
    const uint32_t c = piece.addVertex(osg::Vec3(float(corner.x()), float(corner.y()), float(corner.z())), cornerX,
                                       cornerY);
    piece.addTriangle(a, b, c);
  }

  dirtyVertices();
  dirtyNormals();
  dirtyColors();
  dirtyTexCoords();
  dirtyTriangles();
  ensureNElements(vertices->size());
  updateDisplayedColors();
  dirtyBound();
}
