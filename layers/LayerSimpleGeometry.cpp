/*
 * Builds a layer's scene node and reads and edits the geometry inside it: createNode makes a Geode
 * with one Geometry, and every accessor walks node, Geode, drawable 0, Geometry, then array or
 * index set, answering null at the first missing step. Each non-const accessor calls its const
 * twin through std::as_const and casts the result back, so the lookup logic lives only once. Edits
 * change the arrays in place and then call a dirty* method, which goes through notifyChanged to
 * mark the array, the display list when not dynamic, and a new view frame. The named attributes in
 * vertexAttributes are kept at one element per vertex by addVertex and addVertexAttribute.
 */
#include "layers/LayerSimpleGeometry.h"

#include "layers/LayerModelHost.h"
#include "layers/ViewFrameRequest.h"

#include <osg/BufferObject>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/StateSet>
#include <osg/Texture2D>

#include <algorithm>
#include <utility>

namespace {

// Compacts the array in one pass, with a read position, a write position and a cursor into the
// index list that only moves forward. The list must be ascending: an index smaller than one
// already passed is never matched. For example, [a, b, c, d, e] with {1, 1, 3} skips b, moves the
// cursor past both 1s, skips d, and ends as [a, c, e]. Indices at or past the array's size are
// never reached and so remove nothing.
template <class ArrayT>
void eraseSorted(ArrayT& array, const std::vector<size_t>& sortedIndices) {
  if (sortedIndices.empty()) return;
  size_t cursor = 0;
  size_t write = 0;
  const size_t count = array.size();
  for (size_t read = 0; read < count; ++read) {
    if (cursor < sortedIndices.size() && sortedIndices[cursor] == read) {
      while (cursor < sortedIndices.size() && sortedIndices[cursor] == read) ++cursor;
      continue;
    }
    // No copy is needed until the first removal, because before that the read and write positions
    // are equal.
    if (write != read) array[write] = array[read];
    ++write;
  }
  // Drops the tail left behind by the removed elements; write is the count of kept ones.
  array.resize(write);
}

}  // namespace

LayerSimpleGeometry::LayerSimpleGeometry(bool isDynamic) : dynamic(isDynamic) {}

LayerSimpleGeometry::~LayerSimpleGeometry() = default;

// The ref_ptrs hold the new arrays until the geometry owns them. An array that was not asked for
// is simply released at return.
osg::ref_ptr<osg::Node> LayerSimpleGeometry::createNode(bool withColors, bool withNormals, GLenum mode) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;

  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geode->addDrawable(geometry);

  // Buffer objects are switched on before the arrays are set, so that every
  // array shares the geometry's one vertex buffer object.
  geometry->setUseDisplayList(!dynamic);
  geometry->setUseVertexBufferObjects(dynamic);

  geometry->setVertexArray(vertices);
  if (withColors) geometry->setColorArray(colors, osg::Array::BIND_PER_VERTEX);
  if (withNormals) geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
  // The arrays are already attached at this point, so the vertex buffer object fetched here is the
  // one they share.
  if (dynamic) {
    osg::ref_ptr<osg::VertexBufferObject> buffer = geometry->getOrCreateVertexBufferObject();
    buffer->setUsage(GL_DYNAMIC_DRAW_ARB);
  }

  // Subclasses and the accessors find this set by its mode through getPrimitiveSet.
  geometry->addPrimitiveSet(new osg::DrawElementsUInt(mode));
  // The layer counts as modified even though the node is only returned here and not stored.
  modified = true;
  return geode;
}

// --- Accessors ----------------------------------------------------------------

namespace {

// The non-const form of a const accessor.
template <class T>
T* mutableOf(const T* object) {
  // Lets the non-const accessors reuse the const lookups. The arrays and sets are created
  // non-const with new, so writing through the cast pointer is permitted.
  return const_cast<T*>(object);
}

template <class ArrayT>
const ArrayT* arrayAs(const osg::Geometry* geometry, const osg::Array* (osg::Geometry::*get)() const) {
  return geometry ? dynamic_cast<const ArrayT*>((geometry->*get)()) : nullptr;
}

}  // namespace

