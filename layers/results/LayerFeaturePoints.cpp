/*
 * Fills the layer from a batch's scene in one of two ways. The point-cloud base can fill every tie
 * point, which makes the vertex-to-tie-point map the identity. Or, while the host shows only
 * selected-camera features, the layer keeps just the tie points seen by a photo selected in the
 * scene and records in vertexTiePoints_ which tie point each vertex came from. Picking, deletion,
 * the property selections and the view lines all turn vertices into tie points through
 * tiePointOfVertex. Deletion edits the scene and then shifts the map so it keeps matching the
 * surviving vertices.
 */
#include "layers/results/LayerFeaturePoints.h"

#include "camera/DistortedProjection.h"
#include "camera/V3DCameraConversion.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "layers/LineModifier.h"
#include "layers/MainCameraNodes.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <algorithm>
#include <numeric>

LayerFeaturePoints::LayerFeaturePoints(const std::shared_ptr<Scene>& scene, bool dynamic, bool editable)
    : LayerPointCloud(true, false, dynamic, editable), scene_(scene) {
  // Without a main window object the signal is still emitted but not relayed to the window.
  if (QObject* mainWindow = resultLayersHost().mainWindowObject())
    connect(this, SIGNAL(featureIndexChanged(int)), mainWindow, SIGNAL(featureIndexChanged(int)));
}

LayerFeaturePoints::~LayerFeaturePoints() {
  // The lines hang under the main camera's group, not under the layer's node, so that group would
  // keep them drawn after the layer is gone.
  removeFromEveryParent(viewLines_.get());
}

std::optional<size_t> LayerFeaturePoints::tiePointOfVertex(size_t vertex) const {
  // The size check against `selection` catches edits that changed the vertex count outside a fill
  // or deleteIndices; then every vertex maps to nothing rather than to a wrong tie point. Example:
  // 10 vertices and a map of 10, then a cut down to 7 vertices: the map still has 10 entries, so
  // every lookup returns nullopt until the next fill.
  if (vertexTiePoints_.size() != selection.size() || vertex >= vertexTiePoints_.size()) return std::nullopt;
  return vertexTiePoints_[vertex];
}

// --- Fills ---------------------------------------------------------------------------

void LayerFeaturePoints::updateFeatures(LayerBatch& batch, const Eigen::Vector3d* offset, int displayMode,
                                        double inlierPixelThreshold) {
  // The full fill covers every tie point in order, so the map becomes 0, 1, 2, … up to the scene's
  // tie-point count. Without a scene the old map is kept.
  if (!resultLayersHost().showOnlySelectedCameraFeatures() || !batch.hasCamerasLayer()) {
    LayerPointCloud::updateFeatures(batch, offset, displayMode, inlierPixelThreshold);
    if (const std::shared_ptr<Scene> scene = batch.getScene()) {
      vertexTiePoints_.resize(scene->tiePoints().size());
      std::iota(vertexTiePoints_.begin(), vertexTiePoints_.end(), size_t(0));
    }
    return;
  }
  const std::shared_ptr<Scene> scene = batch.getScene();
  if (!scene) return;

  const std::vector<SceneCamera>& cameras = scene->cameras();
  std::vector<size_t> shown;
  const std::vector<TiePoint>& tiePoints = scene->tiePoints();
  // A tie point is taken once as soon as any of its views lies in a selected photo; the break
  // stops a second selected view from adding it again. Views naming a camera past the list are
  // skipped.
  for (size_t i = 0; i < tiePoints.size(); ++i)
    for (const TiePointView& view : tiePoints[i].views)
      if (view.camera < cameras.size() && cameras[view.camera].selected) {
        shown.push_back(i);
        break;
      }

  // Each estimated photo's camera once per fill, not once per view.
  std::vector<V3D::CameraMatrix> projections(cameras.size());
  // Photos that are not estimated keep a default matrix and zero distortion. Estimated ones get
  // their projection and distortion built once here, not once per view.
  std::vector<Eigen::Vector4d> distortions(cameras.size(), Eigen::Vector4d::Zero());
  for (size_t c = 0; c < cameras.size(); ++c) {
    if (!cameras[c].estimated) continue;
    const Intrinsics intrinsics = scene->getCameraIntrinsics(c, true);
    toV3DCameraMatrix(cameras[c], intrinsics.getV3DK(), projections[c]);
    distortions[c] = intrinsics.getDistortion();
  }
  // `shown` then becomes the map, so vertex k stands for tie point shown[k]. The lambda answers
  // each view's projection from the precomputed tables by camera index.
  fillFromTiePoints(*scene, &shown, offset, displayMode, inlierPixelThreshold,
                    [&](size_t camera, const Eigen::Vector3d& position) {
                      return projectPointWithDistortion(projections[camera], distortions[camera], position);
                    });
  vertexTiePoints_ = std::move(shown);
  updateLabels();
}

// --- Picking, menus, visibility ---------------------------------------------------------

