// Converting a layer's vertices between coordinate reference systems, and
// into a local east-north-up frame, through GDAL/OGR.
#include "layers/LayerSimpleGeometry.h"

#include "core/Log.h"
#include "core/PromptService.h"
#include "georef/GdalFrame.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/SpatialReferenceUtils.h"
#include "layers/LayerModelHost.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace {

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* transform) const { OGRCoordinateTransformation::DestroyCT(transform); }
};
using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// The vertices in world coordinates, as three arrays.
struct WorldArrays {
  std::vector<double> x, y, z;
};

TransformPtr createTransform(OGRSpatialReference& from, OGRSpatialReference& to) {
  // Longitude before latitude, as everywhere in the program.
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // GDAL's own complaint would reach standard error; the caller logs once.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  TransformPtr transform(OGRCreateCoordinateTransformation(&from, &to));
  CPLPopErrorHandler();
  return transform;
}

WorldArrays liftToWorld(const osg::Vec3Array& vertices, const Eigen::Vector3d& offset) {
  WorldArrays world;
  world.x.reserve(vertices.size());
  world.y.reserve(vertices.size());
  world.z.reserve(vertices.size());
  for (const osg::Vec3& v : vertices) {
    world.x.push_back(double(v.x()) + offset.x());
    world.y.push_back(double(v.y()) + offset.y());
    world.z.push_back(double(v.z()) + offset.z());
  }
  return world;
}

// Back to layer coordinates: the same offset subtracted, single precision.
void lowerFromWorld(const WorldArrays& world, const Eigen::Vector3d& offset, osg::Vec3Array& vertices) {
  for (size_t i = 0; i < vertices.size(); ++i)
    vertices[i].set(static_cast<float>(world.x[i] - offset.x()), static_cast<float>(world.y[i] - offset.y()),
                    static_cast<float>(world.z[i] - offset.z()));
}

// True only when every point converted: GDAL's result alone says "some".
bool transformAll(OGRCoordinateTransformation& transform, WorldArrays& world) {
  const size_t count = world.x.size();
  std::vector<int> success(count, FALSE);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  bool ok = true;
  // One call for the whole layer; GDAL counts in int.
  for (size_t first = 0; first < count && ok; first += size_t(INT_MAX)) {
    const int n = static_cast<int>(std::min(count - first, size_t(INT_MAX)));
    ok = transform.Transform(n, &world.x[first], &world.y[first], &world.z[first], nullptr, &success[first]) != FALSE;
  }
  CPLPopErrorHandler();
  return ok && std::all_of(success.begin(), success.end(), [](int flag) { return flag != FALSE; });
}

}  // namespace

void LayerSimpleGeometry::convertCoordinates() {
  ChooseCrsRequest fromRequest;
  fromRequest.title = "From CRS";
  const std::optional<std::string> fromWkt = promptService().askCoordinateSystem(fromRequest);
  if (!fromWkt) return;
  ChooseCrsRequest toRequest;
  toRequest.title = "To CRS";
  const std::optional<std::string> toWkt = promptService().askCoordinateSystem(toRequest);
  if (!toWkt) return;
  convertCoordinates(srsFromWkt(*fromWkt), srsFromWkt(*toWkt));
}

osg::ref_ptr<osg::Vec3Array> LayerSimpleGeometry::convertedVertices(OGRSpatialReference from,
                                                                  OGRSpatialReference to) const {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return nullptr;
  const TransformPtr transform = createTransform(from, to);
  const Eigen::Vector3d offset = globalOffsetOrZero();
  WorldArrays world = liftToWorld(*vertices, offset);
  if (!transform || !transformAll(*transform, world)) return nullptr;
  osg::ref_ptr<osg::Vec3Array> converted = new osg::Vec3Array(vertices->size());
  lowerFromWorld(world, offset, *converted);
  return converted;
}

osg::ref_ptr<osg::Vec3Array> LayerSimpleGeometry::convertedVerticesToLocal(OGRSpatialReference from,
                                                                        const Eigen::Vector3d& origin,
                                                                        const Eigen::Vector3d& localOffset) const {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return nullptr;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  const TransformPtr transform = createTransform(from, wgs84);
  const Eigen::Vector3d offset = globalOffsetOrZero();
  WorldArrays world = liftToWorld(*vertices, offset);
  if (!transform || !transformAll(*transform, world)) return nullptr;
  geodeticToLocalCartesianArrays(static_cast<int>(world.x.size()), world.x.data(), world.y.data(), world.z.data(),
                                 origin, localOffset);
  osg::ref_ptr<osg::Vec3Array> converted = new osg::Vec3Array(vertices->size());
  lowerFromWorld(world, offset, *converted);
  return converted;
}

bool LayerSimpleGeometry::takeConvertedVertices(const osg::Vec3Array& converted) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->size() != converted.size()) return false;
  std::copy(converted.begin(), converted.end(), vertices->begin());
  // Also renews the bounding volume: a layer moved to another system must
  // not be culled by its old bound.
  dirtyVertices();
  LOG_INFO("Transformed layer (" << getName().toStdString() << ") points");
  return true;
}

void LayerSimpleGeometry::convertCoordinates(OGRSpatialReference from, OGRSpatialReference to) {
  if (!getVertices()) return;
  const osg::ref_ptr<osg::Vec3Array> converted = convertedVertices(from, to);
  if (!converted) {
    LOG_WARN("Can not transform layer (" << getName().toStdString() << ") points");
    return;
  }
  // The data are in `to` now, whatever system they were read in.
  if (takeConvertedVertices(*converted)) setReadCoordinateFrame(std::make_shared<GdalFrame>(to));
}

void LayerSimpleGeometry::convertCoordinatesToLocal(OGRSpatialReference from, const Eigen::Vector3d& origin,
                                                    const Eigen::Vector3d& localOffset) {
  if (!getVertices()) return;
  const osg::ref_ptr<osg::Vec3Array> converted = convertedVerticesToLocal(from, origin, localOffset);
  if (!converted) {
    LOG_WARN("Can not transform layer (" << getName().toStdString() << ") points");
    return;
  }
  // A local frame has no system of the registry: the one read no longer holds.
  if (takeConvertedVertices(*converted)) setReadCoordinateFrame(nullptr);
}
