// Construction of the point-cloud layer and the operations that replace or
// extend its vertices and true colours.

#include "pointcloud/LayerPointCloud.h"

#include "core/Log.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/HugePageArrays.h"
#include "pointcloud/LayerColorSpace.h"
#include "pointcloud/MeanXyOffset.h"
#include "pointcloud/PointCloudHost.h"
#include "pointcloud/PointCloudMetaTypes.h"

#include <osg/BufferObject>
#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <utility>

namespace {

// Fill for true colours that a source does not supply, so that missing entries still show as
// opaque.
const osg::Vec4ub kOpaqueBlack(0, 0, 0, 255);
// Shown colour of a vertex appended as selected; its true colour is still the one given, so
// deselecting can restore it.
const osg::Vec4ub kSelectedRed(255, 0, 0, 255);

// Vertex buffer objects with usage GL_DYNAMIC_DRAW instead of a display
// list, for a geometry built elsewhere.
void useDynamicBuffers(osg::Geometry* geometry) {
  // A node without a geometry is left as it is.
  if (!geometry) return;
  // Display lists would be rebuilt after every vertex change; buffer objects with dynamic usage
  // are updated in place instead.
  geometry->setUseDisplayList(false);
  geometry->setUseVertexBufferObjects(true);
  if (osg::VertexBufferObject* buffer = geometry->getOrCreateVertexBufferObject())
    buffer->setUsage(GL_DYNAMIC_DRAW_ARB);
}

// The true colours of an adopted geometry: a copy of its colour array when
// that holds bytes per channel, brought to one entry per vertex.
osg::ref_ptr<osg::Vec4ubArray> copyOfColors(const osg::Geometry& geometry, size_t vertexCount) {
  // Only byte-per-channel colour arrays count; any other array type gives null, so the layer then
  // has no true colours.
  const auto* colors = dynamic_cast<const osg::Vec4ubArray*>(geometry.getColorArray());
  if (!colors) return nullptr;
  osg::ref_ptr<osg::Vec4ubArray> copy = new osg::Vec4ubArray;
  // Copies at most vertexCount entries and pads with opaque black. For example, 3 colours for 5
  // vertices gives the 3 plus 2 black; 7 colours gives the first 5.
  reserveOnHugePages(*copy, vertexCount);
  copy->insert(copy->end(), colors->begin(), colors->begin() + std::min(colors->size(), vertexCount));
  copy->resize(vertexCount, kOpaqueBlack);
  return copy;
}

// Each coordinate is rounded to float separately; the input is taken as already in layer
// coordinates.
osg::ref_ptr<osg::Vec3Array> toSinglePrecision(const std::vector<Eigen::Vector3d>& points) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  vertices->reserve(points.size());
  for (const Eigen::Vector3d& p : points)
    vertices->push_back(osg::Vec3(static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())));
  return vertices;
}

}  // namespace

// When `haveColors` is false, the true colours stay null and getColors returns null.
LayerPointCloud::LayerPointCloud(bool haveColors, bool haveNormals, bool dynamic, bool editable)
    : SelectableGeometry(dynamic, editable) {
  registerPointCloudMetaTypes();
  node = createNode(haveColors, haveNormals, GL_POINTS);
  if (haveColors) mBackupColors = new osg::Vec4ubArray;
}

// The selection is sized from the adopted vertex array, or 0 without one; without a geometry the
// true colours stay null.
LayerPointCloud::LayerPointCloud(osg::ref_ptr<osg::Geode> geode, bool dynamic, bool editable)
    : SelectableGeometry(dynamic, editable) {
  registerPointCloudMetaTypes();
  node = geode;
  if (dynamic) useDynamicBuffers(getGeometry());
  const osg::Vec3Array* vertices = getVertices();
  const size_t count = vertices ? vertices->size() : 0;
  selection.assign(count, false);
  if (const osg::Geometry* geometry = getGeometry()) mBackupColors = copyOfColors(*geometry, count);
}

LayerPointCloud::~LayerPointCloud() = default;