osg::Geometry* LayerSimpleGeometry::getGeometry() { return mutableOf(std::as_const(*this).getGeometry()); }

const osg::Geometry* LayerSimpleGeometry::getGeometry() const {
  if (!node) return nullptr;
  const osg::Geode* geode = node->asGeode();
  if (!geode || geode->getNumDrawables() == 0) return nullptr;
  const osg::Drawable* drawable = geode->getDrawable(0);
  return drawable ? drawable->asGeometry() : nullptr;
}

osg::Vec3Array* LayerSimpleGeometry::getVertices() { return mutableOf(std::as_const(*this).getVertices()); }

const osg::Vec3Array* LayerSimpleGeometry::getVertices() const {
  return arrayAs<osg::Vec3Array>(getGeometry(), &osg::Geometry::getVertexArray);
}

osg::Vec3* LayerSimpleGeometry::getVertex(int i) {
  osg::Vec3Array* vertices = getVertices();
  // The returned pointer points into the array's storage, so a later push_back that reallocates
  // invalidates it.
  if (!vertices || i < 0 || static_cast<size_t>(i) >= vertices->size()) return nullptr;
  return &(*vertices)[static_cast<size_t>(i)];
}

osg::Vec4ubArray* LayerSimpleGeometry::getColorArray() { return mutableOf(std::as_const(*this).getColorArray()); }

const osg::Vec4ubArray* LayerSimpleGeometry::getColorArray() const {
  return arrayAs<osg::Vec4ubArray>(getGeometry(), &osg::Geometry::getColorArray);
}

osg::Vec3Array* LayerSimpleGeometry::getNormals() { return mutableOf(std::as_const(*this).getNormals()); }

const osg::Vec3Array* LayerSimpleGeometry::getNormals() const {
  return arrayAs<osg::Vec3Array>(getGeometry(), &osg::Geometry::getNormalArray);
}

osg::Vec2Array* LayerSimpleGeometry::getTexCoords() { return mutableOf(std::as_const(*this).getTexCoords()); }

const osg::Vec2Array* LayerSimpleGeometry::getTexCoords() const {
  const osg::Geometry* geometry = getGeometry();
  return geometry ? dynamic_cast<const osg::Vec2Array*>(geometry->getTexCoordArray(0)) : nullptr;
}

osg::DrawElementsUInt* LayerSimpleGeometry::getPrimitiveSet(GLenum mode) {
  return mutableOf(std::as_const(*this).getPrimitiveSet(mode));
}

// Only DrawElementsUInt sets are considered; a set of another class with the same mode is passed
// over, and the first match in set order wins.
const osg::DrawElementsUInt* LayerSimpleGeometry::getPrimitiveSet(GLenum mode) const {
  const osg::Geometry* geometry = getGeometry();
  if (!geometry) return nullptr;
  for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i) {
    const auto* set = dynamic_cast<const osg::DrawElementsUInt*>(geometry->getPrimitiveSet(i));
    if (set && set->getMode() == mode) return set;
  }
  return nullptr;
}

