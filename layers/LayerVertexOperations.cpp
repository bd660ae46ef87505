// The whole-layer vertex operations of LayerSimpleGeometry: duplicates,
// close points, merging, normal smoothing, copying, gap filling and moves.
#include "layers/LayerSimpleGeometry.h"

#include "camera/Transform.h"
#include "core/Log.h"
#include "features/PointKdTree.h"
#include "layers/FixedRadiusSearch2d.h"
#include "layers/LayerModelHost.h"
#include "layers/LineArrays.h"

#include <osg/Quat>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// True only when the optional array exists and has exactly one element per vertex; a null array or
// one of any other length is treated as absent, so callers never index past its end.
template <class ArrayT>
bool hasOnePerVertex(const ArrayT* array, size_t vertexCount) {
  return array && array->size() == vertexCount;
}

// Element i of an optional array, or the fallback where it has none.
template <class ArrayT, class T>
T elementOr(const ArrayT* array, size_t i, const T& fallback) {
  return array && i < array->size() ? (*array)[i] : fallback;
}

// For each vertex, the first vertex (lowest index) with an equal key: the
// key's N components are filled by keyOf in comparison order. Sorting
// (key, index) pairs gives the same first vertices as an ordered map of
// keys, in O(n log n) without a node per key. A key with a NaN equals no
// other key (NaN has no place in the ordering), so it keeps its vertex.
template <int N, class KeyOf>
std::vector<uint32_t> firstOfEqualKeys(size_t count, KeyOf keyOf) {
  // Each entry keeps its vertex index, which breaks ties in the sort so that the first entry of a
  // run of equal keys has the lowest index.
  struct Keyed {
    std::array<float, N> key;
    uint32_t index;
  };
  // Every vertex starts mapped to itself; only later members of an equal-key run are changed, so
  // vertices left out of keyed for a NaN stay self-mapped.
  std::vector<uint32_t> first(count);
  std::vector<Keyed> keyed;
  keyed.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    first[i] = static_cast<uint32_t>(i);
    Keyed k;
    keyOf(i, k.key.data());
    k.index = static_cast<uint32_t>(i);
    if (std::none_of(k.key.begin(), k.key.end(), [](float value) { return std::isnan(value); })) keyed.push_back(k);
  }
  // Orders by component, then by index: keys (1,2,3) at vertex 5, (1,2,3) at vertex 2 and (0,9,9)
  // at vertex 7 sort as 7, 2, 5, so vertex 5 is mapped to 2.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    for (int c = 0; c < N; ++c) {
      if (a.key[c] < b.key[c]) return true;
      if (b.key[c] < a.key[c]) return false;
    }
    return a.index < b.index;
  });
  // Walks each run of equal keys, pointing every later member of the run at the run's first entry.
  for (size_t run = 0; run < keyed.size();) {
    size_t next = run + 1;
    for (; next < keyed.size() && keyed[next].key == keyed[run].key; ++next) first[keyed[next].index] = keyed[run].index;
    run = next;
  }
  return first;
}

