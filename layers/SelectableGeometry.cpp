/*
 * Adds vertex selection and vertex labels to LayerSimpleGeometry. The selection is a flag vector
 * kept one flag per vertex by addVertex and read by index in the region, line and label
 * selections. Labels are stored as vertex index and text pairs, and updateLabels rebuilds a
 * matching list of text nodes under a group attached to the main camera. Every selection change
 * ends with updateDisplayedColors, which is empty here. Screen selection combines each of the
 * layer's world matrices with the caller's view-projection and hands the result to the
 * ScreenSearch functions.
 */
#include "layers/SelectableGeometry.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "layers/LayerMetaTypes.h"
#include "layers/LayerModelHost.h"
#include "layers/MainCameraNodes.h"
#include "layers/ScreenSearch.h"
#include "layers/TextLabel.h"

#include <osg/Camera>

#include <algorithm>
#include <iomanip>
#include <memory>
#include <sstream>

namespace {

// The one node mask bit that setVisible switches on the label group; other bits of the mask are
// left alone.
constexpr unsigned kLabelMask = 2;

}  // namespace

SelectableGeometry::SelectableGeometry(bool dynamic, bool editable_)
    : LayerSimpleGeometry(dynamic), editable(editable_), labelGroup(new osg::Group) {
  registerLayerMetaTypes();
  // The mask is set before the group is added to the camera, so it never draws without it.
  labelGroup->setNodeMask(kLabelMask);
  addToMainCamera(labelGroup.get());
}

SelectableGeometry::~SelectableGeometry() {
  // The texts leave the group where the group leaves the camera: on the
  // thread that draws it.
  auto texts = std::make_shared<std::vector<std::unique_ptr<TextLabel>>>(std::move(labelTexts));
  changeDrawnScene([texts] { texts->clear(); });
  removeFromEveryParent(labelGroup.get());
}

// --- Labels -----------------------------------------------------------------

void SelectableGeometry::updateLabels() {
  const osg::Vec3Array* vertices = getVertices();
  // Without vertices nothing changes, not even for labels that were removed.
  if (!vertices) return;
  if (labels.empty()) {
    labelTexts.clear();
    return;
  }
  // There is one text per label by position: with 3 labels and 5 texts the last two are destroyed,
  // and any new slots get a fresh TextLabel.
  labelTexts.resize(labels.size());
  for (auto& text : labelTexts)
    if (!text) text = std::make_unique<TextLabel>(labelGroup.get());
  for (size_t i = 0; i < labels.size(); ++i) {
    const int index = labels[i].vertexIndex;
    // A label whose index is outside the vertices keeps its text node as it was.
    if (index < 0 || size_t(index) >= vertices->size()) continue;
    labelTexts[i]->setPosition((*vertices)[index]);
    labelTexts[i]->setText(labels[i].text);
  }
}

// Returns true only when a label was added. A label whose index is already present gets its text
// replaced only with replace, and still returns false. With update false, many adds can be
// followed by one call to updateLabels.
bool SelectableGeometry::addLabel(const VertexLabel& label, bool replace, bool update) {
  if (VertexLabel* existing = findLabel(label.vertexIndex)) {
    if (replace) {
      existing->text = label.text;
      if (update) updateLabels();
    }
    return false;
  }
  labels.push_back(label);
  if (update) updateLabels();
  return true;
}

bool SelectableGeometry::removeLabel(int vertexIndex) {
  // Only the first label with that index is removed.
  auto it = std::find_if(labels.begin(), labels.end(),
                         [&](const VertexLabel& l) { return l.vertexIndex == vertexIndex; });
  if (it == labels.end()) return false;
  labels.erase(it);
  updateLabels();
  return true;
}

void SelectableGeometry::clearLabels() {
  if (labels.empty()) return;
  labels.clear();
  updateLabels();
}