void LayerFeaturePoints::selectedOne(size_t index) {
  LOG_INFO("LayerFeaturePoints::selectedOne");
  // Emits only when the vertex maps to a tie point; the base reaction runs either way.
  if (const std::optional<size_t> tiePoint = tiePointOfVertex(index)) emit featureIndexChanged(int(*tiePoint));
  LayerPointCloud::selectedOne(index);
}

bool LayerFeaturePoints::fillContextMenu(int displayItemIndex, QMenu* menu) {
  if (displayItemIndex != -1) return false;
  const QString text = tr("Show feature lines");
  pointCloudHost().createAction(this, text, text, this, SLOT(showLinesForSelectedFeatures()), menu);
  return true;
}

void LayerFeaturePoints::setVisible(bool visible) {
  LayerPointCloud::setVisible(visible);
  // An all-ones mask shows the lines and zero hides them; before the first
  // showLinesForSelectedFeatures there is nothing to switch.
  if (viewLines_) viewLines_->setNodeMask(visible ? ~osg::Node::NodeMask(0) : osg::Node::NodeMask(0));
}

bool LayerFeaturePoints::copyFrom(const LayerSimpleGeometry*) {
  LOG_WARN("Can not copy to a LayerFeaturePoints");
  return false;
}

// --- Deletion ------------------------------------------------------------------------------

void LayerFeaturePoints::deleteIndices(std::vector<size_t> indicesToDelete) {
  const std::shared_ptr<Scene> scene = scene_.lock();
  if (!editable || pointCloudHost().backgroundProcessRunning() || !scene) return;
  LOG_INFO("Deleting " << indicesToDelete.size() << " scene features");
  // Vertex indices become tie-point indices, sorted and deduplicated. This way each tie point is
  // deleted once and the shift below can binary-search them. Vertices without a tie point are
  // dropped here.
  std::vector<size_t> tiePoints;
  for (size_t vertex : indicesToDelete)
    if (const std::optional<size_t> tiePoint = tiePointOfVertex(vertex)) tiePoints.push_back(*tiePoint);
  std::sort(tiePoints.begin(), tiePoints.end());
  tiePoints.erase(std::unique(tiePoints.begin(), tiePoints.end()), tiePoints.end());

  // Both values must be taken before the base deletion shrinks `selection`. Afterwards the sizes
  // would differ even for a valid map, and the deleted vertex indices would refer to the old
  // numbering.
  const bool mapped = vertexTiePoints_.size() == selection.size();
  std::vector<bool> deleted(vertexTiePoints_.size(), false);
  for (size_t vertex : indicesToDelete)
    if (vertex < deleted.size()) deleted[vertex] = true;

  LayerPointCloud::deleteIndices(indicesToDelete);
  scene->deleteTiePoints(tiePoints);

  // The surviving vertices' tie points move down past the deleted ones.
  if (!mapped) return;
  std::vector<size_t> remaining;
  for (size_t vertex = 0; vertex < vertexTiePoints_.size(); ++vertex) {
    if (deleted[vertex]) continue;
    const size_t old = vertexTiePoints_[vertex];
    // Each survivor's index drops by the number of deleted tie points below it. Example: with tie
    // points {2, 5} deleted, old 7 has lower_bound position 2 and becomes 5, while old 3 has
    // position 1 and becomes 2.
    remaining.push_back(old - size_t(std::lower_bound(tiePoints.begin(), tiePoints.end(), old) - tiePoints.begin()));
  }
  vertexTiePoints_ = std::move(remaining);
}

// --- Selections ----------------------------------------------------------------------------

template <class Test>
void LayerFeaturePoints::selectTiePoints(const Scene& scene, const Test& test) {
  const std::vector<TiePoint>& tiePoints = scene.tiePoints();
  // Only adds to the selection: vertices already selected stay selected. Vertices with no tie
  // point, or with one past the scene's list, are left untouched.
  for (size_t vertex = 0; vertex < selection.size(); ++vertex) {
    const std::optional<size_t> tiePoint = tiePointOfVertex(vertex);
    if (tiePoint && *tiePoint < tiePoints.size() && test(*tiePoint, tiePoints[*tiePoint])) selection[vertex] = true;
  }
  updateDisplayedColors();
}

template <class Query>
void LayerFeaturePoints::selectListedTiePoints(const Query& query) {
  const std::shared_ptr<Scene> scene = scene_.lock();
  if (!scene) return;
  std::vector<size_t> listed;
  query(*scene, listed);
  // A flag per tie point gives each vertex a constant-time lookup; listed indices past the
  // tie-point count are ignored.
  std::vector<char> flags(scene->tiePoints().size(), 0);
  for (size_t i : listed)
    if (i < flags.size()) flags[i] = 1;
  selectTiePoints(*scene, [&](size_t i, const TiePoint&) { return flags[i] != 0; });
}