// Narrows to float only here, so sums and means taken in double lose precision only at the final
// store.
osg::Vec3 toVec3(const Eigen::Vector3d& v) {
  return osg::Vec3(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

}  // namespace

// Averages the source vertices' positions, and their normals and colours where those arrays reach
// every index used, into the destination vertex. No vertex is removed, so callers delete the
// sources themselves. The destination need not be among the sources.
void LayerSimpleGeometry::mergeVertices(std::vector<uint> srcIndices, int dstIndex) {
  if (srcIndices.empty()) return;
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  const size_t count = vertices->size();
  // Checking the largest source index is enough to bound every source against the vertex count.
  const uint largest = *std::max_element(srcIndices.begin(), srcIndices.end());
  // Any out-of-range index stops the whole merge before anything is written; a negative
  // destination is caught before the cast to size_t.
  if (dstIndex < 0 || size_t(dstIndex) >= count || largest >= count) {
    LOG_WARN("mergeVertices: index " << (largest >= count ? int64_t(largest) : int64_t(dstIndex))
                                     << " is not a vertex of the layer (" << count << " vertices); nothing merged");
    return;
  }
  const size_t destination = size_t(dstIndex);
  const size_t within = std::max(size_t(largest), destination);  // arrays must reach this index

  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  // Sums in double: sources at x=1 and x=3 put x=2 at the destination.
  for (uint i : srcIndices) sum += Eigen::Vector3d((*vertices)[i].x(), (*vertices)[i].y(), (*vertices)[i].z());
  (*vertices)[destination] = toVec3(sum / double(srcIndices.size()));
  dirtyVertices();

  osg::Vec3Array* normals = getNormals();
  // The normal is the plain mean, not renormalised, so opposite normals can average to zero
  // length.
  if (normals && within < normals->size()) {
    osg::Vec3 normalSum(0, 0, 0);
    for (uint i : srcIndices) normalSum += (*normals)[i];
    (*normals)[destination] = normalSum / static_cast<float>(srcIndices.size());
    dirtyNormals();
  }
  // The data colours (a point cloud's true colours), which also count as a
  // change of the layer.
  osg::Vec4ubArray* colors = getColors();
  if (colors && within < colors->size()) {
    // Channel sums in 64 bits cannot overflow; each mean is truncated and alpha is set opaque, so
    // reds of 10 and 13 give 11.
    int64_t red = 0, green = 0, blue = 0;
    for (uint i : srcIndices) {
      red += (*colors)[i].r();
      green += (*colors)[i].g();
      blue += (*colors)[i].b();
    }
    const auto n = static_cast<int64_t>(srcIndices.size());
    (*colors)[destination] = osg::Vec4ub(uint8_t(red / n), uint8_t(green / n), uint8_t(blue / n), 255);
    notifyChanged(colors);
    modified = true;
  }
}

// Finds vertices equal in position, and in texture coordinate and normal where every vertex has
// them. It redirects triangle corners to the first vertex of each equal group, then deletes the
// rest.
void LayerSimpleGeometry::removeDuplicateVertices() {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  const size_t count = vertices->size();
  const osg::Vec2Array* texCoords = getTexCoords();
  const osg::Vec3Array* normals = getNormals();
  // Texture coordinates or normals whose count differs from the vertex count are left out of the
  // key, so vertices are then compared without them.
  const bool withTexCoords = hasOnePerVertex(texCoords, count);
  const bool withNormals = hasOnePerVertex(normals, count);
  LOG_INFO("Vertices before merge: " << count);

  // Absent parts of the key are 0 for every vertex, so they are left out of
  // the comparison.
  const auto keyOf = [&](size_t i, float* key) {
    const osg::Vec3& v = (*vertices)[i];
    *key++ = v.x();
    *key++ = v.y();
    *key++ = v.z();
    if (withTexCoords) {
      *key++ = (*texCoords)[i].x();
      *key++ = (*texCoords)[i].y();
    }
    if (withNormals) {
      *key++ = (*normals)[i].x();
      *key++ = (*normals)[i].y();
      *key++ = (*normals)[i].z();
    }
  };
  std::vector<uint32_t> remap;
  // The key length is a template argument matching what keyOf writes: 3 position components, plus
  // 2 for texture coordinates and 3 for normals, so 8 with both.
  if (withTexCoords && withNormals) {
    remap = firstOfEqualKeys<8>(count, keyOf);
  } else if (withNormals) {
    remap = firstOfEqualKeys<6>(count, keyOf);
  } else if (withTexCoords) {
    remap = firstOfEqualKeys<5>(count, keyOf);
  } else {
    remap = firstOfEqualKeys<3>(count, keyOf);
  }
  std::vector<size_t> duplicates;
  // A vertex mapped to itself is kept; every other one is a duplicate, listed in increasing index
  // order.
  for (size_t i = 0; i < count; ++i)
    if (remap[i] != i) duplicates.push_back(i);
  LOG_INFO("Duplicate vertices: " << duplicates.size() << " of " << count);
  LOG_INFO("Re-jiging triangle vertices");

  if (osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES)) {
    // Corners at or past the vertex count are left unchanged, since remap has only count entries.
    for (GLuint& corner : *triangles)
      if (corner < count) corner = remap[corner];
    dirtyTriangles();
  }
  // The layer counts as modified even when no duplicate was found.
  modified = true;

  LOG_INFO("Removing " << duplicates.size() << " vertices");
  // By now no triangle corner refers to a duplicate, since each was redirected to its first equal
  // vertex.
  deleteIndices(std::move(duplicates));
  const osg::Vec3Array* after = getVertices();
  LOG_INFO("Vertices after merge: " << (after ? after->size() : 0));
  LOG_INFO("Done");
}

