// Construction of the dense point layer, the operations that keep its six
// per-point arrays in step with the vertices, and its context submenu.

#include "layers/results/LayerMvsPoints.h"

#include "layers/results/ResultLayersHost.h"
#include "pointcloud/PointCloudHost.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace {

// Removes the listed positions (ascending; a repeat counts once, positions
// past the end are ignored), keeping the order of the others.
template <class T>
void eraseSortedPositions(std::vector<T>& values, const std::vector<size_t>& sorted) {
  // Survivors are compacted towards the front through `write`. For example, values [a,b,c,d,e]
  // with positions [1,1,3,9]: position 0 is kept, position 1 is skipped, c moves to slot 1,
  // position 3 is skipped and e moves to slot 2. The result is [a,c,e], and position 9 matches
  // nothing.
  size_t write = 0;
  auto next = sorted.begin();
  for (size_t read = 0; read < values.size(); ++read) {
    while (next != sorted.end() && *next < read) ++next;
    if (next != sorted.end() && *next == read) continue;
    // Until the first removal, `write` equals `read`, so this step never moves an element onto
    // itself.
    if (write != read) values[write] = std::move(values[read]);
    ++write;
  }
  // Drops the moved-from tail. Its length equals the number of distinct positions that were in
  // range.
  values.resize(write);
}

template <class T>
void appendAll(std::vector<T>& to, std::vector<T>& from) {
  // Moves rather than copies, so `from` is left holding moved-from elements. The callers discard
  // it afterwards.
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

LayerMvsPoints::LayerMvsPoints(std::shared_ptr<Scene> scene_, bool dynamic, bool editable)
    : LayerPointCloud(true, true, dynamic, editable), scene(std::move(scene_)) {}

LayerMvsPoints::~LayerMvsPoints() = default;

size_t LayerMvsPoints::vertexCount() const {
  const osg::Vec3Array* vertices = getVertices();
  return vertices ? vertices->size() : 0;
}

void LayerMvsPoints::resizePatchArrays(size_t n) {
  // resize keeps the leading entries unchanged and only appends defaults or truncates. Growing
  // from 3 to 5 keeps the first 3 entries and adds two entries with score 1.0 and empty lists.
  correlation.resize(n, 1.0f);
  dScale.resize(n, 1.0f);
  aScale.resize(n, 1.0f);
  avgScale.resize(n, 1.0f);
  views.resize(n);
  badViews.resize(n);
}

void LayerMvsPoints::addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color, osg::Vec3 normal,
                               osg::Vec2 texCoord) {
  // Without a vertex array neither the base nor the six arrays grow, so no entry is added that has
  // no vertex.
  if (!getVertices()) return;
  LayerPointCloud::addVertex(vertex, selected, color, normal, texCoord);
  // These defaults are the same ones resizePatchArrays fills in, so a point looks the same
  // whichever way it was added.
  correlation.push_back(1.0f);
  dScale.push_back(1.0f);
  aScale.push_back(1.0f);
  avgScale.push_back(1.0f);
  views.emplace_back();
  badViews.emplace_back();
}

LayerMvsPoints::StepDeletion::StepDeletion(LayerMvsPoints& layer) : layer_(layer) {
  // Records the creating thread in the atomic. deleteIndices compares this id with the thread it
  // is called on.
  layer_.stepDeletionThread_ = std::this_thread::get_id();
}

// A default thread id matches no running thread, so the exemption ends when the guard goes out of
// scope.
LayerMvsPoints::StepDeletion::~StepDeletion() { layer_.stepDeletionThread_ = std::thread::id(); }

void LayerMvsPoints::deleteIndices(std::vector<size_t> indicesToDelete) {
  if (!editable) return;
  // While a background process runs, only the thread holding a StepDeletion gets past this check.
  // When no guard exists, the stored default id never equals the caller's id.
  if (pointCloudHost().backgroundProcessRunning() && stepDeletionThread_.load() != std::this_thread::get_id()) return;
  // The sorted copy is taken before the call because the original list is moved into the base
  // deletion, which receives the indices in their given order.
  std::vector<size_t> sorted = indicesToDelete;
  std::sort(sorted.begin(), sorted.end());
  LayerPointCloud::deleteIndices(std::move(indicesToDelete));
  // All six arrays are trimmed with the same sorted list, so they shrink identically and stay
  // aligned with each other.
  eraseSortedPositions(correlation, sorted);
  eraseSortedPositions(dScale, sorted);
  eraseSortedPositions(aScale, sorted);
  eraseSortedPositions(avgScale, sorted);
  eraseSortedPositions(views, sorted);
  eraseSortedPositions(badViews, sorted);
}

