/*
 * Keeps double-precision world positions beside a point-cloud layer's float vertices. Each method
 * here changes the float side through the LayerPointCloud version and changes mDoubleVertices in
 * step, so that both stay the same length. Floats are world points minus the global offset, and
 * points arriving as floats get the offset added back with worldOf.
 */
#include "pointcloud/LayerPointCloudDouble.h"

#include "layers/LayerModelHost.h"

#include <algorithm>
#include <utility>

namespace {

// Each float is widened before the offset is added, so the sum keeps double precision. For
// example, x 1.5f with offset x 500000.25 gives 500001.75.
osg::Vec3d worldOf(const osg::Vec3& vertex, const Eigen::Vector3d& offset) {
  return osg::Vec3d(double(vertex.x()) + offset.x(), double(vertex.y()) + offset.y(),
                    double(vertex.z()) + offset.z());
}

}  // namespace

LayerPointCloudDouble::LayerPointCloudDouble(bool haveColors, bool haveNormals, bool dynamic, bool editable)
    : LayerPointCloud(haveColors, haveNormals, dynamic, editable), mDoubleVertices(new osg::Vec3dArray) {}

LayerPointCloudDouble::~LayerPointCloudDouble() = default;

void LayerPointCloudDouble::setDoubleVertices(const osg::Vec3dArray* points, osg::Vec4ub color) {
  if (!points) return;
  // Given its own array, it keeps the points as they are instead of assigning the array to itself.
  if (points != mDoubleVertices.get()) mDoubleVertices->assign(points->begin(), points->end());
  mDoubleVertices->dirty();
  const Eigen::Vector3d offset = globalOffsetOrZero();
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  vertices->reserve(points->size());
  for (const osg::Vec3d& p : *mDoubleVertices)
    vertices->push_back(osg::Vec3(static_cast<float>(p.x() - offset.x()), static_cast<float>(p.y() - offset.y()),
                                  static_cast<float>(p.z() - offset.z())));
  LayerPointCloud::setVertices(static_cast<const osg::Vec3Array*>(vertices.get()), color);
}

void LayerPointCloudDouble::getWorldVertices(std::vector<Eigen::Vector3d>& out) const {
  out.clear();
  if (!mDoubleVertices) return;
  out.reserve(mDoubleVertices->size());
  for (const osg::Vec3d& p : *mDoubleVertices) out.emplace_back(p.x(), p.y(), p.z());
}

void LayerPointCloudDouble::addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color, osg::Vec3 normal,
                                      osg::Vec2 texCoord) {
  // Without a float array, neither side grows, which keeps their lengths equal.
  if (!getVertices()) return;
  LayerPointCloud::addVertex(vertex, selected, color, normal, texCoord);
  // Uses the offset at call time, so a later change of offset does not move stored points.
  mDoubleVertices->push_back(worldOf(vertex, globalOffsetOrZero()));
  mDoubleVertices->dirty();
}

void LayerPointCloudDouble::deleteIndices(std::vector<size_t> indicesToDelete) {
  if (!editable) return;
  // eraseSortedIndices needs ascending indices. The unsorted originals are passed on, since
  // LayerPointCloud sorts its own copy.
  std::vector<size_t> sorted = indicesToDelete;
  std::sort(sorted.begin(), sorted.end());
  LayerSimpleGeometry::eraseSortedIndices(*mDoubleVertices, sorted);
  mDoubleVertices->dirty();
  LayerPointCloud::deleteIndices(std::move(indicesToDelete));
}

bool LayerPointCloudDouble::copyFrom(const LayerSimpleGeometry* layer) {
  const size_t before = getVertices() ? getVertices()->size() : 0;
  // Taken before the copy: the source may be this layer.
  const auto* doubleSource = dynamic_cast<const LayerPointCloudDouble*>(layer);
  const std::vector<osg::Vec3d> sourcePoints =
      doubleSource ? std::vector<osg::Vec3d>(doubleSource->mDoubleVertices->begin(), doubleSource->mDoubleVertices->end())
                   : std::vector<osg::Vec3d>();
  if (!LayerPointCloud::copyFrom(layer)) return false;
  const osg::Vec3Array& vertices = *getVertices();
  const Eigen::Vector3d offset = globalOffsetOrZero();
  // Entries from `before` on are the new vertices. The k-th takes the source's k-th double point
  // if there is one, or else its float vertex plus the offset. For example, before=3 with two
  // source points fills entries 3 and 4 from sourcePoints[0] and [1].
  for (size_t i = before; i < vertices.size(); ++i) {
    const size_t k = i - before;
    mDoubleVertices->push_back(k < sourcePoints.size() ? sourcePoints[k] : worldOf(vertices[i], offset));
  }
  mDoubleVertices->dirty();
  return true;
}

void LayerPointCloudDouble::assignFrom(const LayerPointCloud* layer) {
  const auto* source = dynamic_cast<const LayerPointCloudDouble*>(layer);
  // A source that is not a double layer, or this layer, changes nothing, not even the float side.
  if (!source || source == this) return;
  LayerPointCloud::assignFrom(layer);
  // A copy, not the source's array: later deletions in either layer must
  // not change the other.
  mDoubleVertices = new osg::Vec3dArray(source->mDoubleVertices->begin(), source->mDoubleVertices->end());
}