// Transforms positions in double and stores them back as float; normals are left as they were.
void LayerSimpleGeometry::applyTransform(const Transform& transform) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  LOG_INFO("points = " << vertices->size());
  for (osg::Vec3& v : *vertices) v = toVec3(transform.apply(Eigen::Vector3d(v.x(), v.y(), v.z())));
  dirtyVertices();
}

// Appends the other layer's vertices, extending each per-vertex array this layer already has, and
// appends the source triangles shifted past this layer's old vertices. Returns false only for a
// null layer or a missing vertex array on either side.
bool LayerSimpleGeometry::copyFrom(const LayerSimpleGeometry* layer) {
  if (!layer) return false;
  const osg::Vec3Array* from = layer->getVertices();
  osg::Vec3Array* vertices = getVertices();
  if (!from || !vertices) return false;

  // Counts first: a layer copied into itself doubles once.
  const size_t before = vertices->size();
  const size_t count = from->size();
  const osg::Vec4ubArray* fromColors = layer->getColorArray();
  const osg::Vec3Array* fromNormals = layer->getNormals();
  const osg::Vec2Array* fromTexCoords = layer->getTexCoords();
  osg::Vec4ubArray* colors = getColorArray();
  osg::Vec3Array* normals = getNormals();
  osg::Vec2Array* texCoords = getTexCoords();
  osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
  vertices->reserve(before + count);
  for (size_t i = 0; i < count; ++i) {
    vertices->push_back((*from)[i]);
    // An attribute array is extended only if this layer has one. A source without it, or one
    // shorter than its vertices, gives opaque black, a zero normal or a zero texture coordinate.
    if (colors) colors->push_back(elementOr(fromColors, i, osg::Vec4ub(0, 0, 0, 255)));
    if (normals) normals->push_back(elementOr(fromNormals, i, osg::Vec3(0, 0, 0)));
    if (texCoords) texCoords->push_back(elementOr(fromTexCoords, i, osg::Vec2(0, 0)));
    // Each new point index is the points list's current size, so a list of 4 indices gets 4, 5 and
    // so on.
    if (points) points->push_back(static_cast<GLuint>(points->size()));
  }
  // The named attributes are not copied; they get default elements, so that
  // they keep one element per vertex.
  if (!vertexAttributes.entries().empty()) vertexAttributes.resize(vertices->size());

  if (const osg::DrawElementsUInt* fromTriangles = layer->getPrimitiveSet(GL_TRIANGLES)) {
    osg::DrawElementsUInt* triangles = getOrCreateTriangles();
    const size_t corners = fromTriangles->size();
    LOG_INFO("Appending " << corners << " triangle indices");
    triangles->reserve(triangles->size() + corners);
    // Source corners are shifted by the old vertex count: with 10 vertices before, source corner 2
    // becomes 12.
    for (size_t k = 0; k < corners; ++k) triangles->push_back(static_cast<GLuint>((*fromTriangles)[k] + before));
    dirtyTriangles();
  }

  dirtyVertices();
  if (normals) dirtyNormals();
  if (texCoords) dirtyTexCoords();
  if (colors) dirtyColors();
  if (points) dirtyPoints();
  dirtyBound();
  return true;
}

