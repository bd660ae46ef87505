// Deleting vertices from a selectable layer and cutting it along a screen
// polygon.

#include "core/Log.h"
#include "layers/LayerModelHost.h"
#include "layers/ScreenSearch.h"
#include "layers/SelectableGeometry.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace {

// Sentinel in newIndex for a deleted vertex; any triangle with a corner that maps to it is
// dropped.
constexpr unsigned kRemoved = std::numeric_limits<unsigned>::max();

// Keeps the elements whose flag is clear, in order; an array whose length
// is not the flags' is left as it is.
template <typename Container>
void compactByFlags(Container& array, const std::vector<bool>& deleted) {
  // An array whose length is not one element per flag is never shifted against flags meant for
  // another length.
  if (array.size() != deleted.size()) return;
  // Stable in-place compaction: for example, flags {0,1,0} on {A,B,C} copy C into slot 1 and
  // resize to 2, giving {A,C}.
  size_t write = 0;
  for (size_t read = 0; read < array.size(); ++read)
    if (!deleted[read]) {
      if (write != read) array[write] = array[read];
      ++write;
    }
  array.resize(write);
}

}  // namespace

// The selected indices go through deleteIndices, which does the bounds check and the removal.
void SelectableGeometry::deleteSelection() {
  if (!editable) return;
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  deleteIndices(selected);
}

// Turns the index list into one flag per vertex: a duplicate index only sets the same flag again,
// and an index past the end is counted and warned about, never applied.
void SelectableGeometry::deleteIndices(std::vector<size_t> indicesToDelete) {
  if (!editable) return;
  // With no vertex array the length comes from selection, so the selection and labels are still
  // compacted.
  const size_t count = getVertices() ? getVertices()->size() : selection.size();
  std::vector<bool> deleted(count, false);
  size_t outside = 0;
  for (size_t i : indicesToDelete) {
    if (i < count)
      deleted[i] = true;
    else
      ++outside;
  }
  if (outside > 0) LOG_WARN("deleteIndices: " << outside << " indices beyond the " << count << " vertices ignored");
  removeFlaggedVertices(deleted);
}

// Unlike deleteIndices, this requires exactly one flag per vertex, and any other length deletes
// nothing; cutIndices relies on this.
void SelectableGeometry::deleteByFlag(std::vector<bool> flaggedToDelete) {
  if (!editable) return;
  const size_t count = getVertices() ? getVertices()->size() : 0;
  if (flaggedToDelete.size() != count) {
    LOG_WARN("deleteByFlag: " << flaggedToDelete.size() << " flags for " << count << " vertices, nothing deleted");
    return;
  }
  removeFlaggedVertices(flaggedToDelete);
}

