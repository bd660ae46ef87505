#pragma once
// The tie points of a batch's scene (its sparse cloud) as a point layer,
// coloured by the controller's tie-point display mode (TiePointColoring.h),
// with selections by tie-point properties, deletion of tie points from the
// scene, lines from selected tie points towards the photos that see them,
// and the signal featureIndexChanged(int) naming a picked tie point.
//
// The layer may show all tie points (the full fill) or, while "Show only
// selected camera features" is on and the batch has a camera layer, only
// those seen by a photo selected in the scene (the filtered fill). A map
// from vertex to tie point keeps both cases apart: every operation that
// names tie points (deletion, the selections, the view lines, the picked
// tie point) goes through it, so a vertex always stands for its own tie
// point. Operations that change the vertices in other ways (cutting, the
// point-cloud edits) leave the map short; the layer then addresses no tie
// point until the next fill.
//
// The scene is the batch's, held by weak reference (the batch owns it and
// may replace it): a scene that is gone counts as none, and without a scene
// every command does nothing.
// The view lines hang under the main camera's group of the layer-model host.
// GUI thread only.

#include "pointcloud/LayerPointCloud.h"

#include <osg/ref_ptr>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class LineModifier;

class LayerFeaturePoints : public LayerPointCloud {
  Q_OBJECT

 public:
  // True colours, no normals. With a main window, featureIndexChanged(int)
  // is passed on to the main window's signal of that name.
  LayerFeaturePoints(const std::shared_ptr<Scene>& scene, bool dynamic, bool editable);
  // Detaches the view lines.
  ~LayerFeaturePoints() override;

  std::shared_ptr<Scene> getScene() const { return scene_.lock(); }
  // Per vertex, its tie point's index in the scene.
  const std::vector<size_t>& getVertexTiePoints() const { return vertexTiePoints_; }
  // The lines of showLinesForSelectedFeatures; null before the first call.
  LineModifier* getViewLineSet() const { return viewLines_.get(); }

  // Never: the layer is rebuilt from the scene, never saved.
  bool isModified() const override { return false; }
  // The layer's own row (-1): "Show feature lines", true; other rows false.
  bool fillContextMenu(int displayItemIndex, QMenu* menu) override;
  // Hides or shows the view lines with the layer.
  void setVisible(bool visible) override;
  // Removes the tie points of the listed vertices from the scene together
  // with the vertices (INFO "Deleting <n> scene features"). Nothing when not
  // editable, while a processing step runs or without a scene.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;
  // The full fill (LayerPointCloud::updateFeatures), or, while "Show only
  // selected camera features" is on and the batch has a camera layer, the
  // tie points with a view in a photo selected in the scene; there the
  // errors are measured with projectPointWithDistortion and the error red
  // saturates at `inlierPixelThreshold` itself. Vertex labels are re-placed.
  void updateFeatures(LayerBatch& batch, const Eigen::Vector3d* offset, int displayMode,
                      double inlierPixelThreshold) override;

  // Selections by tie-point property; each adds to the selection and
  // recolours; nothing without a scene.
  // Scene::getLowAngleFeatures: the largest ray angle stays below the angle.
  void selectLowAngleFeatures(double angleDeg);
  // Scene::getHighErrorFeatures: a view's error is above the threshold.
  void selectFeaturesWithHighReprojectionError(double thresholdPx);
  // Fewer than n views.
  void selectFeaturesWithLessThanNViews(size_t n);
  // Seen by exactly two photos selected in the scene (a photo seen twice by
  // one tie point counts twice, with WARN "Tie point with duplicate camera!
  // Camera <c>"). Refused with WARN "Num features and points not the same
  // size" unless the layer holds one vertex per tie point.
  void selectFeaturesWith2SelectedCams();

 signals:
  // The index of the picked tie point in the scene.
  void featureIndexChanged(int index);

 public slots:
  // Refused: WARN "Can not copy to a LayerFeaturePoints", false.
  bool copyFrom(const LayerSimpleGeometry* layer) override;
  // For every view of every selected tie point, a line from the photo's
  // centre along the view's ray, 100 times its direction (camera depth 1)
  // long; replaces the previous lines (INFO "Show <n> lines").
  void showLinesForSelectedFeatures();
  // A view's feature scale at or above the threshold.
  void selectFeaturesWithHighScale(double threshold);
  // The form "Select feature above a scale" ("Scale threshold", preset 40).
  void selectFeaturesWithHighScale();
  // Logs "LayerFeaturePoints::selectedOne" (INFO), emits
  // featureIndexChanged with the vertex's tie point, then the point-cloud
  // reaction.
  void selectedOne(size_t index) override;

 public:
  using LayerPointCloud::copyFrom;

 private:
  // The vertex's tie point; nothing when the map does not cover the vertices.
  std::optional<size_t> tiePointOfVertex(size_t vertex) const;
  // Selects every vertex whose tie point `test` accepts, then recolours.
  template <class Test>
  void selectTiePoints(const Scene& scene, const Test& test);
  // Selects the tie points that query(scene, out) lists; nothing without a
  // scene.
  template <class Query>
  void selectListedTiePoints(const Query& query);

  std::weak_ptr<Scene> scene_;
  std::vector<size_t> vertexTiePoints_;
  osg::ref_ptr<LineModifier> viewLines_;
};
