// Meshes from the selection: Delaunay triangles in x and y, a Poisson
// surface as a new layer, single triangles and reversed windings.
#include "layers/SelectableGeometry.h"

#include "camera/DelaunayTriangulation.h"
#include "core/Log.h"
#include "layers/LayerModelHost.h"
#include "layers/PoissonReconstruction.h"

bool SelectableGeometry::triangulateSelectionDelaunayXY(BPath tempFolder) {
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  // At least three points are needed for a triangle; with fewer, the geometry is left untouched.
  if (selected.size() < 3) return false;
  std::vector<IndexTriangle> triangles;
  if (!delaunayTriangulateXY(tempFolder, getVertices(), selected, triangles)) return false;
  osg::DrawElementsUInt* list = getOrCreateTriangles();
  if (!list) return false;
  // The list grows by three indices per triangle, so reserving once avoids reallocating inside the
  // loop.
  list->reserve(list->size() + 3 * triangles.size());
  // Corners are appended in the order they come, so the new triangles follow any triangles already
  // in the list.
  for (const IndexTriangle& triangle : triangles)
    for (int32_t corner : triangle) list->push_back(unsigned(corner));
  // Announced so that the new triangles are drawn and the layer counts as
  // modified, whether the list existed before or not.
  dirtyTriangles();
  return true;
}

bool SelectableGeometry::triangulateSelectionPoisson(BPath tempFolder, int depth) {
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  if (selected.size() < 3) return false;
  const osg::Vec3Array* vertices = getVertices();
  const osg::Vec3Array* normals = getNormals();
  // Poisson reconstruction needs one normal per vertex; if normals are absent or their count
  // differs from the vertex count, it stops with a warning.
  if (!vertices || !normals || normals->size() != vertices->size()) {
    LOG_WARN("Can not triangulate the selection of " << getName().toStdString()
                                                      << " by Poisson reconstruction: the layer has no normals");
    return false;
  }
  const Eigen::Vector3d offset = globalOffsetOrZero();
  // The result is whatever poissonReconstructPoints returns; this layer's own triangle list is not
  // changed here.
  return poissonReconstructPoints(tempFolder, vertices, normals, selected, depth, &offset);
}

bool SelectableGeometry::addSingleTriangleFromSelection() {
  std::vector<size_t> selected;
  findSelectedPointIndices(selected);
  if (selected.size() != 3) {
    LOG_WARN("Can not add triangle. Need 3 vertices selected, not " << selected.size());
    return false;
  }
  // The corners keep the order findSelectedPointIndices returns, and that order sets the
  // triangle's winding.
  return addTriangle(unsigned(selected[0]), unsigned(selected[1]), unsigned(selected[2]));
}

void SelectableGeometry::flipNormalsOfSelectedTrianges() {
  osg::DrawElementsUInt* triangles = getPrimitiveSet(GL_TRIANGLES);
  if (!getVertices() || !triangles) return;
  // An index at or beyond the end of selection counts as unselected.
  auto isSelected = [this](unsigned index) { return index < selection.size() && selection[index]; };
  size_t flipped = 0;
  // The i + 2 bound skips a trailing group of fewer than three indices. Only triangles whose three
  // corners are all selected get flipped.
  for (size_t i = 0; i + 2 < triangles->size(); i += 3) {
    if (isSelected((*triangles)[i]) && isSelected((*triangles)[i + 1]) && isSelected((*triangles)[i + 2])) {
      // Swapping the second and third corners reverses the winding, so (a, b, c) becomes (a, c, b)
      // and the face normal points the other way.
      std::swap((*triangles)[i + 1], (*triangles)[i + 2]);
      ++flipped;
    }
  }
  // The triangles are marked dirty even when none were flipped.
  dirtyTriangles();
  LOG_INFO("Flipped " << flipped << " triangle normals");
}
