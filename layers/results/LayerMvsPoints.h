#pragma once
// The dense point layer: the result of dense multi-view matching, one point
// per patch of a patch file (pointcloud/PatchFileReader.h), with per point
// four quality scores (correlation, dScale, aScale, avgScale), the image
// numbers of the photos that see it (`views`) and of its bad views
// (`badViews`). An image number k names the photo at position k of the
// scene's estimated cameras (Scene::getEstimatedCameraIndices), the image
// list the dense matcher was given.
//
// Invariant: the six arrays hold one entry per vertex. addVertex,
// deleteIndices and copyFrom keep it entry by entry; the base operations
// that change the vertex count (ensureNElements, the setVertices family,
// assignFrom, and with them setColors and setWorldVertices) bring the arrays
// to the new count, new entries scores 1.0 and empty lists; after a crop
// (assignFromCrop) every entry is new. Every scan and
// the writer stay below the smallest of the lengths they read.
//
// The angle attributes "mvsMinCosAngle" and "mvsMaxCosAngle" (floats, in
// the layer's attribute map, so they follow the vertices; entries added
// later hold 0) are computed once per layer from the cameras of the scene:
// per point the smallest and the largest |cos| of the angle between the
// rays to two of its viewing cameras.
//
// The scene is held weakly: the batch owns it and may replace it; a scene
// that is gone counts as no scene. Camera centres are taken in layer
// coordinates (scene position plus the scene's offset minus the world
// offset), so angles are right whatever the two offsets are.
//
// Selection commands add to the selection (they never clear a flag) and end
// by recolouring. GUI thread only.

#include "pointcloud/LayerPointCloud.h"

#include <Eigen/Core>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class Scene;
class QMenu;

class LayerMvsPoints : public LayerPointCloud {
  Q_OBJECT

 public:
  // An empty layer with true colours and normals.
  LayerMvsPoints(std::shared_ptr<Scene> scene, bool dynamic, bool editable);
  ~LayerMvsPoints() override;

  // The scene whose photos produced the points; null when there is none or
  // it is gone.
  std::shared_ptr<Scene> getScene() const { return scene.lock(); }

  const std::vector<float>& getCorrelation() const { return correlation; }
  const std::vector<float>& getDScale() const { return dScale; }
  const std::vector<float>& getAScale() const { return aScale; }
  const std::vector<float>& getAvgScale() const { return avgScale; }
  const std::vector<std::vector<unsigned int>>& getViews() const { return views; }
  const std::vector<std::vector<unsigned int>>& getBadViews() const { return badViews; }

  // --- Selections (LayerMvsPointsSelections.cpp). Point i is selected when
  // the named score, widened to double, is strictly below the threshold
  // (NaN never).
  void selectPointsWithLowCorrelation(double threshold);
  void selectPointsWithLowDScale(double threshold);
  void selectPointsWithLowAScale(double threshold);
  void selectPointsWithLowAvgScale(double threshold);
  // Fewer than n views.
  void selectPointsWithLessThanNViews(int n);
  // More than n bad views.
  void selectPointsWithMoreThanNBadViews(int n);
  // Views / bad views (as doubles) below r; a point without bad views has
  // no finite ratio and is never selected.
  void selectPointsWithGoodBadViewRatio(double r);
  // Points with at most two views that have a point of three or more views
  // within `radius` in x and y (the radius included); logs "selected <n> of
  // <vertices> points into gaps".
  void select2CameraPointsInNonGaps(float radius);

  // Fills the two angle attributes, once per layer; nothing without a scene
  // or when "mvsMinCosAngle" exists already. A point with fewer than two
  // views gets 1 and 0. A pair naming an image number outside the scene's
  // estimated cameras is skipped, with one WARN per call.
  void computeMvsCosAngles();
  // Without a scene nothing at all. Otherwise the angles, then points whose
  // widest pair of views is narrower than `largestAngleDeg`
  // ("mvsMinCosAngle" > cos) or whose narrowest pair is narrower than
  // `smallestAngleDeg` ("mvsMaxCosAngle" > cos).
  void selectLowAngleMvsPoints(double largestAngleDeg, double smallestAngleDeg);
  // The angles (created filled with 0 without a scene), then every point
  // with a neighbour within `neighbourRadius` in x and y whose
  // "mvsMinCosAngle" is below cosDiffRatioThreshold times its own; logs
  // "selected <n> of <vertices> points into gaps".
  void selectWorstMvsPoints(float neighbourRadius, float cosDiffRatioThreshold);

  // The base report of a picked point, then with a scene "Num cams: ",
  // "Num bad cams: ", "Correlation: " and one "Cos Angle: " per pair of its
  // views (pairs naming an image number outside the estimated cameras are
  // skipped, with one WARN).
  void selectedOne(size_t index) override;

  // The point-cloud entries, then the submenu "&Mvs" with the seven
  // actions that call the controller's dense-layer commands.
  void addLayerActions(QMenu* menu) override;