VertexLabel* SelectableGeometry::findLabel(int vertexIndex) {
  for (VertexLabel& l : labels)
    if (l.vertexIndex == vertexIndex) return &l;
  return nullptr;
}

VertexLabel* SelectableGeometry::findLabelByText(const std::string& text) {
  for (VertexLabel& l : labels)
    if (l.text == text) return &l;
  return nullptr;
}

void SelectableGeometry::getLabelPerVertex(std::vector<const VertexLabel*>& labelPerVertex) const {
  // The vector is sized by the selection, not by the vertices; of two labels on one vertex, the
  // later one in the list is kept.
  labelPerVertex.assign(getSelectionSize(), nullptr);
  for (const VertexLabel& l : labels)
    if (l.vertexIndex >= 0 && size_t(l.vertexIndex) < labelPerVertex.size()) labelPerVertex[l.vertexIndex] = &l;
}

// Pairs this layer's labels with the other layer's by equal text, taking the first such label
// there. The points are appended in layer coordinates, without the global offset, and neither
// vector is cleared first. Returns the pairs added by this call. Example: "A" on vertex 2 here and
// on vertex 7 there appends vertex 2 to points and vertex 7 to otherPoints.
size_t SelectableGeometry::getMatchingLabelPoints(const SelectableGeometry* other,
                                                  std::vector<Eigen::Vector3d>& points,
                                                  std::vector<Eigen::Vector3d>& otherPoints) const {
  const osg::Vec3Array* vertices = getVertices();
  if (!other || !vertices) return 0;
  const osg::Vec3Array* otherVertices = other->getVertices();
  if (!otherVertices) return 0;
  const auto vertexOf = [](const osg::Vec3Array& array, int index, Eigen::Vector3d& out) {
    if (index < 0 || size_t(index) >= array.size()) return false;
    const osg::Vec3& v = array[index];
    out = Eigen::Vector3d(v.x(), v.y(), v.z());
    return true;
  };
  size_t pairs = 0;
  for (const VertexLabel& label : labels) {
    Eigen::Vector3d point, otherPoint;
    if (!vertexOf(*vertices, label.vertexIndex, point)) continue;
    const VertexLabel* match = nullptr;
    for (const VertexLabel& l : other->labels)
      if (l.text == label.text) {
        match = &l;
        break;
      }
    if (!match || !vertexOf(*otherVertices, match->vertexIndex, otherPoint)) continue;
    points.push_back(point);
    otherPoints.push_back(otherPoint);
    ++pairs;
    LOG_INFO("Matching label: " << label.text);
    LOG_INFO(formatFullColumn(point));
    LOG_INFO(formatFullColumn(otherPoint));
  }
  return pairs;
}

void SelectableGeometry::selectLabeledPoints() {
  // Labels add to the existing selection; labels outside it are ignored.
  for (const VertexLabel& l : labels)
    if (l.vertexIndex >= 0 && size_t(l.vertexIndex) < selection.size()) selection[l.vertexIndex] = true;
  updateDisplayedColors();
}

// --- Selection ----------------------------------------------------------------

size_t SelectableGeometry::getNumSelected() const { return size_t(std::count(selection.begin(), selection.end(), true)); }

size_t SelectableGeometry::getSelectionSize() const { return selection.size(); }

QString SelectableGeometry::getSelectionText() const {
  return QString("Selection: %1/%2 Vertices").arg(getNumSelected()).arg(getSelectionSize());
}

// True only when exactly one flag is set. index is set to the last selected vertex whenever any
// flag is set, even when the result is false.
bool SelectableGeometry::getSingleSelectedIndex(size_t& index) const {
  size_t count = 0;
  for (size_t i = 0; i < selection.size(); ++i)
    if (selection[i]) {
      index = i;
      ++count;
    }
  return count == 1;
}