osg::Texture2D* LayerSimpleGeometry::getTexture() {
  osg::Geometry* geometry = getGeometry();
  osg::StateSet* stateSet = geometry ? geometry->getStateSet() : nullptr;
  if (!stateSet) return nullptr;
  return dynamic_cast<osg::Texture2D*>(stateSet->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
}

osg::Image* LayerSimpleGeometry::getTextureImage() {
  osg::Texture2D* texture = getTexture();
  return texture ? texture->getImage() : nullptr;
}

bool LayerSimpleGeometry::hasTriangles() const { return getPrimitiveSet(GL_TRIANGLES) != nullptr; }

std::shared_ptr<MyDynamicTypes::DynamicVectorTemplate<unsigned char>> LayerSimpleGeometry::getVertexAttribute(
    const std::string& attributeName) const {
  // The lookup is by exact name. A missing name gives null, and so does an attribute of another
  // element type, because the dynamic_pointer_cast at the return fails.
  const auto entry = vertexAttributes.entries().find(attributeName);
  if (entry == vertexAttributes.entries().end()) return nullptr;
  return std::dynamic_pointer_cast<MyDynamicTypes::DynamicVectorTemplate<unsigned char>>(entry->second);
}

std::vector<unsigned char>* LayerSimpleGeometry::getVertexAttributeVector(const std::string& attributeName) {
  // The pointer is the attribute object itself taken as its vector. It stays valid while
  // vertexAttributes holds the entry, not just while the temporary shared_ptr lives.
  return getVertexAttribute(attributeName).get();  // the map keeps the attribute alive
}

const std::vector<unsigned char>* LayerSimpleGeometry::getVertexAttributeVector(
    const std::string& attributeName) const {
  return getVertexAttribute(attributeName).get();
}

bool LayerSimpleGeometry::addVertexAttribute(const std::string& attributeName,
                                             std::shared_ptr<MyDynamicTypes::DynamicBase> values) {
  const bool added = vertexAttributes.add(attributeName, values);
  const osg::Vec3Array* vertices = getVertices();
  // Runs even when add stored nothing, so every attribute, new or old, ends up with one element
  // per vertex, or none without a vertex array.
  vertexAttributes.resize(vertices ? vertices->size() : 0);
  return added;
}

// --- Index sets and texture coordinates -----------------------------------------

osg::DrawElementsUInt* LayerSimpleGeometry::getOrCreatePoints() {
  // When no GL_POINTS set exists yet, the new one lists every current vertex in order; for
  // example, 3 vertices give 0, 1, 2.
  if (osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS)) return points;
  osg::Geometry* geometry = getGeometry();
  if (!geometry) return nullptr;
  const osg::Vec3Array* vertices = getVertices();
  const unsigned count = vertices ? static_cast<unsigned>(vertices->size()) : 0u;
  osg::ref_ptr<osg::DrawElementsUInt> points = new osg::DrawElementsUInt(GL_POINTS);
  points->reserve(count);
  for (unsigned i = 0; i < count; ++i) points->push_back(i);
  geometry->addPrimitiveSet(points);
  modified = true;
  return points.get();
}

osg::DrawElementsUInt* LayerSimpleGeometry::getOrCreateTriangles() {
  if (osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES)) return triangles;
  osg::Geometry* geometry = getGeometry();
  if (!geometry) return nullptr;
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  geometry->addPrimitiveSet(triangles);
  modified = true;
  return triangles.get();
}

bool LayerSimpleGeometry::removePrimitiveSet(GLenum mode) {
  osg::Geometry* geometry = getGeometry();
  if (!geometry) return false;
  for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i) {
    // Unlike getPrimitiveSet, this matches a set of any primitive-set class, so the first set of
    // the mode is removed even if it is not a DrawElementsUInt.
    if (geometry->getPrimitiveSet(i)->getMode() == mode) {
      geometry->removePrimitiveSet(i);
      modified = true;
      return true;
    }
  }
  return false;
}

osg::Vec2Array* LayerSimpleGeometry::getOrCreateTexCoords() {
  if (osg::Vec2Array* texCoords = getTexCoords()) return texCoords;
  osg::Geometry* geometry = getGeometry();
  if (!geometry) return nullptr;
  const osg::Vec3Array* vertices = getVertices();
  // A sized osg::Vec2Array value-initialises its elements, so each vertex gets (0, 0).
  osg::ref_ptr<osg::Vec2Array> texCoords = new osg::Vec2Array(vertices ? vertices->size() : 0u);
  geometry->setTexCoordArray(0, texCoords, osg::Array::BIND_PER_VERTEX);
  modified = true;
  return texCoords.get();
}

