// The batch's ground control points: their two files, the list of their
// projections into the estimated photos with its cursor, measuring, adding
// and deleting points, and the control-point layer.

#include "batch/Batch.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "georef/GroundControl.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/LayerControlPoints.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <filesystem>
#include <functional>
#include <system_error>

namespace {

// These are the scene's photo file names. loadViews and saveViews are given them alongside the
// views file.
std::vector<BPath> photoFileNames(const Scene& scene) {
  std::vector<BPath> names;
  scene.getImageFilenames(names);
  return names;
}

// A new control-point set read from `path` by `read`; null when the file is
// missing (INFO "GCP: No") or cannot be read (ERROR). Reading into a new set
// leaves the batch's set, and so the next save of "gcp.txt", as it was
// after a failed read.
std::shared_ptr<GroundControl> readNewGroundControl(const BPath& path,
                                                    const std::function<bool(GroundControl&)>& read) {
  if (!pathExists(path)) {
    LOG_INFO("GCP: No");
    return nullptr;
  }
  LOG_INFO("GCP: Yes");
  // A fresh set, so a failed read cannot alter the batch's current control points.
  auto gcp = std::make_shared<GroundControl>();
  if (!read(*gcp)) {
    LOG_ERROR("Reading GCP's from " << quotedPathForLog(path));
    return nullptr;
  }
  return gcp;
}

}  // namespace

// The loaded set replaces the batch's set only after it has been read. Views are loaded only when
// a project folder exists, because otherwise the views path is empty.
bool Batch::loadGcpFiles() {
  const BPath path = getDataFolder() / "gcp.txt";
  const std::shared_ptr<GroundControl> loaded =
      readNewGroundControl(path, [&path](GroundControl& gcp) { return gcp.loadList(path, false); });
  if (!loaded) return false;
  if (!getGcpViewsFile().empty()) loaded->loadViews(getGcpViewsFile(), photoFileNames(*scene));
  groundControl = loaded;
  return true;
}

bool Batch::importGcpFile(const BPath& file, const GpsTemplate& gcpTemplate) {
  const std::shared_ptr<GroundControl> imported =
      readNewGroundControl(file, [&](GroundControl& gcp) { return gcp.importCsv(file, gcpTemplate); });
  if (!imported) return false;
  groundControl = imported;
  // Saving to gcp.txt before loading the views makes the imported list the project's list from now
  // on.
  saveGcpFile();
  if (!getGcpViewsFile().empty()) groundControl->loadViews(getGcpViewsFile(), photoFileNames(*scene));
  return true;
}

bool Batch::saveGcpFile() {
  // Returns false with no set, the same as for a failed save.
  if (!groundControl) return false;
  // Without a project folder the file would land in the current folder.
  if (projectFolder.empty()) {
    LOG_WARN("A problem saving GCP's: the batch has no project folder");
    return false;
  }
  return groundControl->saveList(getDataFolder() / "gcp.txt");
}

// An empty path means there is no views file; the callers check for that.
BPath Batch::getGcpViewsFile() const { return projectFolder.empty() ? BPath() : projectFolder / "gcpViews.csv"; }

// The caller must provide both a ground-control set and a scene. The watch is set up before the
// save so that writeFailureReason can report why the write failed.
bool Batch::writeGcpViewsFile() {
  const BPath path = getGcpViewsFile();
  if (path.empty()) {
    LOG_WARN("A problem saving gcp views: the batch has no project folder");
    return false;
  }
  const FileWriteFailureWatch watch;
  if (groundControl->saveViews(path, photoFileNames(*scene))) return true;
  LOG_WARN("A problem saving gcp views: " << quotedPathForLog(path) << writeFailureReason(watch, path));
  return false;
}

bool Batch::saveGcpViews() {
  if (!scene || !groundControl) return false;
  // First copies the views in gcpCameraViews into the ground-control set, and only then writes the
  // file.
  scene->updateGcpViews(groundControl, gcpCameraViews);
  return writeGcpViewsFile();
}

// The sfm layer is refreshed even without control points. The projection refills gcpCameraViews
// from the control points before the layer and the listeners are told.
void Batch::updateSceneViews() {
  if (!scene) return;
  updateSfmLayer();
  if (!groundControl) return;
  scene->projectGcpsToCameras(groundControl, gcpCameraViews);
  updateGcpLayer();
  emit gcpChanged();
}