osg::Vec4ubArray* LayerPointCloud::getColors() { return mBackupColors.get(); }

const osg::Vec4ubArray* LayerPointCloud::getColors() const { return mBackupColors.get(); }

bool LayerPointCloud::setFromLoadedGeode(osg::Geode* loaded) {
  // Works only on a layer whose node is a Geode; the loaded drawable is placed into it.
  osg::Geode* geode = node ? node->asGeode() : nullptr;
  if (!geode) return false;
  osg::Drawable* drawable = loaded && loaded->getNumDrawables() > 0 ? loaded->getDrawable(0) : nullptr;
  if (!drawable) {
    LOG_ERROR("None has no vertices!");
    return false;
  }
  osg::ref_ptr<osg::Drawable> keep = drawable;  // the loaded geode may be its only owner
  // Replaces drawable 0 so that getGeometry sees the loaded geometry; an empty geode gets it
  // added.
  if (geode->getNumDrawables() > 0)
    geode->setDrawable(0, drawable);
  else
    geode->addDrawable(drawable);
  if (dynamic) useDynamicBuffers(getGeometry());

  // From here on every vertex-indexed array is brought to the new count.
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) {
    LOG_ERROR("None has no vertices!");
    return false;
  }
  const size_t count = vertices->size();
  // resize rather than assign: flags of surviving indices are kept, and new ones are false.
  selection.resize(count, false);
  const osg::Geometry& geometry = *getGeometry();
  // A loaded colour array that is not bytes per channel makes copyOfColors return null, removing
  // the true colours.
  if (geometry.getColorArray()) {
    mBackupColors = copyOfColors(geometry, count);
  } else if (mBackupColors) {
    // Without colours in the file the layer keeps its true colours, one per
    // vertex, so that the writers never read past them.
    resizeBackupColors(count, kOpaqueBlack);
  }
  // Attributes and the triangle and label pruning follow the new count before the layer is marked
  // modified.
  vertexAttributes.resize(count);
  dropPastVertexCount(count);
  modified = true;
  return true;
}

void LayerPointCloud::addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color, osg::Vec3 normal,
                                osg::Vec2 texCoord) {
  // Without a vertex array nothing is appended, not even a true colour, so the lengths stay equal.
  if (!getVertices()) return;
  SelectableGeometry::addVertex(vertex, selected, selected ? kSelectedRed : color, normal, texCoord);
  if (mBackupColors) {
    // The true colour is always `color`, even when the vertex is shown red.
    mBackupColors->push_back(color);
    mBackupColors->dirty();
  }
}

void LayerPointCloud::selectedOne(size_t index) { SelectableGeometry::selectedOne(index); }

// --- Keeping every per-vertex array at the vertex count -----------------------

void LayerPointCloud::resizeBackupColors(size_t n, const osg::Vec4ub& fill) {
  // A missing array or an unchanged length is skipped, so no needless dirty() happens.
  if (!mBackupColors || mBackupColors->size() == n) return;
  mBackupColors->resize(n, fill);
  mBackupColors->dirty();
}

// Compacts the triangle indices in place; `write` never passes `t`, so no unread index is
// overwritten. For example, with n = 4, the triangles (0,1,2), (1,4,3) and (2,3,0) leave 6 indices
// and dropped = 1. A trailing 1 or 2 indices that make no whole triangle are cut off by the
// resize.
void LayerPointCloud::dropPastVertexCount(size_t n) {
  if (osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES)) {
    size_t write = 0;
    size_t dropped = 0;
    for (size_t t = 0; t + 2 < triangles->size(); t += 3) {
      const unsigned a = (*triangles)[t], b = (*triangles)[t + 1], c = (*triangles)[t + 2];
      if (a >= n || b >= n || c >= n) {
        ++dropped;
        continue;
      }
      (*triangles)[write++] = a;
      (*triangles)[write++] = b;
      (*triangles)[write++] = c;
    }
    if (write != triangles->size()) {
      triangles->resize(write);
      dirtyPrimitives(GL_TRIANGLES);
    }
    if (dropped > 0) LOG_WARN(dropped << " triangles used vertices beyond the " << n << " left and were dropped");
  }
  // Labels with a negative vertex index are tied to no vertex and are always kept; remove_if keeps
  // the order of the rest.
  const auto past = [n](const VertexLabel& label) { return label.vertexIndex >= 0 && size_t(label.vertexIndex) >= n; };
  const auto firstPast = std::remove_if(labels.begin(), labels.end(), past);
  if (firstPast != labels.end()) {
    labels.erase(firstPast, labels.end());
    updateLabels();
  }
}