// Marks the other layer's points that have no vertex of this layer within the radius in 2D and
// passes that mask to the masked copyFrom. Returns false only for a null layer, and true even when
// nothing is copied.
bool LayerSimpleGeometry::mergeGaps2D(const LayerSimpleGeometry* other, double radius) {
  if (!other) return false;
  const auto searchRadius = static_cast<float>(radius);
  FixedRadiusSearch2d grid;
  // The grid is built once, before copying, so copied points never count as neighbours of later
  // points from the other layer.
  grid.build(getVertices(), searchRadius);
  const osg::Vec3Array* from = other->getVertices();
  const size_t count = from ? from->size() : 0;
  std::vector<bool> inGap(count, false);
  size_t gapPoints = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!grid.hasNeighbour((*from)[i], searchRadius)) {
      inGap[i] = true;
      ++gapPoints;
    }
  }
  copyFrom(other, std::move(inGap));
  LOG_INFO("merged " << gapPoints << " of " << count << " points into gaps");
  return true;
}

void LayerSimpleGeometry::mergeClosePoints(double radius, bool showLinks) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->empty()) return;
  const double radius2 = radius * radius;
  const size_t count = vertices->size();

  // Groups as linked lists of members in joining order, so that a group
  // costs no allocation of its own.
  constexpr uint32_t kEnd = UINT32_MAX;
  // Minus one means the vertex is in no group yet.
  std::vector<int> groupOf(count, -1);
  std::vector<uint32_t> nextMember(count, kEnd);
  std::vector<uint32_t> firstMember;
  std::vector<uint32_t> lastMember;
  std::vector<osg::Vec3> centres;
  const auto squaredDistance = [](const osg::Vec3& a, const osg::Vec3& b) { return (b - a).length2(); };
  // Appends the vertex to the group's list and recomputes the centre from all members, which costs
  // time linear in the group size on each join.
  const auto join = [&](size_t vertex, int group) {
    groupOf[vertex] = group;
    nextMember[lastMember[group]] = static_cast<uint32_t>(vertex);
    lastMember[group] = static_cast<uint32_t>(vertex);
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    size_t members = 0;
    for (uint32_t m = firstMember[group]; m != kEnd; m = nextMember[m], ++members)
      sum += Eigen::Vector3d((*vertices)[m].x(), (*vertices)[m].y(), (*vertices)[m].z());
    centres[group] = toVec3(sum / double(members));
  };

  PointKdTree tree;
  tree.build(vertices, 3);
  // Groups form in the order vertices are visited, so the result depends on vertex order.
  for (size_t i = 0; i < count; ++i) {
    const osg::Vec3 position = (*vertices)[i];
    tree.radiusSearch(position.ptr(), static_cast<float>(radius2));
    for (const int neighbour : tree.indices) {
      const auto j = size_t(neighbour);
      // Neighbours are checked again against the strict squared distance, so a point exactly at
      // the radius is not linked, whatever the tree returns.
      if (j == i || !(double(squaredDistance(position, (*vertices)[j])) < radius2)) continue;
      const int groupI = groupOf[i];
      const int groupJ = groupOf[j];
      // Two ungrouped points start a new group centred halfway between them: (0,0,0) and (2,0,0)
      // give the centre (1,0,0).
      if (groupI < 0 && groupJ < 0) {
        const int group = static_cast<int>(centres.size());
        groupOf[i] = groupOf[j] = group;
        firstMember.push_back(static_cast<uint32_t>(i));
        nextMember[i] = static_cast<uint32_t>(j);
        lastMember.push_back(static_cast<uint32_t>(j));
        centres.push_back((position + (*vertices)[j]) * 0.5f);
      } else if (groupI < 0) {
        // An ungrouped point joins only if it is also within the radius of the group's current
        // centre, so a group cannot chain far from that centre.
        if (double(squaredDistance(position, centres[groupJ])) < radius2) join(i, groupJ);
      } else if (groupJ < 0) {
        // When both points are already grouped nothing happens, so groups never merge.
        if (double(squaredDistance((*vertices)[j], centres[groupI])) < radius2) join(j, groupI);
      }
    }
  }

  if (showLinks) {
    std::vector<LineArrays> links;
    for (size_t g = 0; g < centres.size(); ++g) {
      for (uint32_t m = firstMember[g]; m != kEnd; m = nextMember[m]) {
        LineArrays link;
        link.vertices->push_back((*vertices)[m]);
        link.vertices->push_back(centres[g]);
        links.push_back(link);
      }
    }
    // The links go into a separate lines layer; this layer's geometry is not changed by them.
    layerModelHost().createLinesLayer("smooth normals", links);
  }

  std::vector<size_t> merged;
  std::vector<uint> members;
  for (size_t g = 0; g < centres.size(); ++g) {
    members.clear();
    for (uint32_t m = firstMember[g]; m != kEnd; m = nextMember[m]) members.push_back(m);
    // Each group is averaged into its first member. The other members are gathered and deleted in
    // one call at the end, so the indices stay valid while merging.
    mergeVertices(members, static_cast<int>(members.front()));
    merged.insert(merged.end(), members.begin() + 1, members.end());
  }
  deleteIndices(std::move(merged));
  dirtyVertices();
  dirtyColors();
  dirtyNormals();
}