// --- The cursor -----------------------------------------------------------------

bool Batch::setGcpViewValue(int index) {
  // An index outside the list returns false and emits nothing. Every index in range emits
  // gcpViewIndexChangeAttempted, even when unchanged, but only a real change returns true. For
  // example, with three views and current index 2, setNextGcpViewValue asks for 3 and is refused.
  if (index < 0 || size_t(index) >= gcpCameraViews.size()) return false;
  const bool changed = index != currentGcpViewIndex;
  if (changed) {
    currentGcpViewIndex = index;
    emit gcpViewIndexChanged(index);
  }
  emit gcpViewIndexChangeAttempted(currentGcpViewIndex);
  return changed;
}

bool Batch::incrementGcpViewValue(int step) { return setGcpViewValue(currentGcpViewIndex + step); }
bool Batch::setPrevGcpViewValue() { return setGcpViewValue(currentGcpViewIndex - 1); }
bool Batch::setNextGcpViewValue() { return setGcpViewValue(currentGcpViewIndex + 1); }
bool Batch::setCurrentGcpViewValue() { return setGcpViewValue(currentGcpViewIndex); }
bool Batch::setFirstGcpViewValue() { return setGcpViewValue(0); }
// With no views this asks for -1, which is refused.
bool Batch::setLastGcpViewValue() { return setGcpViewValue(int(gcpCameraViews.size()) - 1); }

// Points into gcpCameraViews, so it is valid only until that vector is next refilled.
GcpCameraView* Batch::getCurrentGcpView() {
  if (currentGcpViewIndex < 0 || size_t(currentGcpViewIndex) >= gcpCameraViews.size()) return nullptr;
  return &gcpCameraViews[size_t(currentGcpViewIndex)];
}

// No range check here; addGcpViewsFromSfmPoints checks the index before using it.
void Batch::setGcpValue(int index) {
  currentGcpIndex = index;
  emit gcpIndexChanged(index);
}

// --- Measuring ------------------------------------------------------------------

bool Batch::setCurrentViewMeasuredPoint() {
  // Clearing keeps the old pixel position and drops only the flag. The change is written to the
  // views file at once.
  GcpCameraView* view = getCurrentGcpView();
  if (!view) return false;
  LOG_INFO("Deleted measured point");
  view->measured = false;
  saveGcpViews();
  emit gcpMeasurementChanged();
  return true;
}

bool Batch::setCurrentViewMeasuredPoint(double x, double y) {
  GcpCameraView* view = getCurrentGcpView();
  if (!view) return false;
  LOG_INFO("Set measured point: " << x << ", " << y);
  view->measuredPx = {x, y};
  view->measured = true;
  saveGcpViews();
  emit gcpMeasurementChanged();
  return true;
}

// Unlike setting a point, a move is not saved; it is written with the next saveGcpViews. A view
// that is not measured does not move.
void Batch::moveCurrentGcpViewMeasurement(double dx, double dy) {
  GcpCameraView* view = getCurrentGcpView();
  if (!view || !view->measured) return;
  view->measuredPx += Eigen::Vector2d(dx, dy);
  emit gcpChanged();
}

// --- Adding and deleting points -------------------------------------------------

bool Batch::addGroundControlPoint(const Eigen::Vector3d& position, const std::string& name, bool selectNewView) {
  ensureGroundControl();
  // A duplicate name is refused before anything is added or saved.
  if (groundControl->contains(name)) {
    LOG_ERROR("Ground Control Point name already exists: " << name << ". Point not added.");
    return false;
  }
  if (!groundControl->addPoint(position, name, false)) return false;
  saveGcpFile();
  LOG_INFO("GCP added: " << name << " : " << vectorToString(position, 16));
  scene->projectGcpsToCameras(groundControl, gcpCameraViews);
  // The new point's view is taken to be the last one in the list after re-projection. If the
  // projection produced no views, the index -1 is refused.
  if (selectNewView)
    setGcpViewValue(int(gcpCameraViews.size()) - 1);
  else
    updateGcpLayer();
  emit gcpChanged();
  return true;
}