void LayerSimpleGeometry::setTexCoordsFromBounds(const Bounds& bounds, const double offset[2]) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  osg::Vec2Array* texCoords = getTexCoords();
  if (!texCoords) {
    osg::ref_ptr<osg::Vec2Array> created = new osg::Vec2Array;
    // The geometry cannot be null here, because the vertex array was found through it.
    getGeometry()->setTexCoordArray(0, created, osg::Array::BIND_PER_VERTEX);
    texCoords = created.get();
  }
  // Resizing first makes the array match the vertex count, whether it was newly made or already
  // existed with another length.
  texCoords->resize(vertices->size());
  // For example, with minX 0, maxX 10, x 2 and offset[0] 3, u is (2 + 3 - 0) / 10 = 0.5.
  const double width = bounds.maxX - bounds.minX;
  const double height = bounds.maxY - bounds.minY;
  for (size_t i = 0; i < vertices->size(); ++i) {
    const osg::Vec3& v = (*vertices)[i];
    (*texCoords)[i].set(static_cast<float>((v.x() + offset[0] - bounds.minX) / width),
                        static_cast<float>((v.y() + offset[1] - bounds.minY) / height));
  }
  // Shown like any texture-coordinate edit, but a coordinate mapping for an
  // export is not a change of the layer's data.
  notifyChanged(texCoords);
}

void LayerSimpleGeometry::offsetTexCoords(double du, double dv) {
  osg::Vec2Array* texCoords = getTexCoords();
  if (!texCoords) return;
  // The shift is rounded to float once and then added to each coordinate.
  const osg::Vec2 delta(static_cast<float>(du), static_cast<float>(dv));
  for (osg::Vec2& texCoord : *texCoords) texCoord += delta;
  dirtyTexCoords();
}

// --- Vertices and triangles -------------------------------------------------------

void LayerSimpleGeometry::addVertex(osg::Vec3 vertex, osg::Vec4ub color, osg::Vec3 normal, osg::Vec2 texCoord) {
  // The vertex is appended first, so its index equals the old vertex count. The optional arrays
  // then each grow by one to stay in step with it.
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  vertices->push_back(vertex);
  dirtyVertices();
  if (osg::Vec4ubArray* colors = getColorArray()) {
    colors->push_back(color);
    dirtyColors();
  }
  if (osg::Vec3Array* normals = getNormals()) {
    normals->push_back(normal);
    dirtyNormals();
  }
  if (osg::Vec2Array* texCoords = getTexCoords()) {
    texCoords->push_back(texCoord);
    dirtyTexCoords();
  }
  if (osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS)) {
    // The index pushed is the set's size before the push. This equals the new vertex's index only
    // while the set holds exactly one entry per earlier vertex.
    points->push_back(static_cast<GLuint>(points->size()));
    dirtyPoints();
  }
  // Keeps every named attribute at one element per vertex.
  vertexAttributes.pushBackDefault();
}

bool LayerSimpleGeometry::addTriangle(unsigned a, unsigned b, unsigned c) {
  osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!triangles) return false;
  triangles->push_back(a);
  triangles->push_back(b);
  triangles->push_back(c);
  dirtyTriangles();
  return true;
}

void LayerSimpleGeometry::getWorldVertices(std::vector<Eigen::Vector3d>& out) const {
  out.clear();
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  // The single-precision vertices are widened to double before the offset is added, so large world
  // coordinates keep their precision.
  const Eigen::Vector3d offset = globalOffsetOrZero();
  out.reserve(vertices->size());
  for (const osg::Vec3& v : *vertices) out.emplace_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + offset);
}

osg::Vec4ubArray* LayerSimpleGeometry::getColors() { return getColorArray(); }

const osg::Vec4ubArray* LayerSimpleGeometry::getColors() const { return getColorArray(); }

void LayerSimpleGeometry::copyFrom(const LayerSimpleGeometry*, std::vector<bool>) {}

