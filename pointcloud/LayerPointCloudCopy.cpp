// Copying between point-cloud layers and deleting from one.

#include "pointcloud/LayerPointCloud.h"

#include "layers/LayerSimpleGeometry.h"

#include <osg/Geometry>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Colour given to a copied point when its source has no stored colour at that index: opaque black.
const osg::Vec4ub kCopiedDefaultColor(0, 0, 0, 255);

// Returns element i of the array, or `fallback` when the array is null or i is past its end, so a
// copy can read optional per-vertex arrays that are missing or shorter than the vertices.
template <class ArrayT, class T>
T elementOr(const ArrayT* array, size_t i, const T& fallback) {
  return array && i < array->size() ? (*array)[i] : fallback;
}

// Copies the contents of `from` into `to` where `to` exists; `fallback`
// entries when `from` is missing.
template <class ArrayT, class T>
void assignArray(ArrayT* to, const ArrayT* from, size_t n, const T& fallback) {
  if (!to) return;
  // Assigning an array from its own iterators would read from the storage being replaced, so an
  // array given itself is left as it is.
  if (from == to) return;
  if (from)
    to->assign(from->begin(), from->end());
  else
    to->assign(n, fallback);
}

}  // namespace

// The base class appends the source geometry, then the true colours and the selection grow by the
// same count, so each keeps one entry per vertex. For example, 10 own vertices and a 4-vertex
// source give before=10 and added=4, and colours and flags 0..3 of the source are appended.
bool LayerPointCloud::copyFrom(const LayerSimpleGeometry* layer) {
  const osg::Vec3Array* own = getVertices();
  // Counted before the base copy, so that `added` covers only the appended vertices.
  const size_t before = own ? own->size() : 0;
  if (!LayerSimpleGeometry::copyFrom(layer)) return false;
  const size_t added = getVertices()->size() - before;

  // A source that is not a point cloud gives black colours and unselected flags.
  const auto* source = dynamic_cast<const LayerPointCloud*>(layer);
  const osg::Vec4ubArray* sourceColors = source ? source->mBackupColors.get() : nullptr;
  if (mBackupColors) {
    mBackupColors->reserve(before + added);
    for (size_t i = 0; i < added; ++i) {
      const osg::Vec4ub color = elementOr(sourceColors, i, kCopiedDefaultColor);
      mBackupColors->push_back(color);
    }
    mBackupColors->dirty();
  }
  selection.reserve(before + added);
  for (size_t i = 0; i < added; ++i) {
    // A flag past the end of the source's selection counts as unselected.
    const bool flag = source && i < source->selection.size() && source->selection[i];
    selection.push_back(flag);
  }
  updateDisplayedColors();
  return true;
}

// Appends only the source vertices flagged in fromSelection, each with its colour, normal and
// texture coordinate or a default. Flags past the source's vertex count are ignored. For example,
// flags {true,false,true} over 5 vertices append vertices 0 and 2.
void LayerPointCloud::copyFrom(const LayerSimpleGeometry* layer, std::vector<bool> fromSelection) {
  const auto* source = dynamic_cast<const LayerPointCloud*>(layer);
  if (!source || !source->getVertices() || !getVertices()) return;
  // Counts first: a layer may copy from itself.
  const size_t count = std::min(fromSelection.size(), source->getVertices()->size());
  for (size_t i = 0; i < count; ++i) {
    if (!fromSelection[i]) continue;
    const osg::Vec3 vertex = (*source->getVertices())[i];
    const osg::Vec4ub color = elementOr(source->mBackupColors.get(), i, kCopiedDefaultColor);
    const osg::Vec3 normal = elementOr(source->getNormals(), i, osg::Vec3(0, 0, 0));
    const osg::Vec2 texCoord = elementOr(source->getTexCoords(), i, osg::Vec2(0, 0));
    // Appended unselected. The arrays are marked changed once, after the loop.
    addVertex(vertex, false, color, normal, texCoord);
  }
  dirtyVertices();
  dirtyColors();
  dirtyNormals();
  dirtyPrimitives(GL_POINTS);
  dirtyBound();
  updateDisplayedColors();
}