bool Batch::addGroundControlPoints(const std::vector<Eigen::Vector3d>& positions,
                                   const std::vector<std::string>& names) {
  ensureGroundControl();
  // ensureGroundControl has already run, so even a refused call leaves a ground-control set. A
  // size mismatch or an empty list adds nothing.
  if (positions.size() != names.size() || positions.empty()) return false;
  bool added = false;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (groundControl->contains(names[i])) {
      LOG_ERROR("Ground Control Point name already exists: " << names[i] << ". Point not added.");
      continue;
    }
    // addPoint is written before the || so it runs for every name even after an earlier success.
    // For example, with names A and B where A exists, A is logged, B is added, and the call
    // returns true.
    added = groundControl->addPoint(positions[i], names[i], false) || added;
  }
  if (!added) return false;
  saveGcpFile();
  scene->projectGcpsToCameras(groundControl, gcpCameraViews);
  updateGcpLayer();
  emit gcpChanged();
  return true;
}

bool Batch::deleteGroundControlPoints(const std::vector<size_t>& indices) {
  if (!groundControl) return false;
  groundControl->removeIndices(indices);
  // The list is saved and the points re-projected before saveGcpViews, so the views file holds
  // only views of the remaining points.
  saveGcpFile();
  scene->projectGcpsToCameras(groundControl, gcpCameraViews);
  saveGcpViews();
  updateGcpLayer();
  emit gcpChanged();
  return true;
}

void Batch::setGroundControlPoints(const GroundControl& edited) {
  ensureGroundControl();
  // Passing the batch's own set skips the copy.
  if (&edited != groundControl.get()) *groundControl = edited;
  scene->projectGcpsToCameras(groundControl, gcpCameraViews);
  updateGcpLayer();
  emit gcpChanged();
}

bool Batch::addGcpViewsFromSfmPoints() {
  const std::shared_ptr<LayerFeaturePoints> layer = sfmLayer;
  // Needs a visible sfm layer with exactly one selected vertex and a current control point that is
  // in range.
  if (!scene || !groundControl || !layer || !layer->isVisible()) return false;
  if (currentGcpIndex < 0 || size_t(currentGcpIndex) >= groundControl->points.size()) return false;
  size_t vertex = 0;
  if (!layer->getSingleSelectedIndex(vertex)) return false;
  // A vertex stands for its own tie point only through the layer's map.
  const std::vector<size_t>& vertexTiePoints = layer->getVertexTiePoints();
  if (vertex >= vertexTiePoints.size() || vertexTiePoints[vertex] >= scene->getNumTiePoints()) return false;
  const std::vector<TiePointView>& views = scene->tiePoints()[vertexTiePoints[vertex]].views;
  groundControl->points[size_t(currentGcpIndex)].addViews(views);
  LOG_INFO("Added " << views.size() << " GCP views");
  // The file is written directly rather than through saveGcpViews, which would first copy
  // gcpCameraViews into the set and overwrite the views just added.
  writeGcpViewsFile();
  scene->projectGcpsToCameras(groundControl, gcpCameraViews);
  emit gcpChanged();
  return true;
}

// --- Layers and queries -----------------------------------------------------------

void Batch::updateGcpLayer() {
  // The layer is created and listed on first use, and only once a ground-control set exists.
  if (!groundControl) return;
  if (!gcpLayer) {
    gcpLayer = std::make_shared<LayerControlPoints>(this);
    gcpLayer->setName("Ground Control");
    pointCloudHost().addLayer(gcpLayer, true);
  }
  gcpLayer->update();
}

void Batch::updateGpsLayer() {
  if (camerasLayer) camerasLayer->updateCameras();
}

// Returns copies of the views whose camera equals photoIndex; an index no view has gives an empty
// list.
std::vector<GcpCameraView> Batch::getGcpViewsOfPhoto(int photoIndex) const {
  std::vector<GcpCameraView> views;
  for (const GcpCameraView& view : gcpCameraViews)
    if (view.camera == photoIndex) views.push_back(view);
  return views;
}

// Every view counts, whatever its measured flag. For example, pixel distances 3 and 5 give an
// average of 4 and a maximum of 5. Both are 0 with no views.
void Batch::getGcpViewErrors(double& average, double& maximum) const {
  average = 0;
  maximum = 0;
  if (gcpCameraViews.empty()) return;
  double sum = 0;
  for (const GcpCameraView& view : gcpCameraViews) {
    const double distance = (view.projectedPx - view.measuredPx).norm();
    sum += distance;
    maximum = std::max(maximum, distance);
  }
  average = sum / double(gcpCameraViews.size());
}
