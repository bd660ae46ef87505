/*
 * Builds a batch around a new scene and answers the small questions about its photos, cameras,
 * matches and coordinate frame. Each read-out goes through the shared scene pointer and gives an
 * empty path, zero, false or a null pointer when that pointer is null. The constructor registers
 * the meta types before it connects any signal. The full-bundle checkpoints are rebuilt from a
 * geometric series, and a photo is selected in the camera layer through that layer's own
 * vertex-to-photo list.
 */
#include "batch/Batch.h"

#include "batch/BatchHost.h"
#include "batch/BatchMetaTypes.h"
#include "core/PromptService.h"
#include "features/AnnFeatureMatcher.h"
#include "features/FeatureMatcher.h"
#include "features/PhotoFeatures.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/GroundControl.h"
#include "layers/results/LayerCameras.h"
#include "pointcloud/LayerControlPoints.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

Batch::Batch() : scene(std::make_shared<Scene>()) {
  registerPointCloudMetaTypes();
  registerBatchMetaTypes();  // slots of the scene and bundle adjustment commands
  connect(this, &Batch::gpsChanged, this, &Batch::updateGpsLayer);
  connect(this, &Batch::gcpIndexChanged, this, &Batch::updateGcpLayer);
  // The connection names its signal and slot as strings, so it is made only when the host offers a
  // receiver; without one the signal reaches nothing.
  if (QObject* receiver = batchHost().gcpViewReceiver())
    connect(this, SIGNAL(gcpViewIndexChangeAttempted(int)), receiver, SLOT(showCurrentGcpViewValue()));
}

Batch::~Batch() = default;

size_t Batch::getNumPhotos() const { return scene ? scene->cameras().size() : 0; }

const BPath& Batch::getPhotoFileName(int photo) const {
  // The static empty path gives callers a reference that stays valid for any index out of range,
  // such as photo -1, or photo 5 when there are five cameras.
  static const BPath empty;
  if (photo < 0 || size_t(photo) >= getNumPhotos()) return empty;
  return scene->cameras()[size_t(photo)].imagePath;
}

void Batch::getPhotoFileNames(std::vector<BPath>& paths) const {
  if (!scene) return;
  for (const SceneCamera& camera : scene->cameras()) paths.push_back(camera.imagePath);
}

size_t Batch::getNumEstimatedCameras() const { return scene ? scene->getNumEstimatedCameras() : 0; }

bool Batch::isCameraEstimated(size_t camera) const {
  // The bound test comes first, so the camera list is indexed only for a valid camera;
  // getNumPhotos() is 0 for a null scene, which also keeps the scene from being dereferenced.
  return camera < getNumPhotos() && scene->cameras()[camera].estimated;
}

bool Batch::getCameraStatistics(std::vector<double>& errors, std::vector<size_t>& counts) const {
  if (!scene) return false;
  scene->getCameraErrorStats(errors, counts);
  return true;
}

bool Batch::isSceneModified() const { return scene && scene->isModified(); }

bool Batch::hasMatches() const { return featureMatcher && featureMatcher->getNumImages() > 0; }

std::shared_ptr<GeographicCoordinateFrame> Batch::getCoordinateFrame() const {
  return scene ? scene->frame() : nullptr;
}

Eigen::Vector3d Batch::getSceneOffset() const { return scene ? scene->offset() : Eigen::Vector3d::Zero(); }

std::string Batch::getSpatialReferenceWkt() const {
  return scene && scene->frame() ? scene->frame()->getWkt() : std::string();
}

void Batch::ensureGroundControl() {
  if (!groundControl) groundControl = std::make_shared<GroundControl>();
}

void Batch::resetFullBundleCheckpoints(size_t cameraCount) { resetFullBundleCheckpointsBelow(double(cameraCount)); }

void Batch::resetFullBundleCheckpointsBelow(double limit) {
  fullBundleCheckpoints.clear();
  // l grows by repeated multiplication, so the powers of two from 4 on come
  // out a hair above their exact value: a count of 4 stops after 3.
  const double factor = std::sqrt(2.0);
  // With limit 8: l = 2 inserts 2, l = 2.83 inserts 3, l = 4.0000001 inserts 4 and l = 5.66
  // inserts 6; l then lies just above 8, giving {2, 3, 4, 6}.
  for (double l = 2.0; limit > l; l *= factor) fullBundleCheckpoints.insert(int(l + 0.5));
}

bool Batch::checkPhotosBeforeProcessing() {
  if (getNumPhotos() > 0) return true;
  showWarningBox("No Photos", "You have to add some photos before proceeding");
  return false;
}

void Batch::emitGpsChanged() { emit gpsChanged(); }

void Batch::updateViewValues() {
  if (scene) scene->updateGcpViews(groundControl, gcpCameraViews);
}

void Batch::updateCamerasDisplay() {
  if (scene && camerasLayer) camerasLayer->updateCameras();
}

bool Batch::updateAvgCameraFeaturesLayer(std::vector<Eigen::Vector3d> /*points*/) { return true; }

bool Batch::selectCurrentImageCamera(int photo) {
  // isCameraEstimated is false for a photo beyond the scene, so this one test also rejects
  // out-of-range photos.
  if (!camerasLayer || photo < 0 || !isCameraEstimated(size_t(photo))) return false;
  // The layer draws a photo at its location estimate, solved centre and GPS
  // reading, so the photo's vertex is found through the layer's own
  // vertex-to-photo list; selecting any of them selects the photo.
  const std::vector<int32_t>& vertexPhotos = camerasLayer->getVertexCameraIndices();
  // The first matching list entry decides: photo 7 at list positions 3, 4 and 5 selects vertex 3.
  const auto vertex = std::find(vertexPhotos.begin(), vertexPhotos.end(), int32_t(photo));
  if (vertex == vertexPhotos.end()) return false;
  camerasLayer->selectOne(size_t(vertex - vertexPhotos.begin()));
  return true;
}