bool LayerSimpleGeometry::getBounds(float& minX, float& maxX, float& minY, float& maxY, float& minZ,
                                    float& maxZ) const {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->empty()) return false;
  // The box is seeded with the first vertex, so no infinite start values are needed and a single
  // vertex gives a box of zero size.
  osg::Vec3 low = vertices->front();
  osg::Vec3 high = low;
  for (const osg::Vec3& v : *vertices) {
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], v[axis]);
      high[axis] = std::max(high[axis], v[axis]);
    }
  }
  minX = low.x();
  maxX = high.x();
  minY = low.y();
  maxY = high.y();
  minZ = low.z();
  maxZ = high.z();
  return true;
}

Bounds LayerSimpleGeometry::getBounds2d() const {
  Bounds bounds;
  // Bounds::extend grows the box one vertex at a time; without vertices the box keeps its default
  // state.
  if (const osg::Vec3Array* vertices = getVertices())
    for (const osg::Vec3& v : *vertices) bounds.extend(v.x(), v.y());
  return bounds;
}

void LayerSimpleGeometry::deleteIndices(std::vector<size_t> indicesToDelete) {
  // Only the named attributes lose their entries here. Subclasses compact the arrays and index
  // sets themselves.
  vertexAttributes.deleteIndices(std::move(indicesToDelete));
}

void LayerSimpleGeometry::eraseSortedIndices(osg::Vec3Array& array, const std::vector<size_t>& sortedIndices) {
  eraseSorted(array, sortedIndices);
}

void LayerSimpleGeometry::eraseSortedIndices(osg::Vec4ubArray& array, const std::vector<size_t>& sortedIndices) {
  eraseSorted(array, sortedIndices);
}

void LayerSimpleGeometry::eraseSortedIndices(osg::Vec3dArray& array, const std::vector<size_t>& sortedIndices) {
  eraseSorted(array, sortedIndices);
}

void LayerSimpleGeometry::removeSortedIndices(osg::DrawElementsUInt* list, const std::vector<size_t>& sortedPositions) {
  if (list) eraseSorted(*list, sortedPositions);
}

std::array<unsigned, 3> LayerSimpleGeometry::getTriangleIndices(const osg::DrawElementsUInt& triangles, size_t i) {
  // No range check is made: i must be below size / 3. For example, i = 2 reads elements 6, 7 and
  // 8.
  return {triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2]};
}

// --- Change notifications ---------------------------------------------------------

void LayerSimpleGeometry::notifyChanged(osg::BufferData* array) {
  osg::Geometry* geometry = getGeometry();
  if (!geometry) return;
  // A display list is compiled from the arrays as OpenSceneGraph last saw
  // them: an array that grew must be marked too, or the rebuilt list draws
  // nothing.
  if (array) array->dirty();
  // Without vertex buffer objects, drawing goes through a display list, which is rebuilt only
  // after its GL objects are dirtied.
  if (!dynamic) geometry->dirtyGLObjects();
  // The view may be idle, so a frame is requested for the change to show.
  requestViewFrame();
}

void LayerSimpleGeometry::dirtyVertices() {
  notifyChanged(getVertices());
  // Moved or added vertices may leave the old bounding volume, which culling
  // and the near and far planes rely on.
  if (osg::Geometry* geometry = getGeometry()) geometry->dirtyBound();
  modified = true;
}

// Colour changes are the one notification that leaves the modified flag as it is.
void LayerSimpleGeometry::dirtyColors() { notifyChanged(getColorArray()); }

void LayerSimpleGeometry::dirtyNormals() {
  notifyChanged(getNormals());
  modified = true;
}

void LayerSimpleGeometry::dirtyTexCoords() {
  notifyChanged(getTexCoords());
  modified = true;
}

void LayerSimpleGeometry::dirtyPrimitives(GLenum mode) {
  notifyChanged(getPrimitiveSet(mode));
  modified = true;
}

void LayerSimpleGeometry::dirtyBound() {
  // Only the bounding volume is recomputed; no array is marked, so nothing is uploaded again.
  if (osg::Geometry* geometry = getGeometry()) geometry->dirtyBound();
  requestViewFrame();
  modified = true;
}