bool SelectableGeometry::getSelectedPointWorld(Eigen::Vector3d& point) const {
  const osg::Vec3Array* vertices = getVertices();
  size_t index = 0;
  if (!vertices || !getSingleSelectedIndex(index) || index >= vertices->size()) return false;
  const osg::Vec3& v = (*vertices)[index];
  // The layer-local vertex plus the layer's global offset gives world coordinates.
  point = Eigen::Vector3d(v.x(), v.y(), v.z()) + globalOffsetOrZero();
  return true;
}

void SelectableGeometry::translateSelection(const osg::Vec3& delta) {
  osg::Vec3Array* vertices = getVertices();
  if (!vertices) return;
  // Only flagged vertices move, and only up to the shorter of the two lengths; the vertex data and
  // the bound are marked dirty afterwards.
  const size_t count = std::min(vertices->size(), selection.size());
  for (size_t i = 0; i < count; ++i)
    if (selection[i]) (*vertices)[i] += delta;
  dirtyVertices();
  dirtyBound();
}

void SelectableGeometry::addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color, osg::Vec3 normal,
                                   osg::Vec2 texCoord) {
  LayerSimpleGeometry::addVertex(vertex, color, normal, texCoord);
  // Appending a flag here keeps the selection one flag per vertex.
  selection.push_back(selected);
}

void SelectableGeometry::addVertex(osg::Vec3 vertex, osg::Vec4ub color, osg::Vec3 normal, osg::Vec2 texCoord) {
  addVertex(vertex, false, color, normal, texCoord);
}

void SelectableGeometry::mergeVertices(std::vector<uint> srcIndices, int dstIndex) {
  LayerSimpleGeometry::mergeVertices(std::move(srcIndices), dstIndex);
}

void SelectableGeometry::setVisible(bool visible) {
  Layer::setVisible(visible);
  const unsigned mask = labelGroup->getNodeMask();
  // Only the label bit follows visibility; the group's other bits are kept.
  labelGroup->setNodeMask(visible ? (mask | kLabelMask) : (mask & ~kLabelMask));
}

void SelectableGeometry::updateDisplayedColors() {}

void SelectableGeometry::selectOne(size_t index) {
  LOG_INFO("SelectOne: " << index);
  if (index >= selection.size()) {
    LOG_WARN("selectOne: index " << index << " is beyond the " << selection.size() << " vertices");
    return;
  }
  selection[index] = true;
  updateDisplayedColors();
}

void SelectableGeometry::selectedOne(size_t index) {
  // Only logs the vertex's world position and attributes; the selection is not changed.
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || index >= vertices->size()) {
    LOG_WARN("selectedOne: index " << index << " is beyond the " << (vertices ? vertices->size() : 0)
                                   << " vertices");
    return;
  }
  const osg::Vec3& v = (*vertices)[index];
  const Eigen::Vector3d world = Eigen::Vector3d(v.x(), v.y(), v.z()) + globalOffsetOrZero();
  std::ostringstream text;
  text << std::fixed << std::setprecision(4) << "Point " << index << " at (" << world.x() << ", " << world.y() << ", "
       << world.z() << ")";
  LOG_INFO(text.str());
  const std::string attributes = vertexAttributes.toString(index);
  if (!attributes.empty()) LOG_INFO(attributes);
}

void SelectableGeometry::selectAll() {
  std::fill(selection.begin(), selection.end(), true);
  updateDisplayedColors();
}

void SelectableGeometry::selectNone() {
  std::fill(selection.begin(), selection.end(), false);
  updateDisplayedColors();
}

void SelectableGeometry::invertSelection() {
  // Flips every flag, including those past the vertex count if the sizes differ.
  selection.flip();
  updateDisplayedColors();
}

void SelectableGeometry::setSelection(std::vector<bool> newSelection) {
  // Only the common prefix is copied: flags past the end of newSelection keep their values, and
  // extra input flags are ignored.
  const size_t n = std::min(newSelection.size(), selection.size());
  std::copy(newSelection.begin(), newSelection.begin() + n, selection.begin());
  updateDisplayedColors();
}