// Replaces each normal with the normalised sum of the unit normals of its numNeighbours nearest
// vertices and itself. Reads come from a copy taken first, so the result does not depend on the
// order in which normals are rewritten.
void LayerSimpleGeometry::smoothNormals(int numNeighbours) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->empty()) return;
  osg::Vec3Array* normals = getNormals();
  if (!hasOnePerVertex(normals, vertices->size())) {
    LOG_INFO("No normals to smooth");
    return;
  }
  const std::vector<osg::Vec3> before(normals->begin(), normals->end());
  LOG_INFO("Building ANN");
  PointKdTree tree;
  tree.build(vertices, 3);
  LOG_INFO("Building ANN - Done");

  // The vertex is its own nearest neighbour.
  const int k = static_cast<int>(std::min<int64_t>(int64_t(numNeighbours) + 1, INT_MAX));
  for (size_t i = 0; i < vertices->size(); ++i) {
    tree.knnSearch((*vertices)[i].ptr(), k);
    if (tree.indices.empty()) continue;
    osg::Vec3 sum(0, 0, 0);
    for (const int neighbour : tree.indices) {
      osg::Vec3 normal = before[size_t(neighbour)];
      const float length = normal.length();
      // A zero-length normal adds nothing to the sum instead of being divided by zero.
      if (length > 0) normal /= length;
      sum += normal;
    }
    const float length = sum.length();
    // If the neighbours' normals cancel out, the zero sum is stored as it is.
    if (length > 0) sum /= length;
    (*normals)[i] = sum;
  }
  dirtyNormals();
}

// Scales positions about the origin; normals are not changed.
void LayerSimpleGeometry::scale(double factor) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  const auto f = static_cast<float>(factor);
  for (osg::Vec3& v : *vertices) v *= f;
  dirtyVertices();
}

// Moves the centroid, averaged in double, to the origin through translate, so the layer is dirtied
// the same way as any translation.
void LayerSimpleGeometry::translateToOrigin() {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->empty()) return;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (const osg::Vec3& v : *vertices) sum += Eigen::Vector3d(v.x(), v.y(), v.z());
  translate(-sum / double(vertices->size()));
}

void LayerSimpleGeometry::translate(const Eigen::Vector3d& delta) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  const osg::Vec3 d = toVec3(delta);
  for (osg::Vec3& v : *vertices) v += d;
  dirtyVertices();
}

// Shifts the vertices against a change of the world offset, then restores the modified flag, so
// whatever translate does to it is undone.
void LayerSimpleGeometry::moveWithWorldOffset(const Eigen::Vector3d& offsetChange) {
  const bool wasModified = modified;
  translate(-offsetChange);
  modified = wasModified;
}

// Rotates positions about the origin and, where present, the normals by the same quaternion, so
// unlike applyTransform the normals follow the geometry.
void LayerSimpleGeometry::rotate(const osg::Quat& rotation) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  for (osg::Vec3& v : *vertices) v = rotation * v;
  dirtyVertices();
  if (osg::Vec3Array* normals = getNormals()) {
    for (osg::Vec3& n : *normals) n = rotation * n;
    dirtyNormals();
  }
}