void LayerPointCloud::ensureNElements(size_t n) {
  // resize keeps the flags below n.
  if (selection.size() != n) selection.resize(n, false);
  osg::Vec3Array* vertices = getVertices();
  if (vertices && vertices->size() != n) {
    vertices->resize(n, osg::Vec3(0, 0, 0));
    dirtyVertices();
    dirtyBound();
  }
  if (mBackupColors && mBackupColors->size() != n) {
    // New true colours here are transparent black (0, 0, 0, 0), unlike the opaque black used by
    // the replace-all setters.
    resizeBackupColors(n, osg::Vec4ub(0, 0, 0, 0));
    updateDisplayedColors();
  }
  if (osg::Vec3Array* normals = getNormals(); normals && normals->size() != n) {
    normals->resize(n, osg::Vec3(0, 0, 0));
    dirtyNormals();
  }
  if (osg::Vec2Array* texCoords = getTexCoords(); texCoords && texCoords->size() != n) {
    texCoords->resize(n, osg::Vec2(0, 0));
    dirtyTexCoords();
  }
  // The point set is rewritten as 0 .. n-1 only when its length differs; a set of the right length
  // is left as it is.
  if (osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS); points && points->size() != n) {
    points->resize(n);
    for (size_t i = 0; i < n; ++i) (*points)[i] = static_cast<GLuint>(i);
    dirtyPrimitives(GL_POINTS);
    dirtyBound();
  }
  // Runs after every array is resized, so dropPastVertexCount sees the final count.
  vertexAttributes.resize(n);
  dropPastVertexCount(n);
  // A layer without true colours still shows one colour per vertex.
  if (const osg::Vec4ubArray* shown = getColorArray(); shown && shown->size() != n) updateDisplayedColors();
}

// --- Replacing the vertices ------------------------------------------------------

void LayerPointCloud::setVertices(osg::ref_ptr<osg::Vec3Array> newVertices) {
  osg::Vec3Array* vertices = getVertices();
  if (!newVertices || !vertices) return;
  // Copying an array onto itself is skipped, because assign from its own range is not allowed.
  if (newVertices.get() != vertices) vertices->assign(newVertices->begin(), newVertices->end());
  dirtyVertices();
  // Vertices of surviving indices keep their colours, normals, flags and attributes.
  ensureNElements(vertices->size());
}

void LayerPointCloud::setVertices(std::vector<Eigen::Vector3d> newVertices, std::vector<osg::Vec4ub> colors) {
  const osg::ref_ptr<osg::Vec3Array> vertices = toSinglePrecision(newVertices);
  // The cast picks the overload taking an osg array, which does the replace-all.
  setVertices(static_cast<const osg::Vec3Array*>(vertices.get()), std::move(colors));
}

void LayerPointCloud::setVertices(std::vector<Eigen::Vector3d> newVertices, osg::Vec4ub color) {
  const osg::ref_ptr<osg::Vec3Array> vertices = toSinglePrecision(newVertices);
  setVertices(static_cast<const osg::Vec3Array*>(vertices.get()), color);
}

void LayerPointCloud::setVertices(const osg::Vec3Array* newVertices, std::vector<osg::Vec4ub> colors) {
  if (!getVertices() || !newVertices) return;
  const size_t n = newVertices->size();
  if (mBackupColors) {
    // For example, n = 5 with 8 colours takes the first 5; with 3 colours it takes 3 and the
    // resize below adds 2.
    const size_t given = std::min(n, colors.size());
    mBackupColors->assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(given));
    mBackupColors->resize(n, kOpaqueBlack);  // too few colours: the rest opaque black
  }
  // The true colours must already hold n entries here, since replaceAllVertices recolours from
  // them.
  replaceAllVertices(newVertices);
}