void SelectableGeometry::findSelectedPointIndices(std::vector<size_t>& selectedIndices) const {
  selectedIndices.clear();
  for (size_t i = 0; i < selection.size(); ++i)
    if (selection[i]) selectedIndices.push_back(i);
}

// A null set makes the screen searches visit every vertex.
osg::ref_ptr<osg::DrawElementsUInt> SelectableGeometry::getSelectableVertices() { return nullptr; }

// --- Screen picking and region selection ---------------------------------------

bool SelectableGeometry::findScenePointAtScreenPos(osg::Vec2 point2d, osg::Vec3& outputPoint, float closenessSquared,
                                                   float& depth, bool ignoreSelected) {
  // With ignoreSelected, the selection itself is passed as the skip flags.
  return pickScenePoint(point2d, outputPoint, closenessSquared, depth, ignoreSelected ? &selection : nullptr);
}

void SelectableGeometry::selectRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd viewProjectionMatrix,
                                      Selection::SelectionMode mode) {
  // Cut mode is handed off before the vertex checks below.
  if (mode == Selection::Cut) {
    cutRegion(region2d, viewProjectionMatrix);
    return;
  }
  const osg::Vec3Array* vertices = getVertices();
  // The searches' visits index the selection directly, so it must have exactly one flag per
  // vertex.
  if (!vertices || vertices->size() != selection.size() || !region2d) return;
  const osg::ref_ptr<osg::DrawElementsUInt> candidates = getSelectableVertices();
  for (const osg::Matrixd& world : getWorldMatrices()) {
    // World first, then view-projection, in osg's row-vector order.
    const osg::Matrixd M = world * viewProjectionMatrix;
    size_t found = 0;
    size_t last = 0;
    switch (mode) {
      case Selection::Add:
        forEachVertexInScreenPolygon(*region2d, M, *vertices, candidates.get(), [&](size_t i) {
          selection[i] = true;
          last = i;
          ++found;
        });
        // Only when a single vertex was added for this world matrix is it logged through
        // selectedOne.
        if (found == 1) selectedOne(last);
        break;
      case Selection::Subtract:
        forEachVertexInScreenPolygon(*region2d, M, *vertices, candidates.get(), [&](size_t i) { selection[i] = false; });
        break;
      case Selection::Intersect: {
        // Intersect runs per world matrix, so with two matrices a vertex survives only if it lies
        // inside under both.
        std::vector<bool> inside(selection.size(), false);
        forEachVertexInScreenPolygon(*region2d, M, *vertices, candidates.get(), [&](size_t i) { inside[i] = true; });
        for (size_t i = 0; i < selection.size(); ++i)
          if (!inside[i]) selection[i] = false;
        break;
      }
      default:
        break;
    }
    // Called once for each world matrix, not once per call.
    updateDisplayedColors();
  }
  LOG_INFO("selectRegion: done");
}

void SelectableGeometry::selectAlongLine(LayerLines* lineLayer, float width) {
  const osg::Vec3Array* vertices = getVertices();
  if (!lineLayer || !vertices) return;
  // The line layer's lines come from the host and are compared with the vertices in x and y only.
  selectVerticesAlongLines(*vertices, layerModelHost().linesOfLayer(lineLayer), width, selection);
  updateDisplayedColors();
}

void SelectableGeometry::convertMeshToPoints() {
  // The triangles go first; then the point set is rebuilt to list every vertex in order (4
  // vertices give 0, 1, 2, 3).
  removePrimitiveSet(GL_TRIANGLES);
  osg::DrawElementsUInt* points = getOrCreatePoints();
  if (!points) return;
  const size_t count = getVertices() ? getVertices()->size() : 0;
  points->clear();
  for (size_t i = 0; i < count; ++i) points->push_back(unsigned(i));
  dirtyPrimitives(GL_POINTS);
}