bool LayerMvsPoints::copyFrom(const LayerSimpleGeometry* layer) {
  // Null when the other layer is not a dense layer. Then only defaults are added, at the end.
  const auto* source = dynamic_cast<const LayerMvsPoints*>(layer);
  // The count is taken before the base copy so that the difference below is exactly the number of
  // vertices the base appended.
  const size_t own = vertexCount();
  if (!LayerPointCloud::copyFrom(layer)) return false;
  // A failing base copy returns before any array is touched.
  const size_t added = vertexCount() - own;
  // Entries past the earlier vertices (left by a base operation) would shift
  // the appended ones.
  resizePatchArrays(own);
  if (source) {
    // Copies first: the source may be this layer.
    const size_t count = std::min(added, source->correlation.size());
    const auto firstOf = [count](const auto& values) {
      using Values = std::decay_t<decltype(values)>;
      // Each source array is clipped to its own length as well, so a shorter one contributes fewer
      // entries. The final resize pads it at the end.
      return Values(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(count, values.size())));
    };
    auto c = firstOf(source->correlation), d = firstOf(source->dScale), a = firstOf(source->aScale),
         g = firstOf(source->avgScale);
    auto v = firstOf(source->views), b = firstOf(source->badViews);
    appendAll(correlation, c);
    appendAll(dScale, d);
    appendAll(aScale, a);
    appendAll(avgScale, g);
    appendAll(views, v);
    appendAll(badViews, b);
  }
  // Pads with defaults any appended vertex that received no source entry, and trims anything
  // beyond the vertex count.
  resizePatchArrays(vertexCount());
  return true;
}

void LayerMvsPoints::ensureNElements(size_t n) {
  // The arrays go to n, the count requested, instead of being re-measured from the vertices.
  LayerPointCloud::ensureNElements(n);
  resizePatchArrays(n);
}

void LayerMvsPoints::setVertices(const osg::Vec3Array* newVertices, std::vector<osg::Vec4ub> colors) {
  // After the base replaces the vertices, the arrays are resized to the new count. Leading entries
  // are kept and the tail is padded or cut.
  LayerPointCloud::setVertices(newVertices, std::move(colors));
  resizePatchArrays(vertexCount());
}

void LayerMvsPoints::setVertices(const osg::Vec3Array* newVertices, osg::Vec4ub color) {
  LayerPointCloud::setVertices(newVertices, color);
  resizePatchArrays(vertexCount());
}

void LayerMvsPoints::assignFrom(const LayerPointCloud* layer) {
  LayerPointCloud::assignFrom(layer);
  resizePatchArrays(vertexCount());
}

void LayerMvsPoints::assignFromCrop(std::shared_ptr<LayerPointCloud> fromLayer, Bounds bounds,
                                    const Eigen::Vector3d* offset) {
  // The base crop leaves the layer alone unless both vertex arrays exist.
  if (fromLayer && fromLayer->getVertices() && getVertices()) resizePatchArrays(0);
  // Because the arrays are empty when the crop runs, any later growth to the piece's count adds
  // only defaults.
  LayerPointCloud::assignFromCrop(std::move(fromLayer), bounds, offset);
}

// --- The context submenu ---------------------------------------------------------

void LayerMvsPoints::addLayerActions(QMenu* menu) {
  // The base point-cloud actions come first, and the "&Mvs" submenu is appended after them.
  LayerPointCloud::addLayerActions(menu);
  PointCloudHost& host = pointCloudHost();
  QMenu* submenu = host.addSubMenu(menu, tr("&Mvs"));
  // If the host gives no submenu, no dense-layer action is created.
  if (!submenu) return;
  struct Entry {
    const char* text;
    const char* tip;
    const char* slot;
  };
  const Entry entries[] = {
      {"Select points with less than N views", "Select points with less than N views",
       SLOT(selectPointsWithLessThanNViews())},
      {"Select points with more than N bad views", "Select points with more than N bad views",
       SLOT(selectPointsWithMoreThanNBadViews())},
      {"Select points with good-bad view ratio", "Select points with good-bad view ratio",
       SLOT(selectPointsWithGoodBadViewRatio())},
      {"Select points with low correlation", "Select points with low correlation",
       SLOT(selectPointsWithLowCorrelation())},
      {"Select 2 camera points in non-gaps", "Select 2 camera points in non-gaps",
       SLOT(select2CameraPointsInNonGaps())},
      {"Select worst Mvs Points", "Select worst Mvs Points", SLOT(selectWorstMvsPoints())},
      {"Select low angle MVS points", "Select low angle features", SLOT(selectLowAngleMvsPoints())},
  };
  // The slots belong to the controller object, so each action runs a controller command rather
  // than a method of this layer.
  QObject* controller = resultLayersHost().controllerObject();
  for (const Entry& entry : entries) host.createAction(this, tr(entry.text), tr(entry.tip), controller, entry.slot, submenu);
}