// Builds a map from old to new index for the kept vertices and an ascending list of the deleted
// ones, then compacts every per-vertex array, remaps triangles and labels, and announces. For
// example, flags {0,1,0,0} give sorted {1}, newIndex {0,kRemoved,1,2} and next 3.
void SelectableGeometry::removeFlaggedVertices(const std::vector<bool>& deleted) {
  const size_t count = deleted.size();
  std::vector<size_t> sorted;
  std::vector<unsigned> newIndex(count, kRemoved);
  unsigned next = 0;
  for (size_t i = 0; i < count; ++i) {
    if (deleted[i])
      sorted.push_back(i);
    else
      newIndex[i] = next++;
  }

  // Named attributes (one element per vertex).
  LayerSimpleGeometry::deleteIndices(sorted);

  // Each optional array is compacted only when its length matches the flags, and is then marked
  // dirty.
  if (osg::Vec3Array* vertices = getVertices()) {
    compactByFlags(*vertices, deleted);
    dirtyVertices();
  }
  if (osg::Vec4ubArray* colors = getColorArray()) {
    compactByFlags(*colors, deleted);
    dirtyColors();
  }
  if (osg::Vec2Array* texCoords = getTexCoords()) {
    compactByFlags(*texCoords, deleted);
    dirtyTexCoords();
  }
  if (osg::Vec3Array* normals = getNormals()) {
    compactByFlags(*normals, deleted);
    dirtyNormals();
  }

  // A triangle is kept only if all three corners survive, and its corners are rewritten in place.
  // With the map above, (0,2,3) becomes (0,1,2), while (0,1,2) is dropped, as is any triangle with
  // a corner at or past count.
  if (osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES)) {
    size_t write = 0;
    // t + 2 < size stops before a trailing group of one or two indices, which the resize then
    // discards.
    for (size_t t = 0; t + 2 < triangles->size(); t += 3) {
      const unsigned a = (*triangles)[t], b = (*triangles)[t + 1], c = (*triangles)[t + 2];
      const auto kept = [&](unsigned v) { return v < count && newIndex[v] != kRemoved; };
      if (!kept(a) || !kept(b) || !kept(c)) continue;
      (*triangles)[write++] = newIndex[a];
      (*triangles)[write++] = newIndex[b];
      (*triangles)[write++] = newIndex[c];
    }
    triangles->resize(write);
    dirtyPrimitives(GL_TRIANGLES);
  }
  if (osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS)) {
    // Only the length of the point list changes: it is cut to the kept-vertex count when longer,
    // and its entries are not rewritten.
    if (points->size() > next) points->resize(next);
    dirtyPrimitives(GL_POINTS);
  }

  // The selection flags are compacted like the other per-vertex arrays, so they stay one per
  // remaining vertex.
  compactByFlags(selection, deleted);

  // Labels: those of deleted vertices go, the others follow their vertex;
  // a label outside the vertices stays as it is.
  std::vector<VertexLabel> keptLabels;
  keptLabels.reserve(labels.size());
  for (VertexLabel& label : labels) {
    if (label.vertexIndex >= 0 && size_t(label.vertexIndex) < count) {
      if (deleted[label.vertexIndex]) continue;
      // This lookup is always a real new index, because the deleted case has already been skipped.
      label.vertexIndex = int(newIndex[label.vertexIndex]);
    }
    keptLabels.push_back(std::move(label));
  }
  labels = std::move(keptLabels);
  updateLabels();

  // Sent only after the arrays, triangles and labels agree on the new vertex numbering.
  layerModelHost().announceSelectionChanged();
}

// --- Cutting --------------------------------------------------------------------

void SelectableGeometry::cutRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd viewProjectionMatrix) {
  // Runs only when the selection holds one flag per vertex.
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->size() != selection.size()) return;
  // Cuts once per world matrix, each combined with the view-projection; each later pass sees the
  // mesh already cut by the earlier passes.
  for (const osg::Matrixd& world : getWorldMatrices()) cutRegion2(region2d, world * viewProjectionMatrix);
}

void SelectableGeometry::cutRegion2(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd modelViewProjectionMatrix) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || !region2d) return;
  std::vector<size_t> inside;
  const osg::ref_ptr<osg::DrawElementsUInt> candidates = getSelectableVertices();
  // The candidate vertices whose projection falls inside the polygon become the ones cut away.
  findVerticesInScreenPolygon(*region2d, modelViewProjectionMatrix, *vertices, candidates.get(), inside);
  cutIndices(region2d, modelViewProjectionMatrix, inside);
}