void LayerPointCloud::setVertices(const osg::Vec3Array* newVertices, osg::Vec4ub color) {
  if (!getVertices() || !newVertices) return;
  // A layer without true colours ignores `color`.
  if (mBackupColors) mBackupColors->assign(newVertices->size(), color);
  replaceAllVertices(newVertices);
}

void LayerPointCloud::replaceAllVertices(const osg::Vec3Array* newVertices) {
  // Callers have checked that the vertex array exists.
  osg::Vec3Array* vertices = getVertices();
  if (newVertices != vertices) vertices->assign(newVertices->begin(), newVertices->end());
  const size_t n = vertices->size();
  // The true colours were filled by the caller; they are only marked for upload here.
  if (mBackupColors) mBackupColors->dirty();
  if (osg::Vec3Array* normals = getNormals()) normals->assign(n, osg::Vec3(0, 0, 0));
  if (osg::Vec2Array* texCoords = getTexCoords()) {
    texCoords->assign(n, osg::Vec2(0, 0));
    dirtyTexCoords();
  }
  if (osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS)) {
    points->resize(n);
    for (size_t i = 0; i < n; ++i) (*points)[i] = static_cast<GLuint>(i);
  }
  // assign, not resize: every flag is cleared, because the old selection refers to other points.
  selection.assign(n, false);
  vertexAttributes.resize(n);
  dropPastVertexCount(n);
  dirtyVertices();
  dirtyNormals();
  dirtyPrimitives(GL_POINTS);
  dirtyBound();
  // Recolours last, once every per-vertex array holds n entries.
  updateDisplayedColors();
}

void LayerPointCloud::setWorldVertices(osg::ref_ptr<osg::Vec3dArray> worldVertices) {
  if (!worldVertices || !getVertices()) return;
  const size_t n = worldVertices->size();
  if (!layerModelHost().hasGlobalOffset() && n > 0) {
    // Moves every open layer, this one included; its vertices are replaced
    // below anyway.
    pointCloudHost().setGlobalOffset(meanXyOffset(*worldVertices));
  }
  // Read after the offset may have been set just above, so the first world points set both the
  // offset and the layer coordinates.
  const Eigen::Vector3d offset = globalOffsetOrZero();
  osg::Vec3Array* vertices = getVertices();
  vertices->resize(n);
  for (size_t i = 0; i < n; ++i) {
    const osg::Vec3d& p = (*worldVertices)[i];
    (*vertices)[i].set(static_cast<float>(p.x() - offset.x()), static_cast<float>(p.y() - offset.y()),
                       static_cast<float>(p.z() - offset.z()));
  }
  dirtyVertices();
  dirtyBound();
  // Normals, colours, flags and the point set follow the new count; their surviving entries are
  // kept.
  ensureNElements(n);
}

void LayerPointCloud::setColors(osg::ref_ptr<osg::Vec4ubArray> colors) {
  if (!mBackupColors || !colors) return;
  // Assigning the array to itself is skipped.
  if (colors.get() != mBackupColors.get()) mBackupColors->assign(colors->begin(), colors->end());
  mBackupColors->dirty();
  // The vertex count follows the colour count: extra vertices are cut, and missing ones are added
  // at the origin.
  ensureNElements(mBackupColors->size());
  // Recolours even when ensureNElements did not, because it recolours only on a change of length.
  updateDisplayedColors();
}

// --- The colour-space layer --------------------------------------------------------

void LayerPointCloud::createColorSpaceBuddyLayer() {
  PointCloudHost& host = pointCloudHost();
  // The new layer receives a pointer to this layer and the host's vertex-buffer setting.
  auto layer = std::make_shared<LayerColorSpace>(this, host.enableVertexBuffers(), true);
  layer->setName("Color space");
  host.addLayer(layer, true);
}