void LayerFeaturePoints::selectLowAngleFeatures(double angleDeg) {
  selectListedTiePoints([angleDeg](const Scene& scene, std::vector<size_t>& out) {
    scene.getLowAngleFeatures(out, angleDeg);
  });
}

void LayerFeaturePoints::selectFeaturesWithHighReprojectionError(double thresholdPx) {
  selectListedTiePoints([thresholdPx](const Scene& scene, std::vector<size_t>& out) {
    scene.getHighErrorFeatures(out, thresholdPx);
  });
}

void LayerFeaturePoints::selectFeaturesWithLessThanNViews(size_t n) {
  const std::shared_ptr<Scene> scene = scene_.lock();
  if (!scene) return;
  // With n = 0 no tie point qualifies, so nothing is added.
  selectTiePoints(*scene, [n](size_t, const TiePoint& point) { return point.views.size() < n; });
}

void LayerFeaturePoints::selectFeaturesWithHighScale(double threshold) {
  const std::shared_ptr<Scene> scene = scene_.lock();
  if (!scene) return;
  selectTiePoints(*scene, [threshold](size_t, const TiePoint& point) {
    // One view at or above the threshold is enough.
    return std::any_of(point.views.begin(), point.views.end(),
                       [threshold](const TiePointView& view) { return view.scale >= threshold; });
  });
}

void LayerFeaturePoints::selectFeaturesWithHighScale() {
  double threshold = 40;
  PromptForm form("Select feature above a scale", true);
  form.addDouble("Scale threshold", &threshold);
  // A cancelled form selects nothing.
  if (promptService().askForm(form)) selectFeaturesWithHighScale(threshold);
}

void LayerFeaturePoints::selectFeaturesWith2SelectedCams() {
  const std::shared_ptr<Scene> scene = scene_.lock();
  if (!scene) return;
  if (scene->tiePoints().size() != selection.size()) {
    LOG_WARN("Num features and points not the same size");
    return;
  }
  const std::vector<SceneCamera>& cameras = scene->cameras();
  std::vector<size_t> met;
  selectTiePoints(*scene, [&](size_t, const TiePoint& point) {
    // `met` is shared across calls and cleared for each tie point. `count` counts every selected
    // view, so a repeated photo counts twice. Example: views in selected photo 3, again 3, and
    // unselected 8 give a count of 2. That tie point is selected, with one warning for camera 3.
    met.clear();
    int count = 0;
    for (const TiePointView& view : point.views) {
      if (view.camera >= cameras.size() || !cameras[view.camera].selected) continue;
      ++count;
      if (std::find(met.begin(), met.end(), view.camera) != met.end())
        LOG_WARN("Tie point with duplicate camera! Camera " << view.camera);
      met.push_back(view.camera);
    }
    return count == 2;
  });
}

// --- View lines ----------------------------------------------------------------------------

void LayerFeaturePoints::showLinesForSelectedFeatures() {
  LOG_INFO("showLinesForSelectedFeatures");
  const std::shared_ptr<Scene> scene = scene_.lock();
  if (!scene) return;
  // Created once, with a single empty line array, and hung under the main camera; later calls
  // reuse it.
  if (!viewLines_) {
    viewLines_ = new LineModifier;
    viewLines_->lines.assign(1, LineArrays());
    viewLines_->update();
    addToMainCamera(viewLines_.get());
  }
  // Camera centres are relative to the scene's offset; adding getOffsetFromWorld() places the line
  // starts in layer coordinates.
  const Eigen::Vector3d offset = scene->getOffsetFromWorld();
  const std::vector<SceneCamera>& cameras = scene->cameras();
  const std::vector<TiePoint>& tiePoints = scene->tiePoints();
  std::vector<LineArrays> lines;
  for (size_t vertex = 0; vertex < selection.size(); ++vertex) {
    if (!selection[vertex]) continue;
    const std::optional<size_t> tiePoint = tiePointOfVertex(vertex);
    if (!tiePoint || *tiePoint >= tiePoints.size()) continue;
    for (const TiePointView& view : tiePoints[*tiePoint].views) {
      if (view.camera >= cameras.size()) continue;
      const SceneCamera& camera = cameras[view.camera];
      const Eigen::Vector2d normalised =
          scene->getCameraIntrinsics(view.camera, true).pixelToUndistortedNormalised(view.imagePoint);
      const Eigen::Vector3d start = camera.getCentre() + offset;
      const Eigen::Vector3d end = start + 100.0 * camera.getRayDirection(normalised);
      LineArrays line;
      line.vertices->push_back(osg::Vec3(float(start.x()), float(start.y()), float(start.z())));
      line.vertices->push_back(osg::Vec3(float(end.x()), float(end.y()), float(end.z())));
      lines.push_back(line);
    }
  }
  // Replaces every earlier line; with nothing selected an empty list clears them.
  viewLines_->setLines(lines);
  LOG_INFO("Show " << lines.size() << " lines");
}