void SelectableGeometry::cutIndices(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd M,
                                    std::vector<size_t> indicesToDelete) {
  // Needs an editable layer, a polygon, vertices and a triangle set; otherwise nothing changes.
  if (!editable || !region2d || !getVertices() || !getPrimitiveSet(GL_TRIANGLES)) return;
  const size_t count = getVertices()->size();
  std::vector<bool> inside(count, false);
  for (size_t i : indicesToDelete)
    if (i < count) inside[i] = true;

  // Directed edge (inside vertex, outside vertex) → (triangle, corner of the
  // inside vertex) of the triangles that have it.
  std::map<std::pair<unsigned, unsigned>, std::vector<std::pair<size_t, int>>> edges;
  {
    // The reference lives only in this block; after addVertex the set is fetched again.
    const osg::DrawElementsUInt& triangles = *getPrimitiveSet(GL_TRIANGLES);
    const size_t triangleCount = triangles.size() / 3;
    for (size_t t = 0; t < triangleCount; ++t) {
      const unsigned corner[3] = {triangles[3 * t], triangles[3 * t + 1], triangles[3 * t + 2]};
      if (corner[0] >= count || corner[1] >= count || corner[2] >= count) continue;
      const int insideCount = int(inside[corner[0]]) + int(inside[corner[1]]) + int(inside[corner[2]]);
      // Only triangles with some corners inside and some outside are recorded; wholly inside
      // triangles go with deleteByFlag at the end.
      if (insideCount == 0 || insideCount == 3) continue;
      // With one inside corner a triangle gets two entries, both for that corner; with two inside
      // corners it gets one entry for each of them.
      for (int k = 0; k < 3; ++k) {
        if (!inside[corner[k]]) continue;
        for (int j = 0; j < 3; ++j)
          if (j != k && !inside[corner[j]]) edges[{corner[k], corner[j]}].emplace_back(t, k);
      }
      // The corners of every straddling triangle are marked selected.
      for (unsigned v : corner)
        if (v < selection.size()) selection[v] = true;
    }
  }

  // The map walks edges in (inside, outside) order, so for a triangle with one inside corner the
  // edge to its smaller outside vertex is handled first.
  for (const auto& [edge, entries] : edges) {
    const unsigned a = edge.first, b = edge.second;
    // Arrays are read afresh: addVertex may reallocate them.
    const osg::Vec3 va = (*getVertices())[a];
    const osg::Vec3 vb = (*getVertices())[b];
    // t is the fraction along a→b where the segment crosses the polygon. If no crossing is found,
    // the midpoint is used; for example, t 0.25 puts x a quarter of the way from va.
    float t = 0.5f;
    if (!::segmentCrossesScreenPolygon(va, vb, *region2d, M, t)) {
      LOG_WARN("Couldn't find edge intersection!!!");
      t = 0.5f;
    }
    const osg::Vec3 x = va + (vb - va) * t;
    osg::Vec2 texCoord(0.0f, 0.0f);
    if (const osg::Vec2Array* tex = getTexCoords(); tex && a < tex->size() && b < tex->size())
      texCoord = (*tex)[a] + ((*tex)[b] - (*tex)[a]) * t;
    osg::Vec3 normal(0.0f, 0.0f, 0.0f);
    if (const osg::Vec3Array* normals = getNormals(); normals && a < normals->size() && b < normals->size())
      normal = (*normals)[a] + ((*normals)[b] - (*normals)[a]) * t;
    // Colour channels are interpolated with the same t and truncated; for example, 100 and 201 at
    // t 0.5 give 150.5, which becomes 150. Missing attributes get these defaults.
    osg::Vec4ub color(0, 0, 0, 255);
    if (const osg::Vec4ubArray* colors = getColorArray(); colors && a < colors->size() && b < colors->size())
      for (int c = 0; c < 4; ++c) {
        const float ca = (*colors)[a][c], cb = (*colors)[b][c];
        color[c] = static_cast<unsigned char>(std::trunc(ca + (cb - ca) * t));
      }
    // The new vertex's index is the old size, read before addVertex appends it.
    const unsigned xIndex = unsigned(getVertices()->size());
    addVertex(x, color, normal, texCoord);
    // One false flag per added vertex keeps the flags in step with the vertex array, as
    // deleteByFlag requires, and keeps the crossing point.
    inside.push_back(false);

    // Fetched again because addVertex and addTriangle run between uses.
    osg::DrawElementsUInt& triangles = *getPrimitiveSet(GL_TRIANGLES);
    for (const auto& [triangle, corner] : entries) {
      const size_t base = 3 * triangle;
      // On the first crossing of this triangle, the inside corner still holds a and is moved to
      // the crossing point.
      if (triangles[base + corner] == a) {
        triangles[base + corner] = xIndex;
        continue;
      }
      // The corner already holds an earlier crossing y. The added triangle joins b, the new
      // crossing and y in the original winding, which fills the outside quad of a triangle that
      // had one inside corner.
      const unsigned y = triangles[base + corner];
      const unsigned before = triangles[base + (corner + 2) % 3];
      const unsigned after = triangles[base + (corner + 1) % 3];
      if (before == b)
        addTriangle(b, xIndex, y);
      else if (after == b)
        addTriangle(b, y, xIndex);
      else
        LOG_INFO("Unknown edge on tri");
    }
  }
  dirtyPrimitives(GL_TRIANGLES);
  // Deletes the inside vertices, which also removes the wholly inside triangles that still use
  // them.
  deleteByFlag(inside);
}
