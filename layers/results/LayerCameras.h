#pragma once
// The photos of one batch in the 3D view: per photo a vertex at its
// location estimate, at its solved camera centre and at its GPS reading, the
// frusta of its initial and solved orientations, a line from the estimate to
// the solved centre, lines between photos that share tie points and the
// flight heading. Eight display items switch these parts (the layer tree's
// child rows, in the order of kDisplayItemNames).
//
// The layer holds no photo data: every rebuild (updateCameras) reads the
// batch's scene anew. The selection lives in the scene's per-photo selected
// flags: a selected vertex selects its photo, and a rebuild shows every
// vertex of a selected photo selected. The photo the controller holds as
// current (when this layer's batch is the current batch) is drawn cyan.
//
// Coordinates are layer coordinates: location estimates, GPS positions and
// solved centres are world coordinates less the world offset; the poses
// (R, t) are relative to the scene's offset, which
// Scene::getOffsetFromWorld() relates to the layer.
//
// The lines are two LineModifier nodes hung under the main camera's group
// of the layer-model host, not under the layer's node; the layer hides them
// with itself and detaches them when destroyed. GUI thread only.

#include "pointcloud/LayerPointCloud.h"

#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GpsArray;
class LayerBatch;
class LineModifier;
class SignaledBool;

class LayerCameras : public LayerPointCloud {
  Q_OBJECT

 public:
  enum DisplayItem {
    kInitialPosition = 0,
    kInitialFrustum,
    kRefinedPosition,
    kRefinedFrustum,
    kInitialRefinedLine,
    kConnectivity,
    kInitialDirection,
    kGpsPosition,
    kDisplayItemCount
  };

  // True colours, no normals; the toggles at their defaults (initial and
  // refined positions, refined frustum and the initial-refined line on),
  // `frustumSize` 5. The line sets are hung under the main camera. The
  // controller's currentCameraChanged(int) and batchesChanged() and every
  // toggle rebuild the layer. Builds no geometry: the creator calls
  // updateCameras(). `batch` (not owned) may be null: the layer then shows
  // nothing and its commands do nothing.
  LayerCameras(LayerBatch* batch, bool dynamic, bool editable);
  // Detaches both line sets from wherever they hang.
  ~LayerCameras() override;

  LayerBatch* getBatch() const { return batch_; }
  // Per vertex, the index of its photo in the scene's cameras.
  const std::vector<int32_t>& getVertexCameraIndices() const { return vertexCameraIndices; }
  // Depth along the optical axis (layer units) of frustum corners and axis ends.
  double getFrustumSize() const { return frustumSize; }
  // Frusta, axes, initial-refined and heading lines; the connectivity lines.
  LineModifier* getLineSet() const { return lineSet.get(); }
  LineModifier* getConnectivityLineSet() const { return connectivityLineSet.get(); }

  // Rows 1 and 3 (the frusta): frustumSize times 1.2^amount, rebuild, true;
  // any other row false.
  bool handleMouseWheel(int displayItemIndex, float amount) override;
  // Rows 1 and 3: "Increase frustum size", "Decrease frustum size", "Set
  // frustum size", true; any other row (the layer's own, -1, included)
  // nothing and false.
  bool fillContextMenu(int displayItemIndex, QMenu* menu) override;
  // The point-cloud colour menu, then the submenu "Cameras": the three
  // frustum commands and "Improve GPS using other GpsArray layers".
  void addLayerActions(QMenu* menu) override;
  // Never: the layer is rebuilt from the scene, never saved.
  bool isModified() const override { return false; }
  std::vector<std::string> getDisplayItemNames() const override;
  // False outside 0 .. 7; setting one outside is ignored.
  bool isDisplayItemVisible(int index) const override;
  void setDisplayItemVisible(int index, bool visible) override;
  // "Selection: <selected photos>/<photos> Cameras".
  QString getSelectionText() const override;

  // Shows or hides the vertices, labels and both line sets.
  void setVisible(bool visible) override;
  // Deletes the photos of the listed vertices (each photo once): with
  // matches or tie points they leave the solution (Scene::unestimateCameras,
  // then the batch's updateSfmLayer), otherwise the scene's camera list
  // (the current camera reset to -1 when this is the current batch, then the
  // controller's "batchesChanged"). Nothing without batch or scene, when not
  // editable or while a processing step runs.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;
  // The coordinates follow the scene and the world offset: a rebuild.
  void translate(const Eigen::Vector3d& delta) override;
  // Writes the vertex selection into the scene, then rebuilds.
  void updateDisplayedColors() override;
  // Writes the selection into the scene, logs the point, and makes the
  // vertex's photo the controller's current camera.
  void selectedOne(size_t index) override;
  using LayerPointCloud::copyFrom;

  // Clears every photo's selected flag in the scene, then sets it for the
  // photo of every selected vertex. Nothing without batch or scene.
  virtual void pushSelectionToScene();

 public slots:
  // Rebuilds everything from the scene; nothing (the old geometry stays)
  // without batch or scene.
  void updateCameras();
  // Refused: WARN "Can not copy to a LayerCameras", false.
  bool copyFrom(const LayerSimpleGeometry* layer) override;
  // frustumSize times or divided by 1.5, then a rebuild.
  void increaseFrustumSize();
  void decreaseFrustumSize();
  // The form "Set frustum size" (one number, "Size"); accepted: the new
  // size and a rebuild; cancelled: nothing.
  void setFrustumSize();
  // improveGpsUsingGpsArray with the track of every visible GPS track layer
  // of the controller's list, in list order (INFO "Using GpsLayer: <name>").
  void improveGpsUsingGpsArrayLayers();
  // Photo positions from a track: the track's position at each photo's
  // camera time less 13 hours (interpolated between the bracketing fixes)
  // becomes the photo's location estimate (and refined location when it has
  // one) and, with a scene frame, its GPS reading. A track in another frame
  // than the scene's is converted through geodetic coordinates. Logs each
  // changed photo and "Changed <n> cameras init position" (INFO); with
  // changes the scene is marked modified and the layer rebuilt. Nothing
  // for null or without batch or scene.
  void improveGpsUsingGpsArray(const GpsArray* gps);
  // The scene's photos and those selected; 0 without batch or scene.
  virtual size_t getNumCamerasSelected() const;
  virtual size_t getNumCameras() const;

 private:
  LayerBatch* batch_;
  std::vector<int32_t> vertexCameraIndices;
  osg::ref_ptr<LineModifier> lineSet;
  osg::ref_ptr<LineModifier> connectivityLineSet;
  std::array<SignaledBool*, kDisplayItemCount> toggles{};  // children of the layer
  double frustumSize = 5.0;
};