void LayerPointCloud::copySelectionTo(std::shared_ptr<Layer> layer) {
  auto* target = dynamic_cast<LayerPointCloud*>(layer.get());
  const osg::Vec3Array* vertices = getVertices();
  if (!target || !target->getVertices() || !vertices) return;

  // Everything read from this layer is taken before the target grows: the
  // target may be this layer.
  const size_t count = std::min(selection.size(), vertices->size());
  std::vector<const VertexLabel*> labelPerVertex;
  getLabelPerVertex(labelPerVertex);
  // One slot per vertex, left empty where the vertex has no label.
  std::vector<std::optional<std::string>> labelTexts(count);
  for (size_t i = 0; i < count && i < labelPerVertex.size(); ++i)
    if (labelPerVertex[i]) labelTexts[i] = labelPerVertex[i]->text;
  const std::vector<bool> selected(selection.begin(), selection.begin() + static_cast<std::ptrdiff_t>(count));

  bool labelled = false;
  for (size_t i = 0; i < count; ++i) {
    if (!selected[i]) continue;
    // Read again on each pass, because when the target is this layer, addVertex grows the same
    // array.
    const osg::Vec3 vertex = (*getVertices())[i];
    const osg::Vec4ub color = elementOr(mBackupColors.get(), i, kCopiedDefaultColor);
    const osg::Vec3 normal = elementOr(getNormals(), i, osg::Vec3(0, 0, 0));
    const osg::Vec2 texCoord = elementOr(getTexCoords(), i, osg::Vec2(0, 0));
    target->addVertex(vertex, false, color, normal, texCoord);
    if (labelTexts[i]) {
      // The label's index is the target's selection size minus one, which is the vertex just
      // appended as long as the selection holds one entry per vertex.
      target->addLabel(VertexLabel(int(target->getSelectionSize()) - 1, *labelTexts[i]), false, false);
      labelled = true;
    }
  }
  // Labels are added without updating, and are then updated once, only if any was added.
  if (labelled) target->updateLabels();
  target->dirtyVertices();
  target->dirtyColors();
  target->dirtyNormals();
  target->dirtyPrimitives(GL_POINTS);
  target->dirtyBound();
  target->updateDisplayedColors();
}

// A non-editable layer neither copies nor deletes. When the target is this layer, the appended
// copies are unselected, so deleteSelection removes only the originals.
void LayerPointCloud::moveSelectionTo(std::shared_ptr<Layer> layer) {
  if (!editable) return;
  copySelectionTo(std::move(layer));
  deleteSelection();
}

// Arrays that this layer lacks stay absent. Arrays it has take the source's values, or defaults
// when the source lacks them. The selection ends as n unselected entries.
void LayerPointCloud::assignFrom(const LayerPointCloud* layer) {
  osg::Vec3Array* vertices = getVertices();
  if (!layer || !vertices || layer == this) return;
  const osg::Vec3Array* sourceVertices = layer->getVertices();
  if (sourceVertices)
    vertices->assign(sourceVertices->begin(), sourceVertices->end());
  else
    vertices->clear();
  const size_t n = vertices->size();
  dirtyVertices();

  if (mBackupColors) {
    assignArray(mBackupColors.get(), layer->mBackupColors.get(), n, kCopiedDefaultColor);
    // The source's colours may not match its vertex count. For example, 5 vertices with 3 colours
    // assign 3, and resize adds 2 black ones.
    mBackupColors->resize(n, kCopiedDefaultColor);
    mBackupColors->dirty();
  }
  if (osg::Vec3Array* normals = getNormals()) {
    assignArray(normals, layer->getNormals(), n, osg::Vec3(0, 0, 0));
    normals->resize(n, osg::Vec3(0, 0, 0));
    dirtyNormals();
  }
  if (osg::Vec2Array* texCoords = getTexCoords()) {
    assignArray(texCoords, layer->getTexCoords(), n, osg::Vec2(0, 0));
    texCoords->resize(n, osg::Vec2(0, 0));
    dirtyTexCoords();
  }
  // Point and triangle index sets are copied alike, and a set the source lacks is emptied.
  for (const GLenum mode : {GLenum(GL_POINTS), GLenum(GL_TRIANGLES)}) {
    osg::DrawElementsUInt* set = getPrimitiveSet(mode);
    if (!set) continue;
    if (const osg::DrawElementsUInt* from = layer->getPrimitiveSet(mode))
      set->assign(from->begin(), from->end());
    else
      set->clear();
    dirtyPrimitives(mode);
  }

  selection.assign(n, false);
  vertexAttributes.resize(n);
  dropPastVertexCount(n);
  dirtyBound();
  updateDisplayedColors();
}

// The true colours are erased here from a sorted copy of the indices. The indices, in the order
// given, then go to SelectableGeometry::deleteIndices.
void LayerPointCloud::deleteIndices(std::vector<size_t> indicesToDelete) {
  if (!editable) return;
  if (mBackupColors) {
    std::vector<size_t> sorted = indicesToDelete;
    std::sort(sorted.begin(), sorted.end());
    LayerSimpleGeometry::eraseSortedIndices(*mBackupColors, sorted);
    mBackupColors->dirty();
  }
  SelectableGeometry::deleteIndices(std::move(indicesToDelete));
}