  // --- Patch files (LayerMvsPointsPatchFiles.cpp).
  using LayerPointCloud::saveAs;
  // "Patch File (*.patch)" first, then the selectable layer's types.
  void getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) override;
  // ".patch" (any case): savePatchFile with the offset; other formats as
  // the selectable layer. False for an empty file name.
  bool saveAs(BPath filename, std::string format, Eigen::Vector3d offset) override;
  // Writes the patch file (CR LF lines): "PATCHES", the vertex count, then
  // per vertex "PATCHS", the vertex plus `offset` (null: none) at 16
  // decimals and " 1", the normal at 8 decimals and " 0" ("0 0 0 0"
  // without normals), the four scores (six significant digits), the view
  // count and list, the bad-view count and list, and the true colour (an
  // empty line without colours). Through a temporary file: true, clearing
  // the modified flag, once the whole file is in place; false, the old file
  // and the flag kept, without a vertex array or when creating, writing or
  // closing fails (ERROR).
  bool savePatchFile(BPath filename, const Eigen::Vector3d* offset);
  // Fills this new, empty layer from a patch file: the records become
  // vertices (position minus the world offset with applyGlobalOffset, plus
  // `extraOffset` when given, in double, then narrowed), with their
  // normals, scores, lists and colours. With calcGlobalOffset and at least
  // one record the world offset first becomes (mean x, mean y, 0) (a file
  // without records sets none). Without colour lines the colours come from
  // the PLY file of the same name when its colour count matches ("Getting
  // patch file color from: ", WARN "Can not open ", or "Wrong numbers of
  // colors. <ply> vs <layer>"); otherwise they stay black. False, the layer
  // unchanged, when the reader fails. Clears the modified flag.
  bool loadPatchFile(BPath filename, bool calcGlobalOffset, bool applyGlobalOffset,
                     const Eigen::Vector3d* extraOffset);
  // A new layer (the current batch's scene, the host's vertex-buffer
  // setting, editable) loaded from the file, named after it and not
  // modified; null when loading fails.
  static std::shared_ptr<LayerMvsPoints> createFromPatchFile(BPath filename, bool calcGlobalOffset,
                                                             bool applyGlobalOffset,
                                                             const Eigen::Vector3d* extraOffset);

  // --- Keeping the six arrays at the vertex count.
  void ensureNElements(size_t n) override;
  using LayerPointCloud::setVertices;
  void setVertices(const osg::Vec3Array* vertices, std::vector<osg::Vec4ub> colors) override;
  void setVertices(const osg::Vec3Array* vertices, osg::Vec4ub color) override;
  void assignFrom(const LayerPointCloud* layer) override;
  // The point-cloud crop. Every point of the piece is new, so a crop that
  // takes place leaves scores 1.0 and empty lists for all of them (none of
  // the entries the layer held before).
  void assignFromCrop(std::shared_ptr<LayerPointCloud> fromLayer, Bounds bounds,
                      const Eigen::Vector3d* offset = nullptr) override;
  // LayerPointCloud's copyFrom, then the other layer's six arrays (a dense
  // layer, for as many entries as its correlation array holds) or defaults
  // for its vertices. False, appending nothing, as the base.
  bool copyFrom(const LayerSimpleGeometry* layer) override;
  using LayerPointCloud::copyFrom;

 public slots:
  // The point-cloud append, then scores 1.0 and empty lists.
  void addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color = osg::Vec4ub(0, 0, 0, 255),
                 osg::Vec3 normal = osg::Vec3(0, 0, 0), osg::Vec2 texCoord = osg::Vec2(0, 0)) override;
  // Nothing unless editable, and nothing while a processing step runs unless
  // called on the thread of a StepDeletion of this layer (the step cleaning
  // its own result); otherwise the point-cloud deletion, then the listed
  // entries of the six arrays (a repeated index removes one entry, indices
  // past the end nothing).
  void deleteIndices(std::vector<size_t> indicesToDelete) override;

 public:
  using LayerPointCloud::addVertex;

  // Held by a processing step around its own edits of the layer (the noise
  // reduction of the dense step): while it lives, deleteIndices called on
  // the thread that made it deletes even though a step runs; a user's edit
  // from any other thread is still refused. One at a time per layer.
  class StepDeletion {
   public:
    explicit StepDeletion(LayerMvsPoints& layer);
    ~StepDeletion();
    StepDeletion(const StepDeletion&) = delete;
    StepDeletion& operator=(const StepDeletion&) = delete;

   private:
    LayerMvsPoints& layer_;
  };

 protected:
  // The six arrays brought to n entries: scores 1.0, empty lists.
  void resizePatchArrays(size_t n);
  // The vertex count (0 without a vertex array).
  size_t vertexCount() const;
  // Adds the points whose entry of `values` (up to the selection's length)
  // passes `test`, then recolours; returns how many were added.
  template <class T, class Test>
  size_t selectWhere(const std::vector<T>& values, Test test);
  // The angle attribute of that name, or null; the find-or-create form adds
  // an empty float attribute (filled with 0 to the vertex count).
  std::vector<float>* findFloatAttribute(const std::string& name);
  std::vector<float>* getOrCreateFloatAttribute(const std::string& name);

  std::weak_ptr<Scene> scene;
  std::vector<float> correlation;
  std::vector<float> dScale;
  std::vector<float> aScale;
  std::vector<float> avgScale;
  std::vector<std::vector<unsigned int>> views;
  std::vector<std::vector<unsigned int>> badViews;

 private:
  std::atomic<std::thread::id> stepDeletionThread_{};
};
